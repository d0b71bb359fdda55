#include "bank/boleto.h"

#include <ctime>
#include <fstream>
#include <sstream>
#include <system_error>

#include "bank/fields.h"
#include "bank/latin1.h"
#include "bank/remessa.h"
#include "data/text.h"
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

HtmlViewer& viewerSlot() {
    static HtmlViewer v;
    return v;
}

struct BankRow {
    const char* code;
    const char* dv;
    const char* local;   // nullptr: the general text
};

const char* const kQualquerBanco = "Pagável em Qualquer Banco Até o Vencimento";

const BankRow kBanks[] = {
    {"001", "9", kQualquerBanco},
    {"008", "6", nullptr},
    {"033", "7", nullptr},
    {"070", "1", nullptr},
    {"104", "0", "CASAS LOTÉRICAS, AGÊNCIAS DA CAIXA E REDE BANCÁRIA, APÓS VENC. SOMENTE NA CAIXA"},
    {"136", "8", kQualquerBanco},
    {"237", "2", "Pagável preferencialmente na Rede Bradesco ou Bradesco Expresso"},
    {"244", "5", nullptr},
    {"341", "7", nullptr},
    {"353", "0", nullptr},
    {"356", "5", nullptr},
    {"399", "9", nullptr},
    {"409", "0", nullptr},
    {"422", "7", nullptr},
    {"739", "7", nullptr},
    {"756", "0", kQualquerBanco},
};

const BankRow* findBank(const std::string& code) {
    for (const auto& r : kBanks)
        if (code == r.code) return &r;
    return nullptr;
}

// Characters from..from+n-1 (1-based) of a text.
std::string sub(const std::string& s, size_t from, size_t n = std::string::npos) {
    if (from == 0 || from > utf8::length(s)) return {};
    return utf8::substr(s, from - 1, n);
}

std::string money(double v) { return utf8::ltrim(TRANSFORM(Value(v), "@E 999,999.99")); }

std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Splits "1234-5" into number and digit, when the digit is still empty.
void splitHyphen(std::string& number, std::string& digit) {
    if (!digit.empty()) return;
    size_t p = number.find('-');
    if (p == std::string::npos) return;
    digit = utf8::trim(number.substr(p + 1));
    number = number.substr(0, p);
}

int digitAt(char c) { return (c >= '0' && c <= '9') ? c - '0' : 0; }

// A part of a free field that must be exactly n digits; the first part that is not notes why in cause.
void fieldPart(const std::string& what, const std::string& value, size_t n, std::string& cause) {
    if (cause.empty() && (value.size() != n || !allDigits(value)))
        cause = what + " \"" + value + "\" precisa de " + std::to_string(n) + (n == 1 ? " dígito" : " dígitos");
}

// A remittance can be written for the bank.
bool remittanceFor(const std::string& bank) { return bank != "244" && hasRemittanceLayout(bank); }

// The two check digits of a bank-070 key: the first by modulo 10 (weights 2 and 1 from the right, a
// product above 9 less 9), the second by modulo 11 of the key with the first (weights 2 to 7 from the
// right): remainder 0 gives 0, above 1 gives 11 - remainder; remainder 1 raises the first digit by
// one (9 becomes 0) and the second is worked out again.
std::string keyDigits070(const std::string& key) {
    int sum = 0, weight = 2;
    for (auto it = key.rbegin(); it != key.rend(); ++it) {
        int p = digitAt(*it) * weight;
        if (p > 9) p -= 9;
        sum += p;
        weight = weight == 2 ? 1 : 2;
    }
    int d1 = sum % 10 == 0 ? 0 : 10 - sum % 10;
    for (;;) {
        const std::string k = key + std::to_string(d1);
        long s = 0;
        int w = 2;
        for (auto it = k.rbegin(); it != k.rend(); ++it) {
            s += digitAt(*it) * w;
            w = w == 7 ? 2 : w + 1;
        }
        const int r = static_cast<int>(s % 11);
        if (r == 0) return std::to_string(d1) + "0";
        if (r > 1) return std::to_string(d1) + std::to_string(11 - r);
        d1 = (d1 + 1) % 10;
    }
}

}  // namespace

void setHtmlViewer(HtmlViewer viewer) { viewerSlot() = std::move(viewer); }

