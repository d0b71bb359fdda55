#include "bank/banks.h"

#include "bank/fields.h"
#include "platform/picture.h"
#include "platform/utf8.h"

using namespace velq;

namespace velq::bank {

namespace {

// A part of a free field that must be exactly n digits; the first part that is not notes why in cause.
void fieldPart(const std::string& what, const std::string& value, size_t n, std::string& cause) {
    if (cause.empty() && (value.size() != n || !allDigits(value)))
        cause = what + " \"" + value + "\" precisa de " + std::to_string(n) + (n == 1 ? " dígito" : " dígitos");
}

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

// In every rule: f the fields being fitted, seq the caller's sequence (trimmed).

void rules001(const oBoleto&, BankResult& r) {
    BankFields& f = r.fields;
    const std::string seq = trim(f.nossoNumero);
    const std::string conv = trim(f.convenio);
    if (inList(sub(f.carteira, 1, 2), "16,18") && conv.size() == 6) {
        f.convenio = padNum(conv, 6);
        f.nossoNumero = f.convenio + padNum(seq, 11);
        r.nossoNumero = f.nossoNumero;
        r.campoLivre = f.convenio + f.nossoNumero + "21";
    } else if (conv.size() == 7) {
        f.convenio = padNum(conv, 7);
        f.nossoNumero = f.convenio + padNum(seq, 10);
        r.nossoNumero = f.nossoNumero;
        r.campoLivre = "000000" + f.nossoNumero + sub(f.carteira, 1, 2);
    } else if (!inList(sub(f.carteira, 1, 2), "16,18")) {
        f.convenio = padNum(conv, 6);
        f.carteira = padNum(f.carteira, 2);
        f.conta = padNum(f.conta, 8);
        f.nossoNumero = padNum(seq, 5);
        r.dgnn = oBoleto::DC_MOD11("001", 9, false, f.convenio + f.nossoNumero);
        r.nossoNumero = TRANSFORM(Value(f.convenio + f.nossoNumero), "@R 99.999.999.999") + "-" + r.dgnn;
        r.campoLivre = f.convenio + f.nossoNumero + f.agencia + f.conta + f.carteira;
        r.carteira = f.carteira;
    }
}

// 008, 033 and 353.
void rules033(const oBoleto& b, BankResult& r) {
    BankFields& f = r.fields;
    const std::string seq = trim(f.nossoNumero);
    f.convenio = padNum(f.convenio, 7);
    f.nossoNumero = padNum(seq, 12);
    r.dgnn = oBoleto::DC_MOD11(b.cCodBco, 9, false, f.nossoNumero);
    r.nossoNumero = f.nossoNumero + " " + r.dgnn;
    r.agCC = f.agencia + "/" + f.convenio;
    r.campoLivre = "9" + f.convenio + f.nossoNumero + r.dgnn + "0" + sub(f.carteira, 1, 3);
}

// The bank's key: "000", agency (3), account with its digit (7), category (the portfolio, one
// digit), sequence (6), the bank code and the key's two check digits. The nosso número is the key
// from the category on.
void rules070(const oBoleto&, BankResult& r) {
    BankFields& f = r.fields;
    const std::string seq = trim(f.nossoNumero);
    f.carteira = trim(f.carteira);
    f.agencia = padNum(f.agencia, 3);
    f.conta = trim(f.conta);
    const std::string conta = trim(f.dvConta).empty() ? padNum(f.conta, 7) : padNum(f.conta, 6) + trim(f.dvConta);
    f.nossoNumero = padNum(seq, 6);
    fieldPart("agência", f.agencia, 3, r.fieldCause);
    fieldPart("conta com o dígito", conta, 7, r.fieldCause);
    fieldPart("carteira", f.carteira, 1, r.fieldCause);
    fieldPart("nosso número", f.nossoNumero, 6, r.fieldCause);
    const std::string key = "000" + f.agencia + conta + f.carteira + f.nossoNumero + "070";
    r.dgnn = keyDigits070(key);
    r.nossoNumero = TRANSFORM(Value(f.carteira + f.nossoNumero + "070" + r.dgnn), "@R 999999999999");
    r.agCC = "000-" + f.agencia + "-" + conta;
    r.campoLivre = key + r.dgnn;
    r.carteira = f.carteira;
}

void rules104(const oBoleto& b, BankResult& r) {
    BankFields& f = r.fields;
    const std::string seq = trim(f.nossoNumero);
    if (b.isSigcb()) {
        f.dvConvenio = oBoleto::DC_MOD11("104", 9, false, f.convenio);
        const std::string n17 = sub(f.carteira, 1, 2) + padNum(seq, 15);
        r.dgnn = oBoleto::DC_MOD11("104", 9, false, n17);
        const std::string& N = r.nossoNumero = n17 + r.dgnn;
        r.agCC = f.agencia + "/" + f.convenio;
        const std::string G = f.convenio + f.dvConvenio + sub(N, 3, 3) + sub(f.carteira, 1, 1) + sub(N, 6, 3) + sub(f.carteira, 2, 1) + sub(N, 9, 9);
        r.campoLivre = G + oBoleto::DC_MOD11("104", 9, false, G);
        if (f.aceite != "N") f.aceite = "S";
    } else {
        // The bank's other templates have no complete free field here: such a boleto is refused.
        f.nossoNumero = padNum(seq, 10);
        f.agencia = padNum(f.agencia, 4);
        f.convenio = padNum(f.convenio, 6);
        r.dgnn = oBoleto::DC_MOD11("104", 9, false, f.nossoNumero);
        r.nossoNumero = f.nossoNumero + "-" + r.dgnn;
        r.agCC = f.agencia + "." + sub(f.convenio, 1, 3) + "." + sub(f.convenio, 4) + "-" + f.dvConvenio;
        const std::string c = padNum(f.carteira, 2);
        if (c == "11") r.carteira = "CS";
        else if (c == "12") r.carteira = "CR";
        else if (c == "14") r.carteira = "SR";
    }
}

void rules136(const oBoleto& b, BankResult& r) {
    BankFields& f = r.fields;
    const std::string seq = trim(f.nossoNumero);
    f.convenio = padNum(f.convenio, 6);
    r.dgnn = seq.empty() ? "" : seq.substr(seq.size() - 1);
    r.nossoNumero = seq;
    r.agCC = f.agencia + "/" + f.conta + "-" + f.dvConta;
    if (b.lBoleto) r.campoLivre = padNum(f.agencia, 4) + padNum(f.conta, 9) + f.dvConta + rightFill(seq, 11, '0');
    f.aceite = (f.aceite == "N" || f.aceite == "NÃO") ? "NÃO" : "SIM";
}

void rules237(const oBoleto& b, BankResult& r) {
    BankFields& f = r.fields;
    const std::string seq = trim(f.nossoNumero);
    f.carteira = padNum(f.carteira, 3);
    f.agencia = padNum(f.agencia, 4);
    f.conta = padNum(f.conta, 7);
    r.carteira = f.carteira;
    if (b.lBoleto) {
        f.nossoNumero = utf8::length(seq) < 11 ? f.agencia + padNum(seq, 7) : padNum(seq, 11);
        r.nossoNumeroBack = true;
        r.dgnn = oBoleto::DC_MOD11("237", 7, false, f.carteira + f.nossoNumero);
        r.nossoNumero = f.carteira + "/" + TRANSFORM(Value(f.nossoNumero), "@R 9999/9999999") + "-" + r.dgnn;
        r.campoLivre = f.agencia + sub(f.carteira, 2, 2) + f.nossoNumero + f.conta + "0";
    }
}

// 341 and 739.
void rules341(const oBoleto& b, BankResult& r) {
    BankFields& f = r.fields;
    const std::string seq = trim(f.nossoNumero);
    f.conta = padNum(f.conta, 5);
    f.nossoNumero = padNum(seq, 8);
    const std::string c = trim(f.carteira);
    r.tpCarteira = inList(c, "147/") ? "E" : c == "166" ? "F" : c == "150" ? "U" : "I";
    r.dgnn = oBoleto::DC_MOD10(b.cCodBco, f.agencia + f.conta + f.carteira + f.nossoNumero);
    r.nossoNumero = f.carteira + "/" + f.nossoNumero + "-" + r.dgnn;
    r.campoLivre = f.carteira + f.nossoNumero + r.dgnn + f.agencia + f.conta + f.dvConta + "000";
}

// 356 and 275.
void rules356(const oBoleto& b, BankResult& r) {
    BankFields& f = r.fields;
    const std::string seq = trim(f.nossoNumero);
    f.agencia = padNum(f.agencia, 4);
    f.carteira = padNum(f.carteira, 2);
    f.conta = padNum(f.conta, 7);
    r.carteira = f.carteira;
    if (trim(f.tipoCob).empty()) f.tipoCob = "1";
    f.nossoNumero = padNum(seq, f.carteira == "20" ? 7 : 13);
    r.dgnn = oBoleto::DC_MOD10(b.cCodBco, padNum(seq, 13) + f.agencia + f.conta);
    r.nossoNumero = f.nossoNumero;
    r.campoLivre = f.agencia + f.conta + r.dgnn + padNum(seq, 13);
}

void rules399(const oBoleto& b, BankResult& r) {
    BankFields& f = r.fields;
    const std::string seq = trim(f.nossoNumero);
    f.convenio = padNum(f.convenio, 7);
    if (f.carteira == "00") {
        f.nossoNumero = padNum(seq, 10);
        r.dgnn = oBoleto::DC_MOD11("399", 7, true, f.nossoNumero);
        r.nossoNumero = f.nossoNumero + "-" + r.dgnn;
        r.campoLivre = f.nossoNumero + r.dgnn + padNum(f.agencia, 4) + f.conta + f.dvConta + "00" + "1";
    } else {
        f.nossoNumero = padNum(seq, 13);
        r.nossoNumero = f.nossoNumero;
        // Due date as day of the year (001 on 1 January) and the year's last digit.
        const Date& due = b.DtVenc;
        std::string J;
        if (!due.empty()) J = padInt(due - Date(due.year(), 1, 1) + 1, 3) + std::to_string(due.year() % 10);
        r.campoLivre = f.convenio + f.nossoNumero + J + "2";
    }
}

void rules409(const oBoleto& b, BankResult& r) {
    BankFields& f = r.fields;
    const std::string seq = trim(f.nossoNumero);
    f.agencia = padNum(f.agencia, 4);
    f.conta = padNum(f.conta, 7);
    f.numDoc = padNum(f.numDoc, 6);
    f.nossoNumero = padNum(seq, 10);
    r.dgnn = oBoleto::DC_MOD11("409", 9, false, f.nossoNumero, true);
    const std::string S = oBoleto::DC_MOD11("409", 9, false, "1" + f.nossoNumero + r.dgnn, true);
    r.nossoNumero = "1/" + f.nossoNumero + r.dgnn + "/" + S;
    const bool direta = inList(trim(f.carteira), "1|4");
    r.carteira = direta ? "DIRETA" : "ESPECIAL";
    if (direta) {
        std::string yymmdd;
        if (!b.DtVenc.empty()) yymmdd = b.DtVenc.toYMD().substr(2);
        r.campoLivre = "04" + yymmdd + f.agencia + f.dvAgencia + f.nossoNumero + r.dgnn + S;
    }
    r.cvt = std::string(direta ? "Cód. Transação CVT: 5539-5" : "Cód. Transação CVT: 7744-5") + kNoBreak;
}

void rules422(const oBoleto&, BankResult& r) {
    BankFields& f = r.fields;
    const std::string seq = trim(f.nossoNumero);
    f.carteira = padNum(f.carteira, 2);
    f.conta = padNum(f.conta, 8);
    f.nossoNumero = padNum(seq, 8);
    f.convenio = padNum(f.convenio, 6);
    r.dgnn = oBoleto::DC_MOD11("422", 9, false, f.nossoNumero);
    r.agCC = f.agencia + "/" + f.conta;
    if (f.carteira == "06") {
        r.nossoNumero = "EXPRESS";
        f.numDoc = padNum(f.nossoNumero, 11);
        // No complete free field for this portfolio: such a boleto is refused.
    } else {
        // Registered charging: "7", the agency with its digit (5), the account with its digit (9),
        // the nosso número with its digit (9) and "2". An agency given without its digit is taken
        // as agency and digit only when it has all five: a shorter one padded would be another agency.
        const std::string ag = trim(f.agencia), dv = trim(f.dvAgencia);
        const std::string agencia = dv.empty() ? padNum(ag, 5) : padNum(ag, 4) + dv;
        r.nossoNumero = f.nossoNumero;
        if (dv.empty() && digitsOnly(ag).size() < 5 && r.fieldCause.empty())
            r.fieldCause = "falta o dígito da agência \"" + ag + "\" (agência com o dígito precisa de 5 dígitos)";
        fieldPart("agência com o dígito", agencia, 5, r.fieldCause);
        fieldPart("conta", f.conta, 8, r.fieldCause);
        fieldPart("dígito da conta", trim(f.dvConta), 1, r.fieldCause);
        fieldPart("nosso número", f.nossoNumero, 8, r.fieldCause);
        r.campoLivre = "7" + agencia + f.conta + trim(f.dvConta) + f.nossoNumero + r.dgnn + "2";
    }
}

void rules756(const oBoleto& b, BankResult& r) {
    BankFields& f = r.fields;
    const std::string seq = trim(f.nossoNumero);
    f.agencia = padNum(f.agencia, 4);
    f.conta = padNum(f.conta, 7);
    f.convenio = padNum(f.convenio, 6);
    if (b.lBoleto) {
        f.nossoNumero = padNum(seq, 7);
        r.dgnn = oBoleto::DC_MODESP("756", f.agencia + padNum(f.convenio, 9) + f.dvConvenio + f.nossoNumero);
        r.nossoNumero = f.nossoNumero + r.dgnn;
        r.campoLivre = trim(f.carteira) + f.agencia + padNum(f.tipoCob, 2) + f.convenio + f.dvConvenio + r.nossoNumero + "001";
    }
    r.agCC = f.agencia + "/" + f.convenio + f.dvConvenio;
}

// What a remainder of modulo 11 gives where a bank's digit is not the usual one.
std::string mod11_001(int r) { return r == 0 ? "0" : r == 1 ? "X" : std::to_string(11 - r); }
std::string mod11_237(int r) { return r == 0 ? "0" : r == 1 ? "P" : std::to_string(11 - r); }
std::string mod11_409(int r) { return (r == 0 || r == 10) ? "0" : std::to_string(r); }
std::string mod11_422(int r) { return r == 0 ? "1" : r == 1 ? "0" : std::to_string(11 - r); }

// The banks' own check digits. 033: weights 3, 7, 9, 1 from the last digit, each product's units
// summed, 10 less the remainder by 10 (0 stays 0).
std::string ownDigit033(const std::string& digits) {
    static const int w[] = {3, 7, 9, 1};
    int sum = 0, i = 0;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it, ++i) sum += (digitAt(*it) * w[i % 4]) % 10;
    int r = sum % 10;
    return std::to_string(r == 0 ? 0 : 10 - r);
}

// 756: weights 3, 1, 9, 7 from the first digit; by 11, the usual remainders.
std::string ownDigit756(const std::string& digits) {
    static const int w[] = {3, 1, 9, 7};
    int sum = 0, i = 0;
    for (char c : digits) sum += digitAt(c) * w[i++ % 4];
    return mod11Usual(sum % 11);
}

// 136: weights 2 to 9 from the last digit; by 11, the usual remainders.
std::string ownDigit136(const std::string& digits) {
    int sum = 0, weight = 2;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        sum += digitAt(*it) * weight;
        weight = weight == 9 ? 2 : weight + 1;
    }
    return mod11Usual(sum % 11);
}

