/*
 * Asks the tax authority's web service whether it is running and shows the answer as a window of
 * captions and values. FATLAN22 builds the window only when QUERYSTATUS returns true. QUERYSTATUS
 * checks the settings, then the internet, calls the service and reads its answer, and the first
 * stage that fails ends it with the caller's lines untouched. Every way out closes the wait
 * notice.
 */
#include "app/nfe/FATLAN22.h"

#include "app/nfe/FATLAN16.h"
#include "app/utilities/TOOLS.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "data/text.h"
#include "nfe/ZtNFe400.h"
#include "platform/notifier.h"
#include "platform/utf8.h"
#include "ui/window.h"

using velq::Value;
namespace utf8 = velq::utf8;

namespace {
const char* const kCrLf = "\r\n";

// A column of the branch's NF-e settings; nullopt when it could not be read.
std::optional<std::string> column(const char* name) {
    // A nil column comes back as an empty text, so nullopt means a failed read and nothing else.
    const auto v = PSQ("arq200", "c200fili_", Value(oSistema->cFilial_), name, "");
    if (!v) return std::nullopt;
    return utf8::trim(v->isNil() ? std::string() : v->toString());
}

// "2026-12-15T10:00:00-03:00" as "15/12/2026 10:00:00".
std::string shown(const std::string& t) {
    // 19 characters are the date, the "T" and the time; the offset after them is dropped. A
    // shorter text, empty included, is shown as it came.
    if (t.size() < 19) return t;
    return t.substr(8, 2) + "/" + t.substr(5, 2) + "/" + t.substr(0, 4) + " " + t.substr(11, 8);
}
}  // namespace

namespace fatlan22 {

bool QUERYSTATUS(std::vector<StatusLine>& lines) {
    auto& n = velq::notifier();
    n.waitOpen("Aguarde, verificando configurações...");
    if (!nfeSettingsPresent(true)) {
        n.waitClose();
        return false;
    }
    auto engine = ZTCRIAOBJETONFE();
    n.waitOpen("Aguarde, verificando sua conexão de internet...");
    if (!nfeOnline()) {
        n.waitClose();
        return false;
    }
    n.waitOpen("Aguarde, tentando conectar ao servidor da SEFAZ...");
    auto w = engine->ComunicaWebService(4);
    // ERROCON parts a failed connection, told with a fixed text, from a refusal the engine
    // explains in MSG.
    if (!w["STATUS"].logical()) {
        n.waitClose();
        if (w["ERROCON"].logical())
            n.message(std::string("Não foi possível estabelecer conexão com o servidor da SEFAZ.") + kCrLf +
                      "Verifique sua conexão com a internet e tente novamente.");
        else
            n.memo(w["MSG"].text(), "Erro de validação do esquema");
        return false;
    }
    n.waitOpen("Aguarde, lendo o retorno...");
    auto r = engine->LeRetorno(w["XML"].text());
    n.waitClose();
    if (r["cStat"].text().empty()) {
        // no status answer at all; a stopped service still has its lines
        n.message(r["MSG"].text());
        return false;
    }
    // settings that could not be read open no window: no line tells as a fact what was not read
    const auto format = column("c200ppimp_"), emission = column("c200tpemi_");
    if (!format || !emission) return false;
    // Filled in one go after the last check. An answer of 108 gives "Não" for the operation and a
    // last line starting "108-".
    lines = {
        {"Formato de Impressão:", *format == "1" ? "Retrato" : "Paisagem"},
        {"Finalidade:", *emission == "1" ? "Normal" : "Contingência"},
        {"Ambiente:", r["tpAmb"].text() == "1" ? "Produção" : "Homologação"},
        {"Data e Hora da Consulta:", shown(r["dhRecbto"].text())},
        {"Estado Emitente da NFe:", oSistema->cUf_},
        {"Web Service:", r["verAplic"].text()},
        {"Serviço em Operação:", r["cStat"].text() == "107" ? "Sim" : "Não"},
        {"Tempo Médio de Resposta:", r["tMed"].text() + " Milissegundos"},
        {"Mensagem de Retorno do Web Service:", r["cStat"].text() + "-" + r["xMotivo"].text()},
    };
    return true;
}

}  // namespace fatlan22

void FATLAN22() {
    std::vector<fatlan22::StatusLine> lines;
    if (!fatlan22::QUERYSTATUS(lines)) return;
    // Nine lines give 6 + 11.25 + 4 = 21.25 here, and the loop leaves row at 1.6 + 9 × 1.3 = 13.3,
    // so the button stands at 14.1.
    Window w = WINDOWNEW(6, 14, 6 + 2.0 * lines.size() / 1.6 + 4, 84, "Consulta Status do Web Server");
    double row = 1.6;   // clear of the window's edges
    for (const auto& l : lines) {
        WINDOWTEXT(w, row, 4, Value(l.caption), 0, "Arial", 14);
        WINDOWTEXT(w, row, 34, Value(l.value), 0, "Arial", 14, {}, false);
        row += 1.3;
    }
    WBUTTONWINDOW(w, row + 0.8, 58, "Fechar", [&] { ZTCLOSEWINDOW(w); }, "Retornar a janela anterior.", 0, false, "close16");
    SHOW(w);
    ACTIVE(w);
}