// ---------------------------------------------------------------------------------------------
// Check digits

std::string oBoleto::DC_MOD10(const std::string& bank, const std::string& digits) {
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

std::string oBoleto::DC_MOD11(const std::string& bank, int base, bool barCode, const std::string& digits, bool timesTen) {
    long sum = 0;
    if (bank == "756") {
        int weight = 4;
        for (char c : digits) {
            sum += digitAt(c) * weight;
            weight = weight == 2 ? base : weight - 1;
        }
    } else {
        int weight = 2;
        for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
            sum += digitAt(*it) * weight;
            weight = weight >= base ? 2 : weight + 1;
        }
    }
    if (timesTen) sum *= 10;
    int r = static_cast<int>(sum % 11);
    if (barCode) return (r < 2 || r > 9) ? "1" : std::to_string(11 - r);
    if (bank == "001") return r == 0 ? "0" : r == 1 ? "X" : std::to_string(11 - r);
    if (bank == "008" || bank == "033" || bank == "353") return r < 2 ? "0" : r == 10 ? "1" : std::to_string(11 - r);
    if (bank == "104") return (11 - r) > 9 ? "0" : std::to_string(11 - r);
    if (bank == "237") return r == 0 ? "0" : r == 1 ? "P" : std::to_string(11 - r);
    if (bank == "409") return (r == 0 || r == 10) ? "0" : std::to_string(r);
    if (bank == "422") return r == 0 ? "1" : r == 1 ? "0" : std::to_string(11 - r);
    return r < 2 ? "0" : std::to_string(11 - r);
}

std::string oBoleto::DC_MODESP(const std::string& bank, const std::string& digits) {
    if (bank == "033") {
        static const int w[] = {3, 7, 9, 1};
        int sum = 0, i = 0;
        for (auto it = digits.rbegin(); it != digits.rend(); ++it, ++i) sum += (digitAt(*it) * w[i % 4]) % 10;
        int r = sum % 10;
        return std::to_string(r == 0 ? 0 : 10 - r);
    }
    if (bank == "756") {
        static const int w[] = {3, 1, 9, 7};
        int sum = 0, i = 0;
        for (char c : digits) sum += digitAt(c) * w[i++ % 4];
        int r = sum % 11;
        return std::to_string(r < 2 ? 0 : 11 - r);
    }
    if (bank == "136") {
        int sum = 0, weight = 2;
        for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
            sum += digitAt(*it) * weight;
            weight = weight == 9 ? 2 : weight + 1;
        }
        int r = sum % 11;
        return std::to_string(r < 2 ? 0 : 11 - r);
    }
    return "0";
}

std::string oBoleto::fatorVencimento(const Date& due) {
    static const Date base(1997, 10, 7);
    if (due.empty() || due < base) return {};
    long days = due - base;
    if (days >= 10000) days = 1000 + (days - 10000) % 9000;
    return padInt(days, 4);
}

// ---------------------------------------------------------------------------------------------
// New

oBoleto::oBoleto(const std::string& bank, const std::string& localPgto, const std::string& nomeBco) {
    cCodBco = bank;
    cNomeBco = nomeBco;
    const BankRow* row = findBank(bank);
    cDvBco = row ? row->dv : "";
    if (!localPgto.empty()) cLocalPgto = localPgto;
    else if (row && row->local) cLocalPgto = row->local;
    else
        cLocalPgto = std::string("Até o vencimento, pagável em qualquer banco. Após o vencimento, em qualquer agência d") + "o" + " " +
                     cNomeBco + "." + kNoBreak;
    if (bank == "341") cNomeBco += kNoBreak;
    if (bank == "422") EspecieTit = "DS";
    // 244 has no remittance; neither has a bank without a layout here. With a guarantor bank the
    // remittance is that bank's, and Open decides it again.
    if (!remittanceFor(bank)) {
        lRemessa = false;
        remessaOffByBank_ = true;
    }
}

oBoleto::~oBoleto() = default;

bool oBoleto::isRegistrada() const {
    if (!lRemessa) return false;
    if (inList(cCodBco, "008|033|353")) return cCarteira != "102";
    if (cCodBco == "237") return cCarteira == "9" || padNum(cCarteira, 3) == "009";
    if (cCodBco == "356") return padNum(cCarteira, 2) == "20";
    if (cCodBco == "756" || cCodBco == "136") return trim(cTipoCob) == "2";
    return true;
}

