// The self-updater against the loopback file server stand-in, with a build and its manifest
// signed when the test runs.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "app/utilities/VELUPDATE.h"
#include "data/schema.h"
#include "data/sql.h"
#include "data/tables.h"
#include "platform/http.h"
#include "platform/settings.h"
#include "support/file_server.h"
#include "support/planted_links.h"
#include "support/test_certs.h"
#include "support/testenv.h"
#include "support/timeouts.h"

namespace fs = std::filesystem;
using velq::InstallSettings;
using velq::test::FileServerStub;

namespace {

// Runs the updater, VELUPDATE, from the version check to the replaced program file, against a
// loopback server. A test starts from a program holding "old build" with the running build
// 20240604 and a signed 20250101 on the server, changes something, and then checks the result, the
// program's folder and the messages shown. The fixture makes its keys anew for each test, and
// reset() brings settings and server back to the good state within a test. In the transfer tests
// the server's thread is held back through pace() while the updater runs on the test's thread;
// this bound caps those waits.
constexpr int kBoundMs = 20000;

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
void writeAll(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// Gives the shell's status, 0 on success. The output is dropped, so a failing command shows only
// by that status. The text goes to the shell as it is, so the paths in it must hold no blanks.
int run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

std::string sha256Hex(const std::string& data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
    std::string out;
    char hex[3];
    for (unsigned int i = 0; i < len; ++i) {
        // Two digits with a leading zero, so the byte 10 gives "0a" and the 32 bytes of the digest
        // give 64 characters; the third char of hex is for the terminator.
        std::snprintf(hex, sizeof hex, "%02x", md[i]);
        out += hex;
    }
    return out;
}

// The manifest lines of a build.
std::string manifestOf(const std::string& build, long long number, const std::string& name = "velquin") {
    // The size counts bytes, not characters. Cases below look for "sha256=" and "build=20250101"
    // in this text to alter it, so a change of the layout has to be followed there.
    return "file=" + name + "\nsize=" + std::to_string(build.size()) + "\nsha256=" + sha256Hex(build) +
           "\nbuild=" + std::to_string(number) + "\n";
}

class UpdaterTest : public velq::test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        dir = home_->path();
        ASSERT_EQ(run("openssl genpkey -algorithm ed25519 -out " + (dir / "key.pem").string()), 0);
        ASSERT_EQ(run("openssl pkey -in " + (dir / "key.pem").string() + " -pubout -out " + (dir / "pub.pem").string()), 0);
        // The public half of this key is never handed to the updater, so whatever it signs has to
        // be refused.
        ASSERT_EQ(run("openssl genpkey -algorithm ed25519 -out " + (dir / "other.pem").string()), 0);
        // The run of x's begins at byte 37, as the "ã" takes two bytes in UTF-8, and brings the
        // build to 10037 bytes.
        build = "#!/bin/sh\necho nova versão 20250101\n" + std::string(10000, 'x');
        ASSERT_TRUE(ZTDBCREATE("sequencial", ztTable("sequencial")->columns));
        oSistema->cFolder_ = (dir / "prog").string() + "/";
        oSistema->EXEBUILD = 20240604;
        fs::create_directories(dir / "prog");
        target = dir / "prog" / "velquin";
        writeAll(target, "old build");
        // A newly created file would not get this mode by itself, so finding it after an update
        // shows that the mode was carried over.
        chmod(target.c_str(), 0751);
        // The updater works on target, and its closing step only counts here, so the test goes on
        // after an update that succeeds.
        updateEnvironment() = {target, [this] { ++finished; }, 0};
        server = std::make_unique<FileServerStub>();
        // Comes last because it publishes build on the server and writes the row into the table,
        // so all three must exist by now.
        reset();
    }
    // Everything as a fresh installation with a newer signed build on the server.
    void reset() {
        server->clear();
        publish(build, 20250101);
        // The row promises something newer than any build published here. When an older build is
        // refused, the refusal must therefore come from the signed number in the manifest, not
        // from this table.
        ZTEXECSQL("delete from sequencial");
        ZTEXECSQL("insert into sequencial (verapp) values (99999999)");
        // Set again each time because one of the refusals empties it; without this bundle the
        // server's test certificate is not accepted.
        InstallSettings::set("network/ca_bundle", velq::test::TestPki::get().caPem.string());
        velq::test::useTestNetworkTimeouts();
        InstallSettings::set("update/url", server->baseUrl() + "/dl/");
        InstallSettings::set("update/public_key", (dir / "pub.pem").string());
        // Messages left from an earlier round would satisfy saw() or upset count() in the next
        // one, and a leftover answer would decline the wrong question.
        notes->shown.clear();
        notes->answers.clear();
    }
    void TearDown() override {
        server.reset();
        // The callback holds a pointer to this fixture, which is destroyed after the test, so it
        // must not stay in the shared environment.
        updateEnvironment() = {};
        DbTest::TearDown();
    }
    // The build, its manifest and the manifest's signature on the server.
    void publish(const std::string& file, long long number, const std::string& key = "key.pem") {
        server->put("/dl/velquin", file);
        const std::string manifest = manifestOf(file, number);
        server->put("/dl/velquin.manifest", manifest);
        // The signature covers the manifest, not the build; the build is tied to it through the
        // size and the hash in the manifest.
        server->put("/dl/velquin.manifest.sig", sign(manifest, key));
    }
    // Works through files in dir rather than in the program's folder, where they would make
    // untouched() fail. The checks are EXPECT and not ASSERT, because ASSERT can only be used in a
    // function that returns nothing.
    std::string sign(const std::string& data, const std::string& key) {
        writeAll(dir / "data.bin", data);
        EXPECT_EQ(run("openssl pkeyutl -sign -rawin -inkey " + (dir / key).string() + " -in " + (dir / "data.bin").string() +
                      " -out " + (dir / "data.sig").string()),
                  0);
        // With -A the base64 comes out as one line without breaks.
        EXPECT_EQ(run("openssl base64 -A -in " + (dir / "data.sig").string() + " -out " + (dir / "data.b64").string()), 0);
        return readAll(dir / "data.b64");
    }
    // True only when the content, the mode and the folder are all as SetUp left them. A missing
    // program leaves st zeroed, so the mode comparison fails, and any other name in the folder
    // counts as a leftover.
    bool untouched() {
        struct stat st {};
        stat(target.c_str(), &st);
        bool alone = true;   // nothing left beside the program
        for (const auto& e : fs::directory_iterator(dir / "prog")) alone = alone && e.path().filename() == "velquin";
        return readAll(target) == "old build" && (st.st_mode & 07777) == 0751 && alone;
    }
    fs::path dir, target;
    std::string build;
    std::unique_ptr<FileServerStub> server;
    // Not cleared by reset(), so a loop that expects 0 also notices an update that went through in
    // an earlier round.
    int finished = 0;
};

