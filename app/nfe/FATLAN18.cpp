#include "app/nfe/FATLAN18.h"

#include <memory>

#include "app/nfe/FATLAN16.h"
#include "app/registers/REGISTERLIST.h"
#include "app/utilities/TOOLS.h"
#include "data/numbering.h"
#include "data/records.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "data/text.h"
#include "nfe/ZtNFe400.h"
#include "nfe/nfe_journal.h"
#include "platform/notifier.h"
#include "platform/utf8.h"
#include "ui/memo.h"
#include "ui/window.h"

using velq::Value;
namespace place = velq::ui::place;
namespace utf8 = velq::utf8;

namespace {

const char* const kCrLf = "\r\n";

using velq::sql::q;

// A number of the range as typed ("Z@K 999999999"): its value, -1 when it is no number.
long long numberOf(const std::string& text) {
    const std::string t = utf8::trim(text);
    if (t.empty() || t.size() > 9) return -1;
    for (char c : t)
        if (c < '0' || c > '9') return -1;
    return std::stoll(t);
}

}  // namespace

namespace fatlan18 {

bool RANGEOK(const std::string& first, const std::string& last) {
    auto& n = velq::notifier();
    const long long a = numberOf(first), b = numberOf(last);
    if (a <= 0 || b <= 0 || a > b) {
        n.message("Faixa de numeração inválida ! ");
        return false;
    }
    const std::string series = utf8::trim(oSistema->cSerieNF_);
    const std::string range = " BETWEEN " + std::to_string(a) + " AND " + std::to_string(b);
    // an invoice that went to the authority keeps its number: it is never voided
    auto sent = ZtSqlData::New(
        "SELECT c201nota_ FROM arq201 WHERE c201fili_ = " + q(oSistema->cFilial_) + " AND TRIM(c201seri_) = " + q(series) +
            " AND CAST(c201nota_ AS UNSIGNED)" + range +
            " UNION SELECT c044nume_ FROM arq044 WHERE c044fili_ = " + q(oSistema->cFilial_) + " AND TRIM(c044seri_) = " +
            q(series) + " AND c044stat_ >= 2 AND CAST(c044nume_ AS UNSIGNED)" + range,
        1);
    if (sent->failed()) return false;   // a range not read is voided on no guess: the SQL layer said why
    // a number whose authorisation was asked for is held too, whatever became of the answer
    const std::optional<bool> requested = velq::nfe::authorisationRequestedIn(series, a, b);
    if (!requested) {
        n.message("Não foi possível ler no banco de dados os pedidos da série à SEFAZ; nada foi inutilizado.");
        return false;
    }
    if (sent->nRecords > 0 || *requested) {
        n.message("A faixa contém nota já enviada.");
        return false;
    }
    const unsigned long failures = ztFailureCount();
    const std::string lastUsed = ZTBUSCANUMERONF(oSistema->cSerieNF_);
    if (ztFailureCount() != failures) return false;
    if (b > numberOf(lastUsed)) {
        n.message("A faixa ultrapassa o último número utilizado.");
        return false;
    }
    return true;
}

bool REASONOK(const std::string& reason) {
    if (utf8::length(utf8::trim(reason)) >= 15) return true;
    velq::notifier().message("Motivo da inutilização precisa conter pelo menos 15 caracteres ! ");
    return false;
}

bool VOIDRANGE(const std::string& first, const std::string& last, const std::string& reason) {
    auto& n = velq::notifier();
    auto engine = ZTCRIAOBJETONFE();
    n.waitOpen("Aguarde inutilizando numeração...");
    if (!nfeOnline()) {
        n.waitClose();
        return false;
    }
    const velq::Date day = oSistema->dDataSys_.empty() ? velq::Date::today() : oSistema->dDataSys_;
    const std::string year = day.toYMD().substr(2, 2);
    const std::string series = utf8::trim(oSistema->cSerieNF_);
    const std::string a = withoutLeadingZeros(first), b = withoutLeadingZeros(last);
    // one workstation at a time voids numbers of a series
    velq::nfe::Claim claim(oSistema->cSerieNF_, {}, velq::nfe::ClaimPurpose::Void);
    if (!claim.held()) {
        n.waitClose();
        n.message(claim.refusal());
        return false;
    }
    // on file before it leaves; the same range again (its answer never stored) is asked about by
    // sending it once more, which the authority answers as a duplicate when it holds it
    velq::nfe::Request request;
    request.kind = velq::nfe::RequestKind::Voiding;
    request.key = velq::nfe::voidingKey(year, series, a, b);
    request.series = oSistema->cSerieNF_;
    request.number = a;
    request.last = b;
    request.text = utf8::trim(reason);
    if (!velq::nfe::recordRequest(request)) {
        n.waitClose();
        n.message("Não foi possível registrar o pedido no banco de dados; nada foi enviado.");
        return false;
    }
    velq::nfe::requestStep(velq::nfe::kStepRecorded);
    auto r = engine->InutilizaNumeracao(RETCODUFIBGE(oSistema->cUf_), year, issuerCnpj(), series, a, b, utf8::trim(reason));
    if (!utf8::trim(r["CODIGO"].text()).empty()) velq::nfe::requestStep(velq::nfe::kStepAnswered);
    n.waitClose();
    bool recorded = false;
    std::string msg = r["MSG"].text();
    // 563: the authority holds a voiding of this very range (its protocol is not given again)
    const bool duplicate = utf8::trim(r["CODIGO"].text()) == "563";
    if (r["STATUS"].logical() || duplicate) {
        const std::string protocol = duplicate ? std::string() : r["PROTOCOLO"].text();
        ZTSTARTTRANSACTION();
        ZTEXECSQL("INSERT INTO arq202 (c202fili_, c202seri_, c202inic_, c202fina_, c202prot_, c202auto_, c202mens_, "
                  "c202daut_) VALUES (" + q(oSistema->cFilial_) + ", " + q(series) + ", " + q(a) + ", " + q(b) + ", " +
                  q(utf8::left(protocol, 16)) + ", 'S', " + q(utf8::left(msg, 90)) + ", " +
                  q(utf8::left(r["DATAHORAREC"].text(), 25)) + ")");
        if (!velq::nfe::concludeRequest(request, velq::nfe::RequestState::Held, protocol, msg)) ztFailTransaction();
        recorded = ZTENDTRANSACTION();
        if (duplicate && recorded) msg += std::string(kCrLf) + "A faixa já estava inutilizada na SEFAZ; a inutilização foi gravada.";
        if (!recorded)
            msg += std::string(kCrLf) + "A inutilização foi homologada pela SEFAZ" +
                   (protocol.empty() ? std::string() : " (protocolo " + protocol + ")") + ", mas não pôde ser gravada!";
    } else if (!r["SEMRESPOSTA"].logical()) {
        velq::nfe::concludeRequest(request, velq::nfe::RequestState::NotHeld, {}, msg);
    }
    n.memo(msg, "Inutilização de Numeração");
    return recorded;
}

}  // namespace fatlan18