bool oBoleto::isSigcb() const { return inList(utf8::upper(trim(AuxModelo)), "SIGCB, CARNE_3B, CARNE_4B"); }

std::filesystem::path oBoleto::htmlPath() const {
    if (NomeHtm.empty()) return {};
    return Destino / NomeHtm;
}

// ---------------------------------------------------------------------------------------------
// Execute

void oBoleto::instructions() {
    std::string s;
    nValMulta = nMulta > 0 ? ROUND(nValor * nMulta / 100.0, 2) : 0;
    nValMora = nMora > 0 ? ROUND(nValor * nMora / 100.0, 2) : 0;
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
        const std::string next = (DtVenc + 1).toDMY();
        if (nMora > 0) s = "Juros de R$ " + money(nValMora) + " ao dia a partir de " + next + "." + CRLF;
        if (nMulta > 0) {
            if (!s.empty()) s += "&nbsp;";
            s += "Multa de R$ " + money(nValMulta) + " a partir de " + next + "." + CRLF;
        }
        if (d > 0) {
            if (!s.empty()) s += "&nbsp;";
            if (cCodBco != "422") s += "Sujeito a protesto após " + std::to_string(d) + " dia" + (d > 1 ? "s" : "") + " de vencido." + CRLF;
        }
    }
    if (cCodBco == "104") {
        s += std::string(CRLF) + "Não receber após a data agendada para protesto." + kNoBreak;
        s += std::string(CRLF) + "Após vencimento, pagar somente nas agências da CAIXA." + kNoBreak;
    }
    INSTRUCOES2 = s;
}