TEST_F(UpdaterTest, SignedBuildReplacesTheProgramFile) {
    EXPECT_EQ(LOADVERSAOVELQUIN(), std::optional<double>(99999999));
    // No answer is queued here and the update goes ahead; the declined case below queues a 2.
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
        // Runs after reset() and spoils the good installation in the one respect the row is about.
        std::function<void()> set;
        const char* message;   // nullptr: nothing shown
        bool verbose = true;
    };
    // Failures of the signature, the manifest and the content share this text, so the message
    // alone does not tell which check refused the build.
    const char* T = "Não foi possível transferir o arquivo de atualização, tente mais tarde.";
    // A missing row counts as nothing newer. The tampered build has byte 40 changed, inside the
    // run of x's, so its size still fits and only the hash gives it away.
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
        {"no file", [this] { server->remove("/dl/velquin"); }, "Arquivo de atualização não encontrado, tente mais tarde."},
        {"empty file", [this] { server->put("/dl/velquin", ""); }, "Arquivo de atualização corrompido, tente mais tarde."},
        {"tampered build", [this] { std::string b = build; b[40] = 'y'; server->put("/dl/velquin", b); }, T},
        {"foreign signature", [this] { publish(build, 20250101, "other.pem"); }, T},
        {"garbled signature", [this] { server->put("/dl/velquin.manifest.sig", "not base64 at all!"); }, T},
        {"no signature", [this] { server->remove("/dl/velquin.manifest.sig"); }, T},
        // the build number is signed with the file: an older build is never put back
        {"older signed build", [this] { publish(build, 20240101); }, T},
        {"the running build again", [this] { publish(build, 20240604); }, T},
        {"build number changed after signing",
         [this] {
             // The older build is signed properly, then only the manifest is replaced. The
             // signature still belongs to the text with 20240101, so raising the number to
             // 20990101 breaks it.
             publish(build, 20240101);
             std::string m = manifestOf(build, 20240101);
             m.replace(m.find("build=20240101"), 14, "build=20990101");
             server->put("/dl/velquin.manifest", m);
         },
         T},
        {"no manifest", [this] { server->remove("/dl/velquin.manifest"); }, T},
        {"manifest of another file",
         [this] {
             // Signed with the right key, so the signature holds and the refusal has to come from
             // the name in the manifest.
             const std::string m = manifestOf(build, 20250101, "outro");
             server->put("/dl/velquin.manifest", m);
             server->put("/dl/velquin.manifest.sig", sign(m, "key.pem"));
         },
         T},
        {"manifest with another size",
         [this] {
             // The manifest says 10038 bytes while the server sends 10037. The hash is taken over
             // the longer text too, so it differs as well.
             const std::string m = manifestOf(build + "z", 20250101);
             server->put("/dl/velquin.manifest", m);
             server->put("/dl/velquin.manifest.sig", sign(m, "key.pem"));
         },
         T},
        {"manifest with another hash",
         [this] {
             std::string m = manifestOf(build, 20250101);
             // Skips the seven characters of "sha256=" to reach the first digit. It is swapped for
             // another valid one, so the manifest stays well formed, with the right size.
             const size_t at = m.find("sha256=") + 7;
             m[at] = m[at] == '0' ? '1' : '0';
             server->put("/dl/velquin.manifest", m);
             server->put("/dl/velquin.manifest.sig", sign(m, "key.pem"));
         },
         T},
        {"manifest with a line twice",
         [this] {
             // The signature is good and the first build line is right. A repeated key must be
             // refused as such, whichever of the two lines a reader would let win.
             const std::string m = manifestOf(build, 20250101) + "build=20990101\n";
             server->put("/dl/velquin.manifest", m);
             server->put("/dl/velquin.manifest.sig", sign(m, "key.pem"));
         },
         T},
        {"build number that is no number",
         [this] {
             std::string m = manifestOf(build, 20250101);
             // Read as a floating-point number, 2025e101 would be far above the running build, so
             // only plain digits may pass.
             m.replace(m.find("build=20250101"), 14, "build=2025e101");
             server->put("/dl/velquin.manifest", m);
             server->put("/dl/velquin.manifest.sig", sign(m, "key.pem"));
         },
         T},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before set(), which alters what reset() has just put in place.
        reset();
        c.set();
        EXPECT_FALSE(VELUPDATE(c.verbose));
        EXPECT_TRUE(untouched());
        EXPECT_EQ(finished, 0);
        // A row without a message may still have shown the question, as the declined one does;
        // only notes of the kind "message" are counted.
        if (c.message) EXPECT_TRUE(notes->saw(c.message, "message")) << (notes->shown.empty() ? "" : notes->shown.back().text);
        else EXPECT_EQ(notes->count("message"), 0u);
    }
}

