/*
 * Makes payment slips (boletos) in batches: each title's bank fields, bar code and typed line are
 * worked out, merged into an HTML template and handed to an optional remittance. Open must come
 * first: it settles names and folders, reads the template and starts both outputs. Execute then
 * runs once per title, with build() returning a cause text, empty when the title is good. Close
 * writes the endings and commits the HTML. A bad title is reported and skipped, while a file or
 * remittance failure goes through stop(), which sets cMsgErro and ends the whole batch.
 */
#include "bank/boleto.h"

#include <ctime>
#include <fstream>
#include <sstream>
#include <system_error>

#include "bank/banks.h"
#include "bank/fields.h"
#include "bank/latin1.h"
#include "bank/remessa.h"
#include "data/text.h"
#include "platform/bounds.h"
#include "platform/error.h"
#include "platform/home.h"
#include "platform/notifier.h"
#include "platform/numbers.h"
#include "platform/picture.h"
#include "platform/utf8.h"

using namespace velq;
using namespace velq::bank;

namespace {

const char* const CRLF = "\r\n";

// One viewer is shared by every boleto in the process. Being a local static, it is built on first
// use, so setHtmlViewer works even while other static objects are still being set up.
HtmlViewer& viewerSlot() {
    static HtmlViewer v;
    return v;
}

std::string money(double v) { return utf8::ltrim(TRANSFORMWHOLE(Value(v), "@E 999,999.99")); }

std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Splits "1234-5" into number and digit, when the digit is still empty.
void splitHyphen(std::string& number, std::string& digit) {
    // A digit the caller already gave wins, and then the number keeps its hyphen and whatever
    // follows it. Otherwise "1234-5" becomes "1234" and "5".
    if (!digit.empty()) return;
    size_t p = number.find('-');
    if (p == std::string::npos) return;
    digit = utf8::trim(number.substr(p + 1));
    number = number.substr(0, p);
}

// The slip's values as the caller gives them, each with its bound: none below zero (a rate below
// zero is refused for every bank, never dropped by one layout and refused by another), the title's
// value within the bar code's ten digits of cents, a rate within three integer places, so that
// nothing worked out of them passes what the records and the exact sums hold.
struct SlipValue {
    // A pointer to member, so one loop can read each value from whichever boleto it is given.
    double oBoleto::*member;
    const char* what;
    AmountBound bound;
    bool money;
};
// The order matters when several values are out of range: slipValuesCause stops at the first
// breach, so the title's value is reported before the rates.
const SlipValue kSlipValues[] = {
    {&oBoleto::nValor, "valor", {8, 2}, true},
    {&oBoleto::nMulta, "percentual de multa", {3, 4}, false},
    {&oBoleto::nMora, "percentual de juros ao dia", {3, 4}, false},
    {&oBoleto::nDescDia, "percentual de desconto ao dia", {3, 4}, false},
};

// Why the slip's values cannot make a slip, or empty.
std::string slipValuesCause(const oBoleto& b) {
    for (const SlipValue& v : kSlipValues) {
        const double amount = b.*v.member;
        switch (boundBreach(amount, v.bound)) {
            case BoundBreach::None: break;
            case BoundBreach::Negative: return std::string(v.what) + " negativo";
            case BoundBreach::TooWide:
                if (v.money)
                    return "valor de R$ " + TRANSFORMWHOLE(Value(amount), "@E 999,999,999,999.99") + " acima do máximo do código de barras";
                return std::string(v.what) + " de " + utf8::trim(TRANSFORMWHOLE(Value(amount), "@E 999.9999")) +
                       "% acima do máximo de " + utf8::trim(TRANSFORMWHOLE(Value(boundMaximum(v.bound)), "@E 999.9999")) + "%";
        }
    }
    return {};
}

}  // namespace

void setHtmlViewer(HtmlViewer viewer) { viewerSlot() = std::move(viewer); }

// ---------------------------------------------------------------------------------------------
// Check digits

std::string oBoleto::DC_MOD10(const std::string& bank, const std::string& digits) {
    // Weights run 2, 1, 2, 1 from the last digit, and a product above 9 loses 9, which equals
    // adding its two digits. For "17": 7*2=14 gives 5, 1*1=1, the sum is 6 and the digit 10-6=4. A
    // sum ending in 0 gives "0", never "10".
    int sum = 0;
    int weight = 2;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        int p = digitAt(*it) * weight;
        if (p > 9) p -= 9;
        sum += p;
        weight = weight == 2 ? 1 : 2;
    }
    int r = sum % 10;
    return std::to_string(r == 0 ? 0 : 10 - r);
}