void oBoleto::bankRules() {
    const std::string& bank = cCodBco;
    const std::string seq = trim(cNossoNumero);
    std::string& F = cCampoLivre;
    std::string N, A, P = cCarteira;
    bool defaultA = true;
    const std::string ag = cNumAgencia;

    if (bank == "001") {
        const std::string conv = trim(cCDPF);
        if (inList(sub(cCarteira, 1, 2), "16,18") && conv.size() == 6) {
            cCDPF = padNum(conv, 6);
            cNossoNumero = cCDPF + padNum(seq, 11);
            N = cNossoNumero;
            F = cCDPF + cNossoNumero + "21";
        } else if (conv.size() == 7) {
            cCDPF = padNum(conv, 7);
            cNossoNumero = cCDPF + padNum(seq, 10);
            N = cNossoNumero;
            F = "000000" + cNossoNumero + sub(cCarteira, 1, 2);
        } else if (!inList(sub(cCarteira, 1, 2), "16,18")) {
            cCDPF = padNum(conv, 6);
            cCarteira = padNum(cCarteira, 2);
            cNumCC = padNum(cNumCC, 8);
            cNossoNumero = padNum(seq, 5);
            cDGNN = DC_MOD11("001", 9, false, cCDPF + cNossoNumero);
            N = TRANSFORM(Value(cCDPF + cNossoNumero), "@R 99.999.999.999") + "-" + cDGNN;
            F = cCDPF + cNossoNumero + cNumAgencia + cNumCC + cCarteira;
            P = cCarteira;
        }
    } else if (inList(bank, "008|033|353")) {
        cCDPF = padNum(cCDPF, 7);
        cNossoNumero = padNum(seq, 12);
        cDGNN = DC_MOD11(bank, 9, false, cNossoNumero);
        N = cNossoNumero + " " + cDGNN;
        A = cNumAgencia + "/" + cCDPF;
        defaultA = false;
        F = "9" + cCDPF + cNossoNumero + cDGNN + "0" + sub(cCarteira, 1, 3);
    } else if (bank == "070") {
        // The bank's key: "000", agency (3), account with its digit (7), category (the portfolio,
        // one digit), sequence (6), the bank code and the key's two check digits. The nosso número
        // is the key from the category on.
        cCarteira = trim(cCarteira);
        cNumAgencia = padNum(cNumAgencia, 3);
        cNumCC = trim(cNumCC);
        const std::string conta = trim(cDvCC).empty() ? padNum(cNumCC, 7) : padNum(cNumCC, 6) + trim(cDvCC);
        cNossoNumero = padNum(seq, 6);
        fieldPart("agência", cNumAgencia, 3, fieldCause_);
        fieldPart("conta com o dígito", conta, 7, fieldCause_);
        fieldPart("carteira", cCarteira, 1, fieldCause_);
        fieldPart("nosso número", cNossoNumero, 6, fieldCause_);
        const std::string key = "000" + cNumAgencia + conta + cCarteira + cNossoNumero + "070";
        cDGNN = keyDigits070(key);
        N = TRANSFORM(Value(cCarteira + cNossoNumero + "070" + cDGNN), "@R 999999999999");
        A = "000-" + cNumAgencia + "-" + conta;
        defaultA = false;
        F = key + cDGNN;
        P = cCarteira;
    } else if (bank == "104") {
        if (isSigcb()) {
            cDvCDPF = DC_MOD11("104", 9, false, cCDPF);
            const std::string n17 = sub(cCarteira, 1, 2) + padNum(seq, 15);
            cDGNN = DC_MOD11("104", 9, false, n17);
            N = n17 + cDGNN;
            A = cNumAgencia + "/" + cCDPF;
            defaultA = false;
            const std::string G = cCDPF + cDvCDPF + sub(N, 3, 3) + sub(cCarteira, 1, 1) + sub(N, 6, 3) + sub(cCarteira, 2, 1) + sub(N, 9, 9);
            F = G + DC_MOD11("104", 9, false, G);
            if (ACEITE != "N") ACEITE = "S";
        } else {
            // The bank's other templates have no complete free field here: such a boleto is refused.
            cNossoNumero = padNum(seq, 10);
            cNumAgencia = padNum(cNumAgencia, 4);
            cCDPF = padNum(cCDPF, 6);
            cDGNN = DC_MOD11("104", 9, false, cNossoNumero);
            N = cNossoNumero + "-" + cDGNN;
            A = cNumAgencia + "." + sub(cCDPF, 1, 3) + "." + sub(cCDPF, 4) + "-" + cDvCDPF;
            defaultA = false;
            const std::string c = padNum(cCarteira, 2);
            if (c == "11") P = "CS";
            else if (c == "12") P = "CR";
            else if (c == "14") P = "SR";
        }
    } else if (bank == "136") {
        cCDPF = padNum(cCDPF, 6);
        cDGNN = seq.empty() ? "" : seq.substr(seq.size() - 1);
        N = seq;
        A = cNumAgencia + "/" + cNumCC + "-" + cDvCC;
        defaultA = false;
        if (lBoleto) F = padNum(cNumAgencia, 4) + padNum(cNumCC, 9) + cDvCC + rightFill(seq, 11, '0');
        ACEITE = (ACEITE == "N" || ACEITE == "NÃO") ? "NÃO" : "SIM";
    } else if (bank == "237") {
        cCarteira = padNum(cCarteira, 3);
        cNumAgencia = padNum(cNumAgencia, 4);
        cNumCC = padNum(cNumCC, 7);
        P = cCarteira;
        if (lBoleto) {
            cNossoNumero = utf8::length(seq) < 11 ? cNumAgencia + padNum(seq, 7) : padNum(seq, 11);
            cDGNN = DC_MOD11("237", 7, false, cCarteira + cNossoNumero);
            N = cCarteira + "/" + TRANSFORM(Value(cNossoNumero), "@R 9999/9999999") + "-" + cDGNN;
            F = cNumAgencia + sub(cCarteira, 2, 2) + cNossoNumero + cNumCC + "0";
        }
    } else if (bank == "341" || bank == "739") {
        cNumCC = padNum(cNumCC, 5);
        cNossoNumero = padNum(seq, 8);
        const std::string c = trim(cCarteira);
        TpCarteira = inList(c, "147/") ? "E" : c == "166" ? "F" : c == "150" ? "U" : "I";
        cDGNN = DC_MOD10(bank, cNumAgencia + cNumCC + cCarteira + cNossoNumero);
        N = cCarteira + "/" + cNossoNumero + "-" + cDGNN;
        F = cCarteira + cNossoNumero + cDGNN + cNumAgencia + cNumCC + cDvCC + "000";
    } else if (bank == "356" || bank == "275") {
        cNumAgencia = padNum(cNumAgencia, 4);
        cCarteira = padNum(cCarteira, 2);
        cNumCC = padNum(cNumCC, 7);
        P = cCarteira;
        if (trim(cTipoCob).empty()) cTipoCob = "1";
        cNossoNumero = padNum(seq, cCarteira == "20" ? 7 : 13);
        cDGNN = DC_MOD10(bank, padNum(seq, 13) + cNumAgencia + cNumCC);
        N = cNossoNumero;
        F = cNumAgencia + cNumCC + cDGNN + padNum(seq, 13);
    } else if (bank == "399") {
        cCDPF = padNum(cCDPF, 7);
        if (cCarteira == "00") {
            cNossoNumero = padNum(seq, 10);
            cDGNN = DC_MOD11("399", 7, true, cNossoNumero);
            N = cNossoNumero + "-" + cDGNN;
            F = cNossoNumero + cDGNN + padNum(cNumAgencia, 4) + cNumCC + cDvCC + "00" + "1";
        } else {
            cNossoNumero = padNum(seq, 13);
            N = cNossoNumero;
            // Due date as day of the year (001 on 1 January) and the year's last digit.
            std::string J;
            if (!DtVenc.empty()) J = padInt(DtVenc - Date(DtVenc.year(), 1, 1) + 1, 3) + std::to_string(DtVenc.year() % 10);
            F = cCDPF + cNossoNumero + J + "2";
        }
    } else if (bank == "409") {
        cNumAgencia = padNum(cNumAgencia, 4);
        cNumCC = padNum(cNumCC, 7);
        cNumDoc = padNum(cNumDoc, 6);
        cNossoNumero = padNum(seq, 10);
        cDGNN = DC_MOD11("409", 9, false, cNossoNumero, true);
        const std::string S = DC_MOD11("409", 9, false, "1" + cNossoNumero + cDGNN, true);
        N = "1/" + cNossoNumero + cDGNN + "/" + S;
        const bool direta = inList(trim(cCarteira), "1|4");
        P = direta ? "DIRETA" : "ESPECIAL";
        if (direta) {
            std::string yymmdd;
            if (!DtVenc.empty()) yymmdd = DtVenc.toYMD().substr(2);
            F = "04" + yymmdd + cNumAgencia + cDvAgencia + cNossoNumero + cDGNN + S;
        }
        cCVT = std::string(direta ? "Cód. Transação CVT: 5539-5" : "Cód. Transação CVT: 7744-5") + kNoBreak;
    } else if (bank == "422") {
        cCarteira = padNum(cCarteira, 2);
        cNumCC = padNum(cNumCC, 8);
        cNossoNumero = padNum(seq, 8);
        cCDPF = padNum(cCDPF, 6);
        cDGNN = DC_MOD11("422", 9, false, cNossoNumero);
        A = cNumAgencia + "/" + cNumCC;
        defaultA = false;
        if (cCarteira == "06") {
            N = "EXPRESS";
            cNumDoc = padNum(cNossoNumero, 11);
            // No complete free field for this portfolio: such a boleto is refused.
        } else {
            // Registered charging: "7", the agency with its digit (5), the account with its digit (9),
            // the nosso número with its digit (9) and "2".
            const std::string agencia = trim(cDvAgencia).empty() ? padNum(cNumAgencia, 5) : padNum(cNumAgencia, 4) + trim(cDvAgencia);
            N = cNossoNumero;
            fieldPart("agência com o dígito", agencia, 5, fieldCause_);
            fieldPart("conta", cNumCC, 8, fieldCause_);
            fieldPart("dígito da conta", trim(cDvCC), 1, fieldCause_);
            fieldPart("nosso número", cNossoNumero, 8, fieldCause_);
            F = "7" + agencia + cNumCC + trim(cDvCC) + cNossoNumero + cDGNN + "2";
        }
    } else if (bank == "756") {
        cNumAgencia = padNum(cNumAgencia, 4);
        cNumCC = padNum(cNumCC, 7);
        cCDPF = padNum(cCDPF, 6);
        if (lBoleto) {
            cNossoNumero = padNum(seq, 7);
            cDGNN = DC_MODESP("756", cNumAgencia + padNum(cCDPF, 9) + cDvCDPF + cNossoNumero);
            N = cNossoNumero + cDGNN;
            F = trim(cCarteira) + cNumAgencia + padNum(cTipoCob, 2) + cCDPF + cDvCDPF + N + "001";
        }
        A = cNumAgencia + "/" + cCDPF + cDvCDPF;
        defaultA = false;
    }
    (void)ag;
    if (defaultA)
        A = cNumAgencia + (trim(cDvAgencia).empty() ? "" : "-" + cDvAgencia) + "/" + cNumCC + "-" + cDvCC;
    cNNumeroTexto = N;
    cAgCC = A;
    cCarteiraTexto = P;
}

