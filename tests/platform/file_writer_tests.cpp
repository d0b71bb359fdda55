// The program's one file writer: whole files and streams through a temporary of their own, the
// modes, links planted at the target's and the temporaries' names, the causes of failures, logs
// appended in place, checked reads, and the temporaries left by processes that ended.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/sql.h"
#include "platform/certstore.h"
#include "platform/dbf.h"
#include "platform/file_writer.h"
#include "platform/home.h"
#include "platform/instance_lock.h"
#include "platform/secret.h"
#include "platform/settings.h"
#include "platform/txtfile.h"
#include "support/files_and_tools.h"
#include "support/planted_links.h"
#include "support/test_certs.h"
#include "support/testenv.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary | std::ios::trunc) << text; }

int modeOf(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

bool isLink(const fs::path& p) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(p, ec));
}

// The names in a folder that are not the ones given, sorted.
std::vector<std::string> othersIn(const fs::path& dir, const std::vector<std::string>& known) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (std::find(known.begin(), known.end(), n) == known.end()) out.push_back(n);
    }
    std::sort(out.begin(), out.end());
    return out;
}

class UmaskScope {
public:
    explicit UmaskScope(mode_t m) : old_(::umask(m)) {}
    ~UmaskScope() { ::umask(old_); }

private:
    mode_t old_;
};

// Every file gets exactly its mode whatever the umask: 0600 unless told otherwise.
TEST(FileWriter, GivesTheModeWhateverTheUmask) {
    velq::test::TempDir dir;
    for (mode_t mask : {0000, 0022, 0077, 0777}) {
        UmaskScope scope(mask);
        for (int mode : {0600, 0644, 0755}) {
            SCOPED_TRACE("umask " + std::to_string(mask) + ", mode " + std::to_string(mode));
            const fs::path f = dir.path() / ("m" + std::to_string(mode) + ".txt");
            velq::FileWriter::Options o;
            o.mode = mode;
            ASSERT_TRUE(velq::writeFile(f, "conteúdo", o));
            EXPECT_EQ(modeOf(f), mode);
            EXPECT_EQ(slurp(f), "conteúdo");
        }
        const fs::path plain = dir.path() / "padrao.txt";
        ASSERT_TRUE(velq::writeFile(plain, "x"));
        EXPECT_EQ(modeOf(plain), 0600);
        const fs::path log = dir.path() / "log.txt";
        fs::remove(log);
        ASSERT_TRUE(velq::appendToFile(log, "a"));
        EXPECT_EQ(modeOf(log), 0600);
        const fs::path library = dir.path() / "lib.bin";
        ASSERT_TRUE(velq::writeThroughLibrary(library, [](const std::string& made) {
            std::ofstream(made, std::ios::binary) << "feito";
            return true;
        }));
        EXPECT_EQ(modeOf(library), 0600);
        EXPECT_EQ(slurp(library), "feito");
    }
}

// A stream stays under its temporary name until committed: the old file is whole until then, and
// an abandoned stream (or one whose writer goes away) leaves the old file and nothing else.
TEST(FileWriter, StreamsIntoPlaceOnlyWhenCommitted) {
    velq::test::TempDir dir;
    const fs::path f = dir.path() / "relatorio.html";
    put(f, "antigo");
    {
        velq::FileWriter w(f);
        ASSERT_TRUE(w.open());
        EXPECT_EQ(w.temporary().parent_path(), dir.path());
        for (int k = 0; k < 1000; ++k) ASSERT_TRUE(w.write("linha " + std::to_string(k) + "\n"));
        EXPECT_EQ(slurp(f), "antigo");
        EXPECT_TRUE(velq::beingWritten(dir.path(), "relatorio.html"));
        ASSERT_TRUE(w.commit()) << w.cause();
    }
    EXPECT_EQ(slurp(f).substr(0, 8), "linha 0\n");
    EXPECT_TRUE(othersIn(dir.path(), {"relatorio.html"}).empty());

    for (bool abandon : {true, false}) {
        {
            velq::FileWriter w(f);
            ASSERT_TRUE(w.open());
            ASSERT_TRUE(w.write("metade"));
            if (abandon) w.abandon();
        }
        EXPECT_EQ(slurp(f).substr(0, 8), "linha 0\n");
        EXPECT_TRUE(othersIn(dir.path(), {"relatorio.html"}).empty());
    }

    // without replace an existing file stays and the cause says why
    velq::FileWriter::Options keep;
    keep.replace = false;
    std::string cause;
    EXPECT_FALSE(velq::writeFile(f, "novo", keep, &cause));
    EXPECT_EQ(cause, "o arquivo já existe");
    EXPECT_EQ(slurp(f).substr(0, 8), "linha 0\n");
    EXPECT_TRUE(othersIn(dir.path(), {"relatorio.html"}).empty());
}

