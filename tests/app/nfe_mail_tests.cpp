// Delivery of a branch's NF-e files on a folder tree the tests make: the period's archive checked
// with unzip, and the mail of XML and DANFE through the loopback SMTP stand-in (STARTTLS).
#include <QApplication>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/nfe/FATLAN27.h"
#include "data/text.h"
#include "data/schema.h"
#include "data/sql.h"
#include "data/tables.h"
#include "platform/secret.h"
#include "platform/settings.h"
#include "print/printer.h"
#include "support/files_and_tools.h"
#include "support/smtp_stub.h"
#include "support/planted_links.h"
#include "support/test_certs.h"
#include "support/testenv.h"
#include "support/timeouts.h"
#include "ui/uitest.h"

namespace fs = std::filesystem;

namespace {

// Digits 26 to 34 of a 44-digit key hold the invoice number: 000000026 here, 000000027 in the
// next. Digits 3 to 6 read 1809, September 2018, yet the archive tests ask for February 2024 and
// find these keys, since a period is matched on the transmission's own date.
const std::string kKey = "43180906929383000163550010000000261000010301";
const std::string kCancelledKey = "43180906929383000163550010000000271000010309";

using velq::test::run;
using velq::test::slurp;

// Every test starts from the same branch 0001, with its tables, one settings row in arq200 and an
// empty folder tree. A test adds the transmissions, clients and files it needs.
class DeliveryTest : public velq::test::DbTest {
protected:
    void SetUp() override {
        // The base runs first: the lines below already use oSistema, the database and home_.
        DbTest::SetUp();
        oSistema->cFilial_ = "0001";
        // The system date is fixed because the proposed archive name ends in it: 20240315.
        oSistema->dDataSys_ = velq::Date(2024, 3, 15);
        oSistema->cRaza_ = "PADARIA D'OURO LTDA";   // the legal name signs the mail
        oSistema->cFanta_ = "D'OURO";
        oSistema->cEmpresa_ = "D'OURO";
        // Tables are made from the program's own schema. arq200 holds the branch's NF-e settings,
        // arq201 its transmissions, arq040 the clients and arq269 further addresses of a client. A
        // name unknown to the schema must not be added here, as the definition is dereferenced at
        // once.
        for (const char* t : {"arq000", "arq040", "arq200", "arq201", "arq269"}) {
            const ZtTableDef* def = ztTable(t);
            ASSERT_TRUE(ZTDBCREATE(def->name, def->columns));
        }
        root = home_->path() / "NFe";
        branch = root / "Xml" / "0001";
        // file() opens a stream, which creates no folders, so each folder a test writes to must
        // exist beforehand.
        for (const char* f : {"Assinado", "Danfe", "Emitidas", "Log", "Pdf"}) fs::create_directories(branch / f);
        ASSERT_TRUE(ZTEXECSQL("INSERT INTO arq000 (c000codi_, c000nome_) VALUES ('0001', 'PADARIA')"));
        // This is the single row of arq200. The tests later update that table without a WHERE
        // clause and rely on there being no other row.
        ASSERT_TRUE(ZTEXECSQL("INSERT INTO arq200 (c200fili_, c200past_) VALUES ('0001', " + velq::sql::q(root.string()) + ")"));
        // The archive's destination lies outside the NFe tree, so a test can count what is left in
        // it.
        docs = home_->path() / "docs";
        fs::create_directories(docs);
    }
    // Adds one row of series 1. Each is marked authorised, so a cancelled invoice has both
    // c201auto_ and c201canc_ set to S. The day is text in the form 20240210.
    void transmission(const std::string& number, const std::string& key, const std::string& day, bool cancelled) {
        // A failed ASSERT returns from this helper alone; the test calling it goes on, marked as
        // failed.
        ASSERT_TRUE(ZTEXECSQL("INSERT INTO arq201 (c201fili_, c201seri_, c201nota_, c201emis_, c201chav_, c201auto_, "
                              "c201canc_) VALUES ('0001', '1', " + velq::sql::q(number) + ", '" + day + "', " + velq::sql::q(key) +
                              ", 'S', " + velq::sql::q(cancelled ? "S" : "N") + ")"));
    }
    // Binary mode keeps the line ends as given, which the byte for byte comparison of the mailed
    // XML depends on.
    void file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    fs::path root, branch, docs;
};

TEST_F(DeliveryTest, ArchiveOfAPeriod) {
    // Of the five rows, the first two end up in the archive, the next two give a line in the log,
    // and the last leaves no trace.
    transmission("000000026", kKey, "20240210", false);
    transmission("000000027", kCancelledKey, "20240211", true);
    transmission("000000028", "12345", "20240212", false);            // not a key: never a path
    transmission("000000029", std::string(44, '9'), "20240213", false);  // a key whose file is missing
    transmission("000000030", kKey, "20240310", false);                // outside the period
    // The two states are told apart by file name: an authorised invoice is key-nfe.xml and a
    // cancellation is key-can.xml, both in Emitidas.
    file(branch / "Emitidas" / (kKey + "-nfe.xml"), "<nfeProc>autorizada</nfeProc>");
    file(branch / "Emitidas" / (kCancelledKey + "-can.xml"), "<retEvento>cancelada</retEvento>");
    const fs::path zip = docs / "arquivo.zip";
    std::string proposed;
    // Stands in for the save dialog: it is given the proposed path and returns the chosen one. It
    // holds references to this test's locals, so a test that archives must set its own.
    setArchiveSaveDialog([&](const std::string& p) {
        proposed = p;
        return zip.string();
    });
    // 2024 is a leap year, so 29 February is the last day of the month.
    const auto log = archiveXmlPeriod(velq::Date(2024, 2, 1), velq::Date(2024, 2, 29));
    ASSERT_TRUE(log);
    // The name is made of the branch, a fixed text and the system date. Searching for a part
    // leaves the extension open.
    EXPECT_NE(fs::path(proposed).filename().string().find("0001_Xml_Compactados_20240315"), std::string::npos) << proposed;
    // The whole log is compared, so the order counts: the missing files of invoices 28 and 29,
    // then the line of success. Invoice 30 is outside the period and must add nothing.
    EXPECT_EQ(*log, "Xml não encontrado: " + (branch / "Emitidas" / "12345-nfe.xml").string() + "\r\nXml não encontrado: " +
                        (branch / "Emitidas" / (std::string(44, '9') + "-nfe.xml")).string() + "\r\nArquivo: " +
                        zip.string() + " gerado com sucesso ! \r\n");
    // run gives back the exit code and the output; unzip -t reads every member and checks its CRC.
    auto [rc, out] = run("unzip -t " + zip.string());
    EXPECT_EQ(rc, 0) << out;
    // With -Z1 unzip prints bare member names, one a line. The comparison therefore also proves
    // that no folder is stored and that authorisations come before cancellations.
    auto [rc2, list] = run("unzip -Z1 " + zip.string());
    EXPECT_EQ(list, kKey + "-nfe.xml\n" + kCancelledKey + "-can.xml\n");
    EXPECT_EQ(run("unzip -p " + zip.string() + " " + kKey + "-nfe.xml").second, "<nfeProc>autorizada</nfeProc>");
    EXPECT_TRUE(notes->saw("gerado com sucesso", "memo"));
    // nothing but the archive is left in the folder
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(docs)) ++entries;
    // A temporary file or folder left behind by the archiving would raise this count.
    EXPECT_EQ(entries, 1u);
}