void oBoleto::payerNumber() {
    // Digits only: 11 are a CPF, 14 a CNPJ; other forms keep the old rule (positions 10-13 all zero: a CPF).
    const std::string d = digitsOnly(CNPJ);
    cCNPJ.clear();
    cCPF.clear();
    if (d.size() == 11) {
        cCPF = d;
    } else if (d.size() == 14) {
        cCNPJ = d;
    } else {
        const std::string mid = sub(CNPJ, 10, 4);
        if (!mid.empty() && padNum(mid, 1) == "0") cCPF = sub(CNPJ, 1, 9) + sub(CNPJ, 14);
        else cCNPJ = padNum(CNPJ, 14);
    }
}

std::string oBoleto::barCode(std::string& cause) {
    const std::string factor = fatorVencimento(DtVenc);
    const std::string value = padInt(cents(nValor), 10);
    const std::string F = cCampoLivre;
    const std::string dv = DC_MOD11(cCodBco, 9, true, cCodBco + cTipoMoeda + factor + value + F);
    std::string code = cCodBco + cTipoMoeda + dv + factor + value + F;
    if (code.size() != 44 || !allDigits(code)) {
        cause = "código de barras com " + std::to_string(code.size()) + " caracteres, " +
                (allDigits(code) ? "precisa de 44 dígitos" : "nem todos dígitos");
        return {};
    }
    cCodBarras = code;
    const std::string f1 = cCodBco + cTipoMoeda + F.substr(0, 5);
    const std::string d1 = f1 + DC_MOD10(cCodBco, f1);
    const std::string d2 = F.substr(5, 10) + DC_MOD10(cCodBco, F.substr(5, 10));
    const std::string d3 = F.substr(15, 10) + DC_MOD10(cCodBco, F.substr(15, 10));
    const std::string sep = isSigcb() ? " " : "  ";
    return d1.substr(0, 5) + "." + d1.substr(5) + " " + d2.substr(0, 5) + "." + d2.substr(5) + " " + d3.substr(0, 5) + "." +
           d3.substr(5) + sep + dv + sep + factor + value;
}

