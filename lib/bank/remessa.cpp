#include "bank/remessa.h"

#include <cmath>
#include <ctime>
#include <stdexcept>
#include <system_error>

#include "bank/banks.h"
#include "bank/boleto.h"
#include "bank/fields.h"
#include "platform/error.h"
#include "platform/home.h"
#include "platform/money.h"
#include "platform/notifier.h"
#include "platform/numbers.h"
#include "platform/picture.h"
#include "platform/text_helpers.h"
#include "platform/utf8.h"

using namespace velq;
using namespace velq::bank;
using velq::utf8::replaceAll;

namespace {

// A value a record's field cannot hold: the file is refused with this text, which names the field.
class FieldRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An amount of whole cents as the text of a refusal ("R$ 1.000.000,00").
std::string centsShown(long long c) {
    return "R$ " + utf8::trim(TRANSFORMWHOLE(Value(amountOf(c, 2)), "@E 9,999,999.99"));
}

// Appends fields at their positions; a field that does not start where the layout says is a
// fault of this code, caught by the tests.
class Rec {
public:
    explicit Rec(std::string& line) : s_(line) { s_.clear(); }
    Rec& at(size_t pos, const std::string& value) {
        if (s_.size() + 1 != pos)
            throw std::logic_error("record field at " + std::to_string(pos) + " follows " + std::to_string(s_.size()));
        s_ += value;
        return *this;
    }
    // A whole number (a count, a rate's units) in the n digits from pos, zeros on the left. One the
    // field cannot hold, too wide or below zero, refuses the file naming the field: nothing is cut.
    Rec& num(size_t pos, long long value, size_t n, const char* field) { return digits(pos, value, n, field, std::to_string(value)); }
    // An amount in whole cents, the same way.
    Rec& money(size_t pos, long long cents, size_t n, const char* field) { return digits(pos, cents, n, field, centsShown(cents)); }
    // A percentage in units of its fourth decimal, the same way.
    Rec& percent(size_t pos, double rate, size_t n, const char* field) {
        return digits(pos, unitsOf(rate, 4), n, field, utf8::trim(TRANSFORMWHOLE(Value(rate), "@E 999.9999")) + "%");
    }

private:
    Rec& digits(size_t pos, long long value, size_t n, const char* field, const std::string& shown) {
        const std::string d = std::to_string(value < 0 ? -value : value);
        const std::string where = std::string(field) + " (posições " + std::to_string(pos) + " a " + std::to_string(pos + n - 1) + ")";
        if (value < 0) throw FieldRefused("o campo " + where + " não aceita o valor negativo " + shown);
        if (d.size() > n)
            throw FieldRefused("o valor " + shown + " não cabe no campo " + where + ", de " + std::to_string(n) + " dígitos");
        return at(pos, std::string(n - d.size(), '0') + d);
    }

    std::string& s_;
};

std::string zeros(size_t n) { return repeat('0', n); }
std::string blanks(size_t n) { return repeat(' ', n); }
std::string num(const std::string& text, size_t n) { return leftFill(digitsOnly(text), n, '0'); }
// A document number (CPF/CNPJ) as digits, right-aligned with zeros.
std::string docNum(const std::string& text, size_t n) { return num(text, n); }
// The account digit's numeric value, one digit.
std::string digitValue(const std::string& text) { return padFit(text, 1); }
// A numeric code of n characters: filled on the left with zeros, all zeros when empty.
std::string code(const std::string& text, size_t n) { return leftFill(text, n, '0'); }
// A one-character numeric digit as given, "0" when empty.
std::string digit1(const std::string& text) { return trim(text).empty() ? "0" : cut(trim(text), 1); }
// A date field of n characters: the text as given, zeros when there is none.
std::string dateOrZeros(const std::string& text, size_t n) { return trim(text).empty() ? zeros(n) : cut(trim(text), n); }
// A document number in a field of n characters: a number right-aligned with zeros, a text
// left-aligned with blanks.
std::string docField(const std::string& text, size_t n) {
    const std::string t = trim(text);
    return allDigits(t) ? leftFill(t, n, '0') : cut(t, n);
}

std::string ddmmyy(const Date& d) { return d.empty() ? "000000" : d.toDMY().substr(0, 2) + d.toDMY().substr(3, 2) + d.toDMY().substr(8, 2); }
std::string ddmmyyyy(const Date& d) { return d.empty() ? "00000000" : d.toDMY().substr(0, 2) + d.toDMY().substr(3, 2) + d.toDMY().substr(6, 4); }

// The instructions text of the detail's message: line breaks as blanks, plain ASCII.
std::string messageText(const oBoleto& b) { return ascii(replaceAll(replaceAll(b.INSTRUCOES, "\r\n", " "), "<BR>", " ")); }

// The inscription type of a tax number: 1 a CPF (11 digits), 2 a CNPJ.
std::string inscription(const std::string& taxNumber) { return digitsOnly(taxNumber).size() == 11 ? "1" : "2"; }

// The charging type of a bank-033 title: the one given, else by portfolio: 101 simple and 201
// pledged, both quick with registration (5, 6), any other simple (1).
std::string chargingType033(const std::string& tipoCob, const std::string& carteira) {
    const std::string t = trim(tipoCob);
    if (t.size() == 1 && allDigits(t)) return t;
    return carteira == "101" ? "5" : carteira == "201" ? "6" : "1";
}

// The modality of a bank-104 title: the first two digits of its portfolio, as its nosso número starts.
std::string modality104(const std::string& carteira) {
    const std::string d = digitsOnly(utf8::left(trim(carteira), 2));
    return d.empty() ? "01" : leftFill(d, 2, '0');
}

using L = RemittanceLayout;

RemittanceLayout layoutOf(const std::string& bank) {
    const BankEntry* e = findBank(bank);
    return e ? e->remittance : RemittanceLayout::none;
}

}  // namespace

