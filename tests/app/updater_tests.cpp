// The self-updater against a loopback HTTPS stand-in, with a build signed when the test runs.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "app/VELUPDATE.h"
#include "data/schema.h"
#include "data/sql.h"
#include "data/tables.h"
#include "platform/settings.h"
#include "support/test_certs.h"
#include "support/testenv.h"
#include "support/tls_server.h"
#include "support/timeouts.h"

namespace fs = std::filesystem;
using velq::InstallSettings;
using velq::test::TlsTestServer;

namespace {

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
void writeAll(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

int run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

std::string http(const std::string& status, const std::string& body, bool head) {
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           (head ? std::string() : body);
}

class UpdaterTest : public velq::test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        dir = home_->path();
        ASSERT_EQ(run("openssl genpkey -algorithm ed25519 -out " + (dir / "key.pem").string()), 0);
        ASSERT_EQ(run("openssl pkey -in " + (dir / "key.pem").string() + " -pubout -out " + (dir / "pub.pem").string()), 0);
        ASSERT_EQ(run("openssl genpkey -algorithm ed25519 -out " + (dir / "other.pem").string()), 0);
        build = "#!/bin/sh\necho nova versão 20250101\n" + std::string(10000, 'x');
        ASSERT_TRUE(ZTDBCREATE("sequencial", ztTable("sequencial")->columns));
        oSistema->cFolder_ = (dir / "prog").string() + "/";
        fs::create_directories(dir / "prog");
        target = dir / "prog" / "velquin";
        writeAll(target, "old build");
        chmod(target.c_str(), 0751);
        updateEnvironment() = {target, [this] { ++finished; }, 0};
        server = std::make_unique<TlsTestServer>(false, [this](ssl_st* ssl) {
            std::string h;
            if (!TlsTestServer::readHead(ssl, h)) return;
            const bool head = h.rfind("HEAD", 0) == 0;
            const size_t a = h.find(' '), b = h.find(' ', a + 1);
            const std::string path = h.substr(a + 1, b - a - 1);
            auto it = files.find(path);
            TlsTestServer::reply(ssl, it == files.end() ? http("404 Not Found", "", head) : http("200 OK", it->second, head));
        });
        reset();
    }
    // Everything as a fresh installation with a newer signed build on the server.
    void reset() {
        files["/dl/velquin"] = build;
        files["/dl/velquin.sig"] = sign(build, "key.pem");
        ZTEXECSQL("delete from sequencial");
        ZTEXECSQL("insert into sequencial (verapp) values (99999999)");
        InstallSettings::set("network/ca_bundle", velq::test::TestPki::get().caPem.string());
        velq::test::useTestNetworkTimeouts();
        InstallSettings::set("update/url", server->baseUrl() + "/dl/");
        InstallSettings::set("update/public_key", (dir / "pub.pem").string());
        notes->shown.clear();
        notes->answers.clear();
    }
    void TearDown() override {
        server.reset();
        updateEnvironment() = {};
        DbTest::TearDown();
    }
    std::string sign(const std::string& data, const std::string& key) {
        writeAll(dir / "data.bin", data);
        EXPECT_EQ(run("openssl pkeyutl -sign -rawin -inkey " + (dir / key).string() + " -in " + (dir / "data.bin").string() +
                      " -out " + (dir / "data.sig").string()),
                  0);
        EXPECT_EQ(run("openssl base64 -A -in " + (dir / "data.sig").string() + " -out " + (dir / "data.b64").string()), 0);
        return readAll(dir / "data.b64");
    }
    bool untouched() {
        struct stat st {};
        stat(target.c_str(), &st);
        return readAll(target) == "old build" && (st.st_mode & 07777) == 0751 && !fs::exists(dir / "prog" / "TMP.exe");
    }
    fs::path dir, target;
    std::string build;
    std::map<std::string, std::string> files;
    std::unique_ptr<TlsTestServer> server;
    int finished = 0;
};

