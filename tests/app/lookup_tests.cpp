// The shared lookups: web lookups against a loopback stand-in, the certificate day warnings with
// generated certificates and a set working date, and the database lookups on the embedded server.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/utilities/CRIA.h"
#include "app/utilities/TOOLS.h"
#include "data/sql.h"
#include "data/text.h"
#include "platform/certstore.h"
#include "platform/settings.h"
#include "platform/utf8.h"
#include "support/lookup_stub.h"
#include "support/planted_links.h"
#include "support/test_certs.h"
#include "support/testenv.h"
#include "support/timeouts.h"

using velq::Value;
using velq::test::LookupStub;
using velq::test::TestPki;
namespace fs = std::filesystem;

namespace {

// Both web lookups talk to one stub on this machine. The test root goes into network/ca_bundle
// because the client accepts only a certificate that chains to a root it knows, and the short
// time-outs keep the unanswered cases quick.
class WebLookupTest : public velq::test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        velq::InstallSettings::set("network/ca_bundle", TestPki::get().caPem.string());
        velq::test::useTestNetworkTimeouts();
        // The stub has to exist before its address can be read for the two settings below.
        stub = std::make_unique<LookupStub>();
        // The CEP address ends in a slash and the CNPJ address does not. The request targets
        // checked further down hold a single slash either way, so both spellings of a setting must
        // work.
        velq::InstallSettings::set("lookup/cep_url", stub->baseUrl() + "/");
        velq::InstallSettings::set("lookup/cnpj_url", stub->baseUrl());
    }
    // The stub goes first, in the reverse order of the set-up, while the environment of the base
    // class is still there.
    void TearDown() override {
        stub.reset();
        AppTest::TearDown();
    }
    // Walks backwards, since wait panel entries share the list with the messages and may follow
    // the last one. With no message it gives an empty text, so a search in it fails the test
    // instead of crashing it.
    std::string lastMessage() const {
        for (auto it = notes->shown.rbegin(); it != notes->shown.rend(); ++it)
            if (it->kind == "message") return it->text;
        return {};
    }
    std::unique_ptr<LookupStub> stub;
};

// A complete answer well below 1 KB, so a test can push it over the limit with padding alone. Its
// accented letters are UTF-8, as the XML declaration says.
const char* kCepAnswer =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><webservicecep><resultado>1</resultado>"
    "<uf>SP</uf><cidade>São Paulo</cidade><bairro>Sé</bairro><logradouro>Praça da Sé</logradouro></webservicecep>";

TEST_F(WebLookupTest, CepAnswerIsHandedBackAndTheWaitPanelCloses) {
    stub->setAnswer({200, "OK", "text/xml; charset=utf-8", kCepAnswer, false});
    std::string answer;
    ASSERT_TRUE(ZTBUSCAENDERECOFROMCEP("01001-000", answer)) << lastMessage();
    // The XML comes back byte for byte, accents included; picking a field out of it is a separate
    // step with ZTGETTAGFROMXML.
    EXPECT_EQ(answer, kCepAnswer);
    EXPECT_EQ(ZTGETTAGFROMXML(answer, "uf"), "SP");
    auto seen = stub->requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    // The hyphen is dropped before the request: 01001-000 travels as 01001000.
    EXPECT_EQ(seen[0].target, "/web_cep.php?cep=01001000&formato=xml");
    EXPECT_TRUE(notes->saw("Aguarde....", "wait"));
    // One close, and no panel left open, on the path that succeeds; the failure tests check the
    // open state again, because a panel that stays up would cover the program.
    EXPECT_EQ(notes->count("waitClose"), 1u);
    EXPECT_FALSE(notes->waitOpenNow);
}

// Each failure must return false, close the panel and leave the caller's text alone. The message
// has a common opening and then the particular cause, so the two parts are looked for separately.
TEST_F(WebLookupTest, CepFailuresReportFalseAndKeepTheAnswer) {
    struct Case {
        const char* name;
        // The last field set to true makes the stub hold its answer back, which is how the
        // time-out case arises.
        LookupStub::Answer answer;
        const char* shown;
    };
    const Case cases[] = {
        {"malformed", {200, "OK", "text/xml", "<webservicecep><uf>SP</webservicecep", false}, "resposta inválida"},
        {"server error", {500, "Internal Server Error", "text/plain", "falhou", false}, "HTTP 500"},
        {"no answer", {200, "OK", "text/xml", "", true}, "tempo de espera esgotado"},
        // a sound answer, only longer than the limit
        {"above the answer limit", {200, "OK", "text/xml", std::string(kCepAnswer) + std::string(1100, ' '), false},
         "resposta maior que o limite de 1 KB"},
    };
    // With a limit of 1 KB the 1100 spaces of the last case are too long by themselves, while the
    // other answers stay below it and fail for their own reasons.
    velq::InstallSettings::set("network/max_answer_kb", "1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stub->setAnswer(c.answer);
        // A fresh marker in every round: if a failed call cleared the text or stored half an
        // answer, the comparison below would show it.
        std::string answer = "antes";
        EXPECT_FALSE(ZTBUSCAENDERECOFROMCEP("01001000", answer));
        EXPECT_EQ(answer, "antes");
        EXPECT_NE(lastMessage().find("Erro de comunicação ao consultar o cep:"), std::string::npos);
        EXPECT_NE(lastMessage().find(c.shown), std::string::npos) << lastMessage();
        EXPECT_FALSE(notes->waitOpenNow);
    }
}