// One weighted sum serves both the bar code and the banks' own numbers; barCode picks which
// remainder rule turns it into a digit. A bank outside the table gets right-to-left weights and
// the usual rule.
std::string oBoleto::DC_MOD11(const std::string& bank, int base, bool barCode, const std::string& digits, bool timesTen) {
    const BankEntry* entry = findBank(bank);
    long sum = 0;
    if (entry && entry->mod11FromLeft) {
        // With base 9 the weights from the first digit are 4, 3, 2, 9, 8 and so on, so "12345"
        // sums 4+6+6+36+40=92, remainder 4.
        int weight = 4;
        for (char c : digits) {
            sum += digitAt(c) * weight;
            weight = weight == 2 ? base : weight - 1;
        }
    } else {
        // With base 9 the weights from the last digit are 2, 3 up to 9, then 2 again. "123" sums
        // 3*2+2*3+1*4=16, remainder 5, and the bar code rule gives 11-5=6.
        int weight = 2;
        for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
            sum += digitAt(*it) * weight;
            weight = weight >= base ? 2 : weight + 1;
        }
    }
    // Ten times the sum leaves the complement of the plain remainder: 16 leaves 5, but 160 leaves
    // 6, which is 11-5. The result still passes through the remainder rule below, so a caller must
    // pair this flag with the right rule.
    if (timesTen) sum *= 10;
    int r = static_cast<int>(sum % 11);
    // the bar code's digit is the same for every bank: 1 for a remainder of 0, 1 or 10
    if (barCode) return (r < 2 || r > 9) ? "1" : std::to_string(11 - r);
    return (entry && entry->mod11 ? entry->mod11 : mod11Usual)(r);
}

std::string oBoleto::DC_MODESP(const std::string& bank, const std::string& digits) {
    const BankEntry* entry = findBank(bank);
    return entry && entry->ownDigit ? entry->ownDigit(digits) : "0";
}

// Returns the four-digit due date factor, or an empty text for an empty date or one before the
// base. barCode relies on the four digits to reach its length of 44.
std::string oBoleto::fatorVencimento(const Date& due) {
    static const Date base(1997, 10, 7);
    if (due.empty() || due < base) return {};
    long days = due - base;
    // The factor has only four digits, so it runs to 9999 and then cycles through 1000 to 9999:
    // day 10000 gives 1000, day 18999 gives 9999 and day 19000 gives 1000 again.
    if (days >= 10000) days = 1000 + (days - 10000) % 9000;
    return padInt(days, 4);
}

// ---------------------------------------------------------------------------------------------
// New

oBoleto::oBoleto(const std::string& bank, const std::string& localPgto, const std::string& nomeBco) {
    cCodBco = bank;
    cNomeBco = nomeBco;
    const BankEntry* row = findBank(bank);
    // An unknown bank gets an empty check digit, which makes Open switch the HTML slip off.
    cDvBco = row ? row->dv : "";
    if (!localPgto.empty()) cLocalPgto = localPgto;
    else if (row && row->local) cLocalPgto = row->local;
    else
        cLocalPgto = std::string("Até o vencimento, pagável em qualquer banco. Após o vencimento, em qualquer agência d") + "o" + " " +
                     cNomeBco + "." + kNoBreak;
    if (row && row->nameNoBreak) cNomeBco += kNoBreak;
    if (row && row->kind) EspecieTit = row->kind;
    // A bank without a remittance layout (244 among them) has no remittance. With a guarantor bank
    // the remittance is that bank's, and Open decides it again.
    if (!hasRemittanceLayout(bank)) {
        lRemessa = false;
        // Records that the bank, not the caller, turned the remittance off, so that Open can turn
        // it on again when a guarantor bank is set.
        remessaOffByBank_ = true;
    }
}

oBoleto::~oBoleto() = default;

// Without a remittance nothing is registered. With one, a title counts as registered unless the
// bank's entry has a rule that says otherwise, and a bank outside the table has no such rule.
bool oBoleto::isRegistrada() const {
    if (!lRemessa) return false;
    const BankEntry* e = findBank(cCodBco);
    return !e || !e->registered || e->registered(*this);
}

