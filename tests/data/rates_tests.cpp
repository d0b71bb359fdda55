// Exchange rates read from a loopback HTTPS stand-in of the rates page.
#include <map>

#include <gtest/gtest.h>

#include "data/rates.h"
#include "platform/settings.h"
#include "support/test_certs.h"
#include "support/testenv.h"
#include "support/tls_server.h"
#include "support/timeouts.h"

using velq::Date;
using velq::Value;
using velq::test::TlsTestServer;

namespace {

// Checks the exchange rates in two stages: the PEGA functions are given page text directly, and
// ZTREADPAGE and ZTSHOWMOEDAS fetch it over TLS from a local server that chooses its answer by
// path. RatesTest prepares the answers and the trusted certificate before a test asks for
// anything. This page serves both stages; its mixed case of "Verdana", the blank before 5,30 and
// the decimal commas are there for the extraction to cope with.
const std::string kPage =
    "<html><body><table>"
    "<tr><td>Dólar Comercial</td><td><font face=Verdana>5,1234</font></td><td><font face=verdana>5,1240</font></td></tr>"
    "<tr><td>Dólar Paralelo</td><td><font face=Verdana> 5,30</font></td><td><font face=Verdana>5,45</font></td></tr>"
    "<tr><td>Euro em dólar</td><td><font face=Verdana>1,0812</font></td><td><font face=Verdana>1,0815</font></td></tr>"
    "<tr><td>Euro em real</td><td><font face=Verdana>5,5401</font></td><td><font face=Verdana>5,5512</font></td></tr>"
    "</table><p>Atualizado 15/12/2026 14:35 h</p></body></html>";

std::string http(const std::string& status, const std::string& body) {
    // size() counts bytes, as Content-Length does, so the accented letters of the page do not make
    // the length wrong.
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

std::string chunked(const std::string& body) {
    std::string out = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    // Pieces of 100 bytes, each led by its length in hexadecimal: a full piece is announced as 64.
    // A cut may fall inside a tag or a letter of two bytes, so the reader has to join the pieces
    // before searching them.
    for (size_t at = 0; at < body.size(); at += 100) {
        const std::string part = body.substr(at, 100);
        char len[16];
        std::snprintf(len, sizeof len, "%zx", part.size());
        out += std::string(len) + "\r\n" + part + "\r\n";
    }
    // A chunk of length zero ends the body.
    return out + "0\r\n\r\n";
}

class RatesTest : public velq::test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // Makes the client trust the authority that issued the local server's certificate; without
        // it the pages would be refused.
        velq::InstallSettings::set("network/ca_bundle", velq::test::TestPki::get().caPem.string());
        velq::test::useTestNetworkTimeouts();
        answers["/plain"] = http("200 OK", kPage);
        answers["/chunked"] = chunked(kPage);
        answers["/missing"] = http("404 Not Found", "<html>Atualizado em 01/01/2020</html>");
        // A good page followed by filler that takes it past the limit, so a reader that merely cut
        // the body there would still find rates.
        answers["/big"] = http("200 OK", kPage + std::string(kRatePageMaxBytes, 'x'));
        // The handler reads answers while the tests run, so the map is filled before the server
        // starts and left alone afterwards.
        server = std::make_unique<TlsTestServer>(false, [this](ssl_st* ssl) {
            std::string head;
            if (!TlsTestServer::readHead(ssl, head)) return;
            const size_t a = head.find(' '), b = head.find(' ', a + 1);
            // For "GET /plain HTTP/1.1" the blanks are at 3 and 10, so six characters from
            // position 4 give "/plain".
            const std::string path = head.substr(a + 1, b - a - 1);
            if (path == "/stall") {
                // Sends no answer at all, so the client has to give up by its own time-out.
                server->hangUntilStopped();
                return;
            }
            auto it = answers.find(path);
            TlsTestServer::reply(ssl, it == answers.end() ? http("404 Not Found", "") : it->second);
        });
    }
    void TearDown() override {
        // The server goes first, while the answers its handler uses and the base fixture are still
        // there.
        server.reset();
        AppTest::TearDown();
    }
    std::map<std::string, std::string> answers;
    std::unique_ptr<TlsTestServer> server;
};