std::string oBoleto::build() {
    cCampoLivre.clear();
    cCodBarras.clear();
    cLinhaDigitavel.clear();
    cNNumeroTexto.clear();
    cAgCC.clear();
    cCarteiraTexto.clear();
    cCVT.clear();
    fieldCause_.clear();
    nValDescDia = 0;

    if (cCodBco != "422") cNumAgencia = padNum(cNumAgencia, 4);
    if (nDescDia > 0) nValDescDia = ROUND(nValor * nDescDia / 100.0, 2);
    instructions();
    ENDERECO1 = trim(ENDERECO) + (COMPLEMENTO.empty() ? "" : ", " + COMPLEMENTO);
    ENDERECO2 = trim(BAIRRO) + (trim(BAIRRO).empty() ? "" : " - ") + trim(CIDADE);
    ENDERECO2 = trim(ENDERECO2) + (ESTADO.empty() ? "" : " - " + ESTADO);
    bankRules();
    payerNumber();

    // What a bar code cannot hold.
    if (DtVenc.empty()) return "data de vencimento vazia";
    if (DtVenc < Date(1997, 10, 7)) return "vencimento " + DtVenc.toDMY() + " anterior a 07/10/1997";
    if (nValor < 0) return "valor negativo";
    if (cents(nValor) >= 10000000000LL) return "valor de R$ " + TRANSFORM(Value(nValor), "@E 999,999,999,999.99") + " acima do máximo do código de barras";
    if (!lBoleto) return {};   // no bar code is shown; the remittance needs none
    if (!fieldCause_.empty()) return "campo livre do banco " + cCodBco + ": " + fieldCause_;
    if (cCampoLivre.empty()) return "o banco " + cCodBco + " não tem campo livre para a carteira " + cCarteira;
    if (cCampoLivre.size() != 25 || !allDigits(cCampoLivre))
        return "campo livre \"" + cCampoLivre + "\" com " + std::to_string(utf8::length(cCampoLivre)) + " caracteres, precisa de 25 dígitos";
    std::string cause;
    cLinhaDigitavel = barCode(cause);
    return cause;
}