TEST_F(WebLookupTest, CepWithoutDigitsOrServiceSendsNothing) {
    std::string answer;
    // Nothing at all, punctuation only, eight zeros, and a letter among the digits: none of them
    // is a CEP worth asking for.
    for (const char* cep : {"", "  -  .", "00000-000", "0100a-000"}) {
        SCOPED_TRACE(cep);
        EXPECT_FALSE(ZTBUSCAENDERECOFROMCEP(cep, answer));
    }
    // Checked once after the loop, since the stub keeps its requests: a single one sent by any of
    // the four inputs would show here.
    EXPECT_TRUE(stub->requests().empty());

    velq::InstallSettings::set("lookup/cep_url", "");
    // An empty address is a setting nobody filled in, so the call fails with a message naming it
    // rather than trying to connect.
    EXPECT_FALSE(ZTBUSCAENDERECOFROMCEP("01001000", answer));
    // the setting is named in words, as a user reads it, not by its key in the settings file
    EXPECT_NE(lastMessage().find("endereço do serviço de consulta de CEP"), std::string::npos) << lastMessage();
    EXPECT_EQ(lastMessage().find("lookup/"), std::string::npos) << lastMessage();

    // a service where nothing answers says first, in Portuguese, what failed and what to check
    velq::InstallSettings::set("lookup/cep_url", "https://127.0.0.1:1");
    // Port 1 of the loopback address has no listener, so the connection itself fails, before any
    // HTTP status exists.
    EXPECT_FALSE(ZTBUSCAENDERECOFROMCEP("01001000", answer));
    EXPECT_NE(lastMessage().find("Não foi possível conectar ao servidor do serviço"), std::string::npos) << lastMessage();
    velq::InstallSettings::set("lookup/cnpj_url", "https://127.0.0.1:1");
    Value data;
    EXPECT_FALSE(ZT_BUSCA_CNPJ_ALTERNATIVO("11.222.333/0001-81", data));
    EXPECT_NE(lastMessage().find("Não foi possível conectar ao servidor do serviço"), std::string::npos) << lastMessage();

    // a server whose certificate does not chain to a trusted root is refused
    velq::InstallSettings::set("lookup/cep_url", stub->baseUrl());
    // Emptying the bundle takes the test root away. The address is right and the answer set next
    // is a good one, so the certificate is the only ground left for a refusal.
    velq::InstallSettings::set("network/ca_bundle", "");
    stub->setAnswer({200, "OK", "text/xml", kCepAnswer, false});
    EXPECT_FALSE(ZTBUSCAENDERECOFROMCEP("01001000", answer));
    // No call in this test succeeded, so the text must still be as empty as it was declared.
    EXPECT_TRUE(answer.empty());
}

// The JSON fields come back as a list in a fixed order, which callers read by position. Names and
// addresses are cleaned for storage, while telephone and e-mail follow rules of their own.
TEST_F(WebLookupTest, CnpjAnswerBecomesElevenCleanedItems) {
    stub->setAnswer({200, "OK", "application/json; charset=utf-8",
                     R"({"status":"OK","nome":" Padaria Pão d'Ouro Ltda ","fantasia":"Pão & Cia","logradouro":"Rua São João",)"
                     R"("numero":"1.234-A","complemento":"Sala 2","bairro":"Centro","cep":"01.001-000","municipio":"São Paulo",)"
                     R"("uf":"sp","telefone":"(11) 3333-4444","email":" Contato@Padaria.com.br "})",
                     false});
    Value data;
    ASSERT_TRUE(ZT_BUSCA_CNPJ_ALTERNATIVO("11.222.333/0001-81", data)) << lastMessage();
    ASSERT_EQ(data.size(), 11u);
    // Trimmed, put in capitals, accents folded to plain letters and the apostrophe removed without
    // a gap: d'Ouro becomes DOURO.
    EXPECT_EQ(data[0].text(), "PADARIA PAO DOURO LTDA");
    // Only the ampersand goes; the spaces on both sides of it stay, hence two in a row.
    EXPECT_EQ(data[1].text(), "PAO  CIA");
    EXPECT_EQ(data[2].text(), "RUA SAO JOAO");
    // Punctuation inside a house number is removed but its letter is kept: 1.234-A gives 1234A.
    EXPECT_EQ(data[3].text(), "1234A");
    EXPECT_EQ(data[6].text(), "01001000");
    EXPECT_EQ(data[7].text(), "SAO PAULO");
    EXPECT_EQ(data[8].text(), "SP");
    // The closing parenthesis turns into a space next to the one already there, so two follow the
    // area code. The hyphen stays, unlike in the house number.
    EXPECT_EQ(data[9].text(), "11  3333-4444");
    // An e-mail address is only trimmed; its capitals are kept.
    EXPECT_EQ(data[10].text(), "Contato@Padaria.com.br");
    auto seen = stub->requests();
    ASSERT_EQ(seen.size(), 1u);
    // The mask is taken off before the number enters the path: 11.222.333/0001-81 becomes the 14
    // digits 11222333000181.
    EXPECT_EQ(seen[0].target, "/v1/cnpj/11222333000181");
    EXPECT_EQ(seen[0].contentType, "text/xml; charset=utf-8");
    EXPECT_FALSE(notes->waitOpenNow);
}