TEST(RatesPage, ExtractionRules) {
    EXPECT_DOUBLE_EQ(PEGADOLARCOMERCIALCOMPRA(kPage), 5.1234);
    EXPECT_DOUBLE_EQ(PEGADOLARCOMERCIALVENDA(kPage), 5.1240);
    EXPECT_DOUBLE_EQ(PEGADOLARPARALELOCOMPRA(kPage), 5.30);
    EXPECT_DOUBLE_EQ(PEGADOLARPARALELOVENDA(kPage), 5.45);
    EXPECT_DOUBLE_EQ(PEGAEURODOLARCOMPRA(kPage), 1.0812);
    EXPECT_DOUBLE_EQ(PEGAEURODOLARVENDA(kPage), 1.0815);
    EXPECT_DOUBLE_EQ(PEGAEUROREAISCOMPRA(kPage), 5.5401);
    EXPECT_DOUBLE_EQ(PEGAEUROREAISVENDA(kPage), 5.5512);
    EXPECT_EQ(PEGADATA(kPage), Date(2026, 12, 15));
    EXPECT_EQ(PEGAHORA(kPage), "14:35 m");

    struct Case {
        const char* name;
        std::string page;
        // The expected purchase and sale rates, where 0 means that no usable rate was found.
        double buy, sell;
    };
    // The marker is found in either case, and the first two figures after it are purchase and
    // sale. Each is read from at most ten characters, with the comma taken as a point:
    // "5,12345678901" gives 5.12345678, and "1.234,5" stops at its second separator and gives
    // 1.234. Results outside 0.0001 to 99.9999 become 0, each figure on its own: 1e400 is dropped
    // while the 5,1 after it stands.
    const Case cases[] = {
        {"no marker", "<font face=Verdana>5,1</font>", 0, 0},
        {"no figure after the marker", "COMERCIAL but nothing", 0, 0},
        {"one figure only", "comercial <font face=verdana>4,5</font>", 4.5, 0},
        {"figure at the very end", "COMERCIAL VERDANA>", 0, 0},
        {"short figure at the end", "COMERCIAL VERDANA>7", 7, 0},
        {"not a number", "COMERCIAL VERDANA>abc VERDANA>x", 0, 0},
        {"long figure cut at ten characters", "COMERCIAL VERDANA>5,12345678901 VERDANA>1,5", 5.12345678, 1.5},
        {"point and comma", "COMERCIAL VERDANA>1.234,5 VERDANA>2", 1.234, 2},
        {"not a number spelled out", "COMERCIAL VERDANA>nan VERDANA>inf", 0, 0},
        {"infinity with its sign", "COMERCIAL VERDANA>+Infinity VERDANA>-INF</b>", 0, 0},
        {"not a number with its payload", "COMERCIAL VERDANA>NaN(1) VERDANA>nan</font>", 0, 0},
        {"beyond the range of a number", "COMERCIAL VERDANA>1e400 VERDANA>5,1", 0, 5.1},
        // numbers, but no rate
        {"the largest number", "COMERCIAL VERDANA>1e308 VERDANA>1.7e308", 0, 0},
        {"ten digits", "COMERCIAL VERDANA>1234567890 VERDANA>100", 0, 0},
        {"negative", "COMERCIAL VERDANA>-5,1234 VERDANA>-0,01", 0, 0},
        {"zero", "COMERCIAL VERDANA>0,0000 VERDANA>-0", 0, 0},
        {"subnormal", "COMERCIAL VERDANA>4e-320 VERDANA>1e-310", 0, 0},
        {"below four decimals", "COMERCIAL VERDANA>0,00009 VERDANA>1e-5", 0, 0},
        {"the edges of the range", "COMERCIAL VERDANA>0,0001 VERDANA>99,9999", 0.0001, 99.9999},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(PEGADOLARCOMERCIALCOMPRA(c.page), c.buy) << c.name;
        EXPECT_DOUBLE_EQ(PEGADOLARCOMERCIALVENDA(c.page), c.sell) << c.name;
    }
    EXPECT_TRUE(PEGADATA("no update").empty());
    // The marker and the shape are right but no such day exists, so the date stays empty.
    EXPECT_TRUE(PEGADATA("ATUALIZADO 99/99/9999").empty());
    EXPECT_EQ(PEGAHORA("no update"), "");
    // The text ends before any time, which must give empty text and not a read past the end.
    EXPECT_EQ(PEGAHORA("ATUALIZADO em 1"), "");
}