void FATLAN18() {
    auto& n = velq::notifier();
    Window w = WINDOWNEW(8, 20, 17, 62, "Inutilização de numeração de nota fiscal");
    ZTNOTHINGTOKEEP(w);   // the range to void
    place::label(w, 16, 24, "   Série da NF:");
    Get series = place::get(w, 16, 170, 2, "@K", "Série da nota fiscal em uso.");
    place::label(w, 46, 24, "Número Inicial:");
    Get first = place::get(w, 46, 170, 9, "Z@K 999999999", "Primeiro número da faixa a inutilizar.");
    place::label(w, 76, 24, "  Número Final:");
    Get last = place::get(w, 76, 170, 9, "Z@K 999999999", "Último número da faixa a inutilizar.");
    GETTEXT(series, Value(oSistema->cSerieNF_));
    GETTEXT(first, Value(std::string(9, ' ')));
    GETTEXT(last, Value(std::string(9, ' ')));
    // the fields are the window's: the action only looks at them
    GETACTION(first, [wfirst = std::weak_ptr<ZtGet>(first), wlast = std::weak_ptr<ZtGet>(last)] {
        const Get first = wfirst.lock(), last = wlast.lock();
        if (!first || !last) return true;
        GETTEXT(last, GETTEXT(first));
        GETREFRESH(last);
        return true;
    });
    WBUTTONWINDOW(w, 6.3, 20, "Inutilizar", [&] {
        const std::string a = withoutLeadingZeros(GETTEXT(first).toString()), b = withoutLeadingZeros(GETTEXT(last).toString());
        if (!fatlan18::RANGEOK(a, b)) return;
        // a step that cannot be undone: a bare Enter answers "Não" to both questions
        if (n.askDefault("Confirma a inutilização da(s) NF(s) de " + a + " a " + b + " ?", {"Sim", "Não"}, 2) != 1 ||
            n.askDefault(std::string("Este processo não poderá ser revertido. ") + kCrLf +
                             "Você tem absoluta certeza de que deseja prosseguir ?" + kCrLf + "Confira os Números: De " + a +
                             " a " + b,
                         {"Sim", "Não"}, 2) != 1) {
            n.message("Operação cancelada pelo usuário ! ");
            return;
        }
        Value reason(std::string(60, ' '));
        // a reason refused as too short comes back in the box as it was typed, to be completed
        do {
            if (!ZTMSGGET("Inutilização de NFe", "Motivo:", reason, "@K!", "Digite o motivo da inutilização da numeração.")) return;
        } while (!fatlan18::REASONOK(reason.toString()));
        fatlan18::VOIDRANGE(a, b, reason.toString());
    }, "Inutilizar a faixa de numeração.", 0, false, "ok16");
    WBUTTONWINDOW(w, 6.3, 30, "Fechar", [&] { ZTCLOSEWINDOW(w); }, "Retornar a janela anterior.", 0, false, "close16");
    ZTWINDOWSTART(w, [series, first] {
        DISABLEGET(series);
        SGETFOCUS(first);
    });
    SHOW(w);
    ACTIVE(w);
}