// Covers refusals made before anything is sent and failures that come back from the service. In
// both groups the call returns false, the caller's value keeps its content and the wait panel is
// closed.
TEST_F(WebLookupTest, CnpjRefusalsAndFailures) {
    struct Case {
        const char* name;
        const char* cnpj;
        LookupStub::Answer answer;
        const char* shown;
        // Whether the stub must see a request. The cases with false are turned down on the number
        // alone, so their empty answer is never served.
        bool requested;
    };
    // 11222333/0001-8X still has 14 characters without its mask, so counting the length would let
    // it pass: the letter has to be noticed too. In 11222333000181?x=1 the tail would turn into a
    // query of the address if it were sent.
    const Case cases[] = {
        {"empty", " ..-/ ", {}, "É necessário informar o CNPJ para pesquisar.", false},
        {"13 digits", "1122233300018", {}, "Tamanho do CNPJ inválido.", false},
        {"not digits", "11222333/0001-8X", {}, "Tamanho do CNPJ inválido.", false},
        {"path injection", "11222333000181?x=1", {}, "Tamanho do CNPJ inválido.", false},
        {"not found", "11222333000181", {404, "Not Found", "application/json", "{}", false},
         " Erro ao pesquisar. Código: 404.\r\nResposta :Not Found.", true},
        {"malformed", "11222333000181", {200, "OK", "application/json", "{\"status\":\"OK\",", false},
         "Não foi possível localizar os dados do Cnpj.", true},
        {"refused by the service", "11222333000181",
         {200, "OK", "application/json", R"({"status":"ERROR","message":"CNPJ rejeitado pela Receita"})", false},
         "CNPJ rejeitado pela Receita", true},
        {"no answer", "11222333000181", {200, "OK", "application/json", "", true}, "Não foi possível estabelecer a conexão.",
         true},
        {"above the answer limit", "11222333000181",
         {200, "OK", "application/json", R"({"status":"OK","nome":")" + std::string(1100, 'A') + R"("})", false},
         "Ocorreu um erro na fonte da pesquisa:\r\nresposta maior que o limite de 1 KB.", true},
    };
    velq::InstallSettings::set("network/max_answer_kb", "1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stub->setAnswer(c.answer);
        // The stub gathers the requests of all rounds, so only growth since this point belongs to
        // the current case.
        const size_t before = stub->requests().size();
        Value data = Value::array({"antes"});
        EXPECT_FALSE(ZT_BUSCA_CNPJ_ALTERNATIVO(c.cnpj, data));
        // The marker array has one item and a successful lookup gives eleven, so the size tells
        // whether the value was touched.
        EXPECT_EQ(data.size(), 1u);
        EXPECT_NE(lastMessage().find(c.shown), std::string::npos) << lastMessage();
        EXPECT_EQ(stub->requests().size() > before, c.requested);
        EXPECT_FALSE(notes->waitOpenNow);
    }
}

// Control characters of the registry's answer, escaped or raw, never reach a name or an address:
// a NUL would end the name for some readers and is refused where texts are stored.
TEST_F(WebLookupTest, CnpjAnswerLosesItsControlCharacters) {
    struct Case {
        const char* name;
        // A std::string and not a char pointer, because the raw NUL case would otherwise end at
        // its NUL.
        std::string nome;   // as the JSON text carries it
    };
    // The raw case gives its length by hand: 7 letters, the NUL, a space and 4 letters make 13.
    // The other cases are raw string literals, so the backslashes reach the JSON parser, which
    // turns them into control characters.
    const Case cases[] = {
        {"escaped NUL", R"(PADARIA\u0000 LTDA)"},
        {"raw NUL", std::string("PADARIA\0 LTDA", 13)},
        {"bell, escape and a C1 control", R"(PADARIA\u0007\u001b \u0085LTDA)"},
        {"line breaks and a tab", R"(PADARIA\r\n\t LTDA)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stub->setAnswer({200, "OK", "application/json",
                         R"({"status":"OK","nome":")" + c.nome + R"(","fantasia":"P\u0000AO","municipio":"S\u0000AO PAULO",)"
                         R"("cep":"01001\u0000000","email":"contato@padaria.com.br\u0000"})",
                         false});
        Value data;
        ASSERT_TRUE(ZT_BUSCA_CNPJ_ALTERNATIVO("11.222.333/0001-81", data)) << lastMessage();
        ASSERT_EQ(data.size(), 11u);
        // All four cases end in the same text. Line breaks and tabs are deleted, not turned into
        // spaces, otherwise more than one space would stand between the words.
        EXPECT_EQ(data[0].text(), "PADARIA LTDA");
        EXPECT_EQ(data[1].text(), "PAO");
        EXPECT_EQ(data[6].text(), "01001000");
        EXPECT_EQ(data[7].text(), "SAO PAULO");
        EXPECT_EQ(data[10].text(), "contato@padaria.com.br");
        // Sweeps every item, also those not compared above. The unsigned type matters: as signed
        // char a UTF-8 byte from 0x80 up could be negative and fail the test wrongly.
        for (size_t i = 0; i < data.size(); ++i)
            for (unsigned char ch : data[i].text()) EXPECT_GE(ch, 0x20) << i;
    }
}