bool hasRemittanceLayout(const std::string& bank) { return layoutOf(bank) != RemittanceLayout::none; }

oRemessa::oRemessa(const std::string& bank, int numRemessa, const std::string& nomeBco) {
    cCodBco = bank;
    cNomeBco = nomeBco;
    NumRemessa = numRemessa;
    layout_ = layoutOf(bank);
    CNAB400 = !isCnab240(layout_);
}

oRemessa::~oRemessa() = default;

int oRemessa::Open(oBoleto& b, const std::string& fileName, const std::string& folder) {
    if (!fileName.empty() && !isPlainFileName(fileName))
        throw RuntimeError("oRemessa", 0, 1, "Nome de arquivo inválido: " + fileName);
    if (!NomeRem.empty() && !isPlainFileName(NomeRem))
        throw RuntimeError("oRemessa", 0, 1, "Nome de arquivo inválido: " + NomeRem);
    cData = ddmmyy(b.DtEmis);
    const std::string name = fileName.empty() ? "cb" + cData : fileName;
    if (Destino.empty()) Destino = trim(folder).empty() ? velq::home() : std::filesystem::path(trim(folder));
    std::error_code ec;
    if (!std::filesystem::is_directory(Destino, ec)) velq::makeFolders(Destino, ec);
    if (NomeRem.empty()) {
        // A name is taken by a file or by a batch of this day still being written.
        auto taken = [&](const std::string& f) { return std::filesystem::exists(Destino / f, ec) || isPending(Destino, f); };
        std::string chosen = name + ".rem";
        if (taken(chosen)) {
            for (int n = 1; n <= 99; ++n) {
                const std::string nn = padInt(n, 2);
                chosen = name + nn + ".rem";
                if (!taken(chosen)) {
                    cNumSequencial = nn;
                    break;
                }
            }
        }
        if (taken(chosen)) return nHandle = -1;
        NomeRem = chosen;
    }
    if (!file_.open(Destino / NomeRem)) {
        NomeRem.clear();
        return nHandle = -1;
    }
    nHandle = 1;
    nSeqReg = 0;
    nTitLote = 0;
    cMsgErro.clear();
    const BankFields k = b.remittanceFields();
    written([&] {
        if (CNAB400) {
            header400(b, k);
        } else {
            cData = ddmmyyyy(b.DtEmis);
            header240(b, k);
        }
    });
    return nHandle;
}

bool oRemessa::written(const std::function<void()>& records) {
    try {
        records();
        return true;
    } catch (const FieldRefused& e) {
        file_.discard();
        nHandle = -1;
        NomeRem.clear();
        cMsgErro = std::string("Arquivo remessa não gerado: ") + e.what();
        return false;
    }
}

oRemessa& oRemessa::Add(oBoleto& b) {
    if (nHandle < 0) return *this;
    ++nTitLote;
    const BankFields k = b.remittanceFields();
    written([&] {
        if (CNAB400) {
            cDtVenc = ddmmyy(b.DtVenc);
            detail400(b, k);
        } else {
            cDtVenc = ddmmyyyy(b.DtVenc);
            if (layout_ == L::cnab240_104 && k.carteira == "1") {
                ++nQtdSimples;
                nVlrSimples.addUnits(cents(b.nValor));   // the cents its segment P writes
            }
            detail240(b, k);
        }
    });
    return *this;
}

oRemessa& oRemessa::Close() {
    if (nHandle < 0) return *this;
    if (nTitLote == 0) {
        file_.discard();
        NomeRem.clear();
    } else if (written([&] { CNAB400 ? trailer400() : trailer240(); })) {
        if (!file_.commit(Destino / NomeRem)) notifier().message("Não foi possível gravar o arquivo remessa " + path().string());
    }
    nHandle = -1;
    return *this;
}