// Tests AuxModelo rather than Modelo, because Open replaces Modelo with the template's text and
// keeps the model's name in AuxModelo.
bool oBoleto::isSigcb() const { return inList(utf8::upper(trim(AuxModelo)), "SIGCB, CARNE_3B, CARNE_4B"); }

std::filesystem::path oBoleto::htmlPath() const {
    if (NomeHtm.empty()) return {};
    return Destino / NomeHtm;
}

// ---------------------------------------------------------------------------------------------
// Execute

void oBoleto::instructions() {
    // Turns the rates into amounts in reais and words them for the slip. A title of 200.00 with a
    // fine of 2 and daily interest of 0.1 gives 4.00 and 0.20 per day. The text is rebuilt for
    // each title, so nothing carries over from the one before.
    const BankEntry* bank = findBank(cCodBco);
    std::string s;
    nValMulta = nMulta > 0 ? ROUNDPERCENT(nValor, nMulta, 2) : 0;
    nValMora = nMora > 0 ? ROUNDPERCENT(nValor, nMora, 2) : 0;
    const int d = nDiasProt;
    if (!lMensagemDataJuros) {
        if (nMulta > 0 || nMora > 0) s = "Após vencimento, cobrar ";
        if (nMulta > 0) {
            s += "multa de R$ " + money(nValMulta);
            if (nMora > 0) s += " + ";
        }
        if (nMora > 0) s += " juros de R$ " + money(nValMora) + " por dia de atraso";
        if (!s.empty() && s.back() != '.') s += ".";
        if (d > 0)
            s += std::string(CRLF) + "Sujeito a protesto " + std::to_string(d) + " dia" + (d > 1 ? "s" : "") +
                 (d > 1 ? " corridos" : " corrido") + " após o vencimento." + kNoBreak;
    } else {
        // In the dated wording charges start the day after the due date, so the text names that
        // day.
        const std::string next = (DtVenc + 1).toDMY();
        if (nMora > 0) s = "Juros de R$ " + money(nValMora) + " ao dia a partir de " + next + "." + CRLF;
        if (nMulta > 0) {
            if (!s.empty()) s += "&nbsp;";
            s += "Multa de R$ " + money(nValMulta) + " a partir de " + next + "." + CRLF;
        }
        if (d > 0) {
            if (!s.empty()) s += "&nbsp;";
            if (!bank || bank->datedProtestNote) s += "Sujeito a protesto após " + std::to_string(d) + " dia" + (d > 1 ? "s" : "") + " de vencido." + CRLF;
        }
    }
    if (bank) s += bank->instructions;
    INSTRUCOES2 = s;
}

// The rules see the boleto as const and return their results, and this is the one place where
// those are copied back. cNumDoc, ACEITE and cDvCDPF are overwritten with their fitted forms, so
// the next title starts from those unless the caller sets them again.
void oBoleto::bankRules() {
    BankResult r = bankResult(*this);
    // What the bank works out, and the members the caller reads back of the bank's fitting.
    cDGNN = r.dgnn;
    TpCarteira = r.tpCarteira;
    cDvCDPF = r.fields.dvConvenio;
    cNumDoc = r.fields.numDoc;
    ACEITE = r.fields.aceite;
    if (r.nossoNumeroBack) cNossoNumero = r.fields.nossoNumero;
    cNNumeroTexto = r.nossoNumero;
    cAgCC = r.agCC;
    cCarteiraTexto = r.carteira;
    cCampoLivre = r.campoLivre;
    cCVT = r.cvt;
    fieldCause_ = r.fieldCause;
    // The move must stay after the reads of r.fields above, since it empties them.
    fields_ = std::move(r.fields);
    // From here until the next Open, remittanceFields uses the fitted fields instead of the raw
    // members.
    fitted_ = true;
}

void oBoleto::payerNumber() {
    // Digits only: 11 are a CPF, 14 a CNPJ; other forms keep the old rule (positions 10-13 all zero: a CPF).
    const std::string d = digitsOnly(CNPJ);
    // Both are cleared first because the same boleto object serves many titles, and exactly one of
    // the two is filled below.
    cCNPJ.clear();
    cCPF.clear();
    if (d.size() == 11) {
        cCPF = d;
    } else if (d.size() == 14) {
        cCNPJ = d;
    } else {
        // Positions count from 1 and are taken from CNPJ as given, not from its digits.
        // "123456789000001" has 0000 at positions 10 to 13, so the CPF becomes "123456789" plus
        // "01".
        const std::string mid = sub(CNPJ, 10, 4);
        if (!mid.empty() && padNum(mid, 1) == "0") cCPF = sub(CNPJ, 1, 9) + sub(CNPJ, 14);
        else cCNPJ = padNum(CNPJ, 14);
    }
}