// The service's own words of a refusal are shown as a few lines, however long they came.
TEST_F(WebLookupTest, CnpjRefusalTextIsShownCutToAFewLines) {
    std::string lines;
    // The doubled backslash writes the JSON escape for a line break, not a break itself. Each line
    // has some 50 characters, so 20000 of them make about a megabyte.
    for (int i = 0; i < 20000; ++i) lines += "linha " + std::to_string(i) + " " + std::string(40, 'x') + "\\n";
    struct Case {
        const char* name;
        std::string message;   // as the JSON text carries it
        std::string shownStart;
    };
    // The first text is 1048576 letters, of which 120 and three dots are to be shown. No answer
    // limit is set in this test, so the default one has to let a megabyte through for the cut to
    // be reached.
    const Case cases[] = {
        {"a megabyte on one line", std::string(1 << 20, 'A'), std::string(120, 'A') + "..."},
        {"many lines", lines, "linha 0 " + std::string(40, 'x') + "\r\nlinha 1 "},
        {"control characters", R"(CNPJ\u0000 rejeitado\u0007)", "CNPJ rejeitado"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stub->setAnswer({200, "OK", "application/json", R"({"status":"ERROR","message":")" + c.message + R"("})", false});
        Value data;
        EXPECT_FALSE(ZT_BUSCA_CNPJ_ALTERNATIVO("11222333000181", data));
        const std::string shown = lastMessage();
        // Searching backwards from position 0 can match only at the start, which makes this a test
        // for a prefix. The failure report is cut to 300 bytes so that a long text does not flood
        // the log.
        EXPECT_EQ(shown.rfind(c.shownStart, 0), 0u) << shown.substr(0, 300);
        EXPECT_LE(shown.size(), 700u);
        // Four line breaks allow five lines at most, whatever the number of lines sent.
        EXPECT_LE(std::count(shown.begin(), shown.end(), '\n'), 4);
        for (unsigned char ch : shown) EXPECT_TRUE(ch >= 0x20 || ch == '\r' || ch == '\n');
    }
    // a long reason phrase of an error status is cut the same way
    stub->setAnswer({500, std::string(5000, 'R'), "application/json", "{}", false});
    Value data;
    EXPECT_FALSE(ZT_BUSCA_CNPJ_ALTERNATIVO("11222333000181", data));
    // Four dots at the end: three mark the cut after 120 characters, and the last is the full stop
    // that closes this message for short phrases as well.
    EXPECT_EQ(lastMessage(), " Erro ao pesquisar. Código: 500.\r\nResposta :" + std::string(120, 'R') + "....");
}

// An answer whose status line or a header runs to a megabyte is refused, and the message says so in
// its own words only (never the library's "Out of memory" after them).
TEST_F(WebLookupTest, AnAnswerWithAHugeHeadIsRefusedInAWord) {
    struct Case {
        const char* name;
        LookupStub::Answer answer;
    };
    // Status 200 and a tiny body in every case, so the size of the head is the only thing to
    // object to. The 80 KB case shows that the bound lies far below a megabyte.
    const Case cases[] = {
        {"a status line of 1 MiB", {200, std::string(1 << 20, 'R'), "application/json", "{}", false}},
        {"a header of 1 MiB", {200, "OK", "application/json; x=" + std::string(1 << 20, 'x'), "{}", false}},
        {"a head of 80 KB", {200, std::string(80 * 1024, 'R'), "application/json", "{}", false}},
    };
    const std::string refused = "resposta recusada: o cabeçalho passou do tamanho aceito";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stub->setAnswer(c.answer);
        Value data;
        EXPECT_FALSE(ZT_BUSCA_CNPJ_ALTERNATIVO("11222333000181", data));
        // The whole text is compared, not searched, because words added after the reason are just
        // what this test must catch. Both lookups end in the same reason; the CEP one puts a
        // sentence of its own before it.
        EXPECT_EQ(lastMessage(), "Ocorreu um erro na fonte da pesquisa:\r\n" + refused + ".");
        std::string answer = "antes";
        EXPECT_FALSE(ZTBUSCAENDERECOFROMCEP("01001000", answer));
        EXPECT_EQ(answer, "antes");
        EXPECT_EQ(lastMessage(), "Erro de comunicação ao consultar o cep:\r\nA resposta do servidor passou do tamanho aceito.\r\n" +
                                     refused + ".");
        EXPECT_FALSE(notes->waitOpenNow);
    }
}

// ---- certificate day warnings ----

class CertificateCheckTest : public velq::test::AppTest {
protected:
    // Installs the generated certificates and reads the end date of the company's one, from which
    // the tests count their working dates. That way they do not depend on the day they run.
    void SetUp() override {
        AppTest::SetUp();
        velq::test::installTestCertificates();
        auto cert = velq::CertStore::findBySerial(TestPki::get().companySerial);
        ASSERT_TRUE(cert);
        // The first ten characters are the ISO date. The time of day is left out, since the
        // warnings count whole days.
        validTo = velq::Date::fromISO(cert->validTo().substr(0, 10));
        ASSERT_FALSE(validTo.empty());
    }
    velq::Date validTo;
};

