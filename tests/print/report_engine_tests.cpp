// The report engine over a database with arqusr and printers: markers in both modes, pagination,
// foot, eject, failures, the mode chooser's writes and the printer codes.
#include <signal.h>
#include <sys/resource.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "data/schema.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "data/tables.h"
#include "data/text.h"
#include "platform/dbf.h"
#include "platform/utf8.h"
#include "print/relat.h"
#include "print/tdosprn.h"
#include "support/testenv.h"

namespace fs = std::filesystem;
using namespace velq::report;

namespace {

// Binary mode keeps the "\r\n", "\f" and printer control bytes as they were written, since the
// tests compare spools byte for byte. A file that cannot be opened gives an empty string, not a
// failure.
std::string readAll(const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Records what the engine shows; the spool and the page are read while they exist.
struct RecordingUi : ReportUi {
    int chooserCalls = 0;
    int chooseAnswer = 0;        // 0: keep the preset
    bool untick = false;
    std::string chooserTitle;
    // previews and spools grow together, and so do pages and html, so one index serves both
    // members of a pair.
    std::vector<TextPreviewRequest> previews;
    std::vector<std::string> spools;
    std::vector<HtmlReportRequest> pages;
    std::vector<std::string> html;
    // mode and askAgain come by reference and go back to the engine: with chooseAnswer 0 and
    // untick false both return as they came, which stands for a user who just confirms.
    void chooseMode(const std::string& title, int& mode, bool& askAgain) override {
        ++chooserCalls;
        chooserTitle = title;
        if (chooseAnswer) mode = chooseAnswer;
        if (untick) askAgain = false;
    }
    void textPreview(const TextPreviewRequest& r) override {
        previews.push_back(r);
        spools.push_back(readAll(r.spoolFile));
    }
    void htmlReport(const HtmlReportRequest& r) override {
        pages.push_back(r);
        html.push_back(readAll(r.file));
    }
    bool askSeparator(std::string&) override { return false; }
    void openFile(const std::string&) override {}
};

class EngineTest : public velq::test::DbTest {
protected:
    // ZTDBCREATE gets only the columns, so the unique keys are added one by one from the same
    // table definition.
    void SetUp() override {
        DbTest::SetUp();
        for (const char* name : {"arqusr", "printers", "arq000"}) {
            const ZtTableDef* t = ztTable(name);
            ASSERT_NE(t, nullptr);
            ASSERT_TRUE(ZTDBCREATE(t->name, t->columns));
            for (const auto& k : t->uniqueKeys)
                ASSERT_TRUE(ZTEXECSQL("ALTER TABLE " + t->name + " ADD CONSTRAINT " + k.name + " UNIQUE (" + k.columns + ")"));
        }
        // The apostrophe in the user and the apostrophe and ampersand in the company are
        // deliberate: every test then runs its SQL and its HTML through escaping. A plainer name
        // here would weaken the checks without failing them.
        oSistema->CUSUARIO_ = "D'Ávila";
        oSistema->cFolder_ = home_->path().string();
        oSistema->cEmpresa_ = "Ferragens D'Oeste & Filhos";
        oSistema->ZTFOOTER = "Velquin";
        // The fixture keeps its own pointer to the recorder it installs, so a test can read what
        // was shown after the report has ended.
        ui = std::make_shared<RecordingUi>();
        installReportUi(ui);
    }
    // The recorder is taken out before the base class tears down, so it does not stay installed
    // for the next test.
    void TearDown() override {
        installReportUi(nullptr);
        DbTest::TearDown();
    }
    // mode goes into the statement as a bare number and chooser between quotes; only the user name
    // is escaped, so both arguments must be free of apostrophes. The ASSERT returns from this
    // helper only, not from the test that calls it.
    void userRow(const std::string& mode, const std::string& chooser) {
        ASSERT_TRUE(ZTEXECSQL("INSERT INTO arqusr (fuser, modo_impressao, escolher_modo) VALUES ('" +
                              ZTSTRTOSQL(oSistema->CUSUARIO_) + "', " + mode + ", '" + chooser + "')"));
    }
    // The printed spool as lines (CP850 back to UTF-8), page breaks kept as "\f".
    static std::vector<std::string> lines(const std::string& spool) {
        std::vector<std::string> out;
        std::string s = velq::cp850ToUtf8(spool);
        size_t start = 0;
        // Whatever follows the last line break is pushed too, even when empty, so n breaks give n
        // + 1 lines: "\r\nH\r\nL1\f" becomes "", "H" and "L1\f".
        for (size_t p; (p = s.find("\r\n", start)) != std::string::npos; start = p + 2) out.push_back(s.substr(start, p - start));
        out.push_back(s.substr(start));
        return out;
    }
    std::shared_ptr<RecordingUi> ui;
};

}  // namespace

// The same lines go through a text report and an HTML report, and each case is then looked up in
// both results. A text report ends in textPreview and an HTML one in htmlReport, so after both
// runs the recorder holds exactly one spool and one page.
TEST_F(EngineTest, MarkersInBothModes) {
    struct Case {
        std::string line;
        std::string printed;   // text mode, the line as the spool holds it
        std::string htmlPiece; // HTML mode, a piece of the page
    };
    // The cell separator is joined as a string and not written inside the literals, because a hex
    // escape takes in all hex digits after it: "\x03B" would be one escape, not byte 3 and the
    // letter B.
    const std::string C3 = "\x03";
    const std::vector<Case> cases = {
        {"A" + C3 + "B" + "ZZXXAA", "A B", "<td align=\"left\"><b>A</b></td><td align=\"left\"><b>B</b></td>"},
        {"x" + C3 + "YYAAXX" + "y", "x y", "<tr class=\"smallC\"><td align=\"left\">x</td>"},
        {"00AAXX", " ", "<hr WIDTH:100% noshade/>"},
        {"YYAAZZTotal geral", "Total geral", "colspan=\"2\">Total geral</td>"},
        {"YYAA00align=\"right\"Mono", "Mono", "<td align=\"right\" colspan=\"2\">Mono</td>"},
        // markers inside a line of text are data, never HTML: only a whole-line span is raw HTML
        {"antes0099ZZ<i>raw</i>9900ZZ depois", "antes depois", ""},
        {"N" + C3 + "align=\"right\"12,50", "N 12,50", "<td align=\"right\">12,50</td>"},
        {"D'Oeste <Ltda> & Cia" + C3 + "1", "D'Oeste <Ltda> & Cia 1", "<td align=\"left\">D'Oeste &lt;Ltda&gt; &amp; Cia</td>"},
        {"Total", "Total", ""},   // a plain line: printed, never in the page
    };
    for (int mode : {1, 2}) {
        // A forced mode lasts one report, so it is set again before every STARTPRN.
        ZTRPTMODE(mode);
        ASSERT_TRUE(STARTPRN("Relação D'Oeste"));
        CABECALHO("Cab" + C3 + "Col");
        for (const auto& c : cases) SPRINT(c.line);
        // The collected lines keep their markers as sent in either mode, and the header is not
        // among them. They are read before EXITPRN, while the report is open.
        EXPECT_EQ(ZTRETURNLINESRELAT().size(), cases.size());
        for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(ZTRETURNLINESRELAT()[i], cases[i].line);
        ASSERT_TRUE(EXITPRN());
    }
    ASSERT_EQ(ui->spools.size(), 1u);
    ASSERT_EQ(ui->html.size(), 1u);
    auto printed = lines(ui->spools[0]);
    // row 0 is empty, row 1 the header, then the body lines
    ASSERT_GE(printed.size(), cases.size() + 2);
    EXPECT_EQ(printed[1], "Cab Col");
    for (size_t i = 0; i < cases.size(); ++i) {
        std::string got = printed[i + 2];
        // The spool ends in a form feed right after its last line, so the last case would arrive
        // as "Total\f"; it is cut off before the comparison.
        if (!got.empty() && got.back() == '\f') got.pop_back();
        EXPECT_EQ(got, cases[i].printed) << cases[i].line;
        if (!cases[i].htmlPiece.empty())
            EXPECT_NE(ui->html[0].find(cases[i].htmlPiece), std::string::npos) << cases[i].htmlPiece;
    }
    // The spanned line "Total geral" is in the page, but its cell ends in "geral</td>", so this
    // search can only hit the plain line "Total".
    EXPECT_EQ(ui->html[0].find("Total</td>"), std::string::npos) << "a plain line stays out of the page";
    EXPECT_EQ(ui->html[0].find("<i>raw</i>"), std::string::npos) << "markers inside a line embed no HTML";
    EXPECT_NE(ui->html[0].find("Ferragens D'Oeste &amp; Filhos"), std::string::npos);
    EXPECT_NE(ui->html[0].find("<TITLE>Ferragens D'Oeste &amp; Filhos [D'Ávila]</TITLE>"), std::string::npos);
    EXPECT_NE(ui->html[0].find("charset=utf-8"), std::string::npos);
    // the page is removed once shown
    EXPECT_FALSE(fs::exists(ui->pages[0].file));
}

// The printer codes are set by hand here, without the printers table. In the spool each code
// stands just before the text of its line.
TEST_F(EngineTest, VariantsPrintTheirCodeButKeepTheLineClean) {
    oSistema->CCOMPRIME_ = "\x0F";
    oSistema->CNORMAL_ = "\x12";
    oSistema->CESPANDE_ = "\x0E";
    ZTRPTMODE(1);
    ASSERT_TRUE(STARTPRN("Códigos"));
    CABECALHOE("Título");
    SPRINTC("condensada");
    SPRINTN("normal");
    SPRINTE("expandida");
    EXPECT_EQ(ZTRETURNLINESRELAT(), (std::vector<std::string>{"condensada", "normal", "expandida"}));
    // The header keeps its code in the returned list, unlike the body lines above.
    EXPECT_EQ(ZTRETURNCABECALHORELAT(), (std::vector<std::string>{"\x0E" "Título"}));
    ASSERT_TRUE(EXITPRN());
    ASSERT_EQ(ui->spools.size(), 1u);
    // The í of the title is the single byte A1 in CP850. Some literals are split because the next
    // letter is a hex digit: without the split, the c of "condensada" would join the escape before
    // it.
    EXPECT_EQ(ui->spools[0], "\r\n\x0ET\xA1tulo\r\n\x0F" "condensada\r\n\x12normal\r\n\x0E" "expandida\f");
}

TEST_F(EngineTest, PaginationFootAndEject) {
    oSistema->NFORMLINES_ = 5;
    oSistema->LRODAPE_ = true;
    ZTRPTMODE(1);
    ASSERT_TRUE(STARTPRN("Páginas"));
    CABECALHO("H");
    for (int i = 1; i <= 4; ++i) SPRINT("L" + std::to_string(i));
    EXPECT_EQ(GETPAGEATUAL(), 2);   // the fourth line filled page 1
    EXPECT_EQ(GETLINEATUAL(), 1);
    EJECTPAGE();                    // at a page top: the number still advances
    EXPECT_EQ(GETPAGEATUAL(), 3);
    // The page number comes back as text padded with blanks to four places.
    EXPECT_EQ(GETPAGE(), "   3");
    SPRINT("L5");
    SPRINT("L6");
    ASSERT_TRUE(EXITPRN());
    ASSERT_EQ(ui->spools.size(), 1u);
    // The foot is a line holding one blank and then ZTFOOTER. Both are printed beyond the 5
    // counted lines, so they take no room from the body.
    const std::string& s = ui->spools[0];
    // page 1: header + 4 lines fill 5 lines, then the foot; page 2: header, L5, L6 ... ; the last page has no foot
    EXPECT_EQ(s.substr(0, s.find('\f') + 1), "\r\nH\r\nL1\r\nL2\r\nL3\r\nL4\r\n \r\nVelquin\f");
    // One form feed closes page 1 and one ends the report. The eject at the top of page 2 raised
    // the page number to 3 but put no blank sheet in the spool.
    EXPECT_EQ(std::count(s.begin(), s.end(), '\f'), 2);
    EXPECT_EQ(s.substr(s.find('\f') + 1), "\r\nH\r\nL5\r\nL6\f");
    EXPECT_EQ(ui->previews[0].linesPerPage, 5);
}

TEST_F(EngineTest, HtmlEjectAndTitleBlocks) {
    ZTRPTMODE(2);
    ASSERT_TRUE(STARTPRN("Quebras"));
    CABECALHOTITLE("Bloco <1>", 1, true);
    SPRINT("a\x03" "b");
    EJECTPAGE();
    SPRINT("c\x03" "d");
    // An eject is kept as a body line of its own holding the page break marker, so it sits at
    // index 1 between the two rows and is turned into HTML with them.
    EXPECT_EQ(ZTRETURNLINESRELAT()[1], "9XYZK9");
    ASSERT_TRUE(EXITPRN());
    const std::string& h = ui->html[0];
    EXPECT_NE(h.find("<div class=\"cabe\" align = \"center\" ><b>Bloco &lt;1&gt;</b></div>"), std::string::npos);
    // A break cannot stand inside a table, so the page closes the running table, writes the break
    // paragraph and opens a new table for the rows that follow.
    EXPECT_NE(h.find("</table>\r\n<p class=\"quebra\">\r\n<table width=\"100%\" border=\"0\">"), std::string::npos);
    // no header lines: the first body line heads the table
    EXPECT_NE(h.find("<td align=\"left\" ><strong>a</strong><hr /></td>"), std::string::npos);
}

// A failed start must leave the engine usable: lines sent after it are harmless, EXITPRN reports
// false, nothing is shown, and the next report works as usual.
TEST_F(EngineTest, FailedStartThenAGoodReport) {
    // The program folder is a file: no spool can be made in it, not even by root.
    std::ofstream(home_->path() / "arquivo") << "x";
    oSistema->cFolder_ = (home_->path() / "arquivo").string();
    ZTRPTMODE(1);
    EXPECT_FALSE(STARTPRN("Falha"));
    SPRINT("perdida");
    EXPECT_FALSE(EXITPRN());
    EXPECT_TRUE(notes->saw("Ocorreu um erro ao tentar criar o arquivo", "message"));
    EXPECT_TRUE(ui->previews.empty());
    oSistema->cFolder_ = home_->path().string();
    ZTRPTMODE(1);
    ASSERT_TRUE(STARTPRN("Boa"));
    SPRINT("ok");
    EXPECT_TRUE(EXITPRN());
    // One preview in all: the good report's. The line "perdida" led to none.
    EXPECT_EQ(ui->previews.size(), 1u);
}

// Each case stores a mode and a chooser flag for the user, runs an empty report and reads the row
// back. The stored value and the mode in use are checked apart, because they may differ: 0 runs as
// 1 and 5 runs as 2, yet the row keeps 0 and 5.
TEST_F(EngineTest, UserModeAndChooser) {
    struct Case {
        const char* mode;
        const char* chooser;
        int answer;
        bool untick;
        int expectedMode;      // mode the report runs in
        int storedMode;        // modo_impressao afterwards
        const char* storedChooser;
        bool asked;
    };
    const std::vector<Case> cases = {
        {"0", "N", 0, false, 1, 0, "N", false},   // 0 is used as 1
        {"5", "N", 0, false, 2, 5, "N", false},   // 5 as 2
        {"1", "S", 2, false, 2, 2, "S", true},    // chosen mode stored, still asked
        {"2", "s", 1, true, 1, 1, "N", true},     // tick removed: no more asking
    };
    for (const auto& c : cases) {
        // The previous case's row goes first, so the SELECT below can only find the row of this
        // case.
        ASSERT_TRUE(ZTEXECSQL("DELETE FROM arqusr"));
        userRow(c.mode, c.chooser);
        ui->chooserCalls = 0;
        // Case 3 shows the whole path: the row says mode 2 and a lower-case "s", which still
        // counts as yes; the recorder answers 1 and removes the tick; the report runs in mode 1
        // and the row ends as 1 and "N".
        ui->chooseAnswer = c.answer;
        ui->untick = c.untick;
        ASSERT_TRUE(STARTPRN("Modo"));
        // Called without an argument, ZTRPTMODE returns the mode in force, so it must be read
        // between STARTPRN and EXITPRN.
        EXPECT_EQ(ZTRPTMODE(), c.expectedMode) << c.mode;
        EXITPRN(false);
        EXPECT_EQ(ui->chooserCalls, c.asked ? 1 : 0) << c.mode;
        ZtSqlData q("SELECT modo_impressao, escolher_modo FROM arqusr WHERE fuser = '" + ZTSTRTOSQL(oSistema->CUSUARIO_) + "'");
        ASSERT_FALSE(q.Eof());
        EXPECT_EQ(static_cast<int>(q.Fld("modo_impressao").number()), c.storedMode) << c.mode;
        EXPECT_EQ(velq::utf8::upper(q.Fld("escolher_modo").text()), c.storedChooser) << c.mode;
    }
    // A forced mode has no chooser and lasts one report.
    ui->chooserCalls = 0;
    ZTRPTMODE(2);
    ASSERT_TRUE(STARTPRN("Forçado"));
    // The last case left mode 1 in the row, so a 2 here can only come from the forced mode.
    EXPECT_EQ(ZTRPTMODE(), 2);
    EXITPRN(false);
    EXPECT_EQ(ui->chooserCalls, 0);
    // Back to 0 once the report ends: no mode is forced on the next one.
    EXPECT_EQ(ZTRPTMODE(), 0);
}

TEST_F(EngineTest, PrinterCodesFromTheTable) {
    // A code is stored as decimal byte values parted by blanks: '27 87 1' stands for the bytes 1B,
    // 57 (the letter W) and 01.
    ASSERT_TRUE(ZTEXECSQL("INSERT INTO printers (pr_no, pr_name, bold_on, bold_off, cond_on, cond_off, enl_on, enl_off, "
                          "page_len, head_marg) VALUES ('001', 'Epson LX', '27 69', '27 70', '15', '18', '27 87 1', "
                          "'27 87 0', 66, 6), ('002', 'Sem códigos', '', '', '', '', '', '', 72, 0)"));
    // Applied in order: each row's state follows from the rows before it.
    struct Case {
        const char* code;
        bool result;
        std::string cond, normal, expanded, bold, unbold;
        double lines;
    };
    const std::string C = "\x0F", N = "\x12", E = "\x1BW\x01", B = "\x1B" "E", U = "\x1B" "F";
    // The usable lines are page_len less head_marg: 66 - 6 = 60 for printer 001 and 72 - 0 = 72
    // for 002. A row that exists replaces all the codes, so the empty ones of 002 clear those left
    // by 001. A code of the wrong length returns false and changes nothing.
    const std::vector<Case> cases = {
        {"001", true, C, N, E, B, U, 60},
        {"009", true, C, N, E, B, U, 60},    // no row: nothing changes
        {"01", false, C, N, E, B, U, 60},    // not three characters
        {"0001", false, C, N, E, B, U, 60},
        {"002", true, "", "", "", "", "", 72},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LOADCONFIGCARACTERS(c.code), c.result) << c.code;
        EXPECT_EQ(oSistema->CCOMPRIME_, c.cond) << c.code;
        EXPECT_EQ(oSistema->CNORMAL_, c.normal) << c.code;
        EXPECT_EQ(oSistema->CESPANDE_, c.expanded) << c.code;
        EXPECT_EQ(oSistema->CNEGRITO_, c.bold) << c.code;
        EXPECT_EQ(oSistema->CRESETNEGRITO_, c.unbold) << c.code;
        EXPECT_EQ(oSistema->NFORMLINES_, c.lines) << c.code;
    }
    // The two messages belong to "01" and "0001". The unknown printer 009 has a valid length and
    // passes without a message.
    EXPECT_EQ(notes->count("message"), 2u);
    EXPECT_TRUE(notes->saw("Não foi possível carregar os códigos da impressora.", "message"));
    // A code holding an apostrophe reaches the query escaped.
    EXPECT_TRUE(LOADCONFIGCARACTERS("0'1"));
}