// The archive of a period is never written through a link planted at its name or at its private
// folder's.
TEST_F(DeliveryTest, TheArchiveIsNeverWrittenThroughAPlantedLink) {
    transmission("000000026", kKey, "20240210", false);
    file(branch / "Emitidas" / (kKey + "-nfe.xml"), "<nfeProc>autorizada</nfeProc>");
    const fs::path zip = docs / "arquivo.zip";
    setArchiveSaveDialog([&](const std::string&) { return zip.string(); });
    // A row names the source file, describes the write, gives the path written to, and carries a
    // function that does the write and returns the path it wrote, or an empty one.
    const std::vector<velq::test::WriterRow> rows = {
        {"app/nfe/FATLAN27.cpp", "a period's XML archived", zip,
         [&] {
             // Set inside the function, so that each run starts with the same single answer.
             notes->answers = {1};
             // The && binds before the ?:, so zip is returned when the archive was made and its
             // name is no longer a link. In any other case the empty path says that nothing was
             // written.
             return archiveXmlPeriod(velq::Date(2024, 2, 1), velq::Date(2024, 2, 29)) && !fs::is_symlink(zip) ? zip
                                                                                                           : fs::path();
         }},
    };
    velq::test::walkPlantedLinks(rows, home_->path() / "links");
}