// Sets cCodBarras and returns the typed line, or returns empty with the reason in cause. The free
// field must already have its 25 digits, which build() checks, or the substr calls below could run
// past its end.
std::string oBoleto::barCode(Cents valor, std::string& cause) {
    const std::string factor = fatorVencimento(DtVenc);
    const std::string value = valor.digits(10);
    const std::string F = cCampoLivre;
    // The check digit is worked out over the other 43 digits and then inserted as the fifth: bank
    // 3, currency 1, check digit 1, factor 4, value 10, free field 25, in all 44.
    const std::string dv = DC_MOD11(cCodBco, 9, true, cCodBco + cTipoMoeda + factor + value + F);
    std::string code = cCodBco + cTipoMoeda + dv + factor + value + F;
    if (code.size() != 44 || !allDigits(code)) {
        cause = "código de barras com " + std::to_string(code.size()) + " caracteres, " +
                (allDigits(code) ? "precisa de 44 dígitos" : "nem todos dígitos");
        return {};
    }
    cCodBarras = code;
    // The typed line reorders the bar code: bank, currency and the first 5 free-field digits, then
    // the next 10, then the last 10, each group closed by its own modulo-10 digit. The bar code's
    // check digit, factor and value follow, without a further digit.
    const std::string f1 = cCodBco + cTipoMoeda + F.substr(0, 5);
    const std::string d1 = f1 + DC_MOD10(cCodBco, f1);
    const std::string d2 = F.substr(5, 10) + DC_MOD10(cCodBco, F.substr(5, 10));
    const std::string d3 = F.substr(15, 10) + DC_MOD10(cCodBco, F.substr(15, 10));
    const std::string sep = isSigcb() ? " " : "  ";
    return d1.substr(0, 5) + "." + d1.substr(5) + " " + d2.substr(0, 5) + "." + d2.substr(5) + " " + d3.substr(0, 5) + "." +
           d3.substr(5) + sep + dv + sep + factor + value;
}

std::string oBoleto::build() {
    // Results of the previous title are wiped first, so a title refused part way cannot show
    // another's bar code or amounts.
    cCampoLivre.clear();
    cCodBarras.clear();
    cLinhaDigitavel.clear();
    cNNumeroTexto.clear();
    cAgCC.clear();
    cCarteiraTexto.clear();
    cCVT.clear();
    fieldCause_.clear();
    nValDescDia = 0;
    nValMulta = 0;
    nValMora = 0;

    // values beyond their bounds are refused below, after the due date's causes, and nothing is
    // worked out of them
    const std::string valuesCause = slipValuesCause(*this);
    if (valuesCause.empty()) {
        if (nDescDia > 0) nValDescDia = ROUNDPERCENT(nValor, nDescDia, 2);
        instructions();
    }
    ENDERECO1 = trim(ENDERECO) + (COMPLEMENTO.empty() ? "" : ", " + COMPLEMENTO);
    ENDERECO2 = trim(BAIRRO) + (trim(BAIRRO).empty() ? "" : " - ") + trim(CIDADE);
    ENDERECO2 = trim(ENDERECO2) + (ESTADO.empty() ? "" : " - " + ESTADO);
    // Runs even when a value was refused, so the fitted document number is in place for the
    // message Execute shows. Refusals come after it, in the order of the checks below.
    bankRules();
    payerNumber();

    // What a bar code cannot hold.
    if (DtVenc.empty()) return "data de vencimento vazia";
    if (DtVenc < Date(1997, 10, 7)) return "vencimento " + DtVenc.toDMY() + " anterior a 07/10/1997";
    if (!valuesCause.empty()) return valuesCause;
    const Cents valor = Cents::of(nValor);   // the title's value as the bar code and the remittance write it
    // a title registered through the remittance must be worth at least a cent
    if (lRemessa && valor.isZero()) return "valor de R$ 0,00 em um título registrado no banco";
    if (!lBoleto) return {};   // no bar code is shown; the remittance needs none
    // The bank's specific reason goes before the general checks, which would otherwise report only
    // that the free field is empty or has the wrong size.
    if (!fieldCause_.empty()) return "campo livre do banco " + cCodBco + ": " + fieldCause_;
    if (cCampoLivre.empty()) return "o banco " + cCodBco + " não tem campo livre para a carteira " + fields_.carteira;
    if (cCampoLivre.size() != 25 || !allDigits(cCampoLivre))
        return "campo livre \"" + cCampoLivre + "\" com " + std::to_string(utf8::length(cCampoLivre)) + " caracteres, precisa de 25 dígitos";
    std::string cause;
    cLinhaDigitavel = barCode(valor, cause);
    return cause;
}

