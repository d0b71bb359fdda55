/*
 * Writes a batch of boletos as a remittance file in a fixed order: Open picks the name and writes
 * the header or headers, Add writes the records of one title, Close writes the trailer or trailers
 * and commits the file. The records common to the banks are started here, and the bank's layout
 * fills the rest through function pointers. Each finished record passes through Line, which
 * numbers it in CNAB 400 and checks its length. nHandle carries the state: once it is negative,
 * Add and Close do nothing.
 */
#include "bank/remessa.h"

#include <system_error>

#include "bank/banks.h"
#include "bank/boleto.h"
#include "bank/fields.h"
#include "bank/record.h"
#include "bank/remittance_layouts.h"
#include "platform/error.h"
#include "platform/home.h"
#include "platform/money.h"
#include "platform/notifier.h"
#include "platform/text_helpers.h"
#include "platform/utf8.h"

using namespace velq;
using namespace velq::bank;

namespace {

// The title block of a CNAB 400 detail, positions 111-234, as the layout has it.
void titleBlock400(Rec& r, const RecordInput& in, const TitleBlock400& t) {
    const oBoleto& b = in.b;
    const oRemessa& m = in.rem;
    const BankFields& k = in.k;
    const std::string cpf = b.cCPF;
    // With a fill character the document number is right-aligned in its ten positions; without one
    // it is left-aligned.
    if (t.numDocFill) r.at(111, leftFill(k.numDoc, 10, t.numDocFill));
    else r.at(111, cut(k.numDoc, 10));
    r.at(121, m.cDtVenc).money(127, in.valor, 13, "valor do título");
    r.at(140, t.bankAt140 ? t.bankAt140 : m.cCodBco);
    r.at(143, zeros(5)).at(148, t.kindAt148 ? t.kindAt148 : cut(b.EspecieTit, 2)).at(150, "N").at(151, m.cData);
    // A layout's own interest writer must cover exactly 157 to 173, as the default does, because
    // the discount date is placed at 174.
    if (t.interest) t.interest(r, in);
    else r.at(157, code(m.INSTRUCAO1, 2)).at(159, code(m.INSTRUCAO2, 2)).money(161, Cents::of(b.nValMora), 13, "juros de mora ao dia");
    if (t.discountDateFilled) r.at(174, rightFill(m.DTDESC, 6, '0'));
    else r.at(174, dateOrZeros(m.DTDESC, 6));
    r.at(180, zeros(13)).at(193, zeros(13)).at(206, zeros(13)).at(219, cpf.empty() ? "02" : "01");
    // Both branches fill 14 positions but put the digits in different places: 12345678901 goes as
    // 123456789, 000, 01 when split and as 00012345678901 otherwise.
    if (!cpf.empty() && t.cpfSplit)
        r.at(221, leftFill(utf8::left(cpf, 9), 9, '0')).at(230, "000").at(233, cut(utf8::right(cpf, 2), 2));
    else
        r.at(221, docNum(cpf.empty() ? b.cCNPJ : cpf, 14));
}

}  // namespace

bool hasRemittanceLayout(const std::string& bank) {
    const BankEntry* e = findBank(bank);
    return e && (e->cnab400 || e->cnab240);
}

oRemessa::oRemessa(const std::string& bank, int numRemessa, const std::string& nomeBco) {
    cCodBco = bank;
    cNomeBco = nomeBco;
    NumRemessa = numRemessa;
    entry_ = findBank(bank);
    layout400_ = entry_ ? entry_->cnab400 : nullptr;
    layout240_ = entry_ ? entry_->cnab240 : nullptr;
    // CNAB 240 wins for a bank whose entry names both layouts. The flag then steers the date
    // format, the record length and the choice of header, detail and trailer.
    CNAB400 = !layout240_;
}

oRemessa::~oRemessa() = default;