// Root writes everywhere: CI runs this test once more as an unprivileged user.
TEST_F(UpdaterTest, UnwritableFolderDownloadsNothing) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder: run as an unprivileged user";
    // Replacing a file needs write permission on its folder, whatever the mode of the file itself.
    chmod((dir / "prog").c_str(), 0555);
    EXPECT_FALSE(VELUPDATE(true));
    // Given back straight after the call, since removing anything from the folder needs it again.
    chmod((dir / "prog").c_str(), 0755);
    EXPECT_TRUE(notes->saw("O Velquin está numa pasta sem permissão de gravação. Peça ao administrador do sistema para atualizá-lo."));
    EXPECT_TRUE(untouched());
    // The connecting note must not have appeared: the folder is checked before the server is asked
    // for anything.
    EXPECT_FALSE(notes->saw("Aguarde, conectando ao servidor...", "wait"));
}

TEST_F(UpdaterTest, AnOlderSignedBuildIsNeitherFetchedNorInstalled) {
    // One well below the running build 20240604, one just below it and one equal to it; an equal
    // number is refused too.
    const long long numbers[] = {20240101, 20240603, 20240604};
    for (long long n : numbers) {
        SCOPED_TRACE(n);
        reset();
        publish(build, n);
        EXPECT_FALSE(VELUPDATE(true));
        EXPECT_TRUE(untouched());
        // The manifest alone settles the matter, so the build itself must not have been requested.
        EXPECT_EQ(server->gets("/dl/velquin"), 0);
        EXPECT_EQ(finished, 0);
    }
    reset();
    publish(build, 20240605);   // one above the running build
    EXPECT_TRUE(VELUPDATE(true));
    EXPECT_EQ(readAll(target), build);
}