TEST_F(UpdaterTest, SignedBuildReplacesTheProgramFile) {
    EXPECT_EQ(LOADVERSAOVELQUIN(), 99999999);
    EXPECT_TRUE(VELUPDATE(true));
    EXPECT_EQ(readAll(target), build);
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(fs::exists(dir / "prog" / "TMP.exe"));
    EXPECT_TRUE(notes->saw("Finalizando o sistema para concluir a atualização...", "wait"));
    EXPECT_TRUE(notes->saw("Está disponível uma versão mais recente do Velquin.\r\nPodemos atualizar agora?", "ask"));
    for (const auto& e : fs::directory_iterator(dir / "prog")) EXPECT_EQ(e.path().filename(), "velquin");   // no leftovers
}

TEST_F(UpdaterTest, EachRefusalLeavesTheProgramAsItWas) {
    struct Case {
        const char* name;
        std::function<void()> set;
        const char* message;   // nullptr: nothing shown
        bool verbose = true;
    };
    const Case cases[] = {
        {"same build", [this] { ZTEXECSQL("update sequencial set verapp = 20240604"); },
         "A versão que você está usando agora é a mais recente."},
        {"same build at start-up", [this] { ZTEXECSQL("update sequencial set verapp = 20240604"); }, nullptr, false},
        {"no row", [this] { ZTEXECSQL("delete from sequencial"); }, "A versão que você está usando agora é a mais recente."},
        {"declined", [this] { notes->answers.push_back(2); }, nullptr},
        {"no address", [this] { InstallSettings::set("update/url", ""); }, "Atualização automática não configurada nesta instalação."},
        {"no key", [this] { InstallSettings::set("update/public_key", ""); }, "Atualização automática não configurada nesta instalação."},
        {"plain address", [this] { InstallSettings::set("update/url", "http://127.0.0.1:" + std::to_string(server->port()) + "/dl/"); },
         "Atualização automática não configurada nesta instalação."},
        {"unresolved host", [this] { InstallSettings::set("update/url", "https://no-such-host.invalid/dl/"); },
         "Não foi possível estabelecer conexão com a internet.\r\nVerifique sua conexão com a internet e tente novamente."},
        {"nobody listening", [this] { InstallSettings::set("update/url", "https://127.0.0.1:1/dl/"); },
         "Não foi possível conectar ao servidor, tente mais tarde."},
        {"untrusted server", [this] { InstallSettings::set("network/ca_bundle", ""); },
         "Não foi possível conectar ao servidor, tente mais tarde."},
        {"no file", [this] { files.erase("/dl/velquin"); }, "Arquivo de atualização não encontrado, tente mais tarde."},
        {"empty file", [this] { files["/dl/velquin"] = ""; }, "Arquivo de atualização corrompido, tente mais tarde."},
        {"tampered build", [this] { files["/dl/velquin"][40] = 'y'; },
         "Não foi possível transferir o arquivo de atualização, tente mais tarde."},
        {"foreign signature", [this] { files["/dl/velquin.sig"] = sign(build, "other.pem"); },
         "Não foi possível transferir o arquivo de atualização, tente mais tarde."},
        {"garbled signature", [this] { files["/dl/velquin.sig"] = "not base64 at all!"; },
         "Não foi possível transferir o arquivo de atualização, tente mais tarde."},
        {"no signature", [this] { files.erase("/dl/velquin.sig"); },
         "Não foi possível transferir o arquivo de atualização, tente mais tarde."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        c.set();
        EXPECT_FALSE(VELUPDATE(c.verbose));
        EXPECT_TRUE(untouched());
        EXPECT_EQ(finished, 0);
        if (c.message) EXPECT_TRUE(notes->saw(c.message, "message")) << (notes->shown.empty() ? "" : notes->shown.back().text);
        else EXPECT_EQ(notes->count("message"), 0u);
    }
}

TEST_F(UpdaterTest, UnwritableFolderDownloadsNothing) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes everywhere";
    chmod((dir / "prog").c_str(), 0555);
    EXPECT_FALSE(VELUPDATE(true));
    chmod((dir / "prog").c_str(), 0755);
    EXPECT_TRUE(notes->saw("O Velquin está numa pasta sem permissão de gravação. Peça ao administrador do sistema para atualizá-lo."));
    EXPECT_TRUE(untouched());
    EXPECT_FALSE(notes->saw("Aguarde, conectando ao servidor...", "wait"));
}

}  // namespace