const char* const kQualquerBanco = "Pagável em Qualquer Banco Até o Vencimento";

using L = RemittanceLayout;

const BankEntry kBanks[] = {
    {"001", "9", kQualquerBanco, L::cnab400_001, rules001, mod11_001, false, nullptr},
    {"008", "6", nullptr, L::cnab240_033, rules033, nullptr, false, nullptr},
    {"033", "7", nullptr, L::cnab240_033, rules033, nullptr, false, ownDigit033},
    {"070", "1", nullptr, L::none, rules070, nullptr, false, nullptr},
    {"104", "0", "CASAS LOTÉRICAS, AGÊNCIAS DA CAIXA E REDE BANCÁRIA, APÓS VENC. SOMENTE NA CAIXA", L::cnab240_104, rules104,
     nullptr, false, nullptr},
    {"136", "8", kQualquerBanco, L::cnab400_237, rules136, nullptr, false, ownDigit136},
    {"237", "2", "Pagável preferencialmente na Rede Bradesco ou Bradesco Expresso", L::cnab400_237, rules237, mod11_237,
     false, nullptr},
    {"244", "5", nullptr, L::none, nullptr, nullptr, false, nullptr},
    {"275", "", nullptr, L::none, rules356, nullptr, false, nullptr},
    {"341", "7", nullptr, L::cnab400_341, rules341, nullptr, false, nullptr},
    {"353", "0", nullptr, L::cnab240_033, rules033, nullptr, false, nullptr},
    {"356", "5", nullptr, L::cnab400_356, rules356, nullptr, false, nullptr},
    {"399", "9", nullptr, L::cnab400_399, rules399, nullptr, false, nullptr},
    {"409", "0", nullptr, L::cnab400_409, rules409, mod11_409, false, nullptr},
    {"422", "7", nullptr, L::cnab400_422, rules422, mod11_422, false, nullptr},
    {"739", "7", nullptr, L::cnab400_341, rules341, nullptr, false, nullptr},
    {"756", "0", kQualquerBanco, L::cnab400_756, rules756, nullptr, true, ownDigit756},
};

}  // namespace

std::string mod11Usual(int remainder) { return remainder < 2 ? "0" : std::to_string(11 - remainder); }

const BankEntry* findBank(const std::string& code) {
    for (const auto& e : kBanks)
        if (code == e.code) return &e;
    return nullptr;
}

BankResult bankResult(const oBoleto& b) {
    BankResult r;
    r.fields = {b.cCodBco != "422" ? padNum(b.cNumAgencia, 4) : b.cNumAgencia,
                b.cDvAgencia,
                b.cNumCC,
                b.cDvCC,
                b.cCDPF,
                b.cDvCDPF,
                b.cCarteira,
                b.cTipoCob,
                b.cNossoNumero,
                b.cNumDoc,
                b.ACEITE};
    r.dgnn = b.cDGNN;
    r.tpCarteira = b.TpCarteira;
    r.carteira = b.cCarteira;
    const BankEntry* e = findBank(b.cCodBco);
    if (e && e->rule) e->rule(b, r);
    if (r.agCC.empty()) {
        const BankFields& f = r.fields;
        r.agCC = f.agencia + (trim(f.dvAgencia).empty() ? "" : "-" + f.dvAgencia) + "/" + f.conta + "-" + f.dvConta;
    }
    return r;
}

}  // namespace velq::bank