// A link at the target's name is replaced by the file, its target never written; links planted at
// the names the next temporaries take are passed over and never followed.
TEST(FileWriter, NeverWritesThroughALink) {
    velq::test::TempDir dir;
    const fs::path victim = dir.path() / "alvo.txt";
    put(victim, "intocado");
    const fs::path victimFolder = dir.path() / "alheia";
    fs::create_directory(victimFolder);
    const fs::path f = dir.path() / "saida.xml";

    struct Way {
        const char* name;
        std::function<bool(const fs::path&)> write;
    } ways[] = {
        {"whole", [](const fs::path& t) { return velq::writeFile(t, "novo"); }},
        {"streamed",
         [](const fs::path& t) {
             velq::FileWriter w(t);
             return w.open() && w.write("no") && w.write("vo") && w.commit();
         }},
        {"through a library",
         [](const fs::path& t) {
             return velq::writeThroughLibrary(t, [](const std::string& made) {
                 std::ofstream(made, std::ios::binary) << "novo";
                 return true;
             });
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        fs::remove(f);
        fs::create_symlink(victim, f);
        ASSERT_TRUE(way.write(f));
        EXPECT_FALSE(isLink(f));
        EXPECT_EQ(slurp(f), "novo");
        EXPECT_EQ(slurp(victim), "intocado");

        // the next temporaries' names taken by links to the victim
        // (and the private folders' of a library, by links to a folder)
        std::vector<fs::path> planted;
        for (unsigned k = 0; k < 4; ++k) {
            const fs::path temporary = velq::FileWriter::nextTemporary(f, k);
            planted.push_back(temporary);
            fs::create_symlink(victim, temporary);
            planted.push_back(temporary.string() + "d");
            fs::create_directory_symlink(victimFolder, planted.back());
        }
        ASSERT_TRUE(way.write(f));
        EXPECT_EQ(slurp(f), "novo");
        EXPECT_EQ(slurp(victim), "intocado");
        EXPECT_TRUE(fs::is_empty(victimFolder));
        for (const auto& p : planted) {
            EXPECT_TRUE(isLink(p));
            fs::remove(p);
        }
    }
}

// A log is appended where it stands, but never through a link, into a file with another name
// (a hard link), a FIFO or anything else but a regular file; what is refused says why and the
// file it would have reached stays as it was. The installation's own files are read the same way.
TEST(FileWriter, AppendsAndReadsOnlyAFileOfItsOwn) {
    velq::test::TempDir dir;
    const fs::path victim = dir.path() / "alvo.txt";
    put(victim, "intocado");
    const fs::path log = dir.path() / "erro.log";
    ASSERT_TRUE(velq::appendToFile(log, "um\n"));
    ASSERT_TRUE(velq::appendToFile(log, "dois\n"));
    EXPECT_EQ(slurp(log), "um\ndois\n");
    EXPECT_EQ(velq::readOwnFile(log, 100).value_or("?"), "um\ndois\n");
    std::string cause;
    EXPECT_FALSE(velq::readOwnFile(log, 4, &cause));
    EXPECT_EQ(cause, "o arquivo é maior que o esperado");

    struct Planted {
        const char* name;
        std::function<void(const fs::path&)> plant;
        const char* appendCause;
        const char* readCause;
    } planted[] = {
        {"a symbolic link", [&](const fs::path& p) { fs::create_symlink(victim, p); }, "o arquivo é um link simbólico",
         "o arquivo é um link simbólico"},
        {"a hard link", [&](const fs::path& p) { fs::create_hard_link(victim, p); },
         "o arquivo tem outro nome no disco (link)", "o arquivo tem outro nome no disco (link)"},
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "não é um arquivo comum",
         "não é um arquivo comum"},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "o caminho é uma pasta", "não é um arquivo comum"},
    };
    for (const Planted& p : planted) {
        SCOPED_TRACE(p.name);
        const fs::path at = dir.path() / "plantado.log";
        fs::remove_all(at);
        p.plant(at);
        cause.clear();
        EXPECT_FALSE(velq::appendToFile(at, "segredo", velq::kPrivateFileMode, &cause));
        EXPECT_EQ(cause, p.appendCause);
        cause.clear();
        EXPECT_FALSE(velq::readOwnFile(at, 1000, &cause));
        EXPECT_EQ(cause, p.readCause);
        EXPECT_EQ(slurp(victim), "intocado");
        fs::remove_all(at);
    }
}