// The check measures from the program's working date, not from the computer's clock, so moving
// that date is enough to pass through every stage of one certificate.
TEST_F(CertificateCheckTest, DayWarningsFollowTheWorkingDate) {
    struct Case {
        long daysLeft;
        bool result;
        const char* shown;   // empty: nothing shown
    };
    // The edges are what count: 21 days are silent and 20 give the first warning, 1 day has its
    // own singular wording, and on the last day itself the certificate already counts as expired.
    const Case cases[] = {
        {400, true, ""},
        {21, true, ""},
        {20, true, "Faltam 20 dias para o vencimento do certificado!"},
        {2, true, "Faltam 2 dias para o vencimento do certificado!"},
        {1, true, "Falta apenas 1 dia para o vencimento do certificado!"},
        {0, false, "Seu certificado está vencido, é necessário instalar um outro !"},
        {-30, false, "Seu certificado está vencido, é necessário instalar um outro !"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.daysLeft);
        // Without this the messages of earlier rounds would be counted again and the check for
        // exactly one would fail.
        notes->shown.clear();
        // With 20 days left the working date is 20 days before the end; with -30 it is 30 days
        // after it.
        oSistema->dDataSys_ = validTo - c.daysLeft;
        EXPECT_EQ(CHECKVENCIMENTOCERTIFICADO(TestPki::get().companySerial), c.result);
        if (*c.shown) {
            ASSERT_EQ(notes->count("message"), 1u);
            EXPECT_EQ(notes->shown.back().text, c.shown);
        } else {
            EXPECT_EQ(notes->count("message"), 0u);
        }
    }
}

// Each reason for a refusal has its own message, so the user can tell an expired certificate from
// an unknown serial, a blank setting or a store that is gone.
TEST_F(CertificateCheckTest, ExpiredMissingAndUnsetCertificatesAreRefused) {
    oSistema->dDataSys_ = velq::Date::today();
    EXPECT_FALSE(CHECKVENCIMENTOCERTIFICADO(TestPki::get().expiredSerial));
    EXPECT_TRUE(notes->saw("Seu certificado está vencido"));

    EXPECT_FALSE(CHECKVENCIMENTOCERTIFICADO("0BADC0FFEE"));
    EXPECT_TRUE(notes->saw("Certificado de número de série 0BADC0FFEE não encontrado"));

    EXPECT_FALSE(CHECKVENCIMENTOCERTIFICADO("   "));
    EXPECT_TRUE(notes->saw("Certificado não configurado corretamente no banco de dados!"));

    // Has to come last: it removes the whole store, and the serial that was found in the other
    // tests can no longer be looked up.
    fs::remove_all(velq::CertStore::folder());
    EXPECT_FALSE(CHECKVENCIMENTOCERTIFICADO(TestPki::get().companySerial));
    EXPECT_TRUE(notes->saw("Não foi possível identificar o certificado"));
}

// ---- text and dates ----