TEST_F(DeliveryTest, ArchiveStopsBeforeWritingAnything) {
    // The one transmission is a cancellation, so the same data later serves for an archive without
    // authorised invoices.
    transmission("000000027", kCancelledKey, "20240211", true);
    file(branch / "Emitidas" / (kCancelledKey + "-can.xml"), "<retEvento/>");
    int asked = 0;
    // An empty path is how the dialog reports that the user gave up. The counter shows whether the
    // dialog was reached at all.
    setArchiveSaveDialog([&](const std::string&) {
        ++asked;
        return std::string();   // cancelled
    });
    // The expected count fixes the order of the checks: wrong dates and an empty period are
    // refused before the dialog opens (0), while the first case gets as far as the dialog (1).
    struct Case {
        const char* name;
        velq::Date from, to;
        const char* message;   // nullptr: silently
        int asked;
    } cases[] = {
        {"cancelled dialog", velq::Date(2024, 2, 1), velq::Date(2024, 2, 29), nullptr, 1},
        {"no transmission in the period", velq::Date(2024, 1, 1), velq::Date(2024, 1, 31),
         "Não foram encontradas notas processadas no período ! ", 0},
        {"start after end", velq::Date(2024, 3, 1), velq::Date(2024, 2, 1), "É necessário informar as datas corretamente!.", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both records are cleared for each case, otherwise a message or a dialog of the case
        // before would count for this one.
        asked = 0;
        notes->shown.clear();
        EXPECT_FALSE(archiveXmlPeriod(c.from, c.to));
        EXPECT_EQ(asked, c.asked);
        // The memo carries the log of a finished archive, so a stopped run must not show one.
        EXPECT_EQ(notes->count("memo"), 0u);
        if (c.message) EXPECT_TRUE(notes->saw(c.message, "message"));
        else EXPECT_TRUE(notes->shown.empty());
    }
    // only cancellations in the period: their archive, and the line for the missing authorisations
    setArchiveSaveDialog([&](const std::string&) { return (docs / "so_canceladas").string(); });
    // The chosen name has no extension this time; the archive is then looked for as
    // so_canceladas.zip, so the extension must have been added.
    const auto log = archiveXmlPeriod(velq::Date(2024, 2, 1), velq::Date(2024, 2, 29));
    ASSERT_TRUE(log);
    // rfind with position 0 tests the start of the text: the line about authorised invoices must
    // come first, and other lines may follow.
    EXPECT_EQ(log->rfind("Não foram encontradas notas autorizadas no período.\r\n", 0), 0u) << *log;
    EXPECT_EQ(run("unzip -Z1 " + (docs / "so_canceladas.zip").string()).second, kCancelledKey + "-can.xml\n");
    // no root folder
    ASSERT_TRUE(ZTEXECSQL("UPDATE arq200 SET c200past_ = ''"));
    // The transmission and its file are still there, so the empty root folder is the sole reason
    // left for the refusal.
    notes->shown.clear();
    EXPECT_FALSE(archiveXmlPeriod(velq::Date(2024, 2, 1), velq::Date(2024, 2, 29)));
    EXPECT_TRUE(notes->saw("Pasta raiz da NFe não encontrada ! ", "message"));
}

TEST_F(DeliveryTest, AddressesTheEnvelopeCanTake) {
    // Spaces around an address are accepted. A second @, a missing local part, angle brackets, a
    // comma or a line break are not: a line break would end the SMTP command and start another
    // one, as in the RCPT TO example.
    struct Case {
        const char* address;
        bool usable;
    } cases[] = {
        {"cliente@exemplo.com.br", true},
        {"  cliente@exemplo.com.br ", true},
        {"", false},
        {"cliente.exemplo.com.br", false},
        {"a@b@c", false},
        {"cliente@exemplo.com.br\r\nRCPT TO:<outro@x.com>", false},
        {"cliente@exemplo.com.br, outro@x.com", false},
        {"<cliente@exemplo.com.br>", false},
        {"@exemplo.com.br", false},
    };
    for (const auto& c : cases) EXPECT_EQ(usableMailAddress(c.address), c.usable) << c.address;
}

TEST_F(DeliveryTest, MailOfXmlAndDanfe) {
    // The stub must live until its messages have been read. Its port is known once it runs, so the
    // account's row is filled in from port().
    velq::test::SmtpStub stub(velq::test::SmtpStub::Mode::StartTls);
    // The stub's certificate comes from the test authority, which the client has to know before
    // STARTTLS can succeed.
    velq::InstallSettings::set("network/ca_bundle", velq::test::TestPki::get().caPem.string());
    velq::test::useTestNetworkTimeouts();
    // c200smtppssl_ is N: the connection opens in plain text and is raised to TLS by STARTTLS. The
    // password goes into the table through protectSecret, as the program expects to read it.
    ASSERT_TRUE(ZTEXECSQL("UPDATE arq200 SET c200smtphost_ = '127.0.0.1', c200smtpport_ = " + std::to_string(stub.port()) +
                          ", c200smtpemit_ = 'nfe@padaria.test', c200smtpaute_ = 'S', c200smtppssl_ = 'N', "
                          "c200smtpusua_ = 'conta@velquin.test', c200smtppass_ = " +
                          velq::sql::q(velq::protectSecret("s3gr3d0"))));
    // One client can be mailed, one has an address without @, and one has a line break that would
    // add a Bcc header if it were let through.
    ASSERT_TRUE(ZTEXECSQL("INSERT INTO arq040 (c040fili_, c040codi_, c040nome_, c040emailxml_) VALUES "
                          "('0001', '000001', 'JOANA D''ARC LTDA', 'joana@cliente.test'), "
                          "('0001', '000002', 'SEM ENDERECO', 'sem-arroba'), "
                          "('0001', '000003', 'INJETADO', 'x@y.test\r\nBcc: outro@z.test')"));
    // Both further addresses belong to client 000001; the second has a tab in it and must be
    // dropped without stopping the mail.
    ASSERT_TRUE(ZTEXECSQL("INSERT INTO arq269 (c269fili_, c269codi_, c269item_, c269email_) VALUES "
                          "('0001', '000001', '001', 'financeiro@cliente.test'), ('0001', '000001', '002', 'ruim\tx@y')"));
    const std::string sample = slurp(std::string(VELQ_SHARED_DIR) + "/nfe-samples/nfe_layout4_com_prot.xml");
    ASSERT_FALSE(sample.empty());
    // The invoice is on file twice, as key-nfe.xml in Emitidas and as key.xml in Danfe. Here both
    // have the same content; the next test makes them differ.
    file(branch / "Emitidas" / (kKey + "-nfe.xml"), sample);
    file(branch / "Danfe" / (kKey + ".xml"), sample);
    // The second entry reuses the first key, so its file exists and just the address is wanting.
    // The third has neither a usable address nor a file.
    std::vector<NfeMailEntry> entries = {
        {"1", "000000026", "10/09/2018", "1.234,56", "000001", kKey, "143180000000001", "10/09/2018 10:00"},
        {"1", "000000027", "10/09/2018", "10,00", "000002", kKey, "143180000000002", "10/09/2018 10:00"},
        {"1", "000000028", "10/09/2018", "10,00", "000003", std::string(44, '1'), "1", "10/09/2018 10:00"},
    };
    // The result is true although two of the three entries cannot be mailed; those are reported in
    // the log.
    const bool sent = ZTENVIAREMAILNFE(entries);
    ASSERT_TRUE(sent) << (notes->shown.empty() ? "" : notes->shown.back().text);
    const std::string& log = lastMailLog();
    EXPECT_NE(log.find("Xml e Pdf da NFe 000000026 enviado com sucesso para joana@cliente.test.\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Cliente da NFe 000000027 não há e-mail cadastrado.\r\n"), std::string::npos) << log;
    // An address that cannot be used is reported in the same words as one not filled in.
    EXPECT_NE(log.find("Cliente da NFe 000000028 não há e-mail cadastrado.\r\n"), std::string::npos) << log;
    // Invoice 28 gets this line as well as the one about its address, so the first problem does
    // not hide the second.
    EXPECT_NE(log.find("Não foi encontrado arquivo Xml da NFe 000000028.\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ruim?x@y"), std::string::npos) << log;   // the bad copy is logged, not sent
    // the PDF is made also for the entry whose address is missing
    EXPECT_TRUE(fs::exists(branch / "Pdf" / "NFe-000000027.Pdf"));

    const auto mails = stub.messages();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_TRUE(mails[0].overTls);
    EXPECT_EQ(mails[0].authUser, "conta@velquin.test");
    // The client's main address comes first, then the usable one of arq269.
    EXPECT_EQ(mails[0].rcptTo, (std::vector<std::string>{"joana@cliente.test", "financeiro@cliente.test"}));
    // The left side is true just for a line that holds the password and came outside TLS, so every
    // other line passes.
    for (const auto& l : stub.lines()) EXPECT_EQ(l.text.find("s3gr3d0") != std::string::npos && !l.overTls, false);
    // The parser returns JSON: each header is a list, hence the [0], and each part carries its
    // body in base64.
    auto parsed = nlohmann::json::parse(velq::test::parseMailWithPython(mails[0].data));
    EXPECT_EQ(parsed["headers"]["subject"][0], "Nota Fiscal Eletrônica - Arquivos Digitais");
    EXPECT_EQ(parsed["headers"]["to"][0], "joana@cliente.test");
    EXPECT_EQ(parsed["headers"]["cc"][0], "financeiro@cliente.test");
    std::string body, xml, pdf;
    for (const auto& part : parsed["parts"]) {
        // A body that cannot be decoded becomes empty and fails the comparisons below instead of
        // throwing.
        const std::string data = velq::base64Decode(part["body"].get<std::string>()).value_or("");
        // The file name may be missing or null, and reading null as a string would throw. Such a
        // part gets an empty name and is taken as the mail's text.
        const std::string name = part.contains("filename") && part["filename"].is_string() ? part["filename"].get<std::string>() : "";
        if (name == kKey + "-nfe.xml") xml = data;
        else if (name == "NFe-000000026.Pdf") pdf = data;
        else if (name.empty()) body = data;
    }
    EXPECT_EQ(xml, sample);   // byte for byte
    // the parser hands the text part back with its line ends as LF
    EXPECT_NE(body.find("Prezado Cliente:\n\nJOANA D'ARC LTDA\n\n"), std::string::npos) << body;
    // Date and value appear just as the entry gave them, without being formatted again.
    EXPECT_NE(body.find("Número: 000000026\nEmissão: 10/09/2018\nValor: 1.234,56\n\nAtenciosamente,\n\n"
                        "PADARIA D'OURO LTDA"),
              std::string::npos)
        << body;
    // Stops here when no PDF was attached, as the tools below need a real file.
    ASSERT_FALSE(pdf.empty());
    const fs::path out = velq::test::artifactDir("nfe") / "mailed-danfe.pdf";
    file(out, pdf);
    auto [rc, check] = run("qpdf --check " + out.string());
    EXPECT_EQ(rc, 0) << check;
    // the key's bar code on the mailed DANFE reads back as the document's key
    const fs::path page = velq::test::artifactDir("nfe") / "mailed-danfe";
    // With -singlefile the picture is named after the given prefix plus .png, with no page number,
    // which is the name passed to zbarimg.
    auto [prc, pout] = run("pdftoppm -r 150 -png -f 1 -l 1 -singlefile " + out.string() + " " + page.string());
    ASSERT_EQ(prc, 0) << pout;
    // All symbologies are switched off and Code 128 alone is switched on again, so another code on
    // the page cannot add a line; --raw leaves out the type in front of the digits.
    auto [zrc, said] = run("zbarimg --raw -q -Sdisable -Scode128.enable " + page.string() + ".png");
    EXPECT_EQ(zrc, 0) << said;
    // the reader's own complaints (no desktop bus here) come on the same stream: the codes are the
    // lines of digits
    std::vector<std::string> codes;
    std::istringstream lines(said);
    for (std::string l; std::getline(lines, l);)
        if (!l.empty() && l.find_first_not_of("0123456789") == std::string::npos) codes.push_back(l);
    // Exactly one code is expected, so a second or a broken one fails too.
    EXPECT_EQ(codes, std::vector<std::string>{kKey}) << said;
}

// The DANFE mailed with an authorised invoice prints its authorisation's own protocol, date and
// time, which the authorised document carries, not the time the batch was received.
TEST_F(DeliveryTest, TheMailedDanfeShowsTheAuthorisationsTime) {
    velq::test::SmtpStub stub(velq::test::SmtpStub::Mode::StartTls);
    velq::InstallSettings::set("network/ca_bundle", velq::test::TestPki::get().caPem.string());
    velq::test::useTestNetworkTimeouts();
    // No authentication this time, so no user or password has to be filled in.
    ASSERT_TRUE(ZTEXECSQL("UPDATE arq200 SET c200smtphost_ = '127.0.0.1', c200smtpport_ = " + std::to_string(stub.port()) +
                          ", c200smtpemit_ = 'nfe@padaria.test', c200smtpaute_ = 'N', c200smtppssl_ = 'N'"));
    ASSERT_TRUE(ZTEXECSQL("INSERT INTO arq040 (c040fili_, c040codi_, c040nome_, c040emailxml_) VALUES "
                          "('0001', '000001', 'JOANA D''ARC LTDA', 'joana@cliente.test')"));
    const std::string sample = slurp(std::string(VELQ_SHARED_DIR) + "/nfe-samples/nfe_layout4_com_prot.xml");
    // The search is case-sensitive, so it passes over the outer nfeProc element and finds the
    // invoice itself.
    const size_t from = sample.find("<NFe"), to = sample.find("</NFe>");
    ASSERT_NE(to, std::string::npos);
    file(branch / "Emitidas" / (kKey + "-nfe.xml"), sample);
    // The 6 is the length of the closing tag, which must stay in the cut.
    file(branch / "Danfe" / (kKey + ".xml"), sample.substr(from, to + 6 - from));   // the copy without its protocol
    // The log of drawn text has to be on before the DANFE is made, and it is read before being
    // switched off.
    setDrawLog(true);
    // The entry carries the right protocol but the time 15:00:00. The sample's authorisation says
    // 16:21:05, so the text looked for below can come from the document alone.
    ASSERT_TRUE(ZTENVIAREMAILNFE({{"1", "000000026", "25/09/2018", "1.234,56", "000001", kKey, "143180006932433",
                                   "2018-09-25T15:00:00-03:00"}}));
    bool shown = false;
    for (const auto& r : drawLog()) shown = shown || r.text == "143180006932433 25/09/2018 16:21:05";
    setDrawLog(false);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(fs::exists(branch / "Pdf" / "NFe-000000026.Pdf"));
}

TEST_F(DeliveryTest, MailServerOutOfReach) {
    // Nothing is expected to listen on port 1 of the loopback, so the connection is refused at
    // once.
    ASSERT_TRUE(ZTEXECSQL("UPDATE arq200 SET c200smtphost_ = '127.0.0.1', c200smtpport_ = 1, "
                          "c200smtpemit_ = 'nfe@padaria.test'"));
    // There is neither a client nor a file for this entry, yet the message is about the
    // connection.
    EXPECT_FALSE(ZTENVIAREMAILNFE({{"1", "000000026", "", "", "000001", kKey, "", ""}}));
    EXPECT_TRUE(notes->saw("Não foi possível estabelecer conexão com a internet.\r\nVerifique sua conexão com a internet "
                           "e tente novamente.",
                           "message"));
    ASSERT_TRUE(ZTEXECSQL("DELETE FROM arq200"));
    // Even an empty list gives the message, so the settings are looked up before the entries
    // matter.
    EXPECT_FALSE(ZTENVIAREMAILNFE({}));
    EXPECT_TRUE(notes->saw("Configurações de ambiente da nota fiscal eletrônica não encontradas ! ", "message"));
}

// A mail account not filled in is said as such, naming what is missing and where it is filled in;
// nothing is tried and the internet is not blamed.
TEST_F(DeliveryTest, AMailAccountNotFilledInNamesWhatIsMissing) {
    const std::string where =
        "\r\nPreencha a página \"Envio E-mail\" de \"Configuração de Serviços\" (Cadastros → Ambiente da NFe).";
    // What is missing is named in a fixed order: sender, server, user, password. User and password
    // count just when c200smtpaute_ is S. In the last row the sender and the password are empty
    // while the user is given, so the message joins those two with "e".
    struct Row {
        const char* name;
        std::string set;        // the account's columns
        std::string missing;    // what the message says is missing
    } rows[] = {
        {"nothing filled in", "c200smtpemit_ = '', c200smtphost_ = '', c200smtpaute_ = 'N'",
         "o e-mail do emitente e o servidor de envio"},
        {"no server", "c200smtpemit_ = 'nfe@padaria.test', c200smtphost_ = '', c200smtpaute_ = 'N'",
         "o servidor de envio"},
        {"authentication without an account",
         "c200smtpemit_ = 'nfe@padaria.test', c200smtphost_ = '127.0.0.1', c200smtpaute_ = 'S', c200smtpusua_ = '', "
         "c200smtppass_ = ''",
         "o nome de usuário e a senha"},
        {"no password", "c200smtpemit_ = '', c200smtphost_ = '127.0.0.1', c200smtpaute_ = 'S', c200smtpusua_ = 'conta', "
                        "c200smtppass_ = ''",
         "o e-mail do emitente e a senha"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        notes->shown.clear();
        // The rows share one record, so values left by an earlier row stay unless the next one
        // sets them.
        ASSERT_TRUE(ZTEXECSQL("UPDATE arq200 SET " + r.set));
        EXPECT_FALSE(ZTENVIAREMAILNFE({{"1", "000000026", "", "", "000001", kKey, "", ""}}));
        EXPECT_TRUE(notes->saw("A conta de e-mail da NFe não está preenchida: falta informar " + r.missing + "." + where,
                               "message"))
            << (notes->shown.empty() ? "" : notes->shown.back().text);
        EXPECT_FALSE(notes->saw("internet"));
    }
}

TEST_F(DeliveryTest, ArchiveWindow) {
    using namespace velq::test;
    // Registered before the call, since the window is modal: FATLAN27 returns once it is closed,
    // and the button pressed here closes it.
    onNextModal([&](QWidget* top) {
        keepPicture(top, "FATLAN27");
        buttonNamed(top, "Fechar")->click();
    });
    FATLAN27();
}

}  // namespace

int main(int argc, char** argv) {
    // Qt reads the variable when QApplication is built, so it must be set before that. A platform
    // chosen from outside is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