// Each failure names its cause in the user's words, and nothing is left behind.
TEST(FileWriter, SaysWhyAWriteFailed) {
    velq::test::TempDir dir;
    put(dir.path() / "arquivo", "x");
    fs::create_directory(dir.path() / "pasta");
    struct Case {
        const char* name;
        fs::path target;
        velq::FileWriter::Options options;
        const char* cause;
    } cases[] = {
        {"a missing folder", dir.path() / "falta" / "a.txt", {}, "a pasta não existe"},
        {"a file where a folder should be", dir.path() / "arquivo" / "a.txt", {}, "uma parte do caminho não é uma pasta"},
        {"a folder at the name", dir.path() / "pasta", {}, "o caminho é uma pasta"},
        {"a name too long", dir.path() / std::string(300, 'n'), {}, "o nome do arquivo é longo demais"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        velq::FileWriter w(c.target, c.options);
        EXPECT_FALSE(w.open() && w.write("dados") && w.commit());
        EXPECT_EQ(w.cause(), c.cause);
        EXPECT_EQ(w.message(), "Não foi possível gravar o arquivo " + c.target.string() + ": " + c.cause + ".");
    }
    EXPECT_EQ(othersIn(dir.path(), {"arquivo", "pasta"}), std::vector<std::string>{});

    // a file larger than the process may write: the old file stays whole
    put(dir.path() / "grande.bin", "antigo");
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = 1000;
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &small);
    std::string cause;
    const bool ok = velq::writeFile(dir.path() / "grande.bin", std::string(5000, 'z'), {}, &cause);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ok);
    EXPECT_EQ(cause, "o arquivo ficou grande demais");
    EXPECT_EQ(slurp(dir.path() / "grande.bin"), "antigo");
    EXPECT_EQ(othersIn(dir.path(), {"arquivo", "pasta", "grande.bin"}), std::vector<std::string>{});
}

// A full disk says so, and the file that was there stays whole.
TEST(FileWriter, SaysTheDiskIsFull) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    velq::test::TempDir dir;
    const fs::path disk = dir.path() / "disco";
    fs::create_directory(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "tmpfs cannot be mounted here";
    const fs::path f = disk / "remessa.rem";
    ASSERT_TRUE(velq::writeFile(f, "antigo"));
    std::string cause;
    EXPECT_FALSE(velq::writeFile(f, std::string(2u << 20, 'r'), {}, &cause));
    EXPECT_EQ(cause, "sem espaço no disco");
    EXPECT_EQ(slurp(f), "antigo");
    EXPECT_EQ(othersIn(disk, {"remessa.rem"}), std::vector<std::string>{});
    ::umount2(disk.c_str(), MNT_DETACH);
}

// A folder the user may not write into says so.
TEST(FileWriter, UnwritableFolderSaysPermissionDenied) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder: run as an unprivileged user";
    velq::test::TempDir dir;
    const fs::path closed = dir.path() / "fechada";
    fs::create_directory(closed);
    put(closed / "a.txt", "antigo");
    ::chmod(closed.c_str(), 0500);
    std::string cause;
    EXPECT_FALSE(velq::writeFile(closed / "a.txt", "novo", {}, &cause));
    EXPECT_EQ(cause, "permissão negada");
    EXPECT_FALSE(velq::appendToFile(closed / "b.log", "novo", velq::kPrivateFileMode, &cause));
    EXPECT_EQ(cause, "permissão negada");
    ::chmod(closed.c_str(), 0700);
    EXPECT_EQ(slurp(closed / "a.txt"), "antigo");
}

