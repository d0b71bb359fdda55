#include "bank/banks.h"

#include "bank/fields.h"
#include "bank/latin1.h"
#include "bank/remittance_layouts.h"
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

// Which titles are registered at the bank. 008, 033 and 353: all but those of portfolio 102.
bool registered033(const oBoleto& b) { return b.cCarteira != "102"; }
bool registered237(const oBoleto& b) { return b.cCarteira == "9" || padNum(b.cCarteira, 3) == "009"; }
bool registered356(const oBoleto& b) { return padNum(b.cCarteira, 2) == "20"; }
// 136 and 756: those of charging type 2.
bool registeredByType(const oBoleto& b) { return trim(b.cTipoCob) == "2"; }

// What a bank's CNAB 400 return detail holds beyond its columns. 001: a detail of type 1 (an
// agreement of six digits) has the nosso número as the agreement and a sequence of five, its digit
// at 74, the document in the sequence and the reason at 81-82.
void returnDetail001(const std::string& rec, ReturnDetail& d) {
    if (rec[0] != '1') return;
    d.cNossoNumero = recordField(rec, 63, 11);
    d.cNumDoc = recordField(rec, 69, 5);
    d.cRejeicao = recordField(rec, 81, 2);
}

// 237: a title is paid too when reason 17 is among its reasons, two digits each.
void returnDetail237(const std::string&, ReturnDetail& d) {
    bool has17 = false;
    for (size_t k = 0; k + 1 < d.cRejeicao.size(); k += 2) has17 = has17 || d.cRejeicao.compare(k, 2, "17") == 0;
    d.isPago = d.isPago || has17;
}

// 422: the nosso número of portfolio 6 (107-108 "6") at 38, else at 63; no occurrence texts.
void returnDetail422(const std::string& rec, ReturnDetail& d) {
    d.cNossoNumero = rec[107] == '6' ? recordField(rec, 38, 17) + " " : "000" + recordField(rec, 63, 9);
    d.withText = false;
}

// 756: no reasons, ten blanks.
void returnDetail756(const std::string&, ReturnDetail& d) { d.cRejeicao = std::string(10, ' '); }

const char* const kQualquerBanco = "Pagável em Qualquer Banco Até o Vencimento";

// The segment T of 008, 033 and 353: their own positions after the nosso número (due date at 70,
// value at 78).
constexpr SegmentT kSegmentT033 = {
    .dtVenc = 70, .valor = 78, .bcoPag = 93, .agencia = 96,
    .nossoNumero = {41, 13}, .numDoc = {101, 25}, .rejeicao = {209, 10},
};