void oRemessa::Line() {
    std::string rec = upperAscii(ascii(cLine));
    cLine.clear();
    if (CNAB400) {
        ++nSeqReg;
        if (nSeqReg > 999999) throw FieldRefused("o arquivo passa de 999999 registros, o que o campo número do registro (posições 395 a 400) comporta");
        rec += padInt(nSeqReg, 6);
    }
    const size_t want = CNAB400 ? 400 : 240;
    if (rec.size() != want) {
        file_.discard();
        nHandle = -1;
        NomeRem.clear();
        const std::string len = std::to_string(rec.size());
        throw RuntimeError("oRemessa", 0, static_cast<int>(want),
                           CNAB400 ? "Arquivos CNAB400 possuem 400 bytes por registro (" + len + ")"
                                   : "Arquivos FEBRABAN possuem 240 bytes por registro (" + len + ")");
    }
    rec += "\r\n";
    if (!file_.write(rec)) notifier().message("Não foi possível gravar o arquivo remessa " + path().string());
}

// ---------------------------------------------------------------------------------------------
// CNAB 400

void oRemessa::header400(oBoleto& b, const BankFields& k) {
    Rec r(cLine);
    r.at(1, "0").at(2, "1").at(3, "REMESSA").at(10, "01").at(12, cut("COBRANCA", 15));
    const std::string& bank = cCodBco;
    if (layout_ == L::cnab400_001) {
        r.at(27, num(k.agencia, 4)).at(31, cut(k.dvAgencia, 1)).at(32, num(k.conta, 8)).at(40, cut(k.dvConta, 1));
        r.at(41, zeros(6)).at(47, cut(b.Cedente, 30)).at(77, bank).at(80, cut(cNomeBco, 15)).at(95, cData);
        r.num(101, NumRemessa, 7, "número da remessa").at(108, blanks(22)).at(130, padFit(k.convenio, 7)).at(137, blanks(258));
    } else if (layout_ == L::cnab400_237) {
        r.at(27, padFit(k.convenio, 20)).at(47, cut(b.Cedente, 30)).at(77, bank).at(80, cut(cNomeBco, 15)).at(95, cData);
        r.at(101, blanks(8)).at(109, "MX").num(111, NumRemessa, 7, "número da remessa").at(118, blanks(277));
    } else if (layout_ == L::cnab400_341) {
        r.at(27, num(k.agencia, 4)).at(31, "00").at(33, num(k.conta, 5)).at(38, digit1(k.dvConta)).at(39, blanks(8));
        r.at(47, cut(b.Cedente, 30)).at(77, bank).at(80, cut(cNomeBco, 15)).at(95, cData).at(101, blanks(294));
    } else if (layout_ == L::cnab400_356) {
        r.at(27, "0").at(28, num(k.agencia, 4)).at(32, "0").at(33, num(k.conta, 7)).at(40, blanks(7));
        r.at(47, cut(b.Cedente, 30)).at(77, bank).at(80, cut(cNomeBco, 15)).at(95, cData).at(101, "01600BPI").at(109, blanks(286));
    } else if (layout_ == L::cnab400_399) {
        r.at(27, "0").at(28, num(k.agencia, 4)).at(32, "55").at(34, num(k.agencia, 4)).at(38, num(k.conta + k.dvConta, 7));
        r.at(45, blanks(2)).at(47, cut(b.Cedente, 30)).at(77, bank).at(80, cut(cNomeBco, 15)).at(95, cData).at(101, "01600BPI");
        r.at(109, blanks(2)).at(111, "LANCV08").at(118, blanks(277));
    } else if (layout_ == L::cnab400_409) {
        r.at(27, num(k.agencia, 4)).at(31, padFit(k.conta, 6)).at(37, digit1(k.dvConta)).at(38, zeros(9));
        r.at(47, cut(b.Cedente, 30)).at(77, bank).at(80, cut(cNomeBco, 8)).at(88, blanks(7)).at(95, cData).at(101, "01600");
        r.at(106, "BPI").at(109, zeros(286));
    } else if (layout_ == L::cnab400_756) {
        // the cooperative (agency) and the beneficiary's code, each with its digit; the bank's
        // identification in place of its name
        r.at(27, num(k.agencia, 4)).at(31, digit1(k.dvAgencia)).at(32, num(k.convenio, 8)).at(40, digit1(k.dvConvenio));
        r.at(41, blanks(6)).at(47, cut(b.Cedente, 30)).at(77, bank).at(80, cut("BANCOOBCED", 15)).at(95, cData);
        r.num(101, NumRemessa, 7, "número da remessa").at(108, blanks(287));
    } else if (layout_ == L::cnab400_422) {
        r.at(27, num(k.convenio, 14)).at(41, blanks(6)).at(47, cut(b.Cedente, 30)).at(77, bank).at(80, cut(cNomeBco, 11));
        r.at(91, blanks(4)).at(95, cData).at(101, blanks(294));
    }
    Line();
}