oBoleto& oBoleto::Execute() {
    // Stays false on every early return, so a caller can tell after each title whether it was
    // made.
    lGerado = false;
    if (!cMsgErro.empty()) return *this;   // the batch was stopped at Open
    const std::string cause = build();
    if (!cause.empty()) {
        // A refused title leaves cMsgErro empty, so the batch goes on with the next one.
        cLinhaDigitavel.clear();
        cCodBarras.clear();
        notifier().message("Boleto " + cNumDoc + " não gerado: " + cause);
        return *this;
    }
    if (lBoleto) {
        // The separator goes before a slip, not after it, so the last slip is not followed by an
        // empty page. nBoletos still counts only the slips already written at this point.
        if (nBoletos > 0) Eject();
        ++nBoletos;
        writeHtml();
    }
    handToRemittance(false);
    if (!cMsgErro.empty()) return *this;   // the remittance refused its file: the batch is stopped
    lGerado = true;
    return *this;
}

// ---------------------------------------------------------------------------------------------
// HTML

namespace {

// The value as it goes into the HTML: trimmed, converted, the no-break marker as &nbsp;, CR LF as <BR>.
std::string htmlValue(const std::string& value, bool convert, bool html) {
    // An empty value becomes one space, so its placeholder still disappears from the slip.
    if (value.empty()) return " ";
    std::string v = value;
    if (html) v = ACENTOHTML(utf8::trim(v), convert);
    std::string out;
    out.reserve(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        // These two bytes are the no-break space in UTF-8; the extra step skips the second, as it
        // does for the LF below.
        if (v.compare(i, 2, "\xC2\xA0") == 0) {
            out += "&nbsp;";
            ++i;
        } else if (v.compare(i, 2, "\r\n") == 0) {
            out += "<BR>";
            ++i;
        } else {
            out += v[i];
        }
    }
    return out.empty() ? " " : out;
}

// Every {NAME} of the map replaced in one pass over the text: what a value brings in stays text.
std::string fillPlaceholders(const std::string& text, const std::map<std::string, std::string>& values) {
    std::string out;
    out.reserve(text.size() + 1024);
    size_t i = 0;
    while (i < text.size()) {
        size_t open = text.find('{', i);
        if (open == std::string::npos) break;
        size_t close = text.find('}', open + 1);
        if (close == std::string::npos) break;
        auto it = values.find(text.substr(open + 1, close - open - 1));
        // An unknown name is left as text, and only its opening brace is passed over. So the
        // template's style sheet braces survive, and in "{a{NAME}" the inner NAME is still found.
        if (it == values.end()) {
            out.append(text, i, open + 1 - i);
            i = open + 1;
            continue;
        }
        out.append(text, i, open - i);
        out += it->second;
        i = close + 1;
    }
    out.append(text, i, std::string::npos);
    return out;
}

}  // namespace

void oBoleto::Merge(const std::string& name, const std::string& value, bool convert) {
    Bolhtm = fillPlaceholders(Bolhtm, {{name, htmlValue(value, convert, lBoleto)}});
}

void oBoleto::Eject() {
    // A setting below 1 counts as 1, which also keeps the modulo from dividing by zero. With 2 per
    // page, the second slip is preceded by a ruled line and the third by a page break.
    const int per = nBolsPag < 1 ? 1 : nBolsPag;
    std::string sep = nBoletos % per == 0 ? "<div class=\"pagebreak\">&nbsp;</div>"
                                          : "<td style=\"border: none\" align=\"right\" valign=\"top\"><hr size=\"1\" noshade></td>";
    html_.write(toLatin1(sep + CRLF));
}

