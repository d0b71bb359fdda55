// The report page read back with libxml2's HTML parser, its PDF checked by qpdf and pdftotext, the
// CSV read by Python's csv module, the workbook unzipped and its cells' types read from the sheet.
#include <QProcess>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>

#include "data/sistema.h"
#include "platform/settings.h"
#include "platform/txtfile.h"
#include "print/rpthtml.h"
#include "support/testenv.h"
#include "support/timeouts.h"

namespace fs = std::filesystem;
using namespace velq::report;

namespace {

// Returns all of the standard output followed by all of the standard error, not mixed in the order
// they were written, so a failed check can show the tool's own message. The wait ends after 60
// seconds. A program that crashed gives code -1.
std::string run(const QString& program, const QStringList& args, int* code = nullptr) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    if (code) *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return (p.readAllStandardOutput() + p.readAllStandardError()).toStdString();
}

// Read in binary so that the "\r\n" line ends the CSV tests expect reach the comparison.
std::string readAll(const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The page parsed; XPath counts and texts.
class Page {
public:
    // No encoding is passed, so libxml2 takes it from the charset the page declares: accented text
    // only reads back right if that declaration is right. The options keep the parser off the
    // network and silence its complaints about markup it can repair.
    explicit Page(const fs::path& f) { doc_ = htmlReadFile(f.c_str(), nullptr, HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING); }
    ~Page() {
        if (doc_) xmlFreeDoc(doc_);
    }
    bool ok() const { return doc_ != nullptr; }
    // Returns the text of each node the XPath selects, with entities already decoded, so a cell
    // written as A&lt;B&gt;C comes back as A<B>C. No match, or an expression that does not give
    // nodes, yields an empty list. Each content string is a copy made by libxml2 and must go back
    // through xmlFree.
    std::vector<std::string> texts(const char* xpath) const {
        std::vector<std::string> out;
        xmlXPathContextPtr ctx = xmlXPathNewContext(doc_);
        xmlXPathObjectPtr r = xmlXPathEvalExpression(BAD_CAST xpath, ctx);
        if (r && r->nodesetval)
            for (int i = 0; i < r->nodesetval->nodeNr; ++i) {
                xmlChar* c = xmlNodeGetContent(r->nodesetval->nodeTab[i]);
                out.emplace_back(c ? reinterpret_cast<const char*>(c) : "");
                xmlFree(c);
            }
        xmlXPathFreeObject(r);
        xmlXPathFreeContext(ctx);
        return out;
    }
    size_t count(const char* xpath) const { return texts(xpath).size(); }

private:
    xmlDocPtr doc_ = nullptr;
};

const std::string C3 = "\x03";

// One report with a line of each kind: plain cells, bold cells, a rule, a spanned line with its
// own alignment, a page break, raw HTML and a line without cells. Several tests rely on its exact
// lines, so adding or moving one changes the counts of rules and headings and the cell addresses
// expected in the workbook.
ReportData sample() {
    ReportData d;
    d.title = "Relação de Notas/2021 <D'Oeste>";
    d.header = {"Número" + C3 + "Cliente" + C3 + "Valor", "00AAXX"};
    d.body = {
        "000001" + C3 + "Ferragens D'Oeste & Filhos" + C3 + "1.234,56",
        "000002" + C3 + "A<B>C" + C3 + "12,50",
        "ZZXXAA000003" + C3 + "Total;parcial" + C3 + "0,00",
        "00AAXX",
        "YYAAZZalign=\"center\"Subtotal do dia",
        "9XYZK9",
        "000004" + C3 + "Emissão" + C3 + "31/12/2021",
        "0099ZZ<tr><td class=\"raw\">bruto</td></tr>9900ZZ",
        "Total",
    };
    // One entry per column; the 2 is what puts the third column, the values, on the right.
    d.aligns = {0, 0, 2};
    return d;
}

class HtmlTest : public velq::test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // The markup characters and the apostrophe in these names are there to show that the page
        // escapes them.
        oSistema->cEmpresa_ = "Empresa <Teste> & Cia";
        oSistema->CUSUARIO_ = "o'neil";
        oSistema->ZTFOOTER = "Velquin - Itaúna";
        oSistema->FOLDERDOC_ = home_->path().string();
        // The page, the PDF and the workbook meant to be kept go to this folder; the other files
        // go to the test's own home.
        dir = velq::test::artifactDir("print");
        fs::create_directories(dir);
    }
    fs::path dir;
};

}  // namespace