std::string oRemessa::titleId237(const oBoleto& b, const BankFields& k) const {
    if (padNum(k.nossoNumero, 1) == "0") return zeros(12);
    if (cCodBco == "237") return num(k.nossoNumero, 11) + cut(b.cDGNN, 1);
    return num(k.agencia, 4) + num(k.nossoNumero, 7) + cut(b.cDGNN, 1);
}

void oRemessa::detail400(oBoleto& b, const BankFields& k) {
    if (layout_ == L::cnab400_756) {
        detail756(b, k);
        return;
    }
    const std::string& bank = cCodBco;
    const bool family237 = layout_ == L::cnab400_237;
    std::string M;
    Rec r(cLine);
    // positions 1-110
    if (layout_ == L::cnab400_001) {
        const std::string c2 = utf8::left(k.carteira, 2);
        const std::string prefix = inList(c2, "31/51") ? "SD " : inList(c2, "12") ? "AIU" : "AI.";
        r.at(1, "7").at(2, "02").at(4, docNum(b.CedenteCNPJ, 14)).at(18, num(k.agencia, 4)).at(22, cut(k.dvAgencia, 1));
        r.at(23, num(k.conta, 8)).at(31, cut(k.dvConta, 1)).at(32, padFit(k.convenio, 7)).at(39, leftFill(k.numDoc, 25, ' '));
        r.at(64, leftFill(k.nossoNumero, 17, '0')).at(81, "00").at(83, "00").at(85, blanks(4)).at(89, prefix);
        r.at(92, leftFill(utf8::substr(k.carteira, 2), 3, '0')).at(95, "0").at(96, zeros(6)).at(102, blanks(5)).at(107, "11").at(109, "01");
    } else if (family237) {
        r.at(1, "1").at(2, zeros(19)).at(21, "0").at(22, padFit(k.carteira, 3)).at(25, num(k.agencia, 5));
        r.at(30, num(k.conta, 7)).at(37, digitValue(k.dvConta)).at(38, leftFill(k.numDoc, 25, ' ')).at(63, "000").at(66, "00000");
        // 93: the slip is issued by the beneficiary and only registered by the bank; 106: no notice of
        // automatic debit
        r.at(71, titleId237(b, k)).at(83, zeros(10)).at(93, "2").at(94, blanks(12)).at(106, "2").at(107, blanks(2)).at(109, "01");
    } else if (layout_ == L::cnab400_341) {
        r.at(1, "1").at(2, "02").at(4, docNum(b.CedenteCNPJ, 14)).at(18, num(k.agencia, 4)).at(22, "00");
        r.at(24, num(k.conta, 5)).at(29, digit1(k.dvConta)).at(30, blanks(4)).at(34, "0000");
        r.at(38, leftFill(k.numDoc, 25, ' '));
        r.at(63, leftFill(k.nossoNumero, 8, '0')).at(71, zeros(13)).at(84, leftFill(k.carteira, 3, '0')).at(87, blanks(21));
        r.at(108, cut(b.TpCarteira, 1)).at(109, code(OCORRENCIA, 2));
    } else if (layout_ == L::cnab400_356) {
        r.at(1, "1").at(2, "02").at(4, docNum(b.CedenteCNPJ, 14)).at(18, "0").at(19, num(k.agencia, 4)).at(23, "0");
        r.at(24, num(k.conta, 7)).at(31, blanks(32)).at(63, "00").at(65, leftFill(k.nossoNumero, 7, '0')).at(72, "0").at(73, "00");
        r.at(75, "0").money(76, cents(b.nValMulta), 13, "valor da multa").at(89, blanks(7)).at(96, zeros(9)).at(105, blanks(3));
        r.at(108, digit1(k.tipoCob)).at(109, "01");
    } else if (layout_ == L::cnab400_399) {
        r.at(1, "1").at(2, "02").at(4, docNum(b.CedenteCNPJ, 14)).at(18, "0").at(19, num(k.agencia, 4)).at(23, "55");
        r.at(25, num(k.agencia, 4)).at(29, num(k.conta + k.dvConta, 7)).at(36, blanks(27));
        r.at(63, leftFill(k.nossoNumero + b.cDGNN, 11, '0')).at(74, rightFill(DTDESC, 6, '0')).at(80, zeros(11));
        r.at(91, rightFill(DTDESC, 6, '0')).at(97, zeros(11)).at(108, digit1(k.tipoCob)).at(109, "01");
    } else if (layout_ == L::cnab400_409) {
        r.at(1, "1").at(2, "02").at(4, docNum(b.CedenteCNPJ, 14)).at(18, num(k.agencia, 4)).at(22, padFit(k.conta, 6));
        r.at(28, digit1(k.dvConta)).at(29, zeros(9)).at(38, leftFill(k.numDoc, 25, '0')).at(63, leftFill(k.nossoNumero, 10, '0'));
        r.at(73, digit1(b.cDGNN)).at(74, leftFill(MENSAGEM, 30, ' ')).at(104, blanks(4)).at(108, digit1(k.carteira));
        r.at(109, code(OCORRENCIA, 2));
    } else if (layout_ == L::cnab400_422) {
        r.at(1, "1").at(2, "02").at(4, docNum(b.CedenteCNPJ, 14)).at(18, num(k.convenio, 14)).at(32, blanks(31));
        r.at(63, "000000000").at(72, blanks(30)).at(102, "0").at(103, "00").at(105, " ").at(106, "00").at(108, "2").at(109, "01");
    }

    // the title block, positions 111-234
    const std::string cpf = b.cCPF;
    if (family237) r.at(111, leftFill(k.numDoc, 10, ' '));
    else if (layout_ == L::cnab400_422) r.at(111, leftFill(k.numDoc, 10, '0'));
    else r.at(111, cut(k.numDoc, 10));
    r.at(121, cDtVenc).money(127, cents(b.nValor), 13, "valor do título");
    r.at(140, family237 ? "000" : layout_ == L::cnab400_422 ? "422" : bank);
    r.at(143, zeros(5)).at(148, layout_ == L::cnab400_422 ? "01" : cut(b.EspecieTit, 2)).at(150, "N").at(151, cData);
    if (layout_ == L::cnab400_356) {
        r.num(157, b.nDiasProt, 2, "dias para protesto").at(159, blanks(2)).at(161, "0").money(162, cents(b.nValMora), 12, "juros de mora ao dia");
    } else if (layout_ == L::cnab400_399) {
        r.at(157, "0000").money(161, cents(b.nValMora), 13, "juros de mora ao dia");
    } else if (layout_ == L::cnab400_422) {
        // the title's value at the daily rate, to the cent
        r.at(157, "01").at(159, code(INSTRUCAO2, 2)).money(161, cents(ROUNDPERCENT(b.nValor, b.nMora, 2)), 13, "juros de mora ao dia");
    } else {
        r.at(157, code(INSTRUCAO1, 2)).at(159, code(INSTRUCAO2, 2)).money(161, cents(b.nValMora), 13, "juros de mora ao dia");
    }
    if (layout_ == L::cnab400_409 || layout_ == L::cnab400_422) r.at(174, rightFill(DTDESC, 6, '0'));
    else r.at(174, dateOrZeros(DTDESC, 6));
    r.at(180, zeros(13)).at(193, zeros(13)).at(206, zeros(13)).at(219, cpf.empty() ? "02" : "01");
    if (!cpf.empty() && (layout_ == L::cnab400_356 || layout_ == L::cnab400_399))
        r.at(221, leftFill(utf8::left(cpf, 9), 9, '0')).at(230, "000").at(233, cut(utf8::right(cpf, 2), 2));
    else
        r.at(221, docNum(cpf.empty() ? b.cCNPJ : cpf, 14));

    // positions 235-394
    if (layout_ == L::cnab400_001) {
        r.at(235, cut(b.SACADO, 37)).at(272, blanks(3)).at(275, cut(b.ENDERECO1, 37)).at(312, blanks(15)).at(327, num(b.CEP, 8));
        r.at(335, cut(b.CIDADE, 15)).at(350, cut(b.ESTADO, 2)).at(352, blanks(40)).num(392, b.nDiasProt, 2, "dias para protesto").at(394, " ");
    } else if (family237) {
        M = messageText(b);
        r.at(235, cut(b.SACADO, 40)).at(275, cut(b.ENDERECO1, 40)).at(315, blanks(12)).at(327, num(b.CEP, 8));
        r.at(335, cut(M, 60));
    } else if (layout_ == L::cnab400_341) {
        r.at(235, cut(b.SACADO, 30)).at(265, blanks(10)).at(275, cut(b.ENDERECO1, 40)).at(315, cut(b.BAIRRO, 12)).at(327, num(b.CEP, 8));
        r.at(335, cut(b.CIDADE, 15)).at(350, cut(b.ESTADO, 2)).at(352, blanks(34)).at(386, cDtVenc);
        r.num(392, b.nDiasProt, 2, "dias para protesto").at(394, " ");
    } else if (layout_ == L::cnab400_356) {
        r.at(235, cut(b.SACADO, 40)).at(275, cut(b.ENDERECO1, 40)).at(315, cut(b.BAIRRO, 12)).at(327, num(b.CEP, 8));
        r.at(335, cut(b.CIDADE, 15)).at(350, cut(b.ESTADO, 2)).at(352, blanks(40)).at(392, "0").at(393, "07");
        nVlrSimples.addUnits(cents(b.nValor));   // the cents the detail wrote
    } else if (layout_ == L::cnab400_399) {
        r.at(235, cut(b.SACADO, 40)).at(275, cut(b.ENDERECO1, 38)).at(313, blanks(2)).at(315, cut(b.BAIRRO, 12));
        r.at(327, num(b.CEP, 8)).at(335, cut(b.CIDADE, 15)).at(350, cut(b.ESTADO, 2)).at(352, blanks(42)).at(394, "9");
    } else if (layout_ == L::cnab400_409) {
        r.at(235, cut(b.SACADO, 40)).at(275, cut(b.ENDERECO1, 40)).at(315, cut(b.BAIRRO, 12)).at(327, num(b.CEP, 8));
        r.at(335, cut(b.CIDADE, 15)).at(350, cut(b.ESTADO, 2)).at(352, blanks(30)).at(382, zeros(10));
        if (INSTRUCAO1 + INSTRUCAO2 == "0000") r.at(392, "00");
        else r.num(392, b.nDiasProt, 2, "dias para protesto");
        r.at(394, "0");
    } else if (layout_ == L::cnab400_422) {
        r.at(235, cut(b.SACADO, 40)).at(275, cut(b.ENDERECO1, 40)).at(315, cut(b.BAIRRO, 10)).at(325, blanks(2));
        r.at(327, num(b.CEP, 8)).at(335, cut(b.CIDADE, 15)).at(350, cut(b.ESTADO, 2)).at(352, blanks(37)).at(389, "422");
        r.at(392, blanks(3));
    }
    Line();
    if (family237 && M.size() > 60) messages400(b, k, M.substr(60));
}