int oRemessa::Open(oBoleto& b, const std::string& fileName, const std::string& folder) {
    if (!fileName.empty() && !isPlainFileName(fileName))
        throw RuntimeError("oRemessa", 0, 1, "Nome de arquivo inválido: " + fileName);
    if (!NomeRem.empty() && !isPlainFileName(NomeRem))
        throw RuntimeError("oRemessa", 0, 1, "Nome de arquivo inválido: " + NomeRem);
    // The six-digit date serves the default file name and the CNAB 400 records; for CNAB 240 it is
    // replaced by eight digits further down, after the name is made.
    cData = ddmmyy(b.DtEmis);
    const std::string name = fileName.empty() ? "cb" + cData : fileName;
    if (Destino.empty()) Destino = trim(folder).empty() ? velq::home() : std::filesystem::path(trim(folder));
    std::error_code ec;
    if (!std::filesystem::is_directory(Destino, ec)) velq::makeFolders(Destino, ec);
    // A NomeRem set by the caller skips this search and is used as it stands.
    if (NomeRem.empty()) {
        // A name is taken by a file or by a batch of this day still being written.
        auto taken = [&](const std::string& f) { return std::filesystem::exists(Destino / f, ec) || isPending(Destino, f); };
        std::string chosen = name + ".rem";
        if (taken(chosen)) {
            // If cb050324.rem is taken, cb05032401.rem is tried next, up to 99, and cNumSequencial
            // keeps the two digits that were free.
            for (int n = 1; n <= 99; ++n) {
                const std::string nn = padInt(n, 2);
                chosen = name + nn + ".rem";
                if (!taken(chosen)) {
                    cNumSequencial = nn;
                    break;
                }
            }
        }
        // When all the numbers are in use, chosen is still the last one tried, so this second test
        // tells that case from a free name.
        if (taken(chosen)) return nHandle = -1;
        NomeRem = chosen;
    }
    if (!file_.open(Destino / NomeRem)) {
        cMsgErro = "Não foi possível criar o arquivo remessa " + (Destino / NomeRem).string() + ": " + file_.cause();
        NomeRem.clear();
        return nHandle = -1;
    }
    nHandle = 1;
    nSeqReg = 0;
    nTitLote = 0;
    cMsgErro.clear();
    const BankFields k = b.remittanceFields();
    // The result can be ignored: a refusal sets nHandle to -1, and that is what Open returns.
    written([&] {
        if (CNAB400) {
            header400(b, k);
        } else {
            // Eight digits are needed before the headers are built: the batch header writes cData
            // at 192 and the layout goes on at 200.
            cData = ddmmyyyy(b.DtEmis);
            header240(b, k);
        }
    });
    return nHandle;
}