TEST_F(UpdaterTest, ANamePlantedBesideTheProgramIsNeverWritten) {
    writeAll(dir / "keep.txt", "keep");
    // The link leads out of the program's folder to keep.txt, so writing through it would show as
    // changed text there. The updater has to use another name and leave the link where it is.
    fs::create_symlink(dir / "keep.txt", dir / "prog" / "TMP.exe");
    EXPECT_TRUE(VELUPDATE(true));
    EXPECT_EQ(readAll(target), build);
    EXPECT_EQ(readAll(dir / "keep.txt"), "keep");
    EXPECT_TRUE(fs::is_symlink(dir / "prog" / "TMP.exe"));
}

// A new build, and a file fetched by name, are never written through a link planted at their names
// or at their temporaries'; the program keeps its mode, a fetched file is the user's alone.
TEST_F(UpdaterTest, NeitherTheProgramNorAFetchedFileIsWrittenThroughAPlantedLink) {
    const fs::path fetched = dir / "baixado.bin";
    const std::vector<velq::test::WriterRow> rows = {
        {"app/utilities/VELUPDATE.cpp", "a signed build installed", target,
         [&] {
             // Puts the program back when its name is free. symlink_status looks at the name
             // itself, so a link whose goal does not exist still counts as present and is not
             // written through by writeAll. An empty path returned below stands for a write that
             // did not succeed.
             if (!fs::exists(fs::symlink_status(target))) {
                 writeAll(target, "old build");
                 chmod(target.c_str(), 0751);
             }
             return VELUPDATE(true) && readAll(target) == build ? target : fs::path();
         },
         0751},
        {"lib/platform/http.cpp", "a file fetched into its place", fetched,
         [&] {
             velq::TransferRequest r;
             r.url = server->baseUrl() + "/dl/velquin";
             r.toFile = fetched.string();
             return velq::urlTransfer(r).done && readAll(fetched) == build ? fetched : fs::path();
         }},
    };
    velq::test::walkPlantedLinks(rows, dir / "links");
}