TEST(LookupText, LastElementOfATag) {
    struct Case {
        const char* xml;
        const char* tag;
        const char* expected;
    };
    // When a tag occurs twice the last one wins, so the 100 inside prot is taken and not the outer
    // 104. With nested tags of one name the inner text is returned. An unclosed, absent or empty
    // tag gives an empty text.
    const Case cases[] = {
        {"<a><cStat>100</cStat></a>", "cStat", "100"},
        {"<r><cStat>104</cStat><prot><cStat>100</cStat></prot></r>", "cStat", "100"},
        {"<x><x>in</x></x>", "x", "in"},
        {"<r><cStat>100</r>", "cStat", ""},
        {"<r></r>", "cStat", ""},
        {"<r><cStat></cStat></r>", "cStat", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ZTLERTAGXML(c.xml, c.tag), c.expected) << c.xml;
    // Seconds and zone offset are dropped and the hour is not converted: 14:05:22-03:00 stays
    // 14:05. An empty input gives the blank mask of a date field.
    EXPECT_EQ(ZTCONVERTDATETIMEWEBSERVER("2024-03-31T14:05:22-03:00"), "31/03/2024 14:05");
    EXPECT_EQ(ZTCONVERTDATETIMEWEBSERVER(""), "  /  /      :  ");
}

// February 2024 ends on the 29th, a leap year. A last day of December maps to itself without
// slipping into the next year, and an empty date stays empty.
TEST(LookupText, MonthBounds) {
    EXPECT_EQ(BOM(velq::Date(2024, 2, 17)), velq::Date(2024, 2, 1));
    EXPECT_EQ(EOM(velq::Date(2024, 2, 17)), velq::Date(2024, 2, 29));
    EXPECT_EQ(EOM(velq::Date(2023, 12, 31)), velq::Date(2023, 12, 31));
    EXPECT_TRUE(BOM(velq::Date()).empty());
}

// ---- database lookups ----

class DbLookupTest : public velq::test::DbTest {
protected:
    // The lookups take the branch, the state and the town code from oSistema, so these are set
    // first. The tables must be created before the rows go in, and notes from the creation are
    // cleared because a test below expects no message at all.
    void SetUp() override {
        DbTest::SetUp();
        oSistema->cFilial_ = "0001";
        oSistema->cUf_ = "SP";
        oSistema->CCODMUNIBGE_ = "3550308";
        CRIABANCONOVO();
        notes->shown.clear();
        exec("INSERT INTO arq000 (c000codi_, c000nome_, c000esta_, c000fis01_) VALUES ('0001', 'Empresa', 'SP', 2.5)");
        exec("INSERT INTO arq128 (c128codi_, c128nome_, c128icms_, c128ibge_, c128icmi_) VALUES "
             "('SP', 'São Paulo', 12, '35', 18), ('RJ', 'Rio de Janeiro', 12, '33', 20), ('EX', 'Exterior', 0, '99', 0)");
        exec("INSERT INTO arq150 (c150codi_, c150nome_, c150esta_, c150ibge_) VALUES "
             "('000001', 'São Paulo', 'SP', '3550308'), ('000002', 'Pau d''Arco', 'TO', '1716307'), "
             "('000003', 'Buenos Aires', 'EX', '0000000')");
        exec("INSERT INTO arq151 (c151codi_, c151nome_, c151ibge_) VALUES ('000001', 'Brasil', '1058'), ('000002', 'Argentina', '0639')");
    }
    // ASSERT_TRUE leaves only this helper, not the test that called it: a failed statement marks
    // the test as failed, yet the lines after the call still run.
    void exec(const std::string& sql) { ASSERT_TRUE(ZTEXECSQL(sql)) << sql << (notes->shown.empty() ? "" : notes->shown.back().text); }
    // The trimmed column "v" of the first row.
    std::string one(const std::string& sql) {
        auto d = ZtSqlData::New(sql);
        // The marker tells a query without rows from a row whose value is blank.
        return d->nRecords ? velq::utf8::trim(d->Fld("v").toString()) : std::string("<none>");
    }
};

// Unknown keys give blanks of the code's width, towns abroad give a row of nines, and none of it
// puts a box on the screen.
TEST_F(DbLookupTest, GeographyAndRates) {
    EXPECT_EQ(RETCODUFIBGE(), "35");
    EXPECT_EQ(RETCODUFIBGE("RJ"), "33");
    EXPECT_EQ(RETCODUFIBGE("ZZ"), "SP");
    EXPECT_EQ(RETCODMUNIBGE2("000001"), "3550308");
    // The town belongs to EX, so the nines are returned instead of the zeros stored in its row.
    EXPECT_EQ(RETCODMUNIBGE2("000003"), "9999999");
    EXPECT_EQ(RETCODMUNIBGE2("999999"), "       ");
    EXPECT_EQ(RETCODMUNIBGE("Pau d'Arco", "TO"), "1716307");
    EXPECT_EQ(RETCODMUNIBGE("Qualquer", "EX"), "9999999");
    EXPECT_EQ(RETCODMUNIBGE("Nenhuma", "SP"), "       ");
    // a name from the web with an apostrophe is escaped, never spliced
    EXPECT_EQ(ZTRETORNACODIGOMUNICIPIO("Pau d'Arco", "TO"), "000002");
    // Spliced into the statement, this text would make the condition true and return some town. As
    // a plain name it matches none, and six blanks come back.
    EXPECT_EQ(ZTRETORNACODIGOMUNICIPIO("x' OR '1'='1", "SP"), "      ");
    EXPECT_EQ(ZTRETORNACODIGOMUNICIPIO("Qualquer", "EX"), "999999");
    EXPECT_EQ(notes->count("message") + notes->count("memo"), 0u);
    EXPECT_EQ(RETCODPAISIBGE(), "1058");
    EXPECT_EQ(RETCODPAISIBGE("000002"), "0639");
    EXPECT_EQ(RETCODPAISIBGE("000099"), "     ");

    EXPECT_DOUBLE_EQ(GETICMSUF("SP"), 18);   // own state: internal rate
    // The RJ row holds both 12 and 20, so the result shows which of the two columns was read.
    EXPECT_DOUBLE_EQ(GETICMSUF("RJ"), 12);   // another state: interstate rate
    EXPECT_DOUBLE_EQ(GETICMSUF(""), 0);
    EXPECT_DOUBLE_EQ(GETICMSUF("ZZ"), 0);
    EXPECT_DOUBLE_EQ(ZTBUSCAALIQUOTACREDITOICMSSIMPLES(), 2.5);
    EXPECT_EQ(velq::utf8::trim(ZTGETEMPRESAPAR("c000nome_").toString()), "Empresa");
    // Only a plain column name is accepted; anything longer gives an empty text, and the next line
    // still finds the table.
    EXPECT_EQ(ZTGETEMPRESAPAR("c000nome_; DROP TABLE arq000").toString(), "");
    EXPECT_FALSE(ZTGETEMPRESAPARA("c000nome_").isNil());
    // Branch 0002 has no row in arq000, so the rate falls back to 1.86 and the text lookup to an
    // empty one.
    oSistema->cFilial_ = "0002";
    EXPECT_DOUBLE_EQ(ZTBUSCAALIQUOTACREDITOICMSSIMPLES(), 1.86);
    EXPECT_EQ(ZTGETEMPRESAPAR("c000nome_").toString(), "");
}

TEST_F(DbLookupTest, PaymentPlans) {
    exec("INSERT INTO arq046 (c046fili_, c046codi_, c046desc_, c046nger_) VALUES ('0001', '000001', '30/60', 'N'), "
         "('0001', '000002', 'A vista', 'S')");
    exec("INSERT INTO arq046b (c046fili_, c046codi_, c046parc_, c046dias_, c046perc_) VALUES "
         "('0001', '000001', '002', 60, 50), ('0001', '000001', '001', 30, 50), ('0001', '000002', '001', 0, 100)");
    // Each instalment is a pair of days and percentage. Number 002, with 60 days, was inserted
    // first and also comes out first, so the list is not sorted by instalment.
    Value plan = ZTGETARRAYCONDPAG("000001");
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_DOUBLE_EQ(plan[0][0].number(), 60);   // stored order
    EXPECT_DOUBLE_EQ(plan[1][1].number(), 50);
    // This plan has an instalment row, but its c046nger_ is S, and that alone makes the list
    // empty, just as for a code that does not exist.
    EXPECT_EQ(ZTGETARRAYCONDPAG("000002").size(), 0u);
    EXPECT_EQ(ZTGETARRAYCONDPAG("000404").size(), 0u);
}

// Three invoices, one for each outcome: 10 is open and authorised, 11 is already cancelled (status
// 4), and 12 is open but its instalment was received in a batch.
TEST_F(DbLookupTest, CancellationAndInstalments) {
    exec("INSERT INTO arq044 (c044fili_, c044seri_, c044nume_, c044stat_) VALUES ('0001', '1 ', '000000010', 1), "
         "('0001', '1 ', '000000011', 4), ('0001', '1 ', '000000012', 1)");
    exec("INSERT INTO arq047 (c047fili_, c047seri_, c047nume_, c047parc_) VALUES ('0001', '1 ', '000000010', '01'), "
         "('0001', '1 ', '000000010', '02'), ('0001', '1 ', '000000012', '01')");
    exec("INSERT INTO arq047b (c047fili_, c047seri_, c047nume_, c047parc_, c047baix_, c047lote_) VALUES "
         "('0001', '1 ', '000000012', '01', '01', '000007')");
    exec("INSERT INTO arq201 (c201fili_, c201seri_, c201nota_, c201auto_) VALUES ('0001', '1 ', '000000010', 'S')");

    EXPECT_EQ(ISNOTAAUTORIZADA("1 ", "000000010"), ZtFound::yes);
    EXPECT_EQ(ISNOTAAUTORIZADA("1 ", "000000012"), ZtFound::no);
    // The next number follows the highest one present: 01 and 02 give 03, and an invoice without
    // instalments starts at 01.
    EXPECT_EQ(ZTGERANEWPARCELARECEBER("1 ", "000000010"), "03");
    EXPECT_EQ(ZTGERANEWPARCELARECEBER("1 ", "000000099"), "01");
    EXPECT_TRUE(ZTTITULORECEBIDOEMLOTE("1 ", "000000012", "01"));
    EXPECT_FALSE(ZTTITULORECEBIDOEMLOTE("1 ", "000000010", "01"));

    EXPECT_FALSE(ZTNOTAPODESERCANCELADA("1 ", "000000099"));
    EXPECT_TRUE(notes->saw("Número de Nota Fiscal não encontrada !"));
    EXPECT_FALSE(ZTNOTAPODESERCANCELADA("1 ", "000000011"));
    EXPECT_TRUE(notes->saw("Nota Fiscal já cancelada !"));
    EXPECT_FALSE(ZTNOTAPODESERCANCELADA("1 ", "000000012"));
    EXPECT_TRUE(notes->saw("Já foi recebido algum valor referente a nota !\r\nE necessário cancelar a baixa"));
    // The question changes nothing by itself; the cancellation below does the work.
    EXPECT_TRUE(ZTNOTAPODESERCANCELADA("1 ", "000000010"));

    // Cancelling sets status 4 and deletes the invoice's instalments. Invoice 12 keeps its own,
    // which shows that the delete is bound to the number.
    ASSERT_TRUE(ZTCANCELARNOTASAIDA("1 ", "000000010"));
    EXPECT_EQ(one("SELECT c044stat_ AS v FROM arq044 WHERE c044nume_ = '000000010'"), "4");
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq047 WHERE c047nume_ = '000000010'"), "0");
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq047 WHERE c047nume_ = '000000012'"), "1");
}

TEST_F(DbLookupTest, CancellationThatRollsBackSaysSo) {
    exec("INSERT INTO arq044 (c044fili_, c044seri_, c044nume_, c044stat_) VALUES ('0001', '1 ', '000000010', 1)");
    exec("INSERT INTO arq047 (c047fili_, c047seri_, c047nume_, c047parc_) VALUES ('0001', '1 ', '000000010', '01')");
    exec("ALTER TABLE arq047 RENAME TO arq047x");   // the delete of the receivables fails
    EXPECT_FALSE(ZTCANCELARNOTASAIDA("1 ", "000000010"));
    // The status is back at 1 although the instalments were what failed: both changes stand or
    // fall together, so no invoice ends up cancelled with its receivables still open.
    EXPECT_EQ(one("SELECT c044stat_ AS v FROM arq044 WHERE c044nume_ = '000000010'"), "1");
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq047x"), "1");
}

TEST_F(DbLookupTest, NfeSettingsAndEngine) {
    // All start with a value, and ok starts as true, so a failed call has to clear the flag
    // itself.
    std::string serial = "x", env = "x", print = "x", folder = "x";
    bool ok = true;
    EXPECT_FALSE(ZTGETCONFIGNFE(serial, ok, env, print, folder));
    EXPECT_FALSE(ok);
    EXPECT_TRUE(notes->saw("Configurações de ambiente da nota fiscal eletrônica não encontradas ! \r\nFavor providenciar"));

    const std::string base = home_->path().string();
    // The folder goes through ZTSTRTOSQL because a path may hold characters that mean something
    // inside an SQL text.
    exec("INSERT INTO arq200 (c200fili_, c200ppimp_, c200tpemi_, c200ambie_, c200past_) VALUES ('0001', '1', '1', '2', " +
         std::string("'") + ZTSTRTOSQL(base) + "')");
    // Set again, since the call before left it false and the next check would otherwise prove
    // nothing.
    ok = true;
    EXPECT_FALSE(ZTGETCONFIGNFE(serial, ok, env, print, folder));
    EXPECT_FALSE(ok);
    EXPECT_TRUE(notes->saw("Pasta de armazenamento dos arquivos XML não encontrada! "));

    // The row names only the base folder; Xml and the branch number are added to it, and the
    // settings are refused until that directory exists.
    fs::create_directories(fs::path(base) / "Xml" / "0001");
    // An empty branch stands for the current one, 0001, whose row already exists and is updated.
    ASSERT_TRUE(ZTGRAVACERTIFICADONFE("", "12AB34"));
    EXPECT_EQ(ZTPEGACERTIFICADO(), "12AB34");
    auto cfg = ZTGETCONFIGNFE(serial, ok, env, print, folder);
    ASSERT_TRUE(cfg);
    EXPECT_TRUE(ok);
    EXPECT_EQ(serial, "12AB34");
    EXPECT_EQ(env, "2");
    EXPECT_EQ(print, "1");
    // The folder is handed out with backslashes, although the directory made above is an ordinary
    // path of this system. Code that opens it has to translate the separators.
    EXPECT_EQ(folder, base + "\\Xml\\0001");

    // a branch without a row gets one
    ASSERT_TRUE(ZTGRAVACERTIFICADONFE("0009", "FF"));
    EXPECT_EQ(one("SELECT c200cert_ AS v FROM arq200 WHERE c200fili_ = '0009'"), "FF");

    oSistema->cPastaSchemasNFe_ = "/schemas";
    // Gathers the stored settings with those of oSistema: SP becomes the numeric 35, and the town
    // code is taken over as it stands.
    auto nfe = ZTCRIAOBJETONFE();
    ASSERT_TRUE(nfe);
    EXPECT_EQ(nfe->cSerialCert, "12AB34");
    EXPECT_EQ(nfe->Ini_cUFWS, "35");
    EXPECT_EQ(nfe->Ini_cMUNWS, "3550308");
    EXPECT_EQ(nfe->Ini_tpAmb, "2");
    EXPECT_EQ(nfe->Ini_tpEmis, "1");
    EXPECT_EQ(nfe->Ini_tpImp, "1");
    EXPECT_EQ(nfe->Ini_cPastaSchemas, "/schemas");
    EXPECT_EQ(nfe->Ini_pastaXML, base + "\\Xml\\0001");
    EXPECT_EQ(nfe->Ini_pastaDanfe, "\\Danfe");
    EXPECT_EQ(nfe->Ide_cmod, "55");
    EXPECT_EQ(nfe->cVersaoDados, "4.00");
    oSistema->cUf_ = "ZZ";
    // A state without a row gives two blanks. The object is made even so, for a branch whose row
    // was created just to hold its certificate.
    EXPECT_EQ(ZTCRIAOBJETONFE("0009")->Ini_cUFWS, "  ");
}

}  // namespace