// The detail of bank 756: the title in the cooperative's own positions, its rates as percentages
// of four decimals (interest a month: the daily rate times 30), the instructions text in the
// message field.
void oRemessa::detail756(oBoleto& b, const BankFields& k) {
    const std::string cedente = digitsOnly(b.CedenteCNPJ);
    const std::string& cpf = b.cCPF;
    Rec r(cLine);
    r.at(1, "1").at(2, cedente.size() == 11 ? "01" : "02").at(4, docNum(b.CedenteCNPJ, 14)).at(18, num(k.agencia, 4));
    r.at(22, digit1(k.dvAgencia)).at(23, num(k.conta, 8)).at(31, digit1(k.dvConta)).at(32, zeros(6)).at(38, cut(k.numDoc, 25));
    // nosso número: the sequence of seven with its digit, in twelve
    r.at(63, num(k.nossoNumero, 11) + digit1(b.cDGNN)).at(75, "01").at(77, "00").at(79, blanks(3)).at(82, " ").at(83, blanks(3));
    r.at(86, "000").at(89, "0").at(90, "00000").at(95, "0").at(96, zeros(6)).at(102, blanks(4));
    // issued by the beneficiary; the charging modality; entry of the title
    r.at(106, "2").at(107, code(k.tipoCob, 2)).at(109, "01");
    r.at(111, cut(k.numDoc, 10)).at(121, cDtVenc).money(127, cents(b.nValor), 13, "valor do título").at(140, cCodBco);
    r.at(143, num(k.agencia, 4)).at(147, digit1(k.dvAgencia)).at(148, cut(b.EspecieTit, 2)).at(150, trim(k.aceite) == "N" ? "0" : "1");
    r.at(151, cData).at(157, code(INSTRUCAO1, 2)).at(159, code(INSTRUCAO2, 2));
    r.percent(161, ROUNDPRODUCT(b.nMora, 30, 4), 6, "taxa de juros ao mês").percent(167, b.nMulta, 6, "taxa de multa");
    r.at(173, "2").at(174, dateOrZeros(DTDESC, 6)).at(180, zeros(13)).at(193, "9").at(194, zeros(12)).at(206, zeros(13));
    r.at(219, cpf.empty() ? "02" : "01").at(221, docNum(cpf.empty() ? b.cCNPJ : cpf, 14));
    r.at(235, cut(b.SACADO, 40)).at(275, cut(b.ENDERECO1, 37)).at(312, cut(b.BAIRRO, 15)).at(327, num(b.CEP, 8));
    r.at(335, cut(b.CIDADE, 15)).at(350, cut(b.ESTADO, 2)).at(352, cut(messageText(b), 40)).num(392, b.nDiasProt, 2, "dias para protesto");
    r.at(394, " ");
    Line();
}