oBoleto& oBoleto::Execute() {
    lGerado = false;
    if (!cMsgErro.empty()) return *this;   // the batch was stopped at Open
    const std::string cause = build();
    if (!cause.empty()) {
        cLinhaDigitavel.clear();
        cCodBarras.clear();
        notifier().message("Boleto " + cNumDoc + " não gerado: " + cause);
        return *this;
    }
    if (lBoleto) {
        if (nBoletos > 0) Eject();
        ++nBoletos;
        writeHtml();
    }
    handToRemittance(false);
    lGerado = true;
    return *this;
}

// ---------------------------------------------------------------------------------------------
// HTML

namespace {

// The value as it goes into the HTML: trimmed, converted, the no-break marker as &nbsp;, CR LF as <BR>.
std::string htmlValue(const std::string& value, bool convert, bool html) {
    if (value.empty()) return " ";
    std::string v = value;
    if (html) v = ACENTOHTML(utf8::trim(v), convert);
    std::string out;
    out.reserve(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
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
    const int per = nBolsPag < 1 ? 1 : nBolsPag;
    std::string sep = nBoletos % per == 0 ? "<div class=\"pagebreak\">&nbsp;</div>"
                                          : "<td style=\"border: none\" align=\"right\" valign=\"top\"><hr size=\"1\" noshade></td>";
    html_.write(toLatin1(sep + CRLF));
}

void oBoleto::writeHtml() {
    auto dmy = [](const Date& d) { return d.empty() ? std::string() : d.toDMY(); };
    std::string cnpjShown;
    const std::string d = trim(CNPJ);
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
    put("INSTRUCOES", INSTRUCOES2, false);
    put("TEXTO", INSTRUCOES);
    put("CNPJ", cnpjShown);
    put("DTVENC", dmy(DtVenc));
    put("DATA", dmy(DtEmis));
    put("DATAPROC", dmy(DtEmis));
    put("VALOR", TRANSFORM(Value(nValor), "@E 99,999,999.99"));
    put("NMORA", TRANSFORM(Value(nMora), "@E 999,999.99"));
    put("CVT", cCVT);
    put("AGCC", cAgCC);
    put("NUMDOC", cNumDoc);
    put("CARTEIRA", cCarteiraTexto);
    put("ESPECIETIT", EspecieTit);
    put("ACEITE", ACEITE);
    put("NNUMERO", nn);
    for (int i = 0; i < 22; ++i) {
        char name[3] = {static_cast<char>('0' + (i + 1) / 10), static_cast<char>('0' + (i + 1) % 10), 0};
        put(name, cCodBarras.substr(static_cast<size_t>(i) * 2, 2));
    }
    put("LINDIG", cLinhaDigitavel);
    Bolhtm = fillPlaceholders(Modelo, v);
    html_.write(toLatin1(Bolhtm));
}

BankFields oBoleto::remittanceFields() const {
    BankFields f{cNumAgencia, cDvAgencia, cNumCC, cDvCC, cCDPF, cDvCDPF, cCarteira, cTipoCob, cNossoNumero, cNumDoc, ACEITE};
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
                const std::string path = oRem->path().string();
                oRem.reset();
                stop("Não foi possível criar o arquivo remessa " + path);
                return;
            }
        } else {
            oRem->Add(*this);
        }
    } catch (...) {
        oRem.reset();
        throw;
    }
}

void oBoleto::stop(const std::string& why) {
    cMsgErro = why + "; lote de boletos não gerado";
    notifier().message(cMsgErro);
    html_.discard();
    oRem.reset();
}