// The progress window of the transfer, looked at between the event-loop turns the transfer gives.
struct ProgressWatch {
    // Atomic because the server's thread waits on it while the timer sets it; -1 means that no
    // meter has been seen yet. The other fields are read only after the update, on the thread that
    // wrote them.
    std::atomic<int> seenPosition{-1};
    int maximum = -1;
    std::string title, text;
    bool visible = false;
    QTimer timer;
    ProgressWatch() {
        // An interval of 0 fires whenever the event loop turns, so the watch sees something only
        // if the transfer lets events through.
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* meter = w->findChild<QProgressBar*>();
                if (!meter || !w->isVisible()) continue;
                visible = true;
                title = w->windowTitle().toStdString();
                maximum = meter->maximum();
                if (auto* label = w->findChild<QLabel*>()) text = label->text().trimmed().toStdString();
                seenPosition = meter->value();
            }
        });
        timer.start();
    }
};

TEST_F(UpdaterTest, TheMeterMovesAsTheBytesArrive) {
    build += std::string(200000, 'y');
    // SetUp has already published the shorter build, so the longer one needs its own manifest and
    // signature.
    publish(build, 20250101);
    const size_t half = build.size() / 2;
    ProgressWatch watch;
    bool sawHalf = false;
    // the second half waits until the window has shown the first
    server->pace("/dl/velquin", {half, [&](size_t sent) {
                                     // Runs on the server's thread and holds back further bytes
                                     // until the meter stands at exactly the number sent. If the
                                     // meter moved only at the end, the wait would run out and
                                     // sawHalf would be false.
                                     sawHalf = server->waitFor([&] { return watch.seenPosition == static_cast<int>(sent); },
                                                               kBoundMs);
                                 }});
    EXPECT_TRUE(VELUPDATE(true));
    watch.timer.stop();
    EXPECT_TRUE(sawHalf);
    EXPECT_EQ(watch.title, "Atualização Velquin");
    EXPECT_EQ(watch.maximum, static_cast<int>(build.size()));
    EXPECT_EQ(watch.text, "Bytes copiados: " + std::to_string(build.size()));
    EXPECT_EQ(readAll(target), build);
    // closed afterwards
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(w->isVisible() && w->findChild<QProgressBar*>());
}

TEST_F(UpdaterTest, ADownloadGoesOnWhileBytesComeAndStopsOnAStall) {
    build += std::string(4 * 65536, 'z');
    publish(build, 20250101);
    // a download taking longer than the time-out, bytes arriving all along (a checked build takes
    // longer over the manifest's TLS, so both the time-out and the pauses are longer there)
    const std::string stall = std::to_string(2 * velq::test::slowdown());
    // With a slowdown of 1, the 272181 bytes go out in five pieces of up to 65536. The four pauses
    // between them add up to 3.6 seconds, over the time-out of 2, while each single pause of 0.9
    // stays under it.
    const auto pause = std::chrono::milliseconds(900 * velq::test::slowdown());
    InstallSettings::set("network/timeout", stall);
    server->pace("/dl/velquin", {65536, [pause](size_t) { std::this_thread::sleep_for(pause); }});
    EXPECT_TRUE(VELUPDATE(true));
    EXPECT_EQ(readAll(target), build);

    // one that stops sending halfway: given up, the program as it was
    writeAll(target, "old build");
    // The first download replaced the program, and reset() does not touch that file, so content
    // and mode are put back by hand.
    chmod(target.c_str(), 0751);
    reset();
    // Has to follow reset(), which sets the test time-outs again.
    InstallSettings::set("network/timeout", stall);
    server->pace("/dl/velquin", {65536, nullptr, build.size() / 2});
    EXPECT_FALSE(VELUPDATE(true));
    EXPECT_TRUE(notes->saw("Não foi possível transferir o arquivo de atualização, tente mais tarde.", "message"));
    EXPECT_TRUE(untouched());
}

// The largest file in the program's folder but the program.
std::uintmax_t largestBeside(const fs::path& folder) {
    std::uintmax_t most = 0;
    // The server's thread calls this while the updater works in the folder, so a file may vanish
    // between being listed and being measured. The error code keeps that from throwing, and such a
    // file is left out. An empty folder gives 0.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        if (e.path().filename() == "velquin") continue;
        const std::uintmax_t n = e.file_size(ec);
        if (!ec) most = std::max(most, n);
    }
    return most;
}

