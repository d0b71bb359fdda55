// Every entry of the bank table walked through what a user makes of it: a slip of a payer with a
// CPF, daily interest, fine and discount, the remittance of that title and a return file naming it
// (not paid yet: a blank payment date) read back. What each entry gives is compared with what it
// gave when the table was last checked by hand, so that a changed field of an entry (its check
// digit, rules, texts, remittance layout or return positions) fails here, and a bank added to the
// table without its expectation fails too. The files are left under build/test-artifacts/bank/.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "bank/banks.h"
#include "bank/boleto.h"
#include "bank/retorno.h"
#include "bank_support.h"
#include "platform/numbers.h"
#include "support/testenv.h"

using namespace velq;
using namespace velq::bank;
using namespace velq::test::bank;
namespace fs = std::filesystem;

namespace {

using Rec = FixedRecord;

// Digits right-aligned in a field of the record, zeros before them; a field at 0 is not laid.
Rec& digits(Rec& r, const Pos& p, const std::string& d) {
    if (p.from == 0) return r;
    return r.put(p.from, d.size() >= p.len ? d.substr(d.size() - p.len) : std::string(p.len - d.size(), '0') + d);
}

std::string join(const std::vector<std::string>& recs) {
    std::string out;
    for (const auto& r : recs) out += r + "\r\n";
    return out;
}

std::string onlyDigits(const std::string& s) {
    std::string d;
    for (char c : s)
        if (c >= '0' && c <= '9') d += c;
    return d;
}

// The return file of the one title, as the bank's entry says its return keeps it: occurrence 02
// (entry confirmed), the due date, the value, the nosso número and the document, no payment date.
std::string returnFile(const BankEntry& e, const oBoleto& b) {
    const std::string value = std::to_string(unitsOf(b.nValor, 2));
    const std::string due6 = b.DtVenc.toDMY().substr(0, 2) + b.DtVenc.toDMY().substr(3, 2) + b.DtVenc.toDMY().substr(8, 2);
    const std::string due8 = b.DtVenc.toDMY().substr(0, 2) + b.DtVenc.toDMY().substr(3, 2) + b.DtVenc.toDMY().substr(6, 4);
    const std::string nn = onlyDigits(b.cNossoNumero + b.cDGNN);
    if (e.cnab240) {
        const SegmentT& t = e.segmentT;
        Rec h(240), l(240), seg(240), u(240), tl(240), tf(240);
        h.put(1, std::string(e.code) + "00000").put(18, "2").put(19, "11222333000181").put(59, "000013000123").put(103, "BANCO EXEMPLO");
        l.put(1, std::string(e.code) + "00011T01");
        seg.put(1, std::string(e.code) + "00013").put(9, "00001").put(14, "T").put(16, "02");
        seg.put(t.dtVenc, due8).put(t.bcoPag, "000").put(t.agencia, "00000").put(t.numDoc.from, b.cNumDoc);
        digits(seg, {t.valor, 15}, value);
        digits(seg, t.nossoNumero, nn);
        u.put(1, std::string(e.code) + "00013").put(9, "00002").put(14, "U").put(16, "02");
        u.put(18, std::string(15, '0')).put(78, std::string(15, '0')).put(138, "00000000").put(146, "00000000");
        tl.put(1, std::string(e.code) + "00015");
        tf.put(1, std::string(e.code) + "99999");
        return join({h.s, l.s, seg.s, u.s, tl.s, tf.s});
    }
    const Return400& r = e.return400;
    Rec h(400), d(400), t(400);
    h.put(1, "02RETORNO01COBRANCA").put(27, "00000000000004567890").put(77, e.code).put(80, "BANCO EXEMPLO").put(395, "000001");
    d.put(1, *r.detailTypes ? std::string(1, r.detailTypes[0]) : "1").put(109, "02");
    // where a bank keeps the value in the paid amount's columns, the value is what stands there
    for (const auto& [pos, text] : {std::pair{r.pago, std::string("0")}, {r.multa, std::string("0")}, {r.dtVenc, due6}, {r.valor, value}})
        digits(d, pos, text);
    d.put(r.dtPagto.from, std::string(r.dtPagto.len, '0')).put(r.dtPagtoAlt.from, std::string(r.dtPagtoAlt.len, '0'));
    d.put(r.dtCredito.from, std::string(r.dtCredito.len, '0'));
    digits(d, r.nossoNumero, nn);
    d.put(r.numDoc.from, b.cNumDoc.substr(0, r.numDoc.len)).put(395, "000002");
    t.put(1, "9").put(395, "000003");
    return join({h.s, d.s, t.s});
}

// 64-bit FNV-1a: what an entry gives, in a few characters.
std::string digest(const std::string& s) {
    uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ULL;
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

// What the entry of a bank gives for the one title.
struct Outcome {
    std::string line;      // the slip's typeable line, or why no slip was made
    std::string summary;   // everything else, one item a line
};

Outcome walk(const BankEntry& e, const fs::path& dir, velq::ScriptedNotifier& notes) {
    Outcome out;
    std::string& s = out.summary;
    oBoleto b(e.code, {}, "Banco Exemplo");
    fillTitle(b);
    setupBank(b);
    b.CNPJ = "123.456.789-09";   // the payer a person, written as the register keeps a CPF
    b.cNossoNumero = "21";
    b.nMulta = 2;
    b.nMora = 0.033;
    b.nDescDia = 0.05;
    b.nDiasProt = 5;
    b.lMensagemDataJuros = true;
    b.INSTRUCOES = "Desconto de 0,05% ao dia até o vencimento";
    const size_t before = notes.shown.size();
    b.Open("slip" + std::string(e.code), dir.string(), "rem" + std::string(e.code), dir.string(), 3);
    b.Execute();
    b.Close();
    out.line = b.lGerado ? b.cLinhaDigitavel : (notes.shown.size() > before ? notes.shown.back().text : "not made");
    s += "generated " + std::to_string(b.lGerado) + "\n";
    s += "bar code " + b.cCodBarras + "\n";
    s += "nosso numero " + b.cNNumeroTexto + " " + b.cNossoNumero + " " + b.cDGNN + "\n";
    s += "agency " + b.cAgCC + " | portfolio " + b.cCarteiraTexto + " " + b.TpCarteira + " | cvt " + b.cCVT + "\n";
    s += "bank " + b.cNomeBco + " " + b.cDvBco + " | place " + b.cLocalPgto + "\n";
    s += "kind " + b.EspecieTit + " | accept " + b.ACEITE + " | document " + b.cNumDoc + " | registered " +
         std::to_string(b.isRegistrada()) + "\n";
    s += "payer " + b.cCPF + "/" + b.cCNPJ + "\n";
    s += "instructions " + b.INSTRUCOES2 + "\n";
    s += "digits " + oBoleto::DC_MOD11(e.code, 9, false, "12345678901") + oBoleto::DC_MOD11(e.code, 7, false, "9876543") +
         oBoleto::DC_MODESP(e.code, "0001234567890") + "\n";
    const fs::path rem = dir / ("rem" + std::string(e.code) + ".rem");
    if (fs::exists(rem)) {
        std::string bytes = readBytes(rem);
        // the 104 header carries the time of day it was written
        if (std::string(e.code) == "104" && bytes.size() > 157) bytes.replace(151, 6, "HHMMSS");
        fs::copy_file(rem, velq::test::artifactDir("bank") / ("tabela-" + std::string(e.code) + ".rem"), fs::copy_options::overwrite_existing);
        s += "remittance " + std::to_string(records(bytes).size()) + " records " + digest(bytes) + "\n";
    } else {
        s += "remittance none\n";
    }
    const fs::path ret = dir / ("ret" + std::string(e.code) + ".ret");
    const std::string bytes = returnFile(e, b);
    std::ofstream(ret, std::ios::binary) << bytes;
    fs::copy_file(ret, velq::test::artifactDir("bank") / ("tabela-" + std::string(e.code) + ".ret"), fs::copy_options::overwrite_existing);
    oRetorno r(e.code, ret.string());
    s += "return " + digest(bytes) + " ok " + std::to_string(r.lFileOk) + " " + r.cMsgErro + " account " + r.cContaCorrente +
         " beneficiary " + std::to_string(r.lCodigoCedente) + "\n";
    int titles = 0;
    for (; !r.eof(); r.Next()) {
        ++titles;
        s += "title " + r.cNossoNumero + " " + r.cNumDoc + " due " + r.DtVenc.toDMY() + " paid '" + r.DtPagto.toDMY() + "' value " +
             numberFixed(r.nValor, 2) + " occurrence " + r.cOcorrencia + " " + r.cDescOcorrencia + " paid " + std::to_string(r.isPago) + "\n";
        // the title comes back as it went: its due date and value, not paid
        EXPECT_EQ(r.DtVenc, b.DtVenc) << e.code;
        EXPECT_EQ(numberFixed(r.nValor, 2), numberFixed(b.nValor, 2)) << e.code;
        EXPECT_TRUE(r.DtPagto.empty()) << e.code;
        EXPECT_FALSE(r.isPago) << e.code;
    }
    s += "titles " + std::to_string(titles) + "\n";
    return out;
}

class BankTable : public velq::test::AppTest {};

TEST_F(BankTable, EveryEntryMakesItsSlipRemittanceAndReturn) {
    // what each entry gave when last checked by hand: the typeable line (or why there is none) and
    // the digest of all else it made; the summary printed on a failure shows what changed
    const std::map<std::string, std::pair<std::string, std::string>> expected = {
        {"001", {"00190.00009 01234.567004 00000.021170  8  10160000123456", "898ab71f5b6f3780"}},
        {"008", {"00899.63292 64000.000006 00021.301015  1  10160000123456", "d1581308da908c8a"}},
        {"033", {"03399.63290 64000.000006 00021.301015  1  10160000123456", "f3c49878b800f315"}},
        {"070", {"07090.00087 20000.528206 00021.070883  5  10160000123456", "841e3fbbc95c7383"}},
        {"104", {"10490.05505 77000.100048 00000.002121 6 10160000123456", "7ca9c9abf931aebd"}},
        {"136", {"13691.23409 00012.345625 10000.000009  1  10160000123456", "326502c7f3a02a35"}},
        {"237", {"23791.23405 91234.000007 21001.234505  1  10160000123456", "023fb2c6467180aa"}},
        {"244", {"Boleto 000123 não gerado: o banco 244 não tem campo livre para a carteira 6", "f3d9afd21e002730"}},
        {"275", {"", "ca05435104013554"}},
        {"341", {"34191.09008 00002.140051 71234.570001  6  10160000123456", "9f31ee31782dacd2"}},
        {"353", {"35399.63292 64000.000006 00021.301015  4  10160000123456", "6914e3f30871613a"}},
        {"356", {"35691.23411 23456.750001 00000.000216  2  10160000123456", "022eb4f96f09cb97"}},
        {"399", {"39990.00007 00021.312343 12345.670017  9  10160000123456", "285825fa98b75f50"}},
        {"409", {"40990.42501 31012.345000 00000.021303  7  10160000123456", "6b3e0df2786264d3"}},
        {"422", {"42297.01232 40123.456788 00000.021329  7  10160000123456", "04b7d7601f4cf088"}},
        {"739", {"73991.09003 00002.140051 71234.570001  1  10160000123456", "4aa15528f1e379ca"}},
        {"756", {"75691.30698 01123.456707 00002.190015  3  10160000123456", "a61edff033cef51e"}},
    };
    std::set<std::string> seen;
    for (const BankEntry& e : bankEntries()) {
        SCOPED_TRACE(e.code);
        EXPECT_TRUE(seen.insert(e.code).second) << "bank " << e.code << " twice in the table";
        velq::test::TempDir dir;
        const Outcome o = walk(e, dir.path(), *notes);
        const auto it = expected.find(e.code);
        const std::string got = digest(o.line + "\n" + o.summary);
        if (it == expected.end()) {
            ADD_FAILURE() << "no expectation for bank " << e.code << ": {\"" << e.code << "\", {\"" << o.line << "\", \"" << got
                          << "\"}},\n" << o.summary;
            continue;
        }
        EXPECT_EQ(o.line, it->second.first);
        EXPECT_EQ(got, it->second.second) << o.summary;
    }
    EXPECT_EQ(seen.size(), expected.size()) << "an expectation for a bank no longer in the table";
}

// A slip's value or rate beyond its bound is refused the same by every bank, naming it, and the
// program goes on: a rate below zero (which one layout refused and the others dropped unsaid), a
// value past the bar code's ten digits or past what the exact sums hold, a daily interest that
// would pass them. Nothing of such a title goes into the remittance.
TEST_F(BankTable, SlipValuesBeyondTheirBoundsAreRefusedByEveryBank) {
    struct Case {
        const char* name;
        void (*set)(oBoleto&);
        const char* cause;
    } cases[] = {
        {"negative value", [](oBoleto& b) { b.nValor = -0.01; }, "não gerado: valor negativo"},
        {"value past the bar code", [](oBoleto& b) { b.nValor = 100000000; }, "acima do máximo do código de barras"},
        {"value of 10^17", [](oBoleto& b) { b.nValor = 1e17; }, "acima do máximo do código de barras"},
        {"negative interest", [](oBoleto& b) { b.nMora = -1; }, "não gerado: percentual de juros ao dia negativo"},
        {"negative fine", [](oBoleto& b) { b.nMulta = -2; }, "não gerado: percentual de multa negativo"},
        {"negative discount", [](oBoleto& b) { b.nDescDia = -0.5; }, "não gerado: percentual de desconto ao dia negativo"},
        {"interest past the exact sums", [](oBoleto& b) { b.nMora = 1e20; }, "percentual de juros ao dia de"},
        {"fine of a thousand percent", [](oBoleto& b) { b.nMulta = 1000; }, "acima do máximo de 999,9999%"},
    };
    for (const BankEntry& e : bankEntries()) {
        // a bank that makes no slip of the plain title (244: no free field) refuses these all the same
        bool makes = false;
        {
            velq::test::TempDir dir;
            oBoleto b(e.code, {}, "Banco Exemplo");
            fillTitle(b);
            setupBank(b);
            b.cNossoNumero = "21";
            b.Open("slip", dir.path().string(), "rem", dir.path().string(), 1);
            makes = b.Execute().lGerado;
            b.Close();
            notes->shown.clear();
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(e.code) + " " + c.name);
            velq::test::TempDir dir;
            oBoleto b(e.code, {}, "Banco Exemplo");
            fillTitle(b);
            setupBank(b);
            b.cNossoNumero = "21";
            b.cNumDoc = "987651";
            b.Open("slip", dir.path().string(), "rem", dir.path().string(), 1);
            c.set(b);
            EXPECT_NO_THROW(b.Execute());
            EXPECT_FALSE(b.lGerado);
            EXPECT_TRUE(notes->saw(" não gerado: ") && notes->saw(c.cause)) << (notes->shown.empty() ? "" : notes->shown.back().text);
            // the batch goes on: the next title, within its bounds, is made
            fillTitle(b);
            b.nMora = b.nMulta = b.nDescDia = 0;
            b.cNossoNumero = "22";
            b.cNumDoc = "987652";
            EXPECT_NO_THROW(b.Execute());
            EXPECT_EQ(b.lGerado, makes) << (notes->shown.empty() ? "" : notes->shown.back().text);
            b.Close();
            const fs::path rem = dir.path() / "rem.rem";
            if (fs::exists(rem)) {
                const std::string bytes = readBytes(rem);
                EXPECT_EQ(bytes.find("987651"), std::string::npos) << "the refused title is in the remittance";
            }
            notes->shown.clear();
        }
    }
}

}  // namespace