TEST_F(HtmlTest, PageReadBack) {
    fs::path f = dir / "relatorio.htm";
    ASSERT_TRUE(ztWriteHtmlReport(sample(), f.string()));
    Page p(f);
    ASSERT_TRUE(p.ok());
    // The parser decodes entities, so getting "<Teste>" back as text proves it was escaped in the
    // file. Unescaped, it would have been read as a tag.
    EXPECT_EQ(p.texts("//title"), (std::vector<std::string>{"Empresa <Teste> & Cia [o'neil]"}));
    auto bar = p.texts("//table[1]//td");
    ASSERT_EQ(bar.size(), 3u);
    EXPECT_EQ(bar[0], "Empresa <Teste> & Cia");
    EXPECT_EQ(bar[1], "Relação de Notas/2021 <D'Oeste>");
    // heading cells: once at the top and again after the page break
    EXPECT_EQ(p.count("//strong[.='Cliente']"), 2u);
    // body rows: cells as written, escaped text intact
    EXPECT_EQ(p.count("//td[.='Ferragens D&apos;Oeste & Filhos' or .=\"Ferragens D'Oeste & Filhos\"]"), 1u);
    EXPECT_EQ(p.count("//td[.='A<B>C']"), 1u);
    // The alignment comes from the third entry of aligns, not from a marker in the line.
    EXPECT_EQ(p.count("//td[@align='right' and .='1.234,56']"), 1u);
    EXPECT_EQ(p.count("//td/b[.='Total;parcial']"), 1u);
    // The text between the marker and the cell's content goes into the td as an attribute, and the
    // cell spans all three columns of the header.
    EXPECT_EQ(p.count("//td[@colspan='3' and @align='center' and .='Subtotal do dia']"), 1u);
    EXPECT_EQ(p.count("//p[@class='quebra']"), 1u);
    EXPECT_EQ(p.count("//td[@class='raw' and .='bruto']"), 1u);
    // The comparison is with the whole cell, so "Total;parcial" does not count; only the line
    // "Total" could match, and a plain line has no place in the page.
    EXPECT_EQ(p.count("//td[.='Total']"), 0u);
    // rules: header rule twice (top and after the break), the body rule, the foot
    EXPECT_EQ(p.count("//hr"), 4u);
    EXPECT_EQ(p.count("//tfoot//td[contains(., 'Itaúna')]"), 1u);
    const std::string bytes = readAll(f);
    EXPECT_NE(bytes.find("charset=utf-8"), std::string::npos);
    // Checked on the bytes as well: a marker left in the file would show up as text on the page,
    // and the XPath checks above would not notice it.
    EXPECT_EQ(bytes.find("ZZXXAA"), std::string::npos);
    EXPECT_EQ(bytes.find("align=\"center\"Subtotal"), std::string::npos);
}

// With no header the first body line becomes the heading: its cells turn bold with a rule under
// each, and it is not repeated as a row. The other two lines stay ordinary rows.
TEST_F(HtmlTest, WithoutHeaderTheFirstLineHeads) {
    ReportData d;
    d.title = "Três linhas";
    d.body = {"a" + C3 + "b", "c" + C3 + "d", "e" + C3 + "f"};
    fs::path f = home_->path() / "t.htm";
    ASSERT_TRUE(ztWriteHtmlReport(d, f.string()));
    Page p(f);
    EXPECT_EQ(p.count("//td[strong='a' and hr]"), 1u);
    EXPECT_EQ(p.count("//td[strong='b' and hr]"), 1u);
    EXPECT_EQ(p.count("//tr[td='c' and td='d']"), 1u);
    EXPECT_EQ(p.count("//tr[td='e' and td='f']"), 1u);
}