TEST_F(RatesTest, PlainAndChunkedPagesGiveTheRates) {
    for (const char* path : {"/plain", "/chunked"}) {
        velq::InstallSettings::set("exchange/url", server->baseUrl() + path);
        Value r = ZTSHOWMOEDAS();
        // The first rate is at 0, the last at 7, the date at 8 and the time at 9.
        ASSERT_EQ(r.size(), 10u) << path;
        EXPECT_DOUBLE_EQ(r[0].number(), 5.1234) << path;
        EXPECT_DOUBLE_EQ(r[7].number(), 5.5512) << path;
        EXPECT_EQ(r[8].date(), Date(2026, 12, 15)) << path;
        EXPECT_EQ(r[9].toString(), "14:35 m") << path;
    }
    // One memo for each of the two pages; the last one shown is that of /chunked, which is why its
    // source line names that path.
    ASSERT_EQ(notes->count("memo"), 2u);
    const auto& memo = notes->shown.back();
    EXPECT_EQ(memo.title, "Atenção");
    EXPECT_NE(memo.text.find("Dolar comercial para Compra: R$  5.1234\r\n"), std::string::npos) << memo.text;
    EXPECT_NE(memo.text.find("Euro Dolar para Venda      : $  1.0815\r\n"), std::string::npos) << memo.text;
    EXPECT_NE(memo.text.find("Fonte: " + server->baseUrl() + "/chunked\r\n"), std::string::npos);
    EXPECT_NE(memo.text.find("Atualizado em 15/12/2026 as 14:35 m\r\n\r\n"), std::string::npos);
    EXPECT_TRUE(notes->saw("Aguarde, localizando as informações...", "wait"));
}

TEST_F(RatesTest, PagesThatAreNotReadGiveEmptyText) {
    struct Case {
        const char* name;
        std::string address;
        bool message;   // "Não foi possível localizar a página de pesquisa. "
    };
    // Only the address where no connection can be made brings up the message; the other failures
    // return empty text without it.
    const Case cases[] = {
        {"404", server->baseUrl() + "/missing", false},
        {"more than 2 MiB", server->baseUrl() + "/big", false},
        {"stalled", server->baseUrl() + "/stall", false},
        {"plain http", "http://127.0.0.1:" + std::to_string(server->port()) + "/plain", false},
        {"not an address", "exchange rates", false},
        {"nobody listening", "https://127.0.0.1:1/plain", true},
    };
    for (const auto& c : cases) {
        // Cleared for each case, because the counts below concern a single read.
        notes->shown.clear();
        EXPECT_EQ(ZTREADPAGE(c.address), "") << c.name;
        EXPECT_EQ(notes->saw("Não foi possível localizar a página de pesquisa. ", "message"), c.message) << c.name;
        // The wait notice is closed exactly once, however the read ended.
        EXPECT_EQ(notes->count("waitClose"), 1u) << c.name;
    }
}

TEST_F(RatesTest, UntrustedServerIsRefused) {
    // Replaces the authority installed by SetUp. The same /plain address that gives rates in the
    // test above must now be refused, with the message used when nobody is listening.
    velq::InstallSettings::set("network/ca_bundle", "");
    EXPECT_EQ(ZTREADPAGE(server->baseUrl() + "/plain"), "");
    EXPECT_TRUE(notes->saw("Não foi possível localizar a página de pesquisa. "));
    velq::InstallSettings::set("exchange/url", server->baseUrl() + "/plain");
    Value r = ZTSHOWMOEDAS();
    // A failed read still gives a value that can be indexed, with a rate of 0 and an empty date.
    EXPECT_EQ(r[0].number(), 0);
    EXPECT_TRUE(r[8].date().empty());
}

}  // namespace