const BankEntry kBanks[] = {
    {
        .code = "001", .dv = "9", .local = kQualquerBanco,
        .rule = rules001, .mod11 = mod11_001,
        .cnab400 = &kCnab400_001,
        // "7" for agreements of seven digits, "1" for those of six
        .return400 = {.detailTypes = "71", .valor = {254, 13}, .dtCredito = {176, 6}, .rejeicao = {87, 2},
                      .nossoNumero = {64, 17}, .numDoc = {71, 10}, .ownDetail = returnDetail001},
    },
    {
        .code = "008", .dv = "6",
        .rule = rules033,
        .registered = registered033,
        .cnab240 = &kCnab240_033,
        .segmentT = kSegmentT033,
    },
    {
        .code = "033", .dv = "7",
        .rule = rules033, .ownDigit = ownDigit033,
        .registered = registered033,
        .cnab240 = &kCnab240_033,
        // the PIX record (type 2, the key and the txid of a slip also payable by PIX) follows such a
        // title's detail; 15 is the protest's confirmation
        .return400 = {.detailTypes = "1", .passedOver = "2", .account = {31, 8}, .valor = {254, 13}, .dtCredito = {296, 6},
                      .nossoNumero = {63, 8}, .numDoc = {38, 25}, .paidOccurrences = "06 07 08 17"},
        .segmentT = kSegmentT033,
    },
    {
        .code = "070", .dv = "1",
        .rule = rules070,
    },
    {
        .code = "104", .dv = "0", .local = "CASAS LOTÉRICAS, AGÊNCIAS DA CAIXA E REDE BANCÁRIA, APÓS VENC. SOMENTE NA CAIXA",
        .rule = rules104,
        .instructions = "\r\nNão receber após a data agendada para protesto.\u00A0"
                        "\r\nApós vencimento, pagar somente nas agências da CAIXA.\u00A0",
        .cnab240 = &kCnab240_104,
        .segmentT = {.nossoNumero = {40, 17}, .numDoc = {59, 11}, .rejeicao = {214, 10}},
    },
    {
        .code = "136", .dv = "8", .local = kQualquerBanco,
        .rule = rules136, .ownDigit = ownDigit136,
        .registered = registeredByType,
        .cnab400 = &kCnab400_237, .titleIdWithAgency = true,
    },
    {
        .code = "237", .dv = "2", .local = "Pagável preferencialmente na Rede Bradesco ou Bradesco Expresso",
        .rule = rules237, .mod11 = mod11_237,
        .registered = registered237,
        .cnab400 = &kCnab400_237,
        // the credit-split records (type 3)
        .return400 = {.detailTypes = "1", .passedOver = "3", .valor = {254, 13}, .dtCredito = {296, 6}, .rejeicao = {319, 10},
                      .nossoNumero = {71, 12}, .numDoc = {117, 10}, .ownDetail = returnDetail237},
    },
    {
        .code = "244", .dv = "5",
    },
    {
        .code = "275",
        .rule = rules356,
    },
    {
        .code = "341", .dv = "7",
        .rule = rules341,
        .nameNoBreak = true,
        .cnab400 = &kCnab400_341,
        // the payment date at 296, else at 111; 05 is a change's write-off, 15 and 17 rejections
        .return400 = {.detailTypes = "1", .dtPagto = {296, 6}, .dtPagtoAlt = {111, 6}, .valor = {153, 13}, .dtCredito = {296, 6},
                      .rejeicao = {378, 8}, .nossoNumero = {63, 8}, .numDoc = {38, 25}, .nossoNumeroPrefix = "0000",
                      .paidOccurrences = "06 07 08"},
    },
    {
        .code = "353", .dv = "0",
        .rule = rules033,
        .registered = registered033,
        .cnab240 = &kCnab240_033,
        .segmentT = kSegmentT033,
    },
    {
        .code = "356", .dv = "5",
        .rule = rules356,
        .registered = registered356,
        .cnab400 = &kCnab400_356,
    },
    {
        .code = "399", .dv = "9",
        .rule = rules399,
        .cnab400 = &kCnab400_399,
    },
    {
        .code = "409", .dv = "0",
        .rule = rules409, .mod11 = mod11_409,
        .cnab400 = &kCnab400_409,
        .return400 = {.detailTypes = "1", .valor = {254, 13}, .dtCredito = {296, 6}, .nossoNumero = {63, 15}, .numDoc = {117, 12}},
    },
    {
        .code = "422", .dv = "7",
        .rule = rules422, .mod11 = mod11_422,
        .agencyPadded = false, .kind = "DS", .datedProtestNote = false,
        .cnab400 = &kCnab400_422,
        // no paid value, paying bank nor agency
        .return400 = {.detailTypes = "1", .valor = {153, 13}, .pago = {}, .bcoPag = {}, .agencia = {}, .rejeicao = {105, 3},
                      .numDoc = {117, 10}, .ownDetail = returnDetail422},
    },
    {
        .code = "739", .dv = "7",
        .rule = rules341,
        .cnab400 = &kCnab400_341,
        .return400 = {.paidOccurrences = "06 07 08"},
    },
    {
        .code = "756", .dv = "0", .local = kQualquerBanco,
        .rule = rules756, .mod11FromLeft = true, .ownDigit = ownDigit756,
        .registered = registeredByType,
        .cnab400 = &kCnab400_756,
        // the header's account is the beneficiary's code; 10 reports money received too
        .return400 = {.detailTypes = "1", .account = {32, 8}, .beneficiaryCode = true, .valor = {153, 13}, .dtCredito = {176, 6},
                      .nossoNumero = {63, 11}, .numDoc = {117, 10}, .paidOccurrences = "05 06 07 08 10 15 17",
                      .ownDetail = returnDetail756},
    },
};

}  // namespace

std::string mod11Usual(int remainder) { return remainder < 2 ? "0" : std::to_string(11 - remainder); }

const BankEntry* findBank(const std::string& code) {
    for (const auto& e : kBanks)
        if (code == e.code) return &e;
    return nullptr;
}

std::span<const BankEntry> bankEntries() { return kBanks; }

BankResult bankResult(const oBoleto& b) {
    BankResult r;
    const BankEntry* e = findBank(b.cCodBco);
    r.fields = {!e || e->agencyPadded ? padNum(b.cNumAgencia, 4) : b.cNumAgencia,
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
    if (e && e->rule) e->rule(b, r);
    if (r.agCC.empty()) {
        const BankFields& f = r.fields;
        r.agCC = f.agencia + (trim(f.dvAgencia).empty() ? "" : "-" + f.dvAgencia) + "/" + f.conta + "-" + f.dvConta;
    }
    return r;
}

}  // namespace velq::bank
