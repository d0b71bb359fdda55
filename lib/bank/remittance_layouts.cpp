/*
 * Holds the field positions of each bank's records and gathers them into constant tables of
 * function pointers that oRemessa calls. In CNAB 400 a header continues from 27 to 394, a detail's
 * start fills 1 to 110, the shared title block 111 to 234 and the payer part 235 to 394; Line then
 * adds the record number. In CNAB 240 the functions continue records begun by oRemessa and, where
 * they finish one, must reach 240. Fields have to be appended in order without gaps, so changing
 * one width means adjusting its neighbours. The dates, counts and totals come from oRemessa, which
 * sets them before the call.
 */
#include "bank/remittance_layouts.h"

#include <ctime>

#include "bank/banks.h"
#include "bank/boleto.h"
#include "bank/remessa.h"
#include "platform/numbers.h"
#include "platform/utf8.h"

using namespace velq;
using velq::utf8::replaceAll;

namespace velq::bank {

namespace {

// ---------------------------------------------------------------------------------------------
// CNAB 400 of bank 001

void header001(Rec& r, const RecordInput& in) {
    const oRemessa& m = in.rem;
    const BankFields& k = in.k;
    r.at(27, num(k.agencia, 4)).at(31, cut(k.dvAgencia, 1)).at(32, num(k.conta, 8)).at(40, cut(k.dvConta, 1));
    r.at(41, zeros(6)).at(47, cut(in.b.Cedente, 30)).at(77, m.cCodBco).at(80, cut(m.cNomeBco, 15)).at(95, m.cData);
    // The number refuses the file above 9999999 instead of losing digits. The final 258 blanks run
    // from 137 to 394.
    r.num(101, m.NumRemessa, 7, "número da remessa").at(108, blanks(22)).at(130, padFit(k.convenio, 7)).at(137, blanks(258));
}

void detail001(Rec& r, const RecordInput& in) {
    const BankFields& k = in.k;
    const std::string c2 = utf8::left(k.carteira, 2);
    // Each choice is three characters long, blank or dot included, because the next field is
    // placed at 92.
    const std::string prefix = inList(c2, "31/51") ? "SD " : inList(c2, "12") ? "AIU" : "AI.";
    r.at(1, "7").at(2, "02").at(4, docNum(in.b.CedenteCNPJ, 14)).at(18, num(k.agencia, 4)).at(22, cut(k.dvAgencia, 1));
    r.at(23, num(k.conta, 8)).at(31, cut(k.dvConta, 1)).at(32, padFit(k.convenio, 7)).at(39, leftFill(k.numDoc, 25, ' '));
    r.at(64, leftFill(k.nossoNumero, 17, '0')).at(81, "00").at(83, "00").at(85, blanks(4)).at(89, prefix);
    // The last two characters stand at 109 and 110, which is where the title block must find the
    // record finished.
    r.at(92, leftFill(utf8::substr(k.carteira, 2), 3, '0')).at(95, "0").at(96, zeros(6)).at(102, blanks(5)).at(107, "11").at(109, "01");
}

void payer001(Rec& r, const RecordInput& in) {
    const oBoleto& b = in.b;
    r.at(235, cut(b.SACADO, 37)).at(272, blanks(3)).at(275, cut(b.ENDERECO1, 37)).at(312, blanks(15)).at(327, num(b.CEP, 8));
    // Protest days have two digits: 5 goes as 05, while 100 or a negative count refuses the whole
    // file.
    r.at(335, cut(b.CIDADE, 15)).at(350, cut(b.ESTADO, 2)).at(352, blanks(40)).num(392, b.nDiasProt, 2, "dias para protesto").at(394, " ");
}

// ---------------------------------------------------------------------------------------------
// CNAB 400 of bank 237 (also 136's)

// The title as the bank knows it: none while there is no nosso número; the eleven digits of the
// nosso número with its digit, or (a bank whose entry says so) the agency and seven of it.
std::string titleId237(const RecordInput& in) {
    const BankFields& k = in.k;
    // The number is tested after padNum, so an empty text and a plain zero are meant to take the
    // same way out. All three returns are 12 characters long, 11 + 1 or 4 + 7 + 1 for the last
    // two, which both users of this text rely on.
    if (padNum(k.nossoNumero, 1) == "0") return zeros(12);
    if (!in.bank.titleIdWithAgency) return num(k.nossoNumero, 11) + cut(in.b.cDGNN, 1);
    return num(k.agencia, 4) + num(k.nossoNumero, 7) + cut(in.b.cDGNN, 1);
}

void header237(Rec& r, const RecordInput& in) {
    const oRemessa& m = in.rem;
    r.at(27, padFit(in.k.convenio, 20)).at(47, cut(in.b.Cedente, 30)).at(77, m.cCodBco).at(80, cut(m.cNomeBco, 15)).at(95, m.cData);
    // The remittance number ends at 117 and the blanks fill 118 to 394.
    r.at(101, blanks(8)).at(109, "MX").num(111, m.NumRemessa, 7, "número da remessa").at(118, blanks(277));
}

void detail237(Rec& r, const RecordInput& in) {
    const BankFields& k = in.k;
    r.at(1, "1").at(2, zeros(19)).at(21, "0").at(22, padFit(k.carteira, 3)).at(25, num(k.agencia, 5));
    r.at(30, num(k.conta, 7)).at(37, digitValue(k.dvConta)).at(38, leftFill(k.numDoc, 25, ' ')).at(63, "000").at(66, "00000");
    // 93: the slip is issued by the beneficiary and only registered by the bank; 106: no notice of
    // automatic debit
    r.at(71, titleId237(in)).at(83, zeros(10)).at(93, "2").at(94, blanks(12)).at(106, "2").at(107, blanks(2)).at(109, "01");
}

void payer237(Rec& r, const RecordInput& in) {
    const oBoleto& b = in.b;
    r.at(235, cut(b.SACADO, 40)).at(275, cut(b.ENDERECO1, 40)).at(315, blanks(12)).at(327, num(b.CEP, 8));
    // Only the first 60 characters fit, ending at 394; messages237 carries on from the 61st. Both
    // start from the same messageText, so the split falls at the same character.
    r.at(335, cut(messageText(b), 60));
}

// The instructions beyond the detail's first 60 characters, 320 to a message record (type 2).
std::vector<std::string> messages237(const RecordInput& in) {
    const BankFields& k = in.k;
    const std::string M = messageText(in.b);
    std::vector<std::string> records;
    // A text that fits in the detail makes no message record, and detail400 then has nothing to
    // add.
    if (M.size() <= 60) return records;
    const std::string rest = M.substr(60);
    // A text of 700 characters leaves 640 here and makes two records; one of 61 makes a single
    // record holding one character and blanks.
    for (size_t from = 0; from < rest.size(); from += 320) {
        // The Rec writes straight into the string just added to the vector. It must not outlive
        // this pass, since the next emplace_back may move the strings and leave its reference
        // dangling.
        Rec r(records.emplace_back());
        r.at(1, "2").at(2, cut(rest.substr(from, 320), 320)).at(322, blanks(45)).at(367, padFit(k.carteira, 3));
        // The same 12 characters as in the detail link the message to its title and end the record
        // at 394.
        r.at(370, num(k.agencia, 5)).at(375, num(k.conta, 7)).at(382, digitValue(k.dvConta)).at(383, titleId237(in));
    }
    return records;
}

// ---------------------------------------------------------------------------------------------
// CNAB 400 of bank 341 (also 739's)

void header341(Rec& r, const RecordInput& in) {
    const oRemessa& m = in.rem;
    const BankFields& k = in.k;
    // The account has five digits here and its check digit becomes "0" when there is none.
    r.at(27, num(k.agencia, 4)).at(31, "00").at(33, num(k.conta, 5)).at(38, digit1(k.dvConta)).at(39, blanks(8));
    r.at(47, cut(in.b.Cedente, 30)).at(77, m.cCodBco).at(80, cut(m.cNomeBco, 15)).at(95, m.cData).at(101, blanks(294));
}

void detail341(Rec& r, const RecordInput& in) {
    const BankFields& k = in.k;
    r.at(1, "1").at(2, "02").at(4, docNum(in.b.CedenteCNPJ, 14)).at(18, num(k.agencia, 4)).at(22, "00");
    r.at(24, num(k.conta, 5)).at(29, digit1(k.dvConta)).at(30, blanks(4)).at(34, "0000");
    r.at(38, leftFill(k.numDoc, 25, ' '));
    // The fixed widths add up as 63 + 8 = 71, 71 + 13 = 84, 84 + 3 = 87 and 87 + 21 = 108; a
    // change in one moves all that follow.
    r.at(63, leftFill(k.nossoNumero, 8, '0')).at(71, zeros(13)).at(84, leftFill(k.carteira, 3, '0')).at(87, blanks(21));
    // The occurrence comes from the batch object, so it can be changed between calls of Add; it
    // starts as "01", the value several other layouts write as a constant.
    r.at(108, cut(in.b.TpCarteira, 1)).at(109, code(in.rem.OCORRENCIA, 2));
}

void payer341(Rec& r, const RecordInput& in) {
    const oBoleto& b = in.b;
    r.at(235, cut(b.SACADO, 30)).at(265, blanks(10)).at(275, cut(b.ENDERECO1, 40)).at(315, cut(b.BAIRRO, 12)).at(327, num(b.CEP, 8));
    // The due date is repeated here after its place in the title block. It relies on the six-digit
    // form that Add sets for CNAB 400: 386 + 6 = 392.
    r.at(335, cut(b.CIDADE, 15)).at(350, cut(b.ESTADO, 2)).at(352, blanks(34)).at(386, in.rem.cDtVenc);
    r.num(392, b.nDiasProt, 2, "dias para protesto").at(394, " ");
}

// ---------------------------------------------------------------------------------------------
// CNAB 400 of bank 356

void header356(Rec& r, const RecordInput& in) {
    const oRemessa& m = in.rem;
    const BankFields& k = in.k;
    // A literal zero stands before the four-digit agency and the seven-digit account, so each
    // occupies one position more than its number.
    r.at(27, "0").at(28, num(k.agencia, 4)).at(32, "0").at(33, num(k.conta, 7)).at(40, blanks(7));
    r.at(47, cut(in.b.Cedente, 30)).at(77, m.cCodBco).at(80, cut(m.cNomeBco, 15)).at(95, m.cData).at(101, "01600BPI").at(109, blanks(286));
}

void detail356(Rec& r, const RecordInput& in) {
    const BankFields& k = in.k;
    r.at(1, "1").at(2, "02").at(4, docNum(in.b.CedenteCNPJ, 14)).at(18, "0").at(19, num(k.agencia, 4)).at(23, "0");
    r.at(24, num(k.conta, 7)).at(31, blanks(32)).at(63, "00").at(65, leftFill(k.nossoNumero, 7, '0')).at(72, "0").at(73, "00");
    // The fine goes out in cents: 12.50 is written as 0000000001250.
    r.at(75, "0").money(76, Cents::of(in.b.nValMulta), 13, "valor da multa").at(89, blanks(7)).at(96, zeros(9)).at(105, blanks(3));
    r.at(108, digit1(k.tipoCob)).at(109, "01");
}

void interest356(Rec& r, const RecordInput& in) {
    // This layout puts the protest days at 157, where the default block writes the first
    // instruction, and its payer part has no field for them.
    r.num(157, in.b.nDiasProt, 2, "dias para protesto").at(159, blanks(2)).at(161, "0");
    // A literal zero at 161 and 12 digits replace the usual 13, so the interest still ends at 173
    // but a value of 13 digits is refused.
    r.money(162, Cents::of(in.b.nValMora), 12, "juros de mora ao dia");
}

void payer356(Rec& r, const RecordInput& in) {
    const oBoleto& b = in.b;
    r.at(235, cut(b.SACADO, 40)).at(275, cut(b.ENDERECO1, 40)).at(315, cut(b.BAIRRO, 12)).at(327, num(b.CEP, 8));
    r.at(335, cut(b.CIDADE, 15)).at(350, cut(b.ESTADO, 2)).at(352, blanks(40)).at(392, "0").at(393, "07");
}

// The count of titles and the sum of the values their details wrote.
void trailer356(Rec& r, const oRemessa& m) {
    // Three titles worth 1234.56 in all give 000003 and 0000000123456. The sum is kept only
    // because this bank's table sets totalsInTrailer; without it the field would be zero.
    r.num(2, m.nTitLote, 6, "quantidade de títulos").money(8, m.nVlrSimples, 13, "valor total dos títulos").at(21, repeat(m.cFillTrailer[0], 374));
}

// ---------------------------------------------------------------------------------------------
// CNAB 400 of bank 399

void header399(Rec& r, const RecordInput& in) {
    const oRemessa& m = in.rem;
    const BankFields& k = in.k;
    // The agency is written twice, the second time in front of the account. Account and check
    // digit are joined before the digits are taken, so 123456 and 7 fill the seven positions as
    // 1234567.
    r.at(27, "0").at(28, num(k.agencia, 4)).at(32, "55").at(34, num(k.agencia, 4)).at(38, num(k.conta + k.dvConta, 7));
    r.at(45, blanks(2)).at(47, cut(in.b.Cedente, 30)).at(77, m.cCodBco).at(80, cut(m.cNomeBco, 15)).at(95, m.cData).at(101, "01600BPI");
    r.at(109, blanks(2)).at(111, "LANCV08").at(118, blanks(277));
}

void detail399(Rec& r, const RecordInput& in) {
    const BankFields& k = in.k;
    const std::string& DTDESC = in.rem.DTDESC;
    r.at(1, "1").at(2, "02").at(4, docNum(in.b.CedenteCNPJ, 14)).at(18, "0").at(19, num(k.agencia, 4)).at(23, "55");
    r.at(25, num(k.agencia, 4)).at(29, num(k.conta + k.dvConta, 7)).at(36, blanks(27));
    // The number and its check digit are joined first and then filled to 11, so the digit stays at
    // the right end, at position 73.
    r.at(63, leftFill(k.nossoNumero + in.b.cDGNN, 11, '0')).at(74, rightFill(DTDESC, 6, '0')).at(80, zeros(11));
    // The discount date is written at 74 and again at 91, each time followed by 11 zeros. Without
    // a date both places hold six zeros.
    r.at(91, rightFill(DTDESC, 6, '0')).at(97, zeros(11)).at(108, digit1(k.tipoCob)).at(109, "01");
}

// The batch's two instructions are not sent for this bank: four zeros take their place, and the
// interest follows at the usual 161.
void interest399(Rec& r, const RecordInput& in) { r.at(157, "0000").money(161, Cents::of(in.b.nValMora), 13, "juros de mora ao dia"); }

void payer399(Rec& r, const RecordInput& in) {
    const oBoleto& b = in.b;
    r.at(235, cut(b.SACADO, 40)).at(275, cut(b.ENDERECO1, 38)).at(313, blanks(2)).at(315, cut(b.BAIRRO, 12));
    // The record closes with a fixed "9" at 394, so the blanks before it number 42.
    r.at(327, num(b.CEP, 8)).at(335, cut(b.CIDADE, 15)).at(350, cut(b.ESTADO, 2)).at(352, blanks(42)).at(394, "9");
}

// ---------------------------------------------------------------------------------------------
// CNAB 400 of bank 409

void header409(Rec& r, const RecordInput& in) {
    const oRemessa& m = in.rem;
    const BankFields& k = in.k;
    // The account is fitted as text with padFit here and in the detail, unlike the layouts that
    // reduce it to digits with num.
    r.at(27, num(k.agencia, 4)).at(31, padFit(k.conta, 6)).at(37, digit1(k.dvConta)).at(38, zeros(9));
    r.at(47, cut(in.b.Cedente, 30)).at(77, m.cCodBco).at(80, cut(m.cNomeBco, 8)).at(88, blanks(7)).at(95, m.cData).at(101, "01600");
    r.at(106, "BPI").at(109, zeros(286));
}

void detail409(Rec& r, const RecordInput& in) {
    const BankFields& k = in.k;
    r.at(1, "1").at(2, "02").at(4, docNum(in.b.CedenteCNPJ, 14)).at(18, num(k.agencia, 4)).at(22, padFit(k.conta, 6));
    // The document number is filled with zeros here, but the title block repeats it at 111
    // left-aligned, since this bank's table gives no fill character.
    r.at(28, digit1(k.dvConta)).at(29, zeros(9)).at(38, leftFill(k.numDoc, 25, '0')).at(63, leftFill(k.nossoNumero, 10, '0'));
    // MENSAGEM is right-aligned in its 30 positions, blanks in front.
    r.at(73, digit1(in.b.cDGNN)).at(74, leftFill(in.rem.MENSAGEM, 30, ' ')).at(104, blanks(4)).at(108, digit1(k.carteira));
    r.at(109, code(in.rem.OCORRENCIA, 2));
}

void payer409(Rec& r, const RecordInput& in) {
    const oBoleto& b = in.b;
    const oRemessa& m = in.rem;
    r.at(235, cut(b.SACADO, 40)).at(275, cut(b.ENDERECO1, 40)).at(315, cut(b.BAIRRO, 12)).at(327, num(b.CEP, 8));
    r.at(335, cut(b.CIDADE, 15)).at(350, cut(b.ESTADO, 2)).at(352, blanks(30)).at(382, zeros(10));
    // Protest days are sent only if some instruction is given. The two texts are compared joined:
    // "00" and "00" give the 00 of this branch, while "06" and "00" make 0600 and the days are
    // written.
    if (m.INSTRUCAO1 + m.INSTRUCAO2 == "0000") r.at(392, "00");
    else r.num(392, b.nDiasProt, 2, "dias para protesto");
    r.at(394, "0");
}

// ---------------------------------------------------------------------------------------------
// CNAB 400 of bank 422

void header422(Rec& r, const RecordInput& in) {
    const oRemessa& m = in.rem;
    // The agreement number, in 14 digits, stands where other banks have agency and account; the
    // detail repeats it at 18. The bank's name is limited to 11 characters, and four blanks keep
    // the date at 95.
    r.at(27, num(in.k.convenio, 14)).at(41, blanks(6)).at(47, cut(in.b.Cedente, 30)).at(77, m.cCodBco).at(80, cut(m.cNomeBco, 11));
    r.at(91, blanks(4)).at(95, m.cData).at(101, blanks(294));
}

void detail422(Rec& r, const RecordInput& in) {
    r.at(1, "1").at(2, "02").at(4, docNum(in.b.CedenteCNPJ, 14)).at(18, num(in.k.convenio, 14)).at(32, blanks(31));
    // The nosso número is not sent: 63 to 71 are zeros, and the document number at 111 is the only
    // number of the title in the record.
    r.at(63, "000000000").at(72, blanks(30)).at(102, "0").at(103, "00").at(105, " ").at(106, "00").at(108, "2").at(109, "01");
}

// The title's value at the daily rate, to the cent.
void interest422(Rec& r, const RecordInput& in) {
    const oBoleto& b = in.b;
    // For a title of 1000.00 at 0.033 percent a day the interest is 0.33, written as
    // 0000000000033. The first instruction is fixed at "01"; only the second comes from the batch.
    r.at(157, "01").at(159, code(in.rem.INSTRUCAO2, 2)).money(161, Cents::of(ROUNDPERCENT(b.nValor, b.nMora, 2)), 13, "juros de mora ao dia");
}

void payer422(Rec& r, const RecordInput& in) {
    const oBoleto& b = in.b;
    r.at(235, cut(b.SACADO, 40)).at(275, cut(b.ENDERECO1, 40)).at(315, cut(b.BAIRRO, 10)).at(325, blanks(2));
    r.at(327, num(b.CEP, 8)).at(335, cut(b.CIDADE, 15)).at(350, cut(b.ESTADO, 2)).at(352, blanks(37)).at(389, "422");
    // This record has no protest days, whatever the boleto asks: 392 to 394 are blank.
    r.at(392, blanks(3));
}

// ---------------------------------------------------------------------------------------------
// CNAB 400 of bank 756

void header756(Rec& r, const RecordInput& in) {
    const oRemessa& m = in.rem;
    const BankFields& k = in.k;
    // the cooperative (agency) and the beneficiary's code, each with its digit; the bank's
    // identification in place of its name
    r.at(27, num(k.agencia, 4)).at(31, digit1(k.dvAgencia)).at(32, num(k.convenio, 8)).at(40, digit1(k.dvConvenio));
    r.at(41, blanks(6)).at(47, cut(in.b.Cedente, 30)).at(77, m.cCodBco).at(80, cut("BANCOOBCED", 15)).at(95, m.cData);
    r.num(101, m.NumRemessa, 7, "número da remessa").at(108, blanks(287));
}

// The title in the cooperative's own positions, its rates as percentages of four decimals
// (interest a month: the daily rate times 30), the instructions text in the message field.
void detail756(Rec& r, const RecordInput& in) {
    const oBoleto& b = in.b;
    const oRemessa& m = in.rem;
    const BankFields& k = in.k;
    const std::string cedente = digitsOnly(b.CedenteCNPJ);
    const std::string& cpf = b.cCPF;
    // The beneficiary's type depends on the digits in its tax number: 11 give "01", any other
    // count "02". This function writes all of 1 to 394 itself, so a change in the shared title
    // block does not reach this bank.
    r.at(1, "1").at(2, cedente.size() == 11 ? "01" : "02").at(4, docNum(b.CedenteCNPJ, 14)).at(18, num(k.agencia, 4));
    r.at(22, digit1(k.dvAgencia)).at(23, num(k.conta, 8)).at(31, digit1(k.dvConta)).at(32, zeros(6)).at(38, cut(k.numDoc, 25));
    // nosso número: the sequence of seven with its digit, in twelve
    r.at(63, num(k.nossoNumero, 11) + digit1(b.cDGNN)).at(75, "01").at(77, "00").at(79, blanks(3)).at(82, " ").at(83, blanks(3));
    r.at(86, "000").at(89, "0").at(90, "00000").at(95, "0").at(96, zeros(6)).at(102, blanks(4));
    // issued by the beneficiary; the charging modality; entry of the title
    r.at(106, "2").at(107, code(k.tipoCob, 2)).at(109, "01");
    r.at(111, cut(k.numDoc, 10)).at(121, m.cDtVenc).money(127, in.valor, 13, "valor do título").at(140, m.cCodBco);
    // Only "N" gives "0"; any other text, an empty one included, gives "1".
    r.at(143, num(k.agencia, 4)).at(147, digit1(k.dvAgencia)).at(148, cut(b.EspecieTit, 2)).at(150, trim(k.aceite) == "N" ? "0" : "1");
    r.at(151, m.cData).at(157, code(m.INSTRUCAO1, 2)).at(159, code(m.INSTRUCAO2, 2));
    // A daily rate of 0.0333 makes 0.9990 a month and is written as 009990. Six digits hold up to
    // 99.9999, so a daily rate of 3.3334, 100.0020 a month, refuses the file.
    r.percent(161, ROUNDPRODUCT(b.nMora, 30, 4), 6, "taxa de juros ao mês").percent(167, b.nMulta, 6, "taxa de multa");
    r.at(173, "2").at(174, dateOrZeros(m.DTDESC, 6)).at(180, zeros(13)).at(193, "9").at(194, zeros(12)).at(206, zeros(13));
    r.at(219, cpf.empty() ? "02" : "01").at(221, docNum(cpf.empty() ? b.cCNPJ : cpf, 14));
    r.at(235, cut(b.SACADO, 40)).at(275, cut(b.ENDERECO1, 37)).at(312, cut(b.BAIRRO, 15)).at(327, num(b.CEP, 8));
    // The message is cut at 40 characters and the rest is not sent, as this bank's table has no
    // function for further records.
    r.at(335, cut(b.CIDADE, 15)).at(350, cut(b.ESTADO, 2)).at(352, cut(messageText(b), 40)).num(392, b.nDiasProt, 2, "dias para protesto");
    r.at(394, " ");
}

// ---------------------------------------------------------------------------------------------
// CNAB 240

// The interest of segment P: none (3), or a value a day (1) from the due date.
Rec& interest240(Rec& r, const RecordInput& in) {
    const oBoleto& b = in.b;
    // Both forms are nine characters long, a code and eight digits, so the amount always starts at
    // 127. That depends on Add having set cDtVenc as ddmmyyyy. The record is returned at 142 so
    // that the caller can go on with the chain.
    return r.at(118, b.nValMora == 0 ? "3" + zeros(8) : "1" + in.rem.cDtVenc).money(127, Cents::of(b.nValMora), 15, "juros de mora ao dia");
}

// Bank 104.

void fileHeader104(Rec& r, const RecordInput& in) {
    const oRemessa& m = in.rem;
    const BankFields& k = in.k;
    oBoleto& b = in.b;
    std::string hhmmss;
    {
        std::time_t t = std::time(nullptr);
        std::tm tm{};
        // localtime_r fills a tm of our own instead of the buffer shared by localtime. The parts
        // are padded, so 9:05:07 becomes 090507.
        localtime_r(&t, &tm);
        hhmmss = padInt(tm.tm_hour, 2) + padInt(tm.tm_min, 2) + padInt(tm.tm_sec, 2);
    }
    r.at(9, blanks(9)).at(18, "2");
    // the beneficiary's CNPJ as digits, in the boleto too
    std::string c = b.CedenteCNPJ;
    // The punctuation must go before leftFill, which does not reduce a text to digits: a CNPJ of
    // 18 characters comes down to 14 and is filled to 15.
    for (char x : {'-', '.', '/'}) c = replaceAll(c, std::string(1, x), "");
    // The boleto passed to Open is changed by this, and its caller sees the bare digits
    // afterwards.
    b.CedenteCNPJ = c;
    r.at(19, leftFill(c, 15, '0')).at(34, zeros(20)).at(54, num(k.agencia, 5)).at(59, digit1(k.dvAgencia));
    r.at(60, num(k.convenio, 6)).at(66, zeros(6)).at(72, "0").at(73, cut(b.Cedente, 30)).at(103, cut(m.cNomeBco, 30));
    // The eight-digit date ends at 151, the time takes 152 to 157 and the number 158 to 163. A
    // remittance number above 999999 refuses the file here, although the batch header would take
    // eight digits.
    r.at(133, blanks(10)).at(143, "1").at(144, m.cData).at(152, hhmmss).num(158, m.NumRemessa, 6, "número da remessa").at(164, "050");
    r.at(167, zeros(5)).at(172, blanks(20)).at(192, cut("REMESSA-PRODUCAO", 20)).at(212, blanks(29));
}

void batchHeader104(Rec& r, const RecordInput& in) {
    const BankFields& k = in.k;
    // The shared start of the batch header ends at 11. This part must end at 103, which the
    // beneficiary's 30 characters from 74 do.
    r.at(12, "00").at(14, "030").at(17, " ").at(18, "2").at(19, docNum(in.b.CedenteCNPJ, 15)).at(34, num(k.convenio, 6));
    r.at(40, zeros(15)).at(55, num(k.agencia, 5)).at(60, digit1(k.dvAgencia)).at(61, num(k.convenio, 6)).at(67, zeros(6));
    r.at(73, "0").at(74, cut(in.b.Cedente, 30));
}

void batchHeaderEnd104(Rec& r, const RecordInput&) { r.at(200, zeros(8)).at(208, blanks(33)); }

// The modality of a title: the first two digits of its portfolio, as its nosso número starts.
std::string modality104(const std::string& carteira) {
    // A portfolio "1" gives "01", "14" stays "14", and one whose first two characters hold no
    // digit falls back to "01".
    const std::string d = digitsOnly(utf8::left(trim(carteira), 2));
    return d.empty() ? "01" : leftFill(d, 2, '0');
}

void segmentP104(Rec& r, const RecordInput& in) {
    const oBoleto& b = in.b;
    const oRemessa& m = in.rem;
    const BankFields& k = in.k;
    r.at(18, num(k.agencia, 5)).at(23, leftFill(k.dvAgencia, 1, '0'));
    // The modality and the 15 digits after it fill 41 to 57 as one 17-digit run.
    r.at(24, num(k.convenio, 6)).at(30, zeros(11)).at(41, modality104(k.carteira)).at(43, leftFill(k.nossoNumero, 15, '0'));
    // A numeric document such as 123 becomes 00000000123, while one with letters is left-aligned
    // in the 11 positions.
    r.at(58, "1").at(59, "1").at(60, "2").at(61, "2").at(62, "0").at(63, docField(k.numDoc, 11)).at(74, blanks(4));
    r.at(78, m.cDtVenc).money(86, in.valor, 15, "valor do título").at(101, zeros(5)).at(106, "0").at(107, "02").at(109, "N");
    interest240(r.at(110, m.cData), in).at(142, "0").at(143, "00000000").at(151, zeros(45)).at(196, cut(k.numDoc, 25));
    // Both branches fill 221 to 227. Zero or negative days take the second one, so a negative
    // count does not refuse the file here as it does in the CNAB 400 records.
    if (b.nDiasProt > 0) r.at(221, "1").num(222, b.nDiasProt, 2, "dias para protesto").at(224, "2").at(225, "000");
    else r.at(221, "3").at(222, "00").at(224, "1").at(225, "090");
    r.at(228, "09").at(230, zeros(10)).at(240, " ");
}

// Fewer than 14 digits, none at all included, count as a person.
const char* payerKind104(const oBoleto& b) { return digitsOnly(b.CNPJ).size() < 14 ? "1" : "2"; }

void segmentQEnd104(Rec& r, const RecordInput&) { r.at(210, blanks(31)); }

void batchTrailer104(Rec& r, const oRemessa& m) {
    // Three pairs of a 6-digit count and a 17-digit amount run from 24 to 92. The first pair
    // covers just the titles whose portfolio matched simplePortfolio in Add, so it can be less
    // than the number of titles in the batch.
    r.num(24, m.nQtdSimples, 6, "quantidade de títulos em cobrança simples");
    r.money(30, m.nVlrSimples, 17, "valor dos títulos em cobrança simples");
    r.num(47, m.nQtdCaucionada, 6, "quantidade de títulos em cobrança caucionada");
    r.money(53, m.nVlrCaucionada, 17, "valor dos títulos em cobrança caucionada");
    r.num(70, m.nQtdDescontada, 6, "quantidade de títulos em cobrança descontada");
    r.money(76, m.nVlrDescontada, 17, "valor dos títulos em cobrança descontada");
    r.at(93, blanks(148));
}

// Bank 033 (also 008's and 353's).

// The beneficiary's inscription from 17; the transmission code: the beneficiary's code at the bank.
void fileHeader033(Rec& r, const RecordInput& in) {
    const oRemessa& m = in.rem;
    const oBoleto& b = in.b;
    // The inscription type has one position and the tax number 15, so an 11-digit CPF gets four
    // zeros in front.
    r.at(9, blanks(8)).at(17, inscription(b.CedenteCNPJ)).at(18, docNum(b.CedenteCNPJ, 15)).at(33, num(in.k.convenio, 15));
    r.at(48, blanks(25)).at(73, cut(b.Cedente, 30)).at(103, cut(m.cNomeBco, 30)).at(133, blanks(10)).at(143, "1");
    r.at(144, m.cData).at(152, blanks(6)).num(158, m.NumRemessa, 6, "número da remessa").at(164, "040").at(167, blanks(74));
}

void batchHeader033(Rec& r, const RecordInput& in) {
    const oBoleto& b = in.b;
    r.at(12, blanks(2)).at(14, "030").at(17, " ").at(18, inscription(b.CedenteCNPJ)).at(19, docNum(b.CedenteCNPJ, 15));
    // The agreement number moves to 54 in this record; in the file header it stands at 33.
    r.at(34, blanks(20)).at(54, num(in.k.convenio, 15)).at(69, blanks(5)).at(74, cut(b.Cedente, 30));
}

void batchHeaderEnd033(Rec& r, const RecordInput&) { r.at(200, blanks(41)); }

// The charging type of a title: the one given, else by portfolio: 101 simple and 201 pledged,
// both quick with registration (5, 6), any other simple (1).
std::string chargingType033(const std::string& tipoCob, const std::string& carteira) {
    const std::string t = trim(tipoCob);
    // A given type is kept only when it is a single digit. With "05" or a letter the portfolio
    // decides.
    if (t.size() == 1 && allDigits(t)) return t;
    return carteira == "101" ? "5" : carteira == "201" ? "6" : "1";
}

// Agency and account with their digits, no fund's account; the nosso número with its digit; the
// charging type, registered or not, a traditional slip.
void segmentP033(Rec& r, const RecordInput& in) {
    const oBoleto& b = in.b;
    const oRemessa& m = in.rem;
    const BankFields& k = in.k;
    // Trimmed once because the comparisons with "101", "201" and "102" are exact and a trailing
    // blank would send the title to the default.
    const std::string carteira = trim(k.carteira);
    r.at(18, num(k.agencia, 4)).at(22, digit1(k.dvAgencia)).at(23, num(k.conta, 9)).at(32, digit1(k.dvConta));
    // Twelve digits and the check digit fill 45 to 57: 1234567 with digit 8 becomes 0000012345678.
    r.at(33, zeros(9)).at(42, "0").at(43, blanks(2)).at(45, num(k.nossoNumero, 12) + digit1(b.cDGNN));
    r.at(58, chargingType033(k.tipoCob, carteira)).at(59, carteira == "102" ? "2" : "1").at(60, "1").at(61, blanks(2));
    r.at(63, cut(k.numDoc, 15)).at(78, m.cDtVenc).money(86, in.valor, 15, "valor do título").at(101, "0000").at(105, "0");
    // interest240 needs the record filled up to 117, which the date at 110 does with its eight
    // digits, and hands it back at 142.
    interest240(r.at(106, " ").at(107, "04").at(109, cut(k.aceite, 1)).at(110, m.cData), in).at(142, "0");
    // The protest code differs from bank 104's: "2" asks for protest here, where that bank uses
    // "1". The days are written only with that code; otherwise they are 00.
    r.at(143, "00000000").at(151, zeros(45)).at(196, cut(k.numDoc, 25)).at(221, b.nDiasProt > 0 ? "2" : "3");
    if (b.nDiasProt > 0) r.num(222, b.nDiasProt, 2, "dias para protesto");
    else r.at(222, "00");
    r.at(224, "0").at(225, "0").at(226, "00").at(228, "09");
    r.at(230, blanks(11));
}

// Decided by whether cCPF is filled, not by counting the digits of CNPJ as for bank 104.
const char* payerKind033(const oBoleto& b) { return b.cCPF.empty() ? "2" : "1"; }

// Four groups of three zeros and 19 blanks make the 31 characters from 210 to 240.
void segmentQEnd033(Rec& r, const RecordInput&) { r.at(210, "000").at(213, "000").at(216, "000").at(219, "000").at(222, blanks(19)); }

// No totals are sent for these banks; the blanks from 24 complete the 240.
void batchTrailer033(Rec& r, const oRemessa&) { r.at(24, blanks(217)); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// The layouts

const Cnab400Layout kCnab400_001 = {.header = header001, .detailStart = detail001, .payer = payer001};

// The title block is adjusted by data: the document number is right-aligned with blanks and 140
// holds "000" in place of the bank's code. This is the only table here with an after function, so
// only these banks get message records.
const Cnab400Layout kCnab400_237 = {
    .header = header237, .detailStart = detail237, .title = {.numDocFill = ' ', .bankAt140 = "000"}, .payer = payer237,
    .after = messages237,
};

const Cnab400Layout kCnab400_341 = {.header = header341, .detailStart = detail341, .payer = payer341};

// The trailer and totalsInTrailer belong together: the flag makes detail400 add up the values that
// trailer356 writes.
const Cnab400Layout kCnab400_356 = {
    .header = header356, .detailStart = detail356, .title = {.interest = interest356, .cpfSplit = true}, .payer = payer356,
    .trailer = trailer356, .totalsInTrailer = true,
};

const Cnab400Layout kCnab400_399 = {
    .header = header399, .detailStart = detail399, .title = {.interest = interest399, .cpfSplit = true}, .payer = payer399,
};

// With discountDateFilled a discount date shorter than six characters is completed with zeros on
// the right; an empty one gives zeros either way.
const Cnab400Layout kCnab400_409 = {
    .header = header409, .detailStart = detail409, .title = {.discountDateFilled = true}, .payer = payer409,
};

const Cnab400Layout kCnab400_422 = {
    .header = header422, .detailStart = detail422,
    .title = {.numDocFill = '0', .bankAt140 = "422", .kindAt148 = "01", .interest = interest422, .discountDateFilled = true},
    .payer = payer422,
};

// Since wholeDetail is set, detail400 does not call detailStart, the title block or payer, so
// those members are left out.
const Cnab400Layout kCnab400_756 = {.header = header756, .wholeDetail = detail756};

// simplePortfolio is what makes Add count titles for this bank's batch trailer; only portfolio "1"
// is included.
const Cnab240Layout kCnab240_104 = {
    .fileHeader = fileHeader104, .batchHeader = batchHeader104, .batchHeaderEnd = batchHeaderEnd104,
    .segmentP = segmentP104, .payerKind = payerKind104, .segmentQEnd = segmentQEnd104,
    .batchTrailer = batchTrailer104, .simplePortfolio = "1",
};

// No simplePortfolio is named, as batchTrailer033 writes no totals.
const Cnab240Layout kCnab240_033 = {
    .fileHeader = fileHeader033, .batchHeader = batchHeader033, .batchHeaderEnd = batchHeaderEnd033,
    .segmentP = segmentP033, .payerKind = payerKind033, .segmentQEnd = segmentQEnd033,
    .batchTrailer = batchTrailer033,
};

}  // namespace velq::bank