bool oRemessa::written(const std::function<void()>& records) {
    // Only FieldRefused is turned into a message here. The length error raised by Line and the
    // logic_error of Rec go on to the caller.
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
    // After a failed Open or a refused title, further calls are ignored and cMsgErro keeps the
    // first reason.
    if (nHandle < 0) return *this;
    ++nTitLote;
    const BankFields k = b.remittanceFields();
    written([&] {
        // Converted once, so the detail and the running total work from the same cents.
        const Cents valor = Cents::of(b.nValor);   // the title's value as its records write it
        if (CNAB400) {
            cDtVenc = ddmmyy(b.DtVenc);
            detail400(b, k, valor);
        } else {
            cDtVenc = ddmmyyyy(b.DtVenc);
            // Titles are counted only where the layout names a simple portfolio, and only on an
            // exact match of the text.
            if (layout240_->simplePortfolio && k.carteira == layout240_->simplePortfolio) {
                ++nQtdSimples;
                nVlrSimples += valor;
            }
            detail240(b, k, valor);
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
        const bool told = !file_.cause().empty();   // a failed write has told it already
        if (!file_.commit(Destino / NomeRem) && !told)
            notifier().message("Não foi possível gravar o arquivo remessa " + path().string() + ": " + file_.cause() + ".");
    }
    nHandle = -1;
    return *this;
}

void oRemessa::Line() {
    // The conversion comes before the length check, so the length tested is that of the text as
    // written.
    std::string rec = upperAscii(ascii(cLine));
    cLine.clear();
    if (CNAB400) {
        ++nSeqReg;
        // The record number is added outside Rec, so its limit of six digits has to be checked
        // here.
        if (nSeqReg > 999999) throw FieldRefused("o arquivo passa de 999999 registros, o que o campo número do registro (posições 395 a 400) comporta");
        // The layouts therefore fill 394 characters, and these six digits complete the 400.
        rec += padInt(nSeqReg, 6);
    }
    const size_t want = CNAB400 ? 400 : 240;
    // Rec verifies where fields start but not where the last one ends; this catches that. The
    // cleanup is done here because written does not catch a RuntimeError.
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
    const bool told = !file_.cause().empty();   // once for the file, not once a record
    if (!file_.write(rec) && !told)
        notifier().message("Não foi possível gravar o arquivo remessa " + path().string() + ": " + file_.cause() + ".");
}

// ---------------------------------------------------------------------------------------------
// CNAB 400

void oRemessa::header400(oBoleto& b, const BankFields& k) {
    Rec r(cLine);
    // The common part ends at 26, so a layout's header starts at 27.
    r.at(1, "0").at(2, "1").at(3, "REMESSA").at(10, "01").at(12, cut("COBRANCA", 15));
    if (layout400_) layout400_->header(r, {*this, b, k, *entry_, {}});
    Line();
}

void oRemessa::detail400(oBoleto& b, const BankFields& k, Cents valor) {
    const Cnab400Layout& l = *layout400_;
    const RecordInput in{*this, b, k, *entry_, valor};
    {
        Rec r(cLine);
        if (l.wholeDetail) {
            l.wholeDetail(r, in);
        } else {
            l.detailStart(r, in);
            titleBlock400(r, in, l.title);
            l.payer(r, in);
        }
        if (l.totalsInTrailer) nVlrSimples += valor;   // the cents the detail wrote
        Line();
    }
    if (!l.after) return;
    // Message records pass through Line like the others, so they take the next record numbers
    // after their detail.
    for (const std::string& rec : l.after(in)) {
        cLine = rec;
        Line();
    }
}

void oRemessa::trailer400() {
    Rec r(cLine);
    r.at(1, "9");
    if (layout400_ && layout400_->trailer) layout400_->trailer(r, *this);
    else r.at(2, repeat(cFillTrailer.empty() ? ' ' : cFillTrailer[0], 393));
    Line();
}

// ---------------------------------------------------------------------------------------------
// CNAB 240

void oRemessa::header240(oBoleto& b, const BankFields& k) {
    const Cnab240Layout& l = *layout240_;
    const RecordInput in{*this, b, k, *entry_, {}};
    {
        Rec r(cLine);
        r.at(1, cCodBco).at(4, "0000").at(8, "0");
        l.fileHeader(r, in);
        Line();
    }
    Rec r(cLine);
    r.at(1, cCodBco).at(4, "0001").at(8, "1").at(9, "R").at(10, "01");
    l.batchHeader(r, in);
    // The common fields run from 104 to 199, so batchHeader must stop at 103 and batchHeaderEnd
    // begin at 200.
    r.at(104, cut(b.INSTRUCOES, 40)).at(144, cut(b.INSTRUCOES2, 40)).num(184, NumRemessa, 8, "número da remessa").at(192, cData);
    l.batchHeaderEnd(r, in);
    Line();
}

void oRemessa::detail240(oBoleto& b, const BankFields& k, Cents valor) {
    const Cnab240Layout& l = *layout240_;
    const RecordInput in{*this, b, k, *entry_, valor};
    {
        // Line numbers only CNAB 400 records, so the segments are counted here, two to a title.
        // Past 99999 the five-digit field refuses the file.
        ++nSeqReg;
        Rec r(cLine);
        r.at(1, cCodBco).at(4, "0001").at(8, "3").num(9, nSeqReg, 5, "número do registro no lote").at(14, "P").at(15, " ").at(16, "01");
        l.segmentP(r, in);
        Line();
    }
    ++nSeqReg;
    Rec r(cLine);
    const std::string doc = digitsOnly(b.CNPJ);
    r.at(1, cCodBco).at(4, "0001").at(8, "3").num(9, nSeqReg, 5, "número do registro no lote").at(14, "Q").at(15, " ").at(16, "01");
    r.at(18, l.payerKind(b)).at(19, leftFill(doc, 15, '0'));
    r.at(34, cut(b.SACADO, 40)).at(74, cut(b.ENDERECO1, 40)).at(114, cut(b.BAIRRO, 15)).at(129, num(b.CEP, 8));
    r.at(137, cut(b.CIDADE, 15)).at(152, cut(b.ESTADO, 2)).at(154, "0").at(155, zeros(15)).at(170, blanks(40));
    l.segmentQEnd(r, in);
    Line();
}

void oRemessa::trailer240() {
    {
        Rec r(cLine);
        // The two added are the batch's own header and trailer: three titles make six segments and
        // a count of 8.
        r.at(1, cCodBco).at(4, "0001").at(8, "5").at(9, blanks(9)).num(18, nSeqReg + 2, 6, "quantidade de registros do lote");
        layout240_->batchTrailer(r, *this);
        Line();
    }
    Rec r(cLine);
    // Four are added here, for the headers and trailers of both batch and file: the same three
    // titles give 10.
    r.at(1, cCodBco).at(4, "9999").at(8, "9").at(9, blanks(9)).at(18, "000001").num(24, nSeqReg + 4, 6, "quantidade de registros do arquivo");
    r.at(30, blanks(211));
    Line();
}