// The temporaries a process left when it ended (killed while writing) are removed the next time
// the folder is looked at and no longer mark their target's name as being written; those of a
// process still running, of another computer or of no shape of ours stay.
TEST(FileWriter, TemporariesOfEndedProcessesAreRemoved) {
    velq::test::TempDir dir;
    const fs::path sub = dir.path() / "sub";
    const fs::path skipped = dir.path() / "pulada";
    fs::create_directories(sub);
    fs::create_directories(skipped);
    // a child killed in the middle of each kind of write
    auto leaveBehind = [](const fs::path& target, bool library) {
        const pid_t child = ::fork();
        if (child == 0) {
            if (library) {
                velq::writeThroughLibrary(target, [](const std::string& made) {
                    std::ofstream(made) << "metade";
                    ::raise(SIGKILL);
                    return true;
                });
            } else {
                velq::FileWriter w(target);
                if (w.open() && w.write("metade")) ::raise(SIGKILL);
            }
            ::_exit(3);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
    };
    // one of ours still being written (opened first: an open looks over its folder once)
    velq::FileWriter open(dir.path() / "CB010105.REM");
    ASSERT_TRUE(open.open());
    leaveBehind(dir.path() / "CB010101.REM", false);
    leaveBehind(dir.path() / "planilha.xlsx", true);
    leaveBehind(sub / "nota.xml", false);
    leaveBehind(skipped / "nota.xml", false);
    // earlier builds' shapes, of a process id that runs no more
    const pid_t gone = [] {
        const pid_t c = ::fork();
        if (c == 0) ::_exit(0);
        ::waitpid(c, nullptr, 0);
        return c;
    }();
    put(dir.path() / (".CB010102.REM." + std::to_string(gone) + ".tmp"), "x");
    put(dir.path() / ("CB010103.REM.tmp" + std::to_string(gone) + "-1"), "x");
    // what stays besides: another computer's, a file of the user's
    put(dir.path() / ".CB010104.REM.velq-outra-maquina-1-1-1.tmp", "x");
    put(dir.path() / "notas.tmp", "do usuário");
    ASSERT_EQ(othersIn(dir.path(), {"sub", "pulada", "notas.tmp"}).size(), 6u);

    EXPECT_FALSE(velq::beingWritten(dir.path(), "CB010101.REM"));
    EXPECT_FALSE(velq::beingWritten(dir.path(), "CB010102.REM"));
    EXPECT_FALSE(velq::beingWritten(dir.path(), "CB010103.REM"));
    EXPECT_TRUE(velq::beingWritten(dir.path(), "CB010104.REM"));
    EXPECT_TRUE(velq::beingWritten(dir.path(), "CB010105.REM"));
    velq::removeStaleTemporaries(dir.path(), 1, {skipped});
    EXPECT_EQ(othersIn(dir.path(), {"sub", "pulada", "notas.tmp"}),
              (std::vector<std::string>{".CB010104.REM.velq-outra-maquina-1-1-1.tmp", open.temporary().filename().string()}));
    EXPECT_TRUE(fs::is_empty(sub));
    EXPECT_EQ(std::distance(fs::directory_iterator(skipped), fs::directory_iterator()), 1);
    EXPECT_EQ(slurp(dir.path() / "notas.tmp"), "do usuário");
    ASSERT_TRUE(open.commit());
}

// The report of a crash is written from the signal handler through its prepared temporary, with
// its mode, over a link planted at its name without following it.
TEST(FileWriter, WritesFromASignalHandler) {
    velq::test::TempDir dir;
    const fs::path victim = dir.path() / "alvo.txt";
    put(victim, "intocado");
    const fs::path report = dir.path() / "Erro.log";
    fs::create_symlink(victim, report);
    UmaskScope scope(0);
    velq::SignalSafeFile file;
    ASSERT_TRUE(file.prepare(report));
    const std::string a = "Erro fatal\r\n", b = "Sinal: SIGSEGV\r\n";
    const struct iovec pieces[2] = {{const_cast<char*>(a.data()), a.size()}, {const_cast<char*>(b.data()), b.size()}};
    ASSERT_TRUE(file.writeNow(pieces, 2));
    EXPECT_FALSE(isLink(report));
    EXPECT_EQ(slurp(report), a + b);
    EXPECT_EQ(modeOf(report), 0600);
    EXPECT_EQ(slurp(victim), "intocado");
}

}  // namespace