oBoleto& oBoleto::Open(const std::string& fileName, const std::string& folder, const std::string& remFileName,
                       const std::string& remFolder, int remNumber) {
    for (const std::string* name : {&fileName, &remFileName, static_cast<const std::string*>(&Modelo)})
        if (!name->empty() && !isPlainFileName(*name))
            throw RuntimeError("oBoleto", 0, 1, "Nome de arquivo inválido: " + *name);
    cMsgErro.clear();
    std::string name = fileName;
    if (name.empty()) {
        std::time_t t = std::time(nullptr);
        std::tm tm{};
        localtime_r(&t, &tm);
        name = "BOL" + padInt(tm.tm_min, 2) + padInt(tm.tm_sec, 2);
    }
    const std::filesystem::path base = trim(folder).empty() ? velq::home() : std::filesystem::path(trim(folder));
    remFolder_ = remFolder.empty() ? base.string() : remFolder;
    remFileName_ = remFileName;
    remNumber_ = remNumber;
    if (Destino.empty()) Destino = base / "boleto";
    if (NomeHtm.empty()) NomeHtm = name;
    if (lowerAscii(NomeHtm.size() > 4 ? NomeHtm.substr(NomeHtm.size() - 4) : NomeHtm).find("htm") == std::string::npos)
        NomeHtm += ".htm";
    if (!isPlainFileName(NomeHtm)) throw RuntimeError("oBoleto", 0, 1, "Nome de arquivo inválido: " + NomeHtm);
    if (trim(cDvBco).empty()) lBoleto = false;

    splitHyphen(cNumCC, cDvCC);
    splitHyphen(cNumAgencia, cDvAgencia);
    if (!trim(cAvalCodBco).empty()) {
        splitHyphen(cAvalNumCC, cAvalDvCC);
        splitHyphen(cAvalNumAgencia, cAvalDvAgencia);
    }
    splitHyphen(cCDPF, cDvCDPF);

    // The remittance is written for the guarantor's bank when one is set: that bank decides whether
    // there is one, and a bank without a layout stops the batch before any file is made.
    const std::string remBank = trim(cAvalCodBco).empty() ? cCodBco : trim(cAvalCodBco);
    if (remBank != cCodBco && remessaOffByBank_) lRemessa = true;
    if (lRemessa && !remittanceFor(remBank)) {
        opened_ = true;
        stop(std::string(remBank != cCodBco ? "O banco avalista " : "O banco ") + remBank + " não tem leiaute de remessa");
        return *this;
    }

    if (lBoleto) {
        AuxModelo = Modelo;
        const std::string templ = lowerAscii(Modelo.empty() ? std::string("bol.htm") : Modelo + ".htm");
        const std::filesystem::path tpath = Destino / templ;
        std::error_code ec;
        std::ifstream in(tpath, std::ios::binary);
        if (std::filesystem::is_regular_file(tpath, ec) && in) {
            std::ostringstream ss;
            ss << in.rdbuf();
            Modelo = fromLatin1(ss.str());
        } else {
            std::string dest = Destino.string();
            if (dest.empty() || dest.back() != '/') dest += '/';
            Modelo = "Modelo do Boleto < " + templ + " > Nao Encontrado no Diretorio " + dest;
        }
        if (!std::filesystem::is_directory(Destino, ec)) std::filesystem::create_directories(Destino, ec);
        if (!html_.open(Destino / NomeHtm)) {
            opened_ = true;
            stop("Não foi possível criar o arquivo " + (Destino / NomeHtm).string());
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
        oRem = std::make_unique<oRemessa>(remBank, remNumber_, cNomeBco);
        if (!pendingNomeRem_.empty()) oRem->NomeRem = pendingNomeRem_;
        if (!pendingDestinoRem_.empty()) oRem->Destino = pendingDestinoRem_;
        handToRemittance(true);
    }
    return *this;
}

oBoleto& oBoleto::Close() {
    if (html_.isOpen()) {
        html_.write(std::string("</body></html>") + CRLF);
        if (!html_.commit()) notifier().message("Não foi possível gravar o arquivo " + (Destino / NomeHtm).string());
    }
    if (oRem) {
        oRem->Close();
    }
    opened_ = false;
    return *this;
}

void oBoleto::ERASE() {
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
    pendingNomeRem_ = fileName;
    pendingDestinoRem_ = folder;
    if (oRem) {
        oRem->NomeRem = fileName;
        if (!folder.empty()) oRem->Destino = folder;
    }
}

void oBoleto::Print(bool, bool, const std::string&) {}
void oBoleto::SPrint(bool, bool, const std::string&) {}