void oBoleto::writeHtml() {
    auto dmy = [](const Date& d) { return d.empty() ? std::string() : d.toDMY(); };
    std::string cnpjShown;
    const std::string d = trim(CNPJ);
    // Only a bare number of 11 or 14 characters is shown, with its CPF or CNPJ punctuation; for
    // other lengths the slip has a blank.
    if (utf8::length(d) == 11) cnpjShown = TRANSFORM(Value(d), "@R 999.999.999-99");
    else if (utf8::length(d) == 14) cnpjShown = TRANSFORM(Value(d), "@R 99.999.999/9999-99");
    const std::string nn = isSigcb() ? TRANSFORM(Value(cNNumeroTexto), "@R 99999999999999999-9") : cNNumeroTexto;

    std::map<std::string, std::string> v;
    auto put = [&](const std::string& name, const std::string& value, bool convert = true) {
        v[name] = htmlValue(value, convert, lBoleto);
    };
    put("LOGOBANCO", "logo" + cCodBco);
    put("IMAGELNK", cImageLnk);
    put("BANCO", cCodBco + "-" + cDvBco);
    put("LOCALPGTO", cLocalPgto);
    put("CEDENTE", Cedente);
    put("CEDENTECNPJ", CedenteCNPJ);
    put("CEDENTEENDERECO", CedenteEndereco);
    put("AVALISTA", Avalista);
    put("SACADO", SACADO);
    put("ENDERECO1", ENDERECO1);
    put("ENDERECO2", ENDERECO2);
    put("CEP", TRANSFORM(Value(CEP), "@R 99.999-999"));
    // The one value put with convert off: instructions() may already have written &nbsp; into it.
    put("INSTRUCOES", INSTRUCOES2, false);
    put("TEXTO", INSTRUCOES);
    put("CNPJ", cnpjShown);
    put("DTVENC", dmy(DtVenc));
    put("DATA", dmy(DtEmis));
    put("DATAPROC", dmy(DtEmis));
    put("VALOR", TRANSFORMWHOLE(Value(nValor), "@E 99,999,999.99"));
    put("NMORA", TRANSFORM(Value(nMora), "@E 999,999.99"));
    put("CVT", cCVT);
    put("AGCC", cAgCC);
    put("NUMDOC", cNumDoc);
    put("CARTEIRA", cCarteiraTexto);
    put("ESPECIETIT", EspecieTit);
    put("ACEITE", ACEITE);
    put("NNUMERO", nn);
    // The 44 bar code digits go out as 22 pairs under the placeholders 01 to 22; i = 9 fills {10}
    // with the digits at offsets 18 and 19.
    for (int i = 0; i < 22; ++i) {
        char name[3] = {static_cast<char>('0' + (i + 1) / 10), static_cast<char>('0' + (i + 1) % 10), 0};
        put(name, cCodBarras.substr(static_cast<size_t>(i) * 2, 2));
    }
    put("LINDIG", cLinhaDigitavel);
    // Filled from Modelo into Bolhtm, so the template keeps its placeholders for the next title.
    Bolhtm = fillPlaceholders(Modelo, v);
    html_.write(toLatin1(Bolhtm));
}

BankFields oBoleto::remittanceFields() const {
    // Before the first title is fitted, as when Open starts the remittance, the raw members are
    // used. Their order must match the member order of BankFields.
    BankFields f = fitted_ ? fields_
                           : BankFields{cNumAgencia, cDvAgencia, cNumCC, cDvCC, cCDPF, cDvCDPF, cCarteira, cTipoCob, cNossoNumero, cNumDoc, ACEITE};
    // With a guarantor bank only the agency and account, with their digits, are replaced; the
    // title's own numbers stay.
    if (!trim(cAvalCodBco).empty()) {
        f.agencia = cAvalNumAgencia;
        f.dvAgencia = cAvalDvAgencia;
        f.conta = cAvalNumCC;
        f.dvConta = cAvalDvCC;
    }
    return f;
}

void oBoleto::handToRemittance(bool open) {
    if (!lRemessa || !oRem) return;
    try {
        if (open) {
            if (oRem->Open(*this, remFileName_, remFolder_) < 0) {
                // The reason is copied before the reset, which destroys the object holding it.
                const std::string why = !oRem->cMsgErro.empty() ? oRem->cMsgErro
                                                                : "Não foi possível criar o arquivo remessa " + oRem->path().string();
                oRem.reset();
                stop(why);
                return;
            }
        } else {
            oRem->Add(*this);
            // a value its record cannot hold refuses the file, and with it the batch
            if (!oRem->cMsgErro.empty()) stop(oRem->cMsgErro);
        }
    } catch (...) {
        // After an exception the remittance is dropped, so that neither a later title nor Close
        // goes on with a half-written one.
        oRem.reset();
        throw;
    }
}