namespace {

class PlatformWriters : public velq::test::AppTest {};

// The writers of the platform and data layers: what the user does that writes each file.
TEST_F(PlatformWriters, NoneWritesThroughAPlantedLink) {
    const fs::path home = velq::home();
    const velq::test::TestPki& pki = velq::test::TestPki::get();
    auto ifWritten = [](const fs::path& f, bool ok) { return ok ? f : fs::path(); };
    std::vector<velq::test::WriterRow> rows = {
        {"lib/platform/settings.cpp", "a setting saved", home / "velquin.ini",
         [&] { velq::InstallSettings::set("database/host", "servidor"); return home / "velquin.ini"; }},
        {"lib/platform/secret.cpp", "the installation's key made for a first password", home / ".key",
         [&] { return ifWritten(home / ".key", !velq::protectSecret("senha").empty()); }},
        {"lib/platform/home.cpp", "a file written whole", home / "Xml" / "nota.xml",
         [&] { return ifWritten(home / "Xml" / "nota.xml", velq::writeFileAtomic(home / "Xml" / "nota.xml", "<NFe/>")); }},
        {"lib/platform/dbf.cpp", "the company list written", home / "data" / "arq000.dbf",
         [&] {
             return ifWritten(home / "data" / "arq000.dbf",
                              velq::DbfTable::create(home / "data" / "arq000.dbf", {{"c000codi_", 'C', 4, 0}}, nullptr));
         }},
        {"lib/platform/certstore.cpp", "a certificate installed with its password",
         velq::CertStore::folder() / "empresa.pfx.pass",
         [&] {
             return ifWritten(velq::CertStore::folder() / "empresa.pfx.pass",
                              velq::CertStore::install(pki.companyPfx, pki.password, "empresa"));
         }},
        {"lib/platform/txtfile.cpp", "a text file edited where it stands", home / "editado.txt",
         [&] {
             velq::TFile f((home / "editado.txt").string(), 2);
             return ifWritten(home / "editado.txt", f.isOpen() && f.AppLine("linha"));
         },
         0600, true},
        {"lib/platform/instance_lock.cpp", "the installation's folder locked", home / "inst" / ".velquin.lock",
         [&] {
             const bool held = velq::holdFolderLock(home / "inst");
             velq::releaseProcessLocks();
             return ifWritten(home / "inst" / ".velquin.lock", held);
         },
         0600, true},
        {"lib/data/sql.cpp", "a failed statement logged", fs::path(sqlLogFile()),
         [&] {
             ZTWRITESQLLOG({velq::Value("SELECT 1"), velq::Value("erro")});
             return fs::exists(sqlLogFile()) && !fs::is_symlink(sqlLogFile()) ? fs::path(sqlLogFile()) : fs::path();
         },
         0600, true},
    };
    fs::create_directories(home / "inst");
    velq::test::walkPlantedLinks(rows, home / "links");
}

// The source files that write, found by what they call; the rows of the tables that walk them
// with planted links, found by the source file each names.
std::set<std::string> writingSources(const fs::path& root) {
    const std::regex call(R"(\b(writeFileAtomic|writeFile|FileWriter|writeThroughLibrary|appendToFile|openOwnFile|createNewFile|SignalSafeFile|PendingFile)\b)");
    std::set<std::string> found;
    for (const char* top : {"app", "lib"})
        for (const auto& e : fs::recursive_directory_iterator(root / top)) {
            const std::string rel = fs::relative(e.path(), root).generic_string();
            if (e.path().extension() != ".cpp" || rel.rfind("lib/platform/file_writer", 0) == 0) continue;
            std::ifstream in(e.path());
            for (std::string line; std::getline(in, line);) {
                const std::string code = line.substr(0, line.find("//"));
                if (code.find("#include") == std::string::npos && std::regex_search(code, call)) {
                    found.insert(rel);
                    break;
                }
            }
        }
    return found;
}

std::set<std::string> walkedSources(const fs::path& root) {
    const std::regex named(R"re("((app|lib)/[A-Za-z0-9_/]+\.cpp)")re");
    std::set<std::string> walked;
    for (const auto& e : fs::recursive_directory_iterator(root / "tests")) {
        if (e.path().extension() != ".cpp") continue;
        const std::string text = slurp(e.path());
        if (text.find("support/planted_links.h") == std::string::npos) continue;
        for (std::sregex_iterator it(text.begin(), text.end(), named), end; it != end; ++it) walked.insert((*it)[1]);
    }
    return walked;
}

// Every source file that writes a file has its row in a table walked with planted links. The one
// left out appends the embedded server's last words to its log at the library's end, once a
// process, through openOwnFile, whose refusal of links AppendsAndReadsOnlyAFileOfItsOwn walks.
TEST(FileWriters, EveryWriterIsWalkedWithPlantedLinks) {
    const fs::path root = VELQ_SOURCE_DIR;
    const std::set<std::string> writing = writingSources(root), walked = walkedSources(root);
    const std::set<std::string> apart = {"lib/platform/db.cpp"};
    ASSERT_GT(writing.size(), 20u);
    for (const std::string& source : writing)
        EXPECT_TRUE(walked.count(source) || apart.count(source)) << source << " writes files but has no row";
}

// No other way of writing a file is left in the program: the check over the sources finds none,
// and it finds every way it looks for.
TEST(FileWriters, NoOtherWriterIsLeft) {
    const std::string script = std::string(VELQ_SOURCE_DIR) + "/scripts/file-writers";
    const auto [status, said] = velq::test::run("python3 " + script + " " + VELQ_SOURCE_DIR);
    EXPECT_EQ(status, 0) << said;

    velq::test::TempDir dir;
    fs::create_directories(dir.path() / "lib" / "x");
    fs::create_directories(dir.path() / "app");
    const std::vector<std::string> others = {
        "std::ofstream out(file);",
        "FILE* f = fopen(name.c_str(), \"wb\");",
        "FILE* f = fdopen(fd, \"w\");",
        "int fd = mkstemp(name);",
        "QSaveFile f(name);",
        "f.open(QIODevice::WriteOnly);",
        "f.open(QFile::Append);",
        "image.save(fileName, \"PNG\");",
        "QPdfWriter w(name);",
        "int fd = ::open(p, O_WRONLY | O_CREAT, 0644);",
        "fs::copy_file(a, b);",
        "xmlSaveFormatFileEnc(name, doc, \"UTF-8\", 0);",
        "FreeImage_Save(FIF_JPEG, dib, name, 0);",
        "lxw_workbook* wb = workbook_new(file.c_str());",
        "zipFile z = zipOpen64(target.c_str(), 0);",
        "boost::stacktrace::safe_dump_to(0, 64, file);",
    };
    std::string text;
    for (const std::string& l : others) text += "    " + l + "\n";
    // and what is the writer's: its descriptors, the library's file made where it says
    text += "    int fd = openOwnFile(log, O_APPEND, 0600);\n    lxw_workbook* wb = workbook_new(made.c_str());\n"
            "    std::ifstream in(file);\n    QBuffer b; b.open(QBuffer::WriteOnly);\n"
            "    boost::stacktrace::safe_dump_to(0, frames, sizeof frames);\n";
    put(dir.path() / "lib" / "x" / "writer.cpp", text);
    put(dir.path() / "app" / "other.h", "std::ofstream out(file);\n");
    const auto [found, lines] = velq::test::run("python3 " + script + " " + dir.path().string());
    EXPECT_EQ(found, 1);
    for (size_t k = 0; k < others.size(); ++k)
        EXPECT_NE(lines.find("lib/x/writer.cpp:" + std::to_string(k + 1) + ":"), std::string::npos) << others[k] << "\n" << lines;
    for (size_t k = others.size() + 1; k <= others.size() + 5; ++k)
        EXPECT_EQ(lines.find("lib/x/writer.cpp:" + std::to_string(k) + ":"), std::string::npos) << lines;
    EXPECT_NE(lines.find("app/other.h:1:"), std::string::npos) << lines;
}

}  // namespace