void oRemessa::messages400(oBoleto& b, const BankFields& k, const std::string& rest) {
    for (size_t from = 0; from < rest.size(); from += 320) {
        Rec r(cLine);
        r.at(1, "2").at(2, cut(rest.substr(from, 320), 320)).at(322, blanks(45)).at(367, padFit(k.carteira, 3));
        r.at(370, num(k.agencia, 5)).at(375, num(k.conta, 7)).at(382, digitValue(k.dvConta)).at(383, titleId237(b, k));
        Line();
    }
}

void oRemessa::trailer400() {
    Rec r(cLine);
    r.at(1, "9");
    if (layout_ == L::cnab400_356)
        r.num(2, nTitLote, 6, "quantidade de títulos").money(8, nVlrSimples.units(), 13, "valor total dos títulos").at(21, repeat(cFillTrailer[0], 374));
    else r.at(2, repeat(cFillTrailer.empty() ? ' ' : cFillTrailer[0], 393));
    Line();
}

// ---------------------------------------------------------------------------------------------
// CNAB 240

void oRemessa::header240(oBoleto& b, const BankFields& k) {
    const bool caixa = layout_ == L::cnab240_104;
    std::string hhmmss;
    {
        std::time_t t = std::time(nullptr);
        std::tm tm{};
        localtime_r(&t, &tm);
        hhmmss = padInt(tm.tm_hour, 2) + padInt(tm.tm_min, 2) + padInt(tm.tm_sec, 2);
    }
    {
        Rec r(cLine);
        r.at(1, cCodBco).at(4, "0000").at(8, "0");
        if (caixa) {
            r.at(9, blanks(9)).at(18, "2");
            std::string c = b.CedenteCNPJ;
            for (char x : {'-', '.', '/'}) c = replaceAll(c, std::string(1, x), "");
            b.CedenteCNPJ = c;
            r.at(19, leftFill(c, 15, '0')).at(34, zeros(20)).at(54, num(k.agencia, 5)).at(59, digit1(k.dvAgencia));
            r.at(60, num(k.convenio, 6)).at(66, zeros(6)).at(72, "0").at(73, cut(b.Cedente, 30)).at(103, cut(cNomeBco, 30));
            r.at(133, blanks(10)).at(143, "1").at(144, cData).at(152, hhmmss).num(158, NumRemessa, 6, "número da remessa").at(164, "050");
            r.at(167, zeros(5)).at(172, blanks(20)).at(192, cut("REMESSA-PRODUCAO", 20)).at(212, blanks(29));
        } else {
            // the beneficiary's inscription from 17; the transmission code: the beneficiary's code at the bank
            r.at(9, blanks(8)).at(17, inscription(b.CedenteCNPJ)).at(18, docNum(b.CedenteCNPJ, 15)).at(33, num(k.convenio, 15));
            r.at(48, blanks(25)).at(73, cut(b.Cedente, 30)).at(103, cut(cNomeBco, 30)).at(133, blanks(10)).at(143, "1");
            r.at(144, cData).at(152, blanks(6)).num(158, NumRemessa, 6, "número da remessa").at(164, "040").at(167, blanks(74));
        }
        Line();
    }
    Rec r(cLine);
    r.at(1, cCodBco).at(4, "0001").at(8, "1").at(9, "R").at(10, "01");
    if (caixa) {
        r.at(12, "00").at(14, "030").at(17, " ").at(18, "2").at(19, docNum(b.CedenteCNPJ, 15)).at(34, num(k.convenio, 6));
        r.at(40, zeros(15)).at(55, num(k.agencia, 5)).at(60, digit1(k.dvAgencia)).at(61, num(k.convenio, 6)).at(67, zeros(6));
        r.at(73, "0").at(74, cut(b.Cedente, 30));
    } else {
        r.at(12, blanks(2)).at(14, "030").at(17, " ").at(18, inscription(b.CedenteCNPJ)).at(19, docNum(b.CedenteCNPJ, 15));
        r.at(34, blanks(20)).at(54, num(k.convenio, 15)).at(69, blanks(5)).at(74, cut(b.Cedente, 30));
    }
    r.at(104, cut(b.INSTRUCOES, 40)).at(144, cut(b.INSTRUCOES2, 40)).num(184, NumRemessa, 8, "número da remessa").at(192, cData);
    if (caixa) r.at(200, zeros(8)).at(208, blanks(33));
    else r.at(200, blanks(41));
    Line();
}