TEST_F(UpdaterTest, ADownloadLongerThanItsSignedSizeStopsThere) {
    build += std::string(100000, 'y');
    // 8 MiB on top of a signed size of 110037 bytes, so a download that ran on would show clearly
    // in the largest file measured.
    const size_t extra = 8u << 20;
    for (const bool announced : {false, true}) {
        SCOPED_TRACE(announced ? "a longer length announced" : "no length announced");
        reset();
        publish(build, 20250101);
        // the largest file beside the program, looked at by the server before each piece it sends
        auto most = std::make_shared<std::atomic<std::uintmax_t>>(0);   // shared with the server's thread
        // The maximum is kept over all the calls, so a file that grew too long and was then
        // removed is still noticed. The largest size_t as the stopping point means that the
        // sending does not break off early.
        server->pace("/dl/velquin", {65536, [most, prog = dir / "prog"](size_t) { *most = std::max<std::uintmax_t>(*most, largestBeside(prog)); },
                                     static_cast<size_t>(-1), extra, announced});
        EXPECT_FALSE(VELUPDATE(true));
        EXPECT_LE(*most, build.size());
        EXPECT_TRUE(notes->saw("Não foi possível transferir o arquivo de atualização, tente mais tarde.", "message"));
        EXPECT_TRUE(untouched());
        EXPECT_EQ(finished, 0);
    }
}

TEST_F(UpdaterTest, CancelarGivesTheDownloadUpAndLeavesNoTemporaryFile) {
    build += std::string(200000, 'y');
    publish(build, 20250101);
    // the first piece comes, then nothing until the click: the window is given up on a crawl
    auto clicked = std::make_shared<std::atomic<bool>>(false);   // shared with the server's thread
    server->pace("/dl/velquin", {16384, [clicked, s = server.get()](size_t) {
                                     // Bounded, so that a click that never arrives lets the
                                     // download finish and fails the test instead of hanging it.
                                     s->waitFor([clicked] { return clicked->load(); }, kBoundMs);
                                 }});
    QTimer timer;
    timer.setInterval(0);
    int shownAtClick = -1;
    bool sawTemporary = false;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* meter = w->findChild<QProgressBar*>();
            auto* cancel = w->findChild<QPushButton*>();
            // Waits until the meter has left 0, so that the click falls in the middle of a
            // transfer. The flag limits it to one click and is set only after it, which keeps the
            // server from sending the rest beforehand.
            if (!w->isVisible() || !meter || !cancel || meter->value() == 0 || *clicked) continue;
            EXPECT_EQ(cancel->text(), "Cancelar");
            shownAtClick = meter->value();
            // Shows that there was a temporary file at this moment; otherwise finding none
            // afterwards would prove nothing.
            sawTemporary = largestBeside(dir / "prog") > 0;
            w->grab().save(QString::fromStdString((velq::test::artifactDir("app") / "updater_meter.png").string()));
            QTest::mouseClick(cancel, Qt::LeftButton);   // through the input blocker, as a user's click
            *clicked = true;
        }
    });
    timer.start();
    EXPECT_FALSE(VELUPDATE(true));   // a click that did not get through lets the download end
    timer.stop();
    EXPECT_TRUE(*clicked);
    // Exactly the first piece: the server sent nothing more before the click.
    EXPECT_EQ(shownAtClick, 16384);
    EXPECT_TRUE(sawTemporary);
    EXPECT_TRUE(untouched());   // no temporary file left beside the program
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(notes->count("message"), 0u);   // given up by the user: nothing to tell
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(w->isVisible() && w->findChild<QProgressBar*>());
}

}  // namespace

int main(int argc, char** argv) {
    // Lets the tests run without a display, unless the caller has chosen a platform. It must be
    // set before QApplication is constructed, which reads it.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Lives in main so that one application serves all the tests; Qt needs it before any widget is
    // made.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