TEST(TextFileTools, MergeReplacesEveryOccurrenceAndSpecialFoldersResolve) {
    velq::test::TempDir dir;
    auto file = (dir.path() / "modelo.txt").string();
    { std::ofstream(file, std::ios::binary) << "Prezado [NOME],\r\n[NOME] deve R$ 10,00.\r\n"; }
    // The blanks around the new text are trimmed before it goes in. Both occurrences change, and
    // the CR LF line ends stay as they were, which is why the file is written and read in binary
    // mode.
    ZTMERGESTRINGONTXTFILE(file, "[NOME]", "  Padaria São João  ");
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "Prezado Padaria São João,\r\nPadaria São João deve R$ 10,00.\r\n");
    // A file that does not exist is left alone, not created.
    ZTMERGESTRINGONTXTFILE((dir.path() / "nada.txt").string(), "a", "b");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "nada.txt"));
    EXPECT_FALSE(GETFOLDERMYDOCUMENTS().empty());
    EXPECT_EQ(GETSPECIALFOLDER(9999), "");
}

// A letter's fields merged into its text file: the file is rewritten past a link planted at its name
// or at its temporaries', never through it.
TEST(TextFileTools, AMergedFileIsNeverWrittenThroughAPlantedLink) {
    velq::test::TempDir dir;
    const std::filesystem::path file = dir.path() / "carta.txt";
    // One row for each writer: its source, what it writes, the target, and a function that does
    // the writing and returns the path of the finished file.
    const std::vector<velq::test::WriterRow> rows = {
        {"app/utilities/TOOLS.cpp", "a letter's fields merged", file,
         [&] {
             // symlink_status looks at the link itself, whereas a plain exists would follow it.
             // With a link to nowhere that would report no file, and this seeding line would write
             // through the link before the merge is even tried.
             if (!std::filesystem::exists(std::filesystem::symlink_status(file)))
                 std::ofstream(file, std::ios::binary) << "Prezado [NOME]";
             ZTMERGESTRINGONTXTFILE(file.string(), "[NOME]", "Padaria");
             // An empty path reports that the name is still a link, so that no finished file is
             // claimed.
             return std::filesystem::is_symlink(file) ? std::filesystem::path() : file;
         }},
    };
    velq::test::walkPlantedLinks(rows, dir.path() / "links");
}
