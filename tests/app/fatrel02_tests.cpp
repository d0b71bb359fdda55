// The issued-invoices report: its lines for each filter, as the line report draws them, and the
// PDF of its preview.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/utilities/CRIA.h"
#include "app/reports/FATREL02.h"
#include "data/sql.h"
#include "platform/picture.h"
#include "platform/utf8.h"
#include "print/pdf.h"
#include "print/preview.h"
#include "print/printer.h"
#include "support/testenv.h"
#include "ui/uitest.h"
#include "ui/widgets.h"

namespace fs = std::filesystem;
using velq::Date;

namespace {

// Each test starts from the same small database, builds a report with fatrel02Build and compares
// its lines as text, so layout, order and totals are checked together. The last two tests carry on
// through printing: a preview callback stands in for the preview window, and the draw log tells
// what reached the page. Draw log and callback are global, so TearDown clears them before the next
// test.
class Fatrel02Test : public velq::test::DbTest {
protected:
    // The base class has to run first, because it provides the connection and the notes used
    // below. The branch is set to 0001 before any report is built, and the rows of branch 0002 are
    // there to show that they stay out.
    void SetUp() override {
        DbTest::SetUp();
        ::setenv("CUPS_SERVER", "127.0.0.1:1", 1);   // no scheduler: the virtual page
        oSistema->cFilial_ = "0001";
        oSistema->cEmpresa_ = "EMPRESA D'OESTE";
        CRIABANCONOVO();
        // Within February the invoice totals add up to 1300 + 100 + 50 = 1450, but the item totals
        // to 250.31 + 984.25 + 100 + 50 = 1384.56. The two sums differ, so a test can tell which
        // one a report added up. Changing an amount here means changing the expected lines and
        // totals below.
        for (const char* sql : {
                 "INSERT INTO arq040 (c040fili_, c040codi_, c040nome_) VALUES "
                 "('0001', '000001', 'JOÃO D''ÁVILA COMÉRCIO DE FERRAGENS E PARAFUSOS LTDA'), ('0001', '000002', 'BETA LTDA')",
                 "INSERT INTO arq071 (c071fili_, c071codi_, c071masc_, c071desc_) VALUES "
                 "('0001', '000001', '5.102', 'Venda'), ('0001', '000002', '6.102', 'Venda fora')",
                 "INSERT INTO arq030 (c030fili_, c030codi_, c030desc_, c030refe_) VALUES "
                 "('0001', '000001', 'PARAFUSO SEXTAVADO', 'P-10'), ('0001', '000002', 'PORCA', '')",
                 // A: authorised, items and instalments; B: cancelled; C: customer and nature missing;
                 // D: outside the period; E: another branch
                 "INSERT INTO arq044 (c044fili_, c044seri_, c044nume_, c044emis_, c044clie_, c044cfop_, c044stat_, c044totn_) VALUES "
                 "('0001', '1', '000000001', '2024-02-05', '000001', '000001', 3, 1300), "
                 "('0001', '1', '000000002', '2024-02-10', '000002', '000002', 4, 100), "
                 "('0001', '1', '000000003', '2024-02-20', '000009', '000009', 1, 50), "
                 "('0001', '1', '000000004', '2024-03-01', '000001', '000001', 1, 70), "
                 "('0002', '1', '000000001', '2024-02-05', '000001', '000001', 1, 80)",
                 "INSERT INTO arq045 (c045fili_, c045seri_, c045nota_, c045item_, c045prod_, c045quan_, c045unit_, c045tota_) VALUES "
                 "('0001', '1', '000000001', '001', '000001', 2.5, 100.1234, 250.31), "
                 "('0001', '1', '000000001', '002', '000002', 1, 984.25, 984.25), "
                 "('0001', '1', '000000002', '001', '000002', 10, 10, 100), "
                 "('0001', '1', '000000003', '001', '000001', 0.5, 100, 50), "
                 "('0002', '1', '000000001', '001', '000001', 1, 80, 80)",
                 "INSERT INTO arq047 (c047fili_, c047seri_, c047nume_, c047parc_, c047valo_, c047venc_) VALUES "
                 "('0001', '1', '000000001', '02', 650, '2024-04-05'), ('0001', '1', '000000001', '01', 650, '2024-03-06')",
             })
            ASSERT_TRUE(ZTEXECSQL(sql)) << sql;
        // Messages raised during the set-up must not count in tests that look for a message or
        // compare the number of waits.
        notes->shown.clear();
    }
    // The preview callbacks capture local variables of their test by reference, so leaving one
    // installed would let a later print write to variables that no longer exist.
    void TearDown() override {
        setDrawLog(false);
        SETCUSTOMPRINZT_TPREVIEW(nullptr);
        DbTest::TearDown();
    }
    // The fixture's main period, with both end dates given. Everything else keeps the filter's own
    // defaults, which list all statuses by date without items or instalments, so a case need only
    // set what it changes.
    static Fatrel02Filter february() {
        Fatrel02Filter f;
        f.dInicial = Date(2024, 2, 1);
        f.dFinal = Date(2024, 2, 29);
        return f;
    }
};

// The lines as laid out: invoice (the CFOP mask as wide as its column, C7), instalments, items
// (condensed lines marked with a leading '~').
const std::string kA =
    "05/02/2024 1  000000001 JOÃO D'ÁVILA COMÉRCIO DE FERRAGENS      1.300,00 Autorizada   5.102  ";
const std::string kB =
    "10/02/2024 1  000000002 BETA LTDA                                 100,00 Cancelada    6.102  ";
// Customer 000009 and nature 000009 are not on file. The 35 columns of the name and the 7 of the
// CFOP are filled with blanks, so the amount and the status keep their places.
const std::string kC =
    "20/02/2024 1  000000003                                            50,00 Não Enviada         ";
const std::string kParcelas = "~Parcela       Valor   Vencimento";
// The fixture inserts instalment 02 before 01, so finding 01 first shows that the report orders
// them and does not rely on the order of insertion.
const std::string kA01 =
    "~  01          650,00  06/03/2024";
const std::string kA02 =
    "~  02          650,00  05/04/2024";
const std::string kItems =
    "~Produto                                                                           Quant.        Unit.   Total Item";
const std::string kA1 =
    "~000001-PARAFUSO SEXTAVADO P-10                                                 2,500       100,1234       250,31";
// This product has an empty reference, so nothing but padding follows its description.
const std::string kA2 =
    "~000002-PORCA                                                                   1,000       984,2500       984,25";
const std::string kB1 =
    "~000002-PORCA                                                                  10,000        10,0000       100,00";
const std::string kC1 =
    "~000001-PARAFUSO SEXTAVADO P-10                                                 0,500       100,0000        50,00";
// The amount is passed in already padded to 14 characters. It starts after 24 + 5 + 29 = 58
// columns and ends at column 72, where the 12-character amount of an invoice line also ends, so
// the figures line up on the right.
std::string total(const std::string& amount) { return std::string(24, ' ') + "TOTAL" + std::string(29, ' ') + amount; }

// Folds the font flag into the text, so that one vector comparison checks wording, order and font.
// Blank separator lines come out as empty strings, which means they must not be condensed.
std::vector<std::string> marked(const Fatrel02Report& r) {
    std::vector<std::string> out;
    for (const auto& l : r.lines) out.push_back((l.condensed ? "~" : "") + l.text);
    return out;
}

// Each case changes one february() filter and states the whole result: the criteria line, all body
// lines and the grand total. A filter that lets a wrong row through therefore fails even when the
// sum happens to agree.
TEST_F(Fatrel02Test, LinesForEachFilter) {
    struct Case {
        const char* name;
        // Applied to a fresh february() filter for each case, so no setting carries over from the
        // case before.
        std::function<void(Fatrel02Filter&)> set;
        std::string criteria;
        std::vector<std::string> lines;
        double grand;
    };
    // The criteria line names only what is not restricted. Choosing a customer drops the first
    // phrase but keeps the two blanks before the next one, so that text starts with blanks;
    // choosing a CFOP, the last phrase, leaves nothing behind. Ordering by status goes by the
    // stored number, 1, 3, 4, and not by the wording. With product 000001 the total is 250.31 + 50
    // = 300.31, as the other items of a listed invoice are not added.
    const Case cases[] = {
        {"every invoice by date; a missing customer or nature is still listed and counted", [](Fatrel02Filter&) {},
         "Todos os Clientes  Todos os Produtos  Todos os CFOps", {kA, kB, kC, total("      1.450,00")}, 1450},
        {"cancelled only", [](Fatrel02Filter& f) { f.nSituacao = 4; }, "Todos os Clientes  Todos os Produtos  Todos os CFOps",
         {kB, total("        100,00")}, 100},
        {"one customer", [](Fatrel02Filter& f) { f.cCliente = "000001"; }, "  Todos os Produtos  Todos os CFOps",
         {kA, total("      1.300,00")}, 1300},
        {"one CFOP", [](Fatrel02Filter& f) { f.cCfop = "000002"; }, "Todos os Clientes  Todos os Produtos", {kB, total("        100,00")}, 100},
        {"by customer name: the missing name first", [](Fatrel02Filter& f) { f.nOrdem = 3; },
         "Todos os Clientes  Todos os Produtos  Todos os CFOps", {kC, kB, kA, total("      1.450,00")}, 1450},
        {"by status", [](Fatrel02Filter& f) { f.nOrdem = 5; }, "Todos os Clientes  Todos os Produtos  Todos os CFOps",
         {kC, kA, kB, total("      1.450,00")}, 1450},
        {"instalments: heading only where there are some", [](Fatrel02Filter& f) { f.lFaturas = true; },
         "Todos os Clientes  Todos os Produtos  Todos os CFOps", {kA, kParcelas, kA01, kA02, "", kB, kC, total("      1.450,00")}, 1450},
        {"items: the grand total is the sum of the item totals", [](Fatrel02Filter& f) { f.lItens = true; },
         "Todos os Clientes  Todos os Produtos  Todos os CFOps",
         {kA, kItems, kA1, kA2, "", kB, kItems, kB1, "", kC, kItems, kC1, "", total("      1.384,56")}, 1384.56},
        {"items of one product: invoices without it left out", [](Fatrel02Filter& f) { f.lItens = true, f.cProduto = "000001"; },
         "Todos os Clientes  Todos os CFOps", {kA, kItems, kA1, "", kC, kItems, kC1, "", total("        300,31")}, 300.31},
        {"items and instalments", [](Fatrel02Filter& f) { f.lItens = true, f.lFaturas = true, f.nSituacao = 3; },
         "Todos os Clientes  Todos os Produtos  Todos os CFOps",
         {kA, kParcelas, kA01, kA02, "", kItems, kA1, kA2, "", total("      1.234,56")}, 1234.56},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fatrel02Filter f = february();
        c.set(f);
        const auto r = fatrel02Build(f);
        // An assertion that stops the test, because the checks below read through the pointer and
        // a refused report is null.
        ASSERT_TRUE(r);
        ASSERT_EQ(r->header.size(), 3u);
        EXPECT_EQ(r->header[0], "Notas Emitidas de 01/02/2024 a 29/02/2024");
        EXPECT_EQ(r->header[1], c.criteria);
        EXPECT_EQ(r->header[2], "   Data   Série Número  Cliente                                  Valor R$ Situação     CFOP");
        EXPECT_EQ(marked(*r), c.lines);
        EXPECT_DOUBLE_EQ(r->total, c.grand);
        EXPECT_TRUE(notes->saw("Aguarde, pesquisando...", "wait"));
        // The notes are not cleared between cases, so both counts are running totals. They stay
        // equal only if each wait message opened so far has been closed.
        EXPECT_EQ(notes->count("waitClose"), notes->count("wait"));
    }
}

// Many invoices with items and instalments: each keeps its own, and the report reads the items
// and the instalments of the period in one statement each, not one per invoice.
TEST_F(Fatrel02Test, ItemsAndInstalmentsOfThePeriodReadOnceEach) {
    // Forty invoices of series 2, numbered 10 to 49, each with two items and two instalments. The
    // amounts contain k, so rows attached to the wrong invoice show up as a wrong figure.
    std::string inv, items, inst;
    for (int k = 10; k < 50; ++k) {
        const std::string n = "'0000000" + std::to_string(k) + "'";
        // The day is 1 + k % 28, so 27 falls on the 28th and 28 on the 1st. Every date stays
        // within February, yet date order differs from number order, which lets the ordering asked
        // for below be seen.
        inv += std::string(inv.empty() ? "" : ", ") + "('0001', '2', " + n + ", '2024-02-" + std::to_string(1 + k % 28) +
               "', '000002', '000002', 3, " + std::to_string(k) + ")";
        items += std::string(items.empty() ? "" : ", ") + "('0001', '2', " + n + ", '001', '000001', " + std::to_string(k) +
                 ", 1, " + std::to_string(k) + "), ('0001', '2', " + n + ", '002', '000002', 1, 0.5, 0.5)";
        inst += std::string(inst.empty() ? "" : ", ") + "('0001', '2', " + n + ", '01', " + std::to_string(k) +
                ", '2024-03-01'), ('0001', '2', " + n + ", '02', 0.25, '2024-04-01')";
    }
    ASSERT_TRUE(ZTEXECSQL("INSERT INTO arq044 (c044fili_, c044seri_, c044nume_, c044emis_, c044clie_, c044cfop_, c044stat_, c044totn_) VALUES " + inv));
    ASSERT_TRUE(ZTEXECSQL("INSERT INTO arq045 (c045fili_, c045seri_, c045nota_, c045item_, c045prod_, c045quan_, c045unit_, c045tota_) VALUES " + items));
    ASSERT_TRUE(ZTEXECSQL("INSERT INTO arq047 (c047fili_, c047seri_, c047nume_, c047parc_, c047valo_, c047venc_) VALUES " + inst));
    // Reads the server's count of SELECT statements for this session alone, so other connections
    // do not disturb it. It gives -1 when the count cannot be read.
    auto selects = [&] {
        auto rs = oSistema->hConnect->Query("SHOW SESSION STATUS LIKE 'Com_select'");
        unsigned long len = 0;
        const char* v = rs && rs->LastRec() > 0 ? rs->raw(1, 1, &len) : nullptr;
        return v ? std::stol(std::string(v, len)) : -1L;
    };
    Fatrel02Filter f = february();
    f.lItens = f.lFaturas = true;
    // Order 2 is by invoice number, which the loop below relies on when it expects 10, 11, 12 and
    // so on.
    f.nOrdem = 2;
    const long before = selects();
    // Without this check, two failed readings of -1 would give a small difference and the limit on
    // statements would pass without having measured anything.
    ASSERT_GE(before, 0);
    const auto r = fatrel02Build(f);
    const long statements = selects() - before - 1;   // less the status query itself
    ASSERT_TRUE(r);
    // One statement per invoice would need more than forty here, so a limit of 4 tells the two
    // ways apart and leaves a little room beyond the three reads named.
    EXPECT_LE(statements, 4) << "invoices, items, instalments";
    // every invoice of series 2 with its own instalments and items, in number order
    std::vector<std::string> lines = marked(*r);
    int seen = 0;
    for (size_t at = 0; at < lines.size(); ++at) {
        // The text searched for is 11 characters long: blank, series, two blanks and seven zeros.
        // The two digits after it are therefore k. Invoices of the fixture are of series 1 and are
        // passed over.
        if (lines[at].find(" 2  0000000") == std::string::npos) continue;
        const int k = std::stoi(lines[at].substr(lines[at].find(" 2  0000000") + 11, 2));
        ASSERT_EQ(k, 10 + seen) << lines[at];
        ++seen;
        // One invoice takes nine lines: itself, the instalment heading, two instalments, a blank,
        // the item heading, two items and a blank. The offsets up to 7 used below are in range
        // once this holds, since the grand total must still follow.
        ASSERT_LT(at + 8, lines.size());
        EXPECT_EQ(lines[at + 1], kParcelas);
        EXPECT_EQ(lines[at + 2].substr(0, 5), "~  01") << k;
        EXPECT_NE(lines[at + 2].find(velq::TRANSFORM(velq::Value(double(k)), "@E 9,999,999.99")), std::string::npos) << k;
        EXPECT_EQ(lines[at + 3].substr(0, 5), "~  02") << k;
        EXPECT_EQ(lines[at + 5], kItems);
        EXPECT_EQ(lines[at + 6].substr(0, 26), "~000001-PARAFUSO SEXTAVADO") << k;
        // The item total fills the last 12 characters of its line, the width of the picture, so
        // the padded figure can be compared exactly.
        EXPECT_EQ(lines[at + 6].substr(lines[at + 6].size() - 12),
                  velq::TRANSFORM(velq::Value(double(k)), "@E 9,999,999.99")) << k;
        EXPECT_EQ(lines[at + 7].substr(0, 13), "~000002-PORCA") << k;
    }
    EXPECT_EQ(seen, 40);
    // With items shown, the grand total adds items and not invoice totals. The new ones bring 1180
    // for k from 10 to 49 and 40 x 0.5 = 20, so the sum expected is 2584.56; instalments add
    // nothing.
    double expect = 1384.56;   // the invoices of the fixture
    for (int k = 10; k < 50; ++k) expect += k + 0.5;
    EXPECT_NEAR(r->total, expect, 0.001);
}

// Amounts wider than their columns are printed whole: the line grows and its rest moves right,
// nothing turns to asterisks (an invoice of R$ 12.345.678,90, a grand total above a billion).
TEST_F(Fatrel02Test, AmountsWiderThanTheirColumnsArePrintedWhole) {
    // These invoices are in June, away from the fixture's dates, so the lists below hold nothing
    // else. The second one has no instalments and must go straight to its items.
    for (const char* sql : {
             "INSERT INTO arq044 (c044fili_, c044seri_, c044nume_, c044emis_, c044clie_, c044cfop_, c044stat_, c044totn_) VALUES "
             "('0001', '1', '000000010', '2024-06-05', '000002', '000002', 3, 12345678.9), "
             "('0001', '1', '000000011', '2024-06-06', '000002', '000002', 3, 1000000000)",
             "INSERT INTO arq045 (c045fili_, c045seri_, c045nota_, c045item_, c045prod_, c045quan_, c045unit_, c045tota_) VALUES "
             "('0001', '1', '000000010', '001', '000002', 1, 12345678.9, 12345678.9), "
             "('0001', '1', '000000011', '001', '000002', 1000, 1000000, 1000000000)",
             "INSERT INTO arq047 (c047fili_, c047seri_, c047nume_, c047parc_, c047valo_, c047venc_) VALUES "
             "('0001', '1', '000000010', '01', 12345678.9, '2024-07-05')",
         })
        ASSERT_TRUE(ZTEXECSQL(sql)) << sql;
    const std::string beta = velq::utf8::padRight("BETA LTDA", 35);
    // The amount column is 12 characters wide and 12.345.678,90 takes 13, so the status and CFOP
    // move one place to the right. The next invoice takes 16 and moves them four.
    const std::string first = "05/06/2024 1  000000010 " + beta + " 12.345.678,90 Autorizada   6.102  ";
    const std::string second = "06/06/2024 1  000000011 " + beta + " 1.000.000.000,00 Autorizada   6.102  ";
    const std::string porca = "~" + velq::utf8::padRight("000002-PORCA", 70) + " ";
    Fatrel02Filter f;
    f.dInicial = Date(2024, 6, 1);
    f.dFinal = Date(2024, 6, 30);
    auto r = fatrel02Build(f);
    ASSERT_TRUE(r);
    EXPECT_EQ(marked(*r), (std::vector<std::string>{first, second, total("1.012.345.678,90")}));
    // The same period again with details, as each narrower column has its own limit:
    // 12.345.678,9000 takes 15 characters where the unit price has 14, and the item total 13 where
    // it has 12.
    f.lItens = f.lFaturas = true;
    r = fatrel02Build(f);
    ASSERT_TRUE(r);
    EXPECT_EQ(marked(*r), (std::vector<std::string>{
                              first, kParcelas, "~  01    12.345.678,90  05/07/2024", "", kItems,
                              porca + "        1,000 12.345.678,9000 12.345.678,90", "",
                              second, kItems, porca + "    1.000,000 1.000.000,0000 1.000.000.000,00", "",
                              total("1.012.345.678,90")}));
    EXPECT_DOUBLE_EQ(r->total, 1012345678.9);
}

// A refused period and an empty result both give a null report, so only the message tells the user
// which it was. The fourth case uses a period that does have invoices, none of them with status 2.
TEST_F(Fatrel02Test, RefusesABadPeriodAndSaysWhenNothingMatches) {
    struct Case {
        const char* name;
        Date from, to;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"start missing", Date(), Date(2024, 2, 29), 5, "Os campos de data devem ser preenchidos corretamente ! "},
        {"end missing", Date(2024, 2, 1), Date(), 5, "Os campos de data devem ser preenchidos corretamente ! "},
        {"end before start", Date(2024, 2, 29), Date(2024, 2, 1), 5, "Os campos de data devem ser preenchidos corretamente ! "},
        {"no invoice sent and waiting", Date(2024, 2, 1), Date(2024, 2, 29), 2, "Não há dados com os critérios informados !"},
        {"empty month", Date(2023, 1, 1), Date(2023, 1, 31), 5, "Não há dados com os critérios informados !"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case because several share a message, which would otherwise be found
        // left over from the case before.
        notes->shown.clear();
        Fatrel02Filter f;
        f.dInicial = c.from, f.dFinal = c.to, f.nSituacao = c.status;
        EXPECT_FALSE(fatrel02Build(f));
        EXPECT_TRUE(notes->saw(c.message));
        // The wait message must be closed on the paths that return nothing too; where none was
        // opened, both counts are zero.
        EXPECT_EQ(notes->count("waitClose"), notes->count("wait"));
    }
}

// The two dates cover the awkward months: March of a leap year must give 29 February as the end,
// and 31 January must go back to December of the previous year. Customer 000000 stands for all
// customers and status 5 for all statuses.
TEST_F(Fatrel02Test, DefaultPeriodIsTheMonthBefore) {
    EXPECT_EQ(fatrel02DefaultFilter(Date(2024, 3, 15)).dInicial, Date(2024, 2, 1));
    EXPECT_EQ(fatrel02DefaultFilter(Date(2024, 3, 15)).dFinal, Date(2024, 2, 29));
    EXPECT_EQ(fatrel02DefaultFilter(Date(2024, 1, 31)).dInicial, Date(2023, 12, 1));
    EXPECT_EQ(fatrel02DefaultFilter(Date(2024, 1, 31)).dFinal, Date(2023, 12, 31));
    const Fatrel02Filter f = fatrel02DefaultFilter(Date(2024, 3, 15));
    EXPECT_EQ(f.cCliente, "000000");
    EXPECT_EQ(f.nSituacao, 5);
    EXPECT_EQ(f.nOrdem, 1);
    EXPECT_FALSE(f.lItens || f.lFaturas);
}

TEST_F(Fatrel02Test, PrintedLinesAndPdf) {
    const fs::path pdf = velq::test::artifactDir("print") / "fatrel02.pdf";
    // A PDF left by an earlier run would satisfy the existence check below even if nothing were
    // saved this time.
    fs::remove(pdf);
    int pages = 0;
    // Takes the place of the preview window, so the test does not wait for a user. Pages are
    // counted and saved before End is called on the printer.
    SETCUSTOMPRINZT_TPREVIEW([&](std::shared_ptr<ZT_TPrinter> d) {
        pages = static_cast<int>(d->aMeta.size());
        EXPECT_TRUE(ZT_FWSAVEPREVIEWTOPDF(*d, pdf.string()));
        d->End();
    });
    Fatrel02Filter f = february();
    f.lItens = true, f.lFaturas = true;
    const auto r = fatrel02Build(f);
    ASSERT_TRUE(r);
    // Switched on just before printing, so the log holds what this report draws.
    setDrawLog(true);
    EXPECT_TRUE(fatrel02Print(*r));
    // A single page also matters for the row check below: rows start again on a new page and would
    // no longer rise throughout.
    EXPECT_EQ(pages, 1);

    // every header and body line is drawn, in order, in its font
    std::vector<std::pair<std::string, bool>> want;
    for (const auto& h : r->header) want.push_back({h, false});
    // Empty lines only leave space on the paper, so no drawn text is expected for them.
    for (const auto& l : r->lines)
        if (!l.text.empty()) want.push_back({l.text, l.condensed});
    size_t next = 0;
    int lastRow = -1;
    for (const auto& d : drawLog()) {
        // Walks the log once and looks only for the next expected line. Other drawn texts are
        // skipped, but a missing or misplaced line stops the advance, and the final count then
        // names it.
        if (d.kind != "say" || next >= want.size() || d.text != want[next].first) continue;
        EXPECT_GT(d.row, lastRow) << d.text;
        EXPECT_EQ(d.points, want[next].second ? 7.0 : 10.0) << d.text;
        EXPECT_EQ(d.font, "Courier New");
        lastRow = d.row;
        ++next;
    }
    EXPECT_EQ(next, want.size()) << "first line not drawn: " << (next < want.size() ? want[next].first : "");

    ASSERT_TRUE(fs::exists(pdf));
    // The file must be more than present: qpdf reads its structure and ends with zero when it
    // finds no errors. The tool has to be installed where the tests run.
    const std::string check = "qpdf --check '" + pdf.string() + "' > /dev/null 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0);
}


// Drives the report as a user does, through its window, and checks both how the fields depend on
// each other and what is drawn after Ok.
TEST_F(Fatrel02Test, FilterWindowRunsTheReport) {
    // The window's default period comes from the system date, so 15 March makes it February 2024
    // whatever day the test is run.
    oSistema->dDataSys_ = Date(2024, 3, 15);
    int pages = 0;
    std::vector<std::string> drawn;
    SETCUSTOMPRINZT_TPREVIEW([&](std::shared_ptr<ZT_TPrinter> d) {
        pages = static_cast<int>(d->aMeta.size());
        for (const auto& r : drawLog()) drawn.push_back(r.text);
        d->End();
    });
    setDrawLog(true);
    bool ran = false;
    // Registered before FATREL02 is called, because that call stays in its modal window until the
    // steps here have closed it.
    velq::test::onNextModal([&](QWidget* top) {
        ran = true;
        EXPECT_EQ(top->windowTitle().toStdString(), "Relatório de Notas Fiscais");
        // the product field follows "Mostrar Itens da NFe"
        QCheckBox* items = nullptr;
        for (auto* c : top->findChildren<QCheckBox*>())
            if (c->text() == "Mostrar Itens da NFe") items = c;
        ASSERT_TRUE(items);
        EXPECT_FALSE(items->isChecked());
        for (auto* c : top->findChildren<QCheckBox*>()) EXPECT_FALSE(c->isChecked()) << c->text().toStdString();
        // Counting the disabled edits checks the link without naming the field: one is disabled
        // while the box is clear and none once it is ticked.
        int disabled = 0;
        for (auto* e : top->findChildren<QLineEdit*>()) disabled += !e->isEnabled();
        EXPECT_EQ(disabled, 1);
        items->click();
        QApplication::processEvents();
        disabled = 0;
        for (auto* e : top->findChildren<QLineEdit*>()) disabled += !e->isEnabled();
        EXPECT_EQ(disabled, 0);
        // Unticked again, so that the report run at the end is the plain list whose lines are
        // compared below.
        items->click();
        // a customer code typed and Enter: the name beside it; then back to all customers
        velq::ui::ZT_TGet* customer = nullptr;
        for (auto* g : top->findChildren<velq::ui::ZT_TGet*>())
            if (g->property("velqMsg").toString().startsWith("Informe o código do Cliente")) customer = g;
        ASSERT_TRUE(customer);
        auto readOut = [top](const std::string& text) {
            for (auto* l : top->findChildren<QLabel*>())
                if (l->text().toStdString() == text) return true;
            return false;
        };
        // Focus needs an active window, which has to be set by hand on the offscreen platform.
        // Enter makes the field look the code up, and the events are processed so that the label
        // is up to date when it is read.
        auto type = [&](const char* text) {
            QApplication::setActiveWindow(top);
            customer->setFocus();
            QApplication::processEvents();
            QTest::keyClicks(customer, text);
            QTest::keyClick(customer, Qt::Key_Return);
            QApplication::processEvents();
        };
        type("2");
        EXPECT_TRUE(readOut("BETA LTDA"));
        velq::test::keepPicture(top, "fatrel02_filter");
        // Going back to all customers matters for the end of the test: with 000002 still in the
        // field, only the invoice of BETA LTDA would be drawn.
        type("0");
        EXPECT_TRUE(readOut("Todos os clientes"));
        EXPECT_FALSE(items->isChecked());
        // the default period is February 2024: the three invoices of the branch
        velq::test::buttonNamed(top, "Ok")->click();
        QApplication::processEvents();
        velq::test::buttonNamed(top, "Fechar")->click();
    });
    FATREL02();
    // Without this, a window that never opened would skip all the checks inside the callback
    // unnoticed.
    EXPECT_TRUE(ran);
    EXPECT_EQ(pages, 1);
    // Looks for each line anywhere in what was drawn, as order is checked in the print test. On
    // failure the whole log is added to the message.
    for (const std::string& line : {kA, kB, kC, total("      1.450,00"),
                                     std::string("Notas Emitidas de 01/02/2024 a 29/02/2024")})
        EXPECT_NE(std::find(drawn.begin(), drawn.end(), line), drawn.end()) << line << "\n" << [&] { std::string all; for (auto& d : drawn) all += "[" + d + "]\n"; return all; }();
}

}  // namespace

int main(int argc, char** argv) {
    // Set before QApplication is created, since that is when Qt picks its platform. A value
    // already in the environment is kept, so the windows can still be watched on a real display.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
