// The boleto HTML file: head, separators, names, ERASE, the missing-template text, Latin-1 bytes,
// every placeholder filled once, texts that look like markup or placeholders, the viewer hook.
#include <fstream>

#include <gtest/gtest.h>

#include "bank/boleto.h"
#include "bank_support.h"
#include "platform/error.h"
#include "support/testenv.h"

using namespace velq;
using namespace velq::test::bank;
namespace fs = std::filesystem;

namespace {

// The list serves twice: everyPlaceholder() builds a template line from each name, and the first
// test checks that no marker of these names is left. A name added here gets both. The numbered
// placeholders 01 to 22 are not in it; they are generated in a loop.
const char* const kPlaceholders[] = {
    "LOGOBANCO", "IMAGELNK", "BANCO", "LOCALPGTO", "CEDENTE", "CEDENTECNPJ", "CEDENTEENDERECO", "AVALISTA", "SACADO",
    "ENDERECO1", "ENDERECO2", "CEP", "INSTRUCOES", "TEXTO", "CNPJ", "DTVENC", "DATA", "DATAPROC", "VALOR", "NMORA", "CVT",
    "AGCC", "NUMDOC", "CARTEIRA", "ESPECIETIT", "ACEITE", "NNUMERO", "LINDIG",
};

class BoletoHtml : public velq::test::AppTest {
protected:
    // Each test passes this folder to Open as the base; templates and slip files both live in its
    // "boleto" subfolder.
    velq::test::TempDir dir;
    // A template in the boleto folder, written in Latin-1.
    void writeTemplate(const std::string& name, const std::string& latin1) {
        // An existing folder is no error here. The stream below is a temporary, so the file is
        // closed when the statement ends and Open finds the complete template. Binary mode keeps
        // \r\n and the Latin-1 bytes as given.
        fs::create_directories(dir.path() / "boleto");
        std::ofstream(dir.path() / "boleto" / name, std::ios::binary) << latin1;
    }
    // Square brackets fence each value, so a test can match it whole: "CEP=[{CEP}]" becomes
    // "CEP=[01.310-100]", and an empty or padded value shows up.
    std::string everyPlaceholder() const {
        std::string t = "<div class=\"boleto\">\r\n";
        for (const char* p : kPlaceholders) t += std::string("<p>") + p + "=[{" + p + "}]</p>\r\n";
        // Numbers have two digits, 01 to 22, and stand next to each other with nothing between,
        // which lets the barcode check compare one joined string.
        for (int i = 1; i <= 22; ++i) t += "[{" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "}]";
        return t + "\r\n</div>\r\n";
    }
    void keep(const fs::path& file, const std::string& name) {
        fs::copy_file(file, velq::test::artifactDir("bank") / name, fs::copy_options::overwrite_existing);
    }
};

TEST_F(BoletoHtml, HeadPlaceholdersAndLatin1) {
    // The literal is split because a hex escape takes in every hex digit that follows: without the
    // break, the "e" of "es" would become part of \xF5.
    writeTemplate("bol.htm", everyPlaceholder() + "Instru\xE7\xF5" "es\r\n");
    oBoleto b("341", {}, "Itaú");
    fillTitle(b);
    setupBank(b);
    // The payer's name carries markup and two placeholder names. It must come out escaped, with
    // {LINDIG} and {SACADO} left as plain text, which shows that inserted values are not scanned
    // again.
    b.SACADO = "Ana & Filhos <Ltda> {LINDIG} {SACADO}";
    b.cImageLnk = "imagens";
    b.Open("lote", dir.path().string());
    b.cNossoNumero = "1";
    b.Execute();
    b.Close();
    const fs::path file = dir.path() / "boleto" / "lote.htm";
    ASSERT_TRUE(fs::exists(file));
    keep(file, "boleto-341.htm");
    const std::string html = readBytes(file);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(html.rfind("<html>\r\n<head>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">\r\n", 0), 0u);
    EXPECT_NE(html.find("\r\n.pagebreak {page-break-before:always}\r\ntd {border: 1px solid #000000;}\r\n</style>\r\n"), std::string::npos);
    EXPECT_NE(html.find("<body bgcolor=\"#FFFFFF\" class=\"Normal\" lang=PT-BR\r\n\">\r\n"), std::string::npos);
    // The closing text is 16 bytes long: 7 for each tag and 2 for \r\n.
    EXPECT_EQ(html.substr(html.size() - 16), "</body></html>\r\n");
    // the template's Latin-1 bytes come back as they were; nothing is UTF-8
    EXPECT_NE(html.find("Instru\xE7\xF5" "es"), std::string::npos);
    // In UTF-8, byte C3 leads the letters U+00C0 to U+00FF; ç, for example, is C3 A7. In Latin-1
    // the same byte is a capital à with tilde, so test data holding that letter raw would trip
    // this check.
    EXPECT_EQ(html.find('\xC3'), std::string::npos);
    // The search includes the square brackets. The payer's text still holds {LINDIG} and {SACADO},
    // but never directly between "[" and "]", so it is not taken for an unfilled marker.
    for (const char* p : kPlaceholders) EXPECT_EQ(html.find(std::string("[{") + p + "}]"), std::string::npos) << p;
    EXPECT_EQ(html.find("[{01}]"), std::string::npos);
    EXPECT_NE(html.find("SACADO=[Ana &amp; Filhos &lt;Ltda&gt; {LINDIG} {SACADO}]"), std::string::npos);
    // "BANCO=[" is also the tail of "LOGOBANCO=["; the different values, 341-7 and logo341, tell
    // the two apart.
    EXPECT_NE(html.find("BANCO=[341-7]"), std::string::npos);
    EXPECT_NE(html.find("LOGOBANCO=[logo341]"), std::string::npos);
    EXPECT_NE(html.find("IMAGELNK=[imagens]"), std::string::npos);
    EXPECT_NE(html.find("CNPJ=[123.456.789-09]"), std::string::npos);
    EXPECT_NE(html.find("CEP=[01.310-100]"), std::string::npos);
    EXPECT_NE(html.find("VALOR=[1.234,56]"), std::string::npos);
    EXPECT_NE(html.find("DTVENC=[10/03/2025]"), std::string::npos);
    EXPECT_NE(html.find("DATA=[01/02/2025]"), std::string::npos);
    EXPECT_NE(html.find("AVALISTA=[ ]"), std::string::npos);   // an empty value is one blank
    EXPECT_NE(html.find("CEDENTE=[Com&eacute;rcio de Pe&ccedil;as D'Oeste Ltda]"), std::string::npos);
    EXPECT_NE(html.find("LOCALPGTO=[At&eacute; o vencimento, pag&aacute;vel em qualquer banco. Ap&oacute;s o vencimento, em qualquer "
                        "ag&ecirc;ncia do Ita&uacute;.&nbsp;]"),
              std::string::npos);
    EXPECT_NE(html.find("LINDIG=[" + b.cLinhaDigitavel + "]"), std::string::npos);
    std::string pairs;
    // Pair i starts at digit 2*i: placeholder 01 holds digits 0 and 1, placeholder 22 holds digits
    // 42 and 43, which covers the 44 digits of the barcode.
    for (int i = 0; i < 22; ++i) pairs += "[" + b.cCodBarras.substr(i * 2, 2) + "]";
    EXPECT_NE(html.find(pairs), std::string::npos);
}

TEST_F(BoletoHtml, InstructionsKeepTheirEntities) {
    writeTemplate("bol.htm", "<p>{INSTRUCOES}</p><p>{TEXTO}</p>");
    oBoleto b("237");
    fillTitle(b);
    setupBank(b);
    b.lMensagemDataJuros = true;
    // Both rates are percentages of the title's value, 1.234,56: 0.1% is 1.23456, shown as 1,23 a
    // day, and 2% is 24.6912, shown as 24,69. The charges start on 11/03/2025, the day after the
    // due date.
    b.nMora = 0.1;
    b.nMulta = 2;
    b.INSTRUCOES = "Linha 1\r\nLinha 2 & <fim>";
    b.Open("inst", dir.path().string());
    b.cNossoNumero = "1";
    b.Execute();
    b.Close();
    const std::string html = readBytes(dir.path() / "boleto" / "inst.htm");
    EXPECT_NE(html.find("<p>Juros de R$ 1,23 ao dia a partir de 11/03/2025.<BR>&nbsp;Multa de R$ 24,69 a partir de 11/03/2025.<BR></p>"),
              std::string::npos) << html.substr(html.find("<p>"));
    // The caller's text is treated differently from the generated messages: its & and < are
    // escaped and its \r\n becomes <BR>, while the generated text keeps its own <BR> and &nbsp; as
    // markup.
    EXPECT_NE(html.find("<p>Linha 1<BR>Linha 2 &amp; &lt;fim&gt;</p>"), std::string::npos);
}

TEST_F(BoletoHtml, SeparatorsFollowBoletosPerPage) {
    writeTemplate("bol.htm", "[B]");
    oBoleto b("237");
    fillTitle(b);
    setupBank(b);
    b.nBolsPag = 3;
    b.Open("sep", dir.path().string());
    for (int i = 1; i <= 7; ++i) {
        b.cNossoNumero = std::to_string(i);
        b.Execute();
    }
    EXPECT_EQ(b.nBoletos, 7);
    b.Close();
    std::string html = readBytes(dir.path() / "boleto" / "sep.htm");
    // Everything before the first slip is cut off, so the head plays no part in the order.
    html = html.substr(html.find("[B]"));
    std::string order;
    // The scan reduces the page to one letter per item: B for a slip, P for a page break, r for a
    // rule. Other text is skipped a character at a time.
    for (size_t i = 0; i < html.size();) {
        if (html.compare(i, 3, "[B]") == 0) order += 'B', i += 3;
        else if (html.compare(i, 23, "<div class=\"pagebreak\">") == 0) order += 'P', i += 23;
        else if (html.compare(i, 3, "<hr") == 0) order += 'r', i += 3;
        else ++i;
    }
    // With 3 slips per page, a rule stands between slips of the same page and a page break follows
    // slips 3 and 6. Nothing follows slip 7, since separators come only between slips.
    EXPECT_EQ(order, "BrBrBPBrBrBPB");
}

TEST_F(BoletoHtml, NamesAndErase) {
    struct Row {
        const char* given;
        const char* file;
    } rows[] = {{"lote", "lote.htm"}, {"lote.html", "lote.html"}, {"lote.HTM", "lote.HTM"}, {"lote.txt", "lote.txt.htm"}};
    for (const auto& r : rows) {
        oBoleto b("237");
        fillTitle(b);
        setupBank(b);
        b.Open(r.given, dir.path().string());
        EXPECT_EQ(b.NomeHtm, r.file);
        b.Close();
        // No slip was executed, yet the file exists: Open and Close are enough to create it.
        EXPECT_TRUE(fs::exists(dir.path() / "boleto" / r.file)) << r.file;
    }
    oBoleto e("237");
    fillTitle(e);
    setupBank(e);
    e.Open("apagar", dir.path().string());
    e.cNossoNumero = "1";
    e.Execute();
    // ERASE is called without Close, so it has to work on a batch that is still open.
    e.ERASE();
    EXPECT_FALSE(fs::exists(dir.path() / "boleto" / "apagar.htm"));

    oBoleto d("237");
    // A name with a path in it is refused by an exception from Open, not by a message in cMsgErro.
    EXPECT_THROW(d.Open("../fora", dir.path().string()), RuntimeError);
    EXPECT_THROW(d.Open("a/b", dir.path().string()), RuntimeError);
    // the default name: BOL + minutes and seconds
    oBoleto n("237");
    fillTitle(n);
    n.Open({}, dir.path().string());
    EXPECT_EQ(n.NomeHtm.substr(0, 3), "BOL");
    // 3 letters, 4 digits and ".htm" make 11, so minutes and seconds are always two digits each,
    // as in BOL0907.htm.
    EXPECT_EQ(n.NomeHtm.size(), 11u);
    n.ERASE();
}

TEST_F(BoletoHtml, MissingTemplateText) {
    oBoleto b("237");
    fillTitle(b);
    setupBank(b);
    // The file is looked up in lower case, especial.htm, while AuxModelo keeps the spelling given.
    // A missing template does not stop the batch; the notice is written into the slip file.
    b.Modelo = "Especial";
    b.Open("falta", dir.path().string());
    b.cNossoNumero = "1";
    b.Execute();
    b.Close();
    const std::string html = readBytes(dir.path() / "boleto" / "falta.htm");
    const std::string want = "Modelo do Boleto < especial.htm > Nao Encontrado no Diretorio " + (dir.path() / "boleto").string() + "/";
    EXPECT_NE(html.find(want), std::string::npos) << want;
    EXPECT_EQ(b.AuxModelo, "Especial");
}

TEST_F(BoletoHtml, SlipFileThatCannotBeMadeStopsTheBatch) {
    // "boleto" is a file where the slip folder should be: no slip file can be created there.
    struct Row {
        const char* bank;
        bool lBoleto;   // false: the caller asks for the remittance only
    } rows[] = {{"237", true}, {"756", true}, {"341", true}, {"237", false}, {"756", false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.bank) + (r.lBoleto ? " with slips" : " remittance only"));
        velq::test::TempDir here;
        std::ofstream(here.path() / "boleto") << "x";
        // The notes outlive a row, so they are cleared; otherwise a message from an earlier row
        // could satisfy saw() below.
        notes->shown.clear();
        oBoleto b(r.bank);
        fillTitle(b);
        setupBank(b);
        b.lBoleto = r.lBoleto;
        b.Open("lote", here.path().string(), "rem", here.path().string());
        b.cNossoNumero = "1";
        b.Execute();
        b.Close();
        const bool remFile = fs::exists(here.path() / "rem.rem");
        // A remittance-only batch has no need of the slip folder, so the blocked path is no error
        // and rem.rem is written.
        if (!r.lBoleto) {
            EXPECT_TRUE(b.cMsgErro.empty()) << b.cMsgErro;
            EXPECT_TRUE(b.lGerado);
            EXPECT_TRUE(remFile);
            continue;
        }
        const std::string want = "Não foi possível criar o arquivo " + (here.path() / "boleto" / "lote.htm").string() +
                                 ": uma parte do caminho não é uma pasta; lote de boletos não gerado";
        EXPECT_EQ(b.cMsgErro, want);
        EXPECT_TRUE(notes->saw(want));
        EXPECT_FALSE(b.lGerado);
        // Execute and Close were still called after the failed Open; they must neither count a
        // slip nor leave a remittance behind.
        EXPECT_EQ(b.nBoletos, 0);
        EXPECT_FALSE(remFile);
        EXPECT_EQ(filesIn(here.path()), std::vector<std::string>{"boleto"});
    }
}

TEST_F(BoletoHtml, RemittanceThatCannotBeMadeStopsTheBatch) {
    // The reverse case: the slip folder could be made, but the failed remittance must keep the
    // slip file from being left there as well.
    const fs::path blocked = dir.path() / "remessas";
    std::ofstream(blocked) << "x";   // a file where the remittance folder should be
    oBoleto b("237");
    fillTitle(b);
    setupBank(b);
    b.Open("lote", dir.path().string(), "rem", blocked.string());
    b.cNossoNumero = "1";
    b.Execute();
    b.Close();
    EXPECT_NE(b.cMsgErro.find("Não foi possível criar o arquivo remessa"), std::string::npos) << b.cMsgErro;
    EXPECT_FALSE(b.lGerado);
    EXPECT_FALSE(fs::exists(dir.path() / "boleto" / "lote.htm"));
}

TEST_F(BoletoHtml, StoppedBatchLeavesAnEarlierFileAlone) {
    // a slip file of an earlier batch under the same name; this batch stops at Open
    writeTemplate("lote.htm", "anterior");
    oBoleto b("237");
    fillTitle(b);
    setupBank(b);
    // This value makes Open stop with a message in cMsgErro instead of an exception, so Show and
    // ERASE can still be called on the stopped batch.
    b.cAvalCodBco = "999";
    b.Open("lote", dir.path().string());
    EXPECT_FALSE(b.cMsgErro.empty());
    bool shown = false;
    setHtmlViewer([&](const std::string&, bool, bool, bool, bool, bool) { shown = true; });
    b.Show();
    // The hook outlives the object and the lambda refers to a local variable, so it has to be
    // cleared before the test returns.
    setHtmlViewer({});
    EXPECT_FALSE(shown);
    // ERASE must remove only what its own batch created; here that is nothing.
    b.ERASE();
    EXPECT_EQ(readBytes(dir.path() / "boleto" / "lote.htm"), "anterior");
}

TEST_F(BoletoHtml, TemplateNameStaysInTheSlipFolder) {
    fs::create_directories(dir.path() / "fora");
    // This target really exists, so the first row is refused for its path and not because the file
    // is missing.
    std::ofstream(dir.path() / "fora" / "outside.htm") << "FORA {SACADO}";
    writeTemplate("especial.htm", "ESPECIAL {SACADO}");
    struct Row {
        const char* modelo;
        bool refused;
    } rows[] = {{"../fora/outside", true}, {"../../outside", true}, {"sub/especial", true}, {"..", true}, {"especial", false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.modelo);
        oBoleto b("237");
        fillTitle(b);
        setupBank(b);
        b.Modelo = r.modelo;
        if (r.refused) {
            EXPECT_THROW(b.Open("modelo", dir.path().string()), RuntimeError);
            EXPECT_FALSE(fs::exists(dir.path() / "boleto" / "modelo.htm"));
            continue;
        }
        b.Open("modelo", dir.path().string());
        b.cNossoNumero = "1";
        b.Execute();
        b.Close();
        // "ESPECIAL" shows which template was used and "Jos" that the payer was filled in. The
        // search stops there, so it does not depend on how the next letter is written.
        EXPECT_NE(readBytes(dir.path() / "boleto" / "modelo.htm").find("ESPECIAL Jos"), std::string::npos);
    }
}

TEST_F(BoletoHtml, BankWithoutDigitWritesNoHtml) {
    oBoleto b("275");
    fillTitle(b);
    b.Open("semhtml", dir.path().string());
    b.cNossoNumero = "1";
    b.Execute();
    b.Close();
    // The test never sets lBoleto itself; for this bank the batch runs through without an
    // exception and ends with slips switched off.
    EXPECT_FALSE(b.lBoleto);
    EXPECT_FALSE(fs::exists(dir.path() / "boleto" / "semhtml.htm"));
}

TEST_F(BoletoHtml, ShowHandsTheFileToTheViewer) {
    std::string shown;
    bool direct = false, closeAfter = false;
    setHtmlViewer([&](const std::string& path, bool, bool, bool, bool printDirect, bool closeAfterPrint) {
        shown = path;
        direct = printDirect;
        closeAfter = closeAfterPrint;
    });
    oBoleto b("237");
    fillTitle(b);
    // Only this flag is set, yet the viewer must receive both printDirect and closeAfterPrint as
    // true.
    b.lPrintDirect = true;
    b.Open("ver", dir.path().string());
    b.Close();
    // Show comes after Close, when the file is complete, and passes the full path rather than the
    // bare name given to Open.
    b.Show();
    setHtmlViewer({});
    EXPECT_EQ(shown, (dir.path() / "boleto" / "ver.htm").string());
    EXPECT_TRUE(direct);
    EXPECT_TRUE(closeAfter);
}

}  // namespace