TEST_F(EngineTest, PrinterSetupCreatesTheUserRow) {
    ASSERT_TRUE(ZTEXECSQL("INSERT INTO printers (pr_no, pr_name, cond_on, page_len, head_marg) VALUES "
                          "('003', 'Oki', '15', 66, 6)"));
    auto list = ztPrinterList();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    // Each entry pairs the printer's number with its name.
    EXPECT_EQ((*list)[0], (std::pair<std::string, std::string>{"003", "Oki"}));
    EXPECT_EQ(ztPrinterName(""), "Impressora não configurada");
    EXPECT_EQ(ztPrinterName("003"), "Oki");
    // No arqusr row yet: saving makes it, so the choice is really kept.
    ASSERT_TRUE(ZTSAVEPRINTERCONFIG("003", true));
    EXPECT_TRUE(notes->saw("Configurações gravadas com sucesso ! ", "message"));
    ZtSqlData q("SELECT impressoramatricial, codigoimpressora, spoollocal FROM arqusr WHERE fuser = '" +
                ZTSTRTOSQL(oSistema->CUSUARIO_) + "'");
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.Fld("impressoramatricial").text(), "S");
    EXPECT_EQ(q.Fld("codigoimpressora").text(), "003");
    EXPECT_EQ(q.Fld("spoollocal").text(), "S");
    // Saving also loads the chosen printer's codes at once: the stored '15' is byte 0F.
    EXPECT_EQ(oSistema->CCOMPRIME_, "\x0F");
    // Both values are wiped first, so what the checks below find can only have come from the
    // user's row.
    oSistema->CODIGOIMPRESSORA.clear();
    oSistema->LSPOOLLOCAL_ = false;
    ZTLOADUSERPRINTSETTINGS();
    EXPECT_EQ(oSistema->CODIGOIMPRESSORA, "003");
    EXPECT_TRUE(oSistema->LSPOOLLOCAL_);
    EXPECT_EQ(oSistema->NREPORTZOOM, 1);
}