void oBoleto::stop(const std::string& why) {
    // The text is built first because why may refer to oRem's own cMsgErro, which the reset below
    // destroys. Once cMsgErro is set, Execute and Show do nothing and ERASE removes no file.
    cMsgErro = why + "; lote de boletos não gerado";
    notifier().message(cMsgErro);
    html_.discard();
    oRem.reset();
}

oBoleto& oBoleto::Open(const std::string& fileName, const std::string& folder, const std::string& remFileName,
                       const std::string& remFolder, int remNumber) {
    // Names are checked before anything changes, so a throw leaves the boleto as it was. Modelo is
    // included because it becomes part of a file name below.
    for (const std::string* name : {&fileName, &remFileName, static_cast<const std::string*>(&Modelo)})
        if (!name->empty() && !isPlainFileName(*name))
            throw RuntimeError("oBoleto", 0, 1, "Nome de arquivo inválido: " + *name);
    cMsgErro.clear();
    std::string name = fileName;
    if (name.empty()) {
        std::time_t t = std::time(nullptr);
        std::tm tm{};
        localtime_r(&t, &tm);
        // The default name is made of minutes and seconds, such as BOL0507, so it repeats from one
        // hour to the next.
        name = "BOL" + padInt(tm.tm_min, 2) + padInt(tm.tm_sec, 2);
    }
    const std::filesystem::path base = trim(folder).empty() ? velq::home() : std::filesystem::path(trim(folder));
    remFolder_ = remFolder.empty() ? base.string() : remFolder;
    remFileName_ = remFileName;
    remNumber_ = remNumber;
    if (Destino.empty()) Destino = base / "boleto";
    if (NomeHtm.empty()) NomeHtm = name;
    // Looks for "htm" in the last four characters, ignoring case, so "x.htm" and "x.HTML" stay as
    // they are and "x" becomes "x.htm".
    if (lowerAscii(NomeHtm.size() > 4 ? NomeHtm.substr(NomeHtm.size() - 4) : NomeHtm).find("htm") == std::string::npos)
        NomeHtm += ".htm";
    // Checked again because the caller may have set NomeHtm directly, which the check on fileName
    // does not cover.
    if (!isPlainFileName(NomeHtm)) throw RuntimeError("oBoleto", 0, 1, "Nome de arquivo inválido: " + NomeHtm);
    if (trim(cDvBco).empty()) lBoleto = false;

    // Numbers given as "1234-5" are split before the bank's rules or remittanceFields read them.
    splitHyphen(cNumCC, cDvCC);
    splitHyphen(cNumAgencia, cDvAgencia);
    if (!trim(cAvalCodBco).empty()) {
        splitHyphen(cAvalNumCC, cAvalDvCC);
        splitHyphen(cAvalNumAgencia, cAvalDvAgencia);
    }
    splitHyphen(cCDPF, cDvCDPF);
    fitted_ = false;

    // The remittance is written for the guarantor's bank when one is set: that bank decides whether
    // there is one, and a bank without a layout stops the batch before any file is made.
    const std::string remBank = trim(cAvalCodBco).empty() ? cCodBco : trim(cAvalCodBco);
    if (remBank != cCodBco && remessaOffByBank_) lRemessa = true;
    if (lRemessa && !hasRemittanceLayout(remBank)) {
        opened_ = true;
        stop(std::string(remBank != cCodBco ? "O banco avalista " : "O banco ") + remBank + " não tem leiaute de remessa");
        return *this;
    }

    if (lBoleto) {
        // The name must be saved before Modelo is overwritten with the template's text, since
        // isSigcb depends on it.
        AuxModelo = Modelo;
        const std::string templ = lowerAscii(Modelo.empty() ? std::string("bol.htm") : Modelo + ".htm");
        const std::filesystem::path tpath = Destino / templ;
        std::error_code ec;
        std::ifstream in(tpath, std::ios::binary);
        // The file type is tested as well because on some platforms a stream opens a directory
        // without an error.
        if (std::filesystem::is_regular_file(tpath, ec) && in) {
            std::ostringstream ss;
            ss << in.rdbuf();
            Modelo = fromLatin1(ss.str());
        } else {
            std::string dest = Destino.string();
            if (dest.empty() || dest.back() != '/') dest += '/';
            // A missing template does not stop the batch: this message takes the template's place
            // and is what each slip shows.
            Modelo = "Modelo do Boleto < " + templ + " > Nao Encontrado no Diretorio " + dest;
        }
        // The error code is not examined here; a folder that could not be made shows up as a
        // failure to open the HTML file just below.
        if (!std::filesystem::is_directory(Destino, ec)) velq::makeFolders(Destino, ec);
        if (!html_.open(Destino / NomeHtm)) {
            opened_ = true;
            stop("Não foi possível criar o arquivo " + (Destino / NomeHtm).string() + ": " + html_.cause());
            return *this;
        } else {
            std::string head;
            for (const char* line :
                 {"<html>", "<head>", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">",
                  "<title>Boleto</title>", "<style>", "DIV {COLOR: #000000; FONT-FAMILY: Verdana; LINE-HEIGHT: 1; MARGIN: 0px}",
                  "DIV.Tamanho4 {FONT-SIZE: 4pt}", "DIV.Tamanho6 {FONT-SIZE: 6pt}", "DIV.Tamanho7 {FONT-SIZE: 7pt; LINE-HEIGHT: 8pt}",
                  "DIV.Tamanho8 {FONT-SIZE: 8pt; LINE-HEIGHT: 9pt}", "DIV.Tamanho9 {FONT-SIZE: 9pt}", "DIV.Tamanho10 {FONT-SIZE: 10pt}",
                  "DIV.Tamanho11 {FONT-SIZE: 11pt}", ".Section1 {page:Section1;}", "body {margin-left: 25px;}",
                  ".pagebreak {page-break-before:always}", "td {border: 1px solid #000000;}", "</style>",
                  "<script language=\"JavaScript1.2\" type=\"JavaScript1.2\">", "<!--",
                  "/* This will Automatically Maximize The Browser Window*/", "window.resizeTo(800,screen.availHeight);",
                  "window.moveTo((screen.availWidth-800)/2,0);", "self.opener = self;", "// -->", "</script>", "</head>",
                  "<body bgcolor=\"#FFFFFF\" class=\"Normal\" lang=PT-BR", "\">"}) {
                head += line;
                head += CRLF;
            }
            html_.write(head);
        }
    }
    opened_ = true;
    if (lRemessa) {
        // Made only after the HTML file has opened, so a failure there leaves no remittance
        // started. Names kept by SetNomeRem go in before the remittance is opened.
        oRem = std::make_unique<oRemessa>(remBank, remNumber_, cNomeBco);
        if (!pendingNomeRem_.empty()) oRem->NomeRem = pendingNomeRem_;
        if (!pendingDestinoRem_.empty()) oRem->Destino = pendingDestinoRem_;
        handToRemittance(true);
    }
    return *this;
}