TEST_F(HtmlTest, PdfOfThePage) {
    fs::path html = home_->path() / "p.htm";
    ASSERT_TRUE(ztWriteHtmlReport(sample(), html.string()));
    fs::path pdf = dir / "relatorio.pdf";
    ASSERT_TRUE(ztHtmlToPdf(html.string(), pdf.string()));
    int code = -1;
    // qpdf checks the structure of the file and pdftotext, below, its content. The "-" given to
    // pdftotext sends the text to standard output, where run picks it up.
    std::string out = run("qpdf", {"--check", QString::fromStdString(pdf.string())}, &code);
    EXPECT_EQ(code, 0) << out;
    std::string text = run("pdftotext", {"-layout", QString::fromStdString(pdf.string()), "-"});
    // One piece from several kinds of line, among them the escaped characters, a bare amount and
    // the raw HTML row, so a kind of line lost on the way to the PDF is noticed.
    for (const char* piece : {"Ferragens D'Oeste & Filhos", "A<B>C", "1.234,56", "31/12/2021", "Subtotal do dia", "bruto"})
        EXPECT_NE(text.find(piece), std::string::npos) << piece;
    // A page that does not exist must give false, not an empty PDF reported as good.
    EXPECT_FALSE(ztHtmlToPdf((home_->path() / "none.htm").string(), (home_->path() / "x.pdf").string()));
}

// An independent reader decides whether the quoting is right. The sample has a cell holding ";"
// and amounts holding ",", so with either separator some cell must be quoted to come back whole.
TEST_F(HtmlTest, DelimitedReadByPythonCsv) {
    struct Case {
        std::string separator;
        bool quoted;   // python reads it with quoting
    };
    // With the quote itself as separator a reader cannot also use it for quoting, so Python is
    // told to read without; the exact bytes of that form are compared after the loop.
    for (const Case& c : std::vector<Case>{{";", true}, {",", true}, {"|", true}, {"\"", false}}) {
        fs::path f = home_->path() / "e.csv";
        ASSERT_TRUE(ztWriteDelimited(sample().header, sample().body, c.separator, f.string()));
        std::string script =
            "import csv,sys,json\n"
            "rows=list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8'),delimiter=sys.argv[2]" +
            std::string(c.quoted ? "" : ",quoting=csv.QUOTE_NONE") + "))\nprint(json.dumps(rows))\n";
        std::string out = run("python3", {"-c", QString::fromStdString(script), QString::fromStdString(f.string()),
                                          QString::fromStdString(c.separator)});
        if (c.quoted) {
            EXPECT_NE(out.find("[\"N\\u00famero\", \"Cliente\", \"Valor\"]"), std::string::npos) << c.separator << out;
            EXPECT_NE(out.find("[\"000001\", \"Ferragens D'Oeste & Filhos\", \"1.234,56\"]"), std::string::npos)
                << c.separator << out;
            EXPECT_NE(out.find("[\"000003\", \"Total;parcial\", \"0,00\"]"), std::string::npos) << c.separator << out;
            EXPECT_NE(out.find("[\"000004\", \"Emiss\\u00e3o\", \"31/12/2021\"]"), std::string::npos) << c.separator << out;
            EXPECT_EQ(out.find("Subtotal"), std::string::npos) << "lines without cells stay out";
        }
    }
    // The quote as separator: cells go as they are.
    fs::path f = home_->path() / "q.txt";
    // The ";" is not the separator here, so "a;b" stays one cell and gets no quotes. An empty
    // header writes no line of its own.
    ASSERT_TRUE(ztWriteDelimited({}, {"a;b" + C3 + "c"}, "\"", f.string()));
    EXPECT_EQ(readAll(f), "a;b\"c\r\n");
}

