/*
 * Lets the user tick tables of the connected database and then runs one job over them: building
 * the indexes the schema lists, or dropping the tables. Both entry points hand their job to the
 * same picker window as a callback, which gets the ticked names in list order. The job shows its
 * own progress and gathers failures in one text, so a bad table does not stop the rest. The
 * boolean travels back through the picker and tells whether the job ran, not whether each table
 * succeeded.
 */
#include "app/utilities/INDICES.h"

#include <chrono>
#include <cstdio>


#include "data/schema.h"
#include "data/sql.h"
#include "data/tables.h"
#include "platform/notifier.h"
#include "platform/utf8.h"
#include "ui/browse.h"
#include "ui/browse_window.h"
#include "ui/window.h"
#include "ui/panel.h"

namespace {

const char* kDone = "Processo concluído com sucesso!  ";
const char* kPickOne = "É necessário selecionar pelo menos uma tabela ! ";

// Tables whose check is ticked, in list order.
std::vector<std::string> marked(const Browse& b) {
    std::vector<std::string> out;
    for (const auto& row : GETBROCONTEUDO(b))
        if (row[0].isLogical() && row[0].logical()) out.push_back(row[1].text());
    return out;
}

// Turns the time since start into hh:mm:ss, so 3725 seconds give "01:02:05". The steady clock
// keeps the figure right when the system time is changed during a long run.
std::string elapsed(std::chrono::steady_clock::time_point start) {
    const long s = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count());
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
    return buf;
}

// Identifiers come from the database's own list; they are still quoted as identifiers.
std::string quoted(const std::string& name) {
    std::string out = "`";
    for (char c : name) {
        // A backtick inside the name is doubled so that it cannot end the identifier early: a`b
        // becomes `a``b`.
        if (c == '`') out += '`';
        out += c;
    }
    return out + "`";
}

// The table picker over the database's tables; Ok runs the work on the marked tables with the
// buttons disabled. The work's answer, or false when the user cancelled, closed the window or
// marked nothing.
bool runPicker(const std::function<bool(const std::vector<std::string>&)>& work) {
    std::vector<std::string> tables = LOADDATABASETABLES();
    if (tables.empty()) {
        velq::notifier().message("Não existem tabelas no banco de dados !");
        return false;
    }
    bool result = false;
    Window w = WINDOWNEW(10, 25, 30, 52, "Tabelas");
    ZTNOTHINGTOKEEP(w);   // the tables ticked for the work
    auto b = BROWSECLASSNEW(3, 3, 18, 35, "Selecione as tabelas e clique ok para iniciar.");
    BrowseDescriptor* raw = b.get();
    // The shared pointer built here owns nothing. The columns live inside the browse, and an
    // owning pointer in their callbacks would make the browse keep itself alive.
    auto cell = [raw](int n) { return CB(std::shared_ptr<BrowseDescriptor>(std::shared_ptr<BrowseDescriptor>{}, raw), n); };
    auto column = [cell](const char* header, int n) {
        BrowseColumn c;
        c.cHeader = header;
        c.bData = [cell, n] { return cell(n); };
        return c;
    };
    BROCOLUMN(b, {column("  ", 1), column("   Tabela", 2)});
    // Each row is a tick and a lower-case name, the layout marked() relies on when it tests row[0]
    // and returns row[1].
    for (const auto& t : tables) BROEDIT(b, velq::Value::array({velq::Value(false), velq::Value(velq::utf8::lower(t))}));
    BROMULTISELECT(b);
    BRONOCELLSTYLE(b);
    BRONOEDIT(b);
    WBROWSECLASS(w, b);
    std::vector<Button> buttons;
    // The callback holds the window, the browse, the button list, the result and the work by
    // reference, so it must not run after this function has returned. The button list is filled
    // only after this lambda is made, which is why it is captured by reference and not copied.
    buttons.push_back(WBUTTONWINDOW(w, 21, 18, "Ok", [&] {
        const std::vector<std::string> picked = marked(b);
        if (picked.empty()) {
            velq::notifier().message(kPickOne);
            ZTCLOSEWINDOW(w, true);
            return;
        }
        DISABLEALLBUTTONS(buttons);
        result = work(picked);
        ENABLEALLBUTTONS(buttons);
        ZTCLOSEWINDOW(w, true);
    }, "Inicia o processo.", 0, false, "ok16"));
    buttons.push_back(WBUTTONWINDOW(w, 21, 28, "Cancelar", [&] { ZTCLOSEWINDOW(w, true); }, "Fecha a janela.", 0, false, "close16"));
    SHOW(w);
    if (b->oBrowse) b->oBrowse->setObjectName(QStringLiteral("tables"));
    ACTIVE(w);
    return result;
}

}  // namespace

bool OPEN() {
    return runPicker([](const std::vector<std::string>& picked) {
        const auto start = std::chrono::steady_clock::now();
        auto progress = WPROGRESSWINDOW("Aguarde", static_cast<int>(picked.size()));
        std::string problems;
        int n = 0;
        for (const auto& name : picked) {
            WPROGRESSREFRESH(progress, "Indexando tabela " + name, ++n);
            const ZtTableDef* def = ztTable(name);
            // A table the schema does not know, or lists without indexes, is reported and skipped.
            // Any such entry replaces the closing message and its elapsed time with the list of
            // problems.
            if (def && !def->indexes.empty()) {
                for (const auto& idx : def->indexes) ZTCREATEINDEX(name, idx.name, idx.columns);
            } else {
                problems += "Tabela " + name + " não encontrada ou não possui indices.\r\n";
            }
        }
        WPROGRESSCLOSE(progress);
        if (problems.empty()) velq::notifier().message(std::string(kDone) + "\r\nTempo : " + elapsed(start));
        else velq::notifier().memo(problems);
        return true;
    });
}

bool ZTDROP() {
    return runPicker([](const std::vector<std::string>& picked) {
        std::string list;
        for (const auto& name : picked) list += name + ",";
        // Turns the last comma into a full stop, "a,b," into "a,b.". The text cannot be empty
        // here, because the picker never calls the work with nothing ticked.
        list.back() = '.';
        const std::vector<std::string> buttons{"Não", "Sim"};
        // The answer is the button's position counted from 1, so 2 is "Sim" and everything else
        // counts as a refusal.
        if (velq::notifier().ask("Você selecionou excluir do banco de dados as tabelas:\r\n" + list +
                                     "\r\nEste processo é IRREVERSÍVEL, não podendo ser desfeito.\r\nMesmo assim quer excluir?",
                                 buttons) != 2)
            return false;
        if (velq::notifier().ask("Você tem absoluta certeza que quer prosseguir com a exclusão?", buttons) != 2) return false;
        auto progress = WPROGRESSWINDOW("Aguarde", static_cast<int>(picked.size()));
        std::string problems;
        int n = 0;
        for (const auto& name : picked) {
            WPROGRESSREFRESH(progress, "Excluindo tabela " + name, ++n);
            if (!ZTEXECSQL("DROP TABLE " + quoted(name))) problems += "Não foi possivel excluir " + name + "\r\n";
        }
        WPROGRESSCLOSE(progress);
        if (problems.empty()) velq::notifier().message(kDone);
        else velq::notifier().memo(problems);
        return true;
    });
}