void oRemessa::detail240(oBoleto& b, const BankFields& k) {
    const bool caixa = layout_ == L::cnab240_104;
    // the interest: none (3), or a value a day (1) from the due date
    const auto interest = [&](Rec& r) -> Rec& {
        return r.at(118, b.nValMora == 0 ? "3" + zeros(8) : "1" + cDtVenc).money(127, cents(b.nValMora), 15, "juros de mora ao dia");
    };
    {
        ++nSeqReg;
        Rec r(cLine);
        r.at(1, cCodBco).at(4, "0001").at(8, "3").num(9, nSeqReg, 5, "número do registro no lote").at(14, "P").at(15, " ").at(16, "01");
        if (caixa) {
            r.at(18, num(k.agencia, 5)).at(23, leftFill(k.dvAgencia, 1, '0'));
            r.at(24, num(k.convenio, 6)).at(30, zeros(11)).at(41, modality104(k.carteira)).at(43, leftFill(k.nossoNumero, 15, '0'));
            r.at(58, "1").at(59, "1").at(60, "2").at(61, "2").at(62, "0").at(63, docField(k.numDoc, 11)).at(74, blanks(4));
            r.at(78, cDtVenc).money(86, cents(b.nValor), 15, "valor do título").at(101, zeros(5)).at(106, "0").at(107, "02").at(109, "N");
            interest(r.at(110, cData)).at(142, "0").at(143, "00000000").at(151, zeros(45)).at(196, cut(k.numDoc, 25));
            if (b.nDiasProt > 0) r.at(221, "1").num(222, b.nDiasProt, 2, "dias para protesto").at(224, "2").at(225, "000");
            else r.at(221, "3").at(222, "00").at(224, "1").at(225, "090");
            r.at(228, "09").at(230, zeros(10)).at(240, " ");
        } else {
            // agency and account with their digits, no fund's account; the nosso número with its
            // digit; the charging type, registered or not, a traditional slip
            const std::string carteira = trim(k.carteira);
            r.at(18, num(k.agencia, 4)).at(22, digit1(k.dvAgencia)).at(23, num(k.conta, 9)).at(32, digit1(k.dvConta));
            r.at(33, zeros(9)).at(42, "0").at(43, blanks(2)).at(45, num(k.nossoNumero, 12) + digit1(b.cDGNN));
            r.at(58, chargingType033(k.tipoCob, carteira)).at(59, carteira == "102" ? "2" : "1").at(60, "1").at(61, blanks(2));
            r.at(63, cut(k.numDoc, 15)).at(78, cDtVenc).money(86, cents(b.nValor), 15, "valor do título").at(101, "0000").at(105, "0");
            interest(r.at(106, " ").at(107, "04").at(109, cut(k.aceite, 1)).at(110, cData)).at(142, "0");
            r.at(143, "00000000").at(151, zeros(45)).at(196, cut(k.numDoc, 25)).at(221, b.nDiasProt > 0 ? "2" : "3");
            if (b.nDiasProt > 0) r.num(222, b.nDiasProt, 2, "dias para protesto");
            else r.at(222, "00");
            r.at(224, "0").at(225, "0").at(226, "00").at(228, "09");
            r.at(230, blanks(11));
        }
        Line();
    }
    ++nSeqReg;
    Rec r(cLine);
    const std::string doc = digitsOnly(b.CNPJ);
    r.at(1, cCodBco).at(4, "0001").at(8, "3").num(9, nSeqReg, 5, "número do registro no lote").at(14, "Q").at(15, " ").at(16, "01");
    r.at(18, caixa ? (doc.size() < 14 ? "1" : "2") : (b.cCPF.empty() ? "2" : "1")).at(19, leftFill(doc, 15, '0'));
    r.at(34, cut(b.SACADO, 40)).at(74, cut(b.ENDERECO1, 40)).at(114, cut(b.BAIRRO, 15)).at(129, num(b.CEP, 8));
    r.at(137, cut(b.CIDADE, 15)).at(152, cut(b.ESTADO, 2)).at(154, "0").at(155, zeros(15)).at(170, blanks(40));
    if (caixa) r.at(210, blanks(31));
    else r.at(210, "000").at(213, "000").at(216, "000").at(219, "000").at(222, blanks(19));
    Line();
}