oBoleto& oBoleto::Close() {
    // the remittance first: a trailer its fields cannot hold refuses the file, and the batch with it
    if (oRem) {
        oRem->Close();
        if (!oRem->cMsgErro.empty()) stop(oRem->cMsgErro);
    }
    if (html_.isOpen()) {
        html_.write(std::string("</body></html>") + CRLF);
        if (!html_.commit()) notifier().message(velq::fileFailureMessage(Destino / NomeHtm, html_.cause()));
    }
    opened_ = false;
    return *this;
}

void oBoleto::ERASE() {
    // Closes first so the HTML file is finished before it is removed. The remittance file is not
    // touched.
    Close();
    if (lBoleto && !NomeHtm.empty() && cMsgErro.empty()) {
        std::error_code ec;
        std::filesystem::remove(Destino / NomeHtm, ec);
    }
}

void oBoleto::Show() {
    if (viewerSlot() && !NomeHtm.empty() && cMsgErro.empty()) viewerSlot()(std::filesystem::absolute(Destino / NomeHtm).string(), false, false, false, lPrintDirect, true);
}

void oBoleto::SetNomeRem(const std::string& fileName, const std::string& folder) {
    if (!isPlainFileName(fileName)) throw RuntimeError("oBoleto", 0, 1, "Nome de arquivo inválido: " + fileName);
    // Kept for the remittance the next Open creates; one that already exists is changed directly
    // below, where an empty folder leaves its destination alone.
    pendingNomeRem_ = fileName;
    pendingDestinoRem_ = folder;
    if (oRem) {
        oRem->NomeRem = fileName;
        if (!folder.empty()) oRem->Destino = folder;
    }
}

void oBoleto::Print(bool, bool, const std::string&) {}
void oBoleto::SPrint(bool, bool, const std::string&) {}
