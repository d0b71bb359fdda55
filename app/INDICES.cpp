/*
 * Lets the user tick database tables in a modal window and then either creates their schema
 * indexes or drops them. OPEN and ZTDROP each hand a work function to runPicker, which lists the
 * tables, shows tablePickerWindow and waits; Ok collects the ticked names and calls the work while
 * the window is still open. The work's answer decides whether the window closes accepted, and
 * runPicker returns true only then. Problems with single tables are gathered into one text shown
 * at the end, so one failure does not stop the rest.
 */
#include "app/INDICES.h"

#include <chrono>
#include <cstdio>

#include <QDialog>
#include <QPushButton>

#include "data/schema.h"
#include "data/sql.h"
#include "data/tables.h"
#include "platform/notifier.h"
#include "platform/utf8.h"
#include "ui/browse.h"
#include "ui/panel.h"

namespace {

const char* kDone = "Processo concluido com sucesso!  ";
const char* kPickOne = "É necessário selecionar pelo menos uma tabela ! ";

// Tables whose check is ticked, in list order.
std::vector<std::string> marked(const Browse& b) {
    // Rows are the pairs built in tablePickerWindow, tick first and name second, so the names
    // returned are in lower case.
    std::vector<std::string> out;
    for (const auto& row : GETBROCONTEUDO(b))
        if (row[0].isLogical() && row[0].logical()) out.push_back(row[1].text());
    return out;
}

// Time since start as hours, minutes and seconds: 3725 seconds give 01:02:05. Hours do not wrap at
// 24, and the steady clock ignores changes of the system time.
std::string elapsed(std::chrono::steady_clock::time_point start) {
    const long s = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count());
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
    return buf;
}

// Identifiers come from the database's own list; they are still quoted as identifiers.
std::string quoted(const std::string& name) {
    // A backtick inside the name is written twice, since a single one would end the identifier
    // early.
    std::string out = "`";
    for (char c : name) {
        if (c == '`') out += '`';
        out += c;
    }
    return out + "`";
}

// Runs the picker; the work's answer, or false when the user cancelled or closed the window.
bool runPicker(const std::function<bool(const std::vector<std::string>&)>& work) {
    std::vector<std::string> tables = LOADDATABASETABLES();
    if (tables.empty()) {
        velq::notifier().message("Não existem tabelas no banco de dados !");
        return false;
    }
    bool result = false;
    QDialog* d = tablePickerWindow(tables, [&](const std::vector<std::string>& picked) { return result = work(picked); });
    const int code = d->exec();
    delete d;
    return code == QDialog::Accepted && result;
}

}  // namespace

// The window has no parent to delete it, so whoever runs it must do so afterwards, as runPicker
// does.
QDialog* tablePickerWindow(const std::vector<std::string>& tables,
                           const std::function<bool(const std::vector<std::string>&)>& work) {
    auto* d = new QDialog();
    d->setObjectName(QStringLiteral("tablePicker"));
    d->setWindowTitle(QStringLiteral("Tabelas"));
    d->setWindowFlags(d->windowFlags() & ~Qt::WindowContextHelpButtonHint);
    d->setFixedSize(static_cast<int>((52 - 25) * 7.9), static_cast<int>((30 - 10) * 15.1));
    auto b = BROWSECLASSNEW(3, 3, 18, 35, "Selecione as tabelas e clique ok para iniciar.");
    // The column blocks are stored in the descriptor itself, so capturing b would make it keep
    // itself alive. They capture the raw pointer and wrap it, at each call, in a shared_ptr that
    // owns nothing.
    BrowseDescriptor* raw = b.get();
    BrowseColumn check{"  ", false, [raw] { return CB(std::shared_ptr<BrowseDescriptor>(std::shared_ptr<BrowseDescriptor>{}, raw), 1); }};
    BrowseColumn name{"   Tabela", false, [raw] { return CB(std::shared_ptr<BrowseDescriptor>(std::shared_ptr<BrowseDescriptor>{}, raw), 2); }};
    BROCOLUMN(b, {check, name});
    for (const auto& t : tables) BROEDIT(b, velq::Value::array({velq::Value(false), velq::Value(velq::utf8::lower(t))}));
    BROMULTISELECT(b);
    BRONOCELLSTYLE(b);
    BRONOEDIT(b);
    BrowseWindowLink link;
    link.title = "Tabelas";
    link.dialog = d;
    DEFINECLASS(b, link);
    b->oBrowse->setObjectName(QStringLiteral("tables"));
    const int top = b->oBrowse->geometry().bottom() + 12;
    auto* ok = new QPushButton(QIcon::fromTheme(QStringLiteral("dialog-ok")), QStringLiteral("Ok"), d);
    ok->setStatusTip(QStringLiteral("Inicia o processo."));
    ok->setGeometry(60, top, 70, 24);
    auto* cancel = new QPushButton(QIcon::fromTheme(QStringLiteral("window-close")), QStringLiteral("Cancelar"), d);
    cancel->setStatusTip(QStringLiteral("Fecha a janela."));
    cancel->setGeometry(136, top, 70, 24);
    QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, d, [d, ok, cancel, b, work] {
        const std::vector<std::string> picked = marked(b);
        // With nothing ticked the window closes rejected instead of staying open; the work
        // functions can therefore count on at least one name.
        if (picked.empty()) {
            velq::notifier().message(kPickOne);
            d->reject();
            return;
        }
        ok->setEnabled(false);
        cancel->setEnabled(false);
        const bool done = work(picked);
        ok->setEnabled(true);
        cancel->setEnabled(true);
        if (done) d->accept();
        else d->reject();
    });
    // The descriptor lives as long as the window.
    QObject::connect(d, &QObject::destroyed, [keep = b]() mutable { keep.reset(); });
    return d;
}

bool OPEN() {
    return runPicker([](const std::vector<std::string>& picked) {
        const auto start = std::chrono::steady_clock::now();
        auto progress = WPROGRESSWINDOW("Aguarde", static_cast<int>(picked.size()));
        std::string problems;
        int n = 0;
        for (const auto& name : picked) {
            WPROGRESSREFRESH(progress, "Indexando tabela " + name, ++n);
            // The picked names come from the database, not from the schema, so def may be null;
            // such a table and one without indexes go into the problem text.
            const ZtTableDef* def = ztTable(name);
            if (def && !def->indexes.empty()) {
                for (const auto& idx : def->indexes) ZTCREATEINDEX(name, idx.name, idx.columns);
            } else {
                problems += "Tabela " + name + " não encontrada ou não possui indices.\r\n";
            }
        }
        WPROGRESSCLOSE(progress);
        if (problems.empty()) velq::notifier().message(std::string(kDone) + "\r\nTempo : " + elapsed(start));
        else velq::notifier().memo(problems);
        // True even when problems were listed: it says that the run finished, not that each table
        // was indexed.
        return true;
    });
}

bool ZTDROP() {
    return runPicker([](const std::vector<std::string>& picked) {
        std::string list;
        for (const auto& name : picked) list += name + ",";
        // Turns the last comma into a full stop; back() needs a non-empty list, which the picker's
        // Ok button ensures.
        list.back() = '.';
        const std::vector<std::string> buttons{"Não", "Sim"};
        // Answers count from 1, so 2 is "Sim", the second button. Any other answer to either
        // question returns false before a table is touched, and the picker closes rejected.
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