void oRemessa::trailer240() {
    const bool caixa = layout_ == L::cnab240_104;
    {
        Rec r(cLine);
        r.at(1, cCodBco).at(4, "0001").at(8, "5").at(9, blanks(9)).num(18, nSeqReg + 2, 6, "quantidade de registros do lote");
        if (caixa) {
            r.num(24, nQtdSimples, 6, "quantidade de títulos em cobrança simples");
            r.money(30, nVlrSimples.units(), 17, "valor dos títulos em cobrança simples");
            r.num(47, nQtdCaucionada, 6, "quantidade de títulos em cobrança caucionada");
            r.money(53, nVlrCaucionada.units(), 17, "valor dos títulos em cobrança caucionada");
            r.num(70, nQtdDescontada, 6, "quantidade de títulos em cobrança descontada");
            r.money(76, nVlrDescontada.units(), 17, "valor dos títulos em cobrança descontada");
            r.at(93, blanks(148));
        } else {
            r.at(24, blanks(217));
        }
        Line();
    }
    Rec r(cLine);
    r.at(1, cCodBco).at(4, "9999").at(8, "9").at(9, blanks(9)).at(18, "000001").num(24, nSeqReg + 4, 6, "quantidade de registros do arquivo");
    r.at(30, blanks(211));
    Line();
}