// A cell a spreadsheet would run as a formula (a customer named "=HYPERLINK(...)") is written so
// that it opens as text; numbers, signed or not, stay numbers.
TEST_F(HtmlTest, DelimitedCellsThatLookLikeFormulasStayText) {
    struct Case {
        const char* cell;
        const char* written;
    };
    // A cell that starts with =, +, -, @ or a tab gets an apostrophe in front, unless the sign
    // begins a plain number: "-12,50" stays, "-1+2" becomes "'-1+2". Quoting is a separate step,
    // so the first case shows both: the apostrophe, then doubled quotes and quotes around the
    // whole cell. "=" in the middle, as in "a=b", does no harm.
    const Case cases[] = {
        {"=HYPERLINK(\"http://x.invalid\",\"abrir\")", "\"'=HYPERLINK(\"\"http://x.invalid\"\",\"\"abrir\"\")\""},
        // quoted by the typist: raw, a reader would take the quotes for the field's and run what is inside
        {"\"=1+1\"", "\"\"\"=1+1\"\"\""},
        {"+55 11 9999", "'+55 11 9999"},
        {"-1+2", "'-1+2"},
        {"@SUM(A1:A2)", "'@SUM(A1:A2)"},
        {"\t=1", "'\t=1"},
        {"=", "'="},
        {"-", "'-"},
        {"-12,50", "-12,50"},
        {"-1.234,56", "-1.234,56"},
        {"+5", "+5"},
        {"12,50", "12,50"},
        {"a=b", "a=b"},
        {"JOANA D'ARC", "JOANA D'ARC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell);
        fs::path f = home_->path() / "f.csv";
        // The cell follows a first cell because a line without a separator is left out of the
        // file.
        ASSERT_TRUE(ztWriteDelimited({}, {std::string("000001") + C3 + c.cell}, ";", f.string()));
        EXPECT_EQ(readAll(f), std::string("000001;") + c.written + "\r\n");
    }
}

// A cell holding a quote goes quoted, its quotes doubled: a reader gives it back as the text it was,
// never the formula between a typist's quotes.
TEST_F(HtmlTest, DelimitedCellsWithQuotesReadBackAsText) {
    // Quotes at both ends, already doubled, in the middle, alone, and as an inch sign: in each the
    // reader must return the very same characters.
    const std::vector<std::string> cells = {"\"=1+1\"", "\"=HYPERLINK(\"\"x\"\")\"", "Loja \"Boa Vista\"", "\"", "12\" tubo"};
    std::string line = "000001";
    for (const auto& c : cells) line += C3 + c;
    fs::path f = home_->path() / "aspas.csv";
    ASSERT_TRUE(ztWriteDelimited({}, {line}, ";", f.string()));
    const std::string script =
        "import csv,sys,json\n"
        "print(json.dumps(list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8'),delimiter=';'))))\n";
    const std::string out = run("python3", {"-c", QString::fromStdString(script), QString::fromStdString(f.string())});
    std::string expected = "[[\"000001\"";
    // Builds the JSON Python should print. Quotes are the only characters escaped here, which is
    // enough while the cells hold plain ASCII and no backslash.
    for (const auto& c : cells) {
        expected += ", \"";
        for (char ch : c) expected += ch == '"' ? std::string("\\\"") : std::string(1, ch);
        expected += "\"";
    }
    // print ends its output with a line break, so the tail is trimmed first. If there was no
    // output, find_last_not_of gives npos, npos + 1 wraps to 0 and an empty string is compared,
    // which fails and shows the file.
    EXPECT_EQ(out.substr(0, out.find_last_not_of("\r\n") + 1), expected + "]]") << readAll(f);
}

// The raw-HTML markers in a value of the data (a customer's name) make no HTML: only a line that is
// one span from start to end, as the report's own code writes it, goes in as HTML.
TEST_F(HtmlTest, RawHtmlMarkersInDataAreNoHtml) {
    const std::string name = "0099ZZ<img src=\"evil.png\">9900ZZ";
    ReportData d;
    d.title = "Clientes";
    d.header = {"Código" + C3 + "Nome"};
    // The name, a complete marked span by itself, is put in a cell, after a spanned marker, inside
    // plain text and in a bold line. The fourth line is the hard one: it starts with the opening
    // marker and ends with the closing one, but holds two spans with text between them. Only the
    // last line is a single span and may become HTML.
    d.body = {
        "000001" + C3 + name,
        "YYAAZZCliente: " + name,
        "Cliente: " + name,
        name + " e " + name,
        "ZZXXAA" + name + " " + name,
        "0099ZZ<tr><td class=\"raw\">do relatório</td></tr>9900ZZ",
    };
    fs::path f = home_->path() / "r.htm";
    ASSERT_TRUE(ztWriteHtmlReport(d, f.string()));
    Page p(f);
    ASSERT_TRUE(p.ok());
    // Looks for a real image element in the parsed page; the next check looks for the unescaped
    // tag in the bytes, in case the parser dropped it.
    EXPECT_EQ(p.count("//img[@src='evil.png']"), 0u);
    EXPECT_EQ(readAll(f).find("<img src=\"evil.png\""), std::string::npos);
    EXPECT_EQ(p.count("//td[@class='raw' and .='do relatório']"), 1u);
}

TEST_F(HtmlTest, WorkbookCellTypes) {
    struct Case {
        const char* text;
        XlsxCell::Kind kind;
        double number;
    };
    // Only the exact form of an amount or a date is converted. Text that would lose something
    // stays text, such as the zeros of "000001", and so do an impossible date like 31/02/2021, a
    // number with a unit and, by the rule kept here, negative amounts and 01/01/2000.
    const std::vector<Case> cases = {
        {"1.234,56", XlsxCell::Number, 1234.56}, {"12,50", XlsxCell::Number, 12.5},
        {"31/12/2021", XlsxCell::Date, 0},       {"01/01/2000", XlsxCell::Text, 0},
        {"0,00", XlsxCell::Number, 0},           {"-10,00", XlsxCell::Text, 0},
        {"31/02/2021", XlsxCell::Text, 0},       {"000001", XlsxCell::Text, 0},
        {"12,5 kg", XlsxCell::Text, 0},          {"abc,de", XlsxCell::Text, 0},
    };
    for (const auto& c : cases) {
        XlsxCell x = ztXlsxCell(c.text);
        EXPECT_EQ(x.kind, c.kind) << c.text;
        if (c.kind == XlsxCell::Number) EXPECT_DOUBLE_EQ(x.number, c.number) << c.text;
    }
    fs::path f = dir / "relatorio.xlsx";
    // Removed first, so the checks below cannot pass on a workbook left by an earlier run.
    fs::remove(f);
    ASSERT_TRUE(ztWriteXlsx(sample().header, sample().body, f.string()));
    int code = -1;
    // unzip -t tests every entry of the archive without extracting it; a broken entry gives a code
    // other than 0.
    std::string out = run("unzip", {"-t", QString::fromStdString(f.string())}, &code);
    EXPECT_EQ(code, 0) << out;
    // Each cell's type as the sheet stores it: inlineStr = text, n = number (dates are numbers with a date style).
    const char* script =
        "import zipfile,re,sys\n"
        "z=zipfile.ZipFile(sys.argv[1]);x=z.read('xl/worksheets/sheet1.xml').decode()\n"
        "for m in re.finditer(r'<c r=\"([A-Z]+[0-9]+)\"([^>]*?)(/>|>(.*?)</c>)',x):\n"
        "  a=m.group(2);t=re.search(r't=\"(\\w+)\"',a);v=re.search(r'<v>(.*?)</v>',m.group(4) or '')\n"
        "  print(m.group(1),t.group(1) if t else 'n',v.group(1) if v and not t else '')\n";
    out = run("python3", {"-c", script, QString::fromStdString(f.string())});
    // Row 1 is the header and lines without cells take no row, so the line "000004" lands in row 5
    // although it stands much lower in the body. Its date, 31/12/2021, is day 44561 in the
    // spreadsheet's count. A2 is text, so "000001" keeps its zeros.
    for (const char* line : {"A1 inlineStr", "C2 n 1234.56", "C3 n 12.5", "C4 n 0", "C5 n 44561", "B2 inlineStr", "A2 inlineStr"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

// The user picks an existing file, declines to overwrite it and is asked for a name again. The
// first file must keep its content and the export must go to the second.
TEST_F(HtmlTest, TextExportAsksAndOverwrites) {
    struct Ui : ReportUi {
        void chooseMode(const std::string&, int&, bool&) override {}
        void textPreview(const TextPreviewRequest&) override {}
        void htmlReport(const HtmlReportRequest&) override {}
        bool askSeparator(std::string& s) override {
            s = ",";
            return true;
        }
        void openFile(const std::string&) override {}
    };
    installReportUi(std::make_shared<Ui>());
    auto chooser = std::make_shared<velq::ScriptedFileChooser>();
    velq::installFileChooser(chooser);
    fs::path existing = home_->path() / "existe.csv";
    std::ofstream(existing) << "old";
    chooser->answers = {existing.string(), (home_->path() / "novo").string()};
    // One answer is enough: the second name does not exist yet, so there is nothing to confirm.
    notes->answers = {2};   // "Não" to overwriting
    ASSERT_TRUE(ZTEXPORTTEXT(sample()));
    ASSERT_EQ(chooser->asked.size(), 2u);
    // The proposed name comes from the title made fit for a file: accents are dropped, the slash
    // and the "<" become blanks, which gives the two blanks before DOeste, and the apostrophe
    // disappears.
    EXPECT_EQ(fs::path(chooser->asked[0].proposed).filename(), "Relacao de Notas 2021  DOeste");
    EXPECT_EQ(readAll(existing), "old");
    // The name was given without an extension, so .TXT is added. The comma chosen in the dialog is
    // also the decimal sign, hence the quotes around 12,50, while A<B>C goes unescaped because
    // this is not HTML.
    EXPECT_NE(readAll(home_->path() / "novo.TXT").find("000002,A<B>C,\"12,50\""), std::string::npos);
    EXPECT_TRUE(notes->saw("Arquivo " + (home_->path() / "novo.TXT").string() + " gravado com sucesso! "));
    // Both replacements are taken out again, since the fixture shown here does not do it.
    installReportUi(nullptr);
    velq::installFileChooser(nullptr);
}

// Only a plain address is handed to the mail program: a "mailto:" address would bring attachments
// and hidden copies of its own, an option would change what the program does.
TEST_F(HtmlTest, MailArguments) {
    // The arguments when no recipient is given; a valid recipient is simply added at the end. Each
    // value is an argument of its own, so the blank in "a b.pdf" needs no quoting.
    const std::vector<std::string> none = {"--subject", "Rel", "--body", "Arquivo Anexo Rel.", "--attach", "/t/a b.pdf"};
    auto with = [&](const std::string& to) {
        auto a = none;
        a.push_back(to);
        return a;
    };
    struct Case {
        std::string recipient;
        // Two outcomes must not be confused: a blank recipient gives a list without an address, so
        // the mail still opens, while a bad one gives no list at all.
        std::optional<std::vector<std::string>> args;   // none: refused
    };
    // Blanks around an address are trimmed. What remains must be one address: a single @ with text
    // on both sides, no empty part in the domain, no leading "-", and no comma, line break, "?",
    // "&" or accented letter.
    const std::vector<Case> cases = {
        {"cliente@exemplo.com.br", with("cliente@exemplo.com.br")},
        {" joana.d-arc+nfe@loja-1.com.br ", with("joana.d-arc+nfe@loja-1.com.br")},
        {"Financeiro_2@EXEMPLO.COM", with("Financeiro_2@EXEMPLO.COM")},
        {" ", none},
        {"", none},
        {"mailto:a@b.c?attach=/etc/passwd&bcc=x@y.z", std::nullopt},
        {"MAILTO:a@b.c", std::nullopt},
        {"a@b.c?attach=/etc/passwd", std::nullopt},
        {"a@b.c&bcc=x@y.z", std::nullopt},
        {"--utf8 x@y", std::nullopt},
        {"-x@y.z", std::nullopt},
        {"a@b\r\nBcc: c@d", std::nullopt},
        {"a@b.c,d@e.f", std::nullopt},
        {"Nome <a@b.c>", std::nullopt},
        {"a@@b.c", std::nullopt},
        {"@b.c", std::nullopt},
        {"a@", std::nullopt},
        {"a@.b.c", std::nullopt},
        {"a@b..c", std::nullopt},
        {"sem-arroba", std::nullopt},
        {"joão@exemplo.com.br", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ztMailArguments("/t/a b.pdf", "Rel", "Arquivo Anexo Rel.", c.recipient), c.args) << c.recipient;

    // refused with a message, and the program is not started
    const fs::path started = home_->path() / "started";
    const fs::path program = home_->path() / "mailer.sh";
    std::ofstream(program) << "#!/bin/sh\ntouch " << started.string() << "\n";
    fs::permissions(program, fs::perms::owner_all);
    // A small script takes the place of the mail program and leaves a file behind when it runs, so
    // the test can tell that it was really started.
    velq::InstallSettings::set("tools/xdg_email", program.string());
    EXPECT_FALSE(ztMailFile("/t/a.pdf", "Rel", "Arquivo", "mailto:a@b.c?attach=/etc/passwd"));
    EXPECT_TRUE(notes->saw("Endereço de e-mail inválido: mailto:a@b.c?attach=/etc/passwd", "message"));
    EXPECT_TRUE(ztMailFile("/t/a.pdf", "Rel", "Arquivo", "a@b.c"));
    // the program starts on its own: up to the long bound of a loaded machine for it to run
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(velq::test::longWaitMs());
    while (!fs::exists(started) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // ztMailFile returns before the script has finished, so its true alone does not show that the
    // program ran; this file does.
    EXPECT_TRUE(fs::exists(started));
}

TEST_F(HtmlTest, Letterhead) {
    oSistema->cCida_ = "Itaúna";
    // The letterhead opens the page and FOOTEND closes it, so a row is put between the two to make
    // a whole document for the parser.
    std::string h = CABECALHOHTML("Título <1>", "Linha & 1", "Linha 2", "01/01/2024", "31/01/2024") + "<tr><td>x</td></tr>" + FOOTEND();
    fs::path f = home_->path() / "l.htm";
    std::ofstream(f) << h;
    Page p(f);
    EXPECT_EQ(p.texts("//title"), (std::vector<std::string>{"Título <1>"}));
    // not(.//td) keeps the innermost cells only. A cell that encloses a nested table also contains
    // its text and would be counted as well.
    EXPECT_EQ(p.count("//td[not(.//td) and contains(., 'Período de :01/01/2024 a 31/01/2024')]"), 1u);
    EXPECT_EQ(p.count("//td[not(.//td) and contains(., 'Linha & 1')]"), 1u);
    EXPECT_NE(FONTSTYLE().find(".TitleTextBold"), std::string::npos);
}

// Checks that a page written in pieces has no row lost or doubled at the joins, and that the
// progress calls match the lines written.
TEST_F(HtmlTest, LongPageIsWrittenWholeUnderItsProgressWindow) {
    struct Ui : ReportUi {
        void chooseMode(const std::string&, int&, bool&) override {}
        void textPreview(const TextPreviewRequest&) override {}
        void htmlReport(const HtmlReportRequest&) override {}
        bool askSeparator(std::string&) override { return false; }
        void openFile(const std::string&) override {}
        void progressOpen(const std::string& text, int total) override { events.push_back("open " + text + " " + std::to_string(total)); }
        void progressStep(const std::string& text, int position) override {
            ++steps;
            last = text;
            // Each position must be higher than the one before; one that repeats or goes back
            // leaves an event, which makes the exact comparison of events fail.
            if (position <= lastPosition) events.push_back("backwards");
            lastPosition = position;
        }
        void progressClose() override { events.push_back("close"); }
        std::vector<std::string> events;
        int steps = 0, lastPosition = 0;
        std::string last;
    };
    auto ui = std::make_shared<Ui>();
    installReportUi(ui);
    // Far more than the writer holds in memory at once, so the page reaches the file in pieces.
    ReportData d;
    d.title = "Vendas";
    d.header = {"Número" + C3 + "Cliente" + C3 + "Valor"};
    const int lines = 6000;
    // The numbers run from 100001 to 106000, so the last row tells whether the end of the list
    // arrived. Each line has 47 bytes, about 282,000 in all before any markup.
    for (int i = 1; i <= lines; ++i)
        d.body.push_back(std::to_string(100000 + i) + C3 + "Ferragens D'Oeste & Filhos Ltda" + C3 + "1.234,56");
    fs::path f = home_->path() / "longo.htm";
    ASSERT_TRUE(ztWriteHtmlReport(d, f.string()));
    Page p(f);
    ASSERT_TRUE(p.ok());
    // The heading row also has three cells, but they hold strong elements, so the last condition
    // leaves it out and the count equals the body lines.
    EXPECT_EQ(p.count("//tr[@class='small' and count(td) = 3 and not(.//strong)]"), static_cast<size_t>(lines));
    EXPECT_EQ(p.texts("(//tr[@class='small' and count(td) = 3])[last()]/td[1]"), (std::vector<std::string>{"106000"}));
    EXPECT_EQ(p.count("//tfoot"), 1u) << "the foot follows the last piece";
    // The total announced is the number of body lines; the header is not counted. An exact match
    // also means the position never went backwards.
    EXPECT_EQ(ui->events, (std::vector<std::string>{"open Aguarde... 6000", "close"}));
    EXPECT_EQ(ui->steps, lines);
    EXPECT_EQ(ui->last, "Gerando... #6000/6000");

    // A file that cannot be made: the message, and the progress window closes all the same.
    ui->events.clear();
    // The folder "falta" does not exist, so the file cannot be created in it.
    EXPECT_FALSE(ztWriteHtmlReport(d, (home_->path() / "falta" / "x.htm").string()));
    EXPECT_TRUE(notes->saw("Não foi possível abrir o arquivo para geração do relatório !"));
    // The window opens before the file is tried, so the failing path has to close it too.
    // lastPosition still stands at 6000 from the first run, so any step reported here would have
    // added a "backwards" event.
    EXPECT_EQ(ui->events, (std::vector<std::string>{"open Aguarde... 6000", "close"}));
    installReportUi(nullptr);
}
