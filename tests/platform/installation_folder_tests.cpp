// An installation folder is whole in itself: copied or moved, its embedded database reads and
// writes only its own files, and none of them keeps the path of the folder it was made in. Each
// run of the database is a process of its own (folder_helper), as each start of the program is.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "support/files_and_tools.h"
#include "support/testenv.h"

namespace fs = std::filesystem;
using velq::test::run;
using velq::test::slurp;

namespace {

// Every file under a folder, by its path inside it, with its bytes.
std::map<std::string, std::string> filesOf(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = slurp(e.path());
    return files;
}

class InstallationFolder : public ::testing::Test {
protected:
    // A run of the helper on a data folder: its output, with the exit status checked.
    std::string helper(const std::string& args) {
        const auto [status, out] = run(std::string(VELQ_FOLDER_HELPER) + " " + args);
        EXPECT_EQ(status, 0) << args << ": " << out;
        return out;
    }
    static fs::path dataOf(const fs::path& home) { return home / "data" / "db"; }
    velq::test::TempDir dir{"velq-folder"};
    const fs::path original = dir.path() / "A", copy = dir.path() / "B";
};

// The original is left as the program leaves it, or with its work still only in the server's log
// (the power went, or the folder was copied while the program ran); the copy is worked in and
// started again. The copy has everything; the original is the same to the byte.
TEST_F(InstallationFolder, ACopyWorksOnlyOnItsOwnFiles) {
    struct Case {
        const char* name;
        const char* originalEnds;   // "save": as the program ends; "cut": the server never stopped
    } cases[] = {{"left as the program leaves it", "save"}, {"its last work only in the log", "cut"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(original);
        fs::remove_all(copy);
        helper("build " + dataOf(original).string());
        helper(std::string(c.originalEnds) + " " + dataOf(original).string() + " 2 nota-2");
        ASSERT_EQ(run("cp -a " + original.string() + " " + copy.string()).first, 0);
        const auto before = filesOf(original);

        helper("save " + dataOf(copy).string() + " 3 nota-3-da-copia");
        EXPECT_EQ(helper("read " + dataOf(copy).string()), "1 feita\n2 nota-2\n3 nota-3-da-copia\n");
        EXPECT_TRUE(filesOf(original) == before) << "the copy wrote into the original's files";
        EXPECT_EQ(helper("read " + dataOf(original).string()), "1 feita\n2 nota-2\n");
    }
}

// Neither the folder a database is built in nor the one it is renamed to is written in any of
// its files, the server's log among them, whatever state the log is left in.
TEST_F(InstallationFolder, NoFileOfTheDatabaseNamesWhereItWasMade) {
    const fs::path data = dataOf(original);
    helper("build " + data.string());
    helper("save " + data.string() + " 2 nota-2");
    helper("cut " + data.string() + " 3 nota-3");
    const auto files = filesOf(data);
    ASSERT_TRUE(files.count("ib_logfile0"));
    for (const auto& [name, bytes] : files) {
        EXPECT_EQ(bytes.find(original.string()), std::string::npos) << name << " names the folder it was made in";
        EXPECT_EQ(bytes.find("db.new"), std::string::npos) << name << " names the folder it was built in";
    }
    EXPECT_FALSE(fs::exists(data.parent_path() / "db.new"));
    EXPECT_EQ(helper("read " + data.string()), "1 feita\n2 nota-2\n3 nota-3\n");
}

// A database of an earlier build, whose log names its files by absolute paths, keeps its data:
// the work left only in its log is replayed into its own files, and it goes on as before.
TEST_F(InstallationFolder, ADatabaseOfAnEarlierBuildKeepsWorking) {
    const fs::path data = dataOf(original);
    fs::path built = data;
    built += ".new";
    helper("earlier " + built.string() + " 1 feita end");
    fs::rename(built, data);
    helper("earlier " + data.string() + " 2 nota-2 cut");
    ASSERT_NE(slurp(data / "ib_logfile0").find(data.string()), std::string::npos);   // as earlier builds wrote it
    EXPECT_EQ(helper("read " + data.string()), "1 feita\n2 nota-2\n");
    helper("save " + data.string() + " 3 nota-3");
    EXPECT_EQ(helper("read " + data.string()), "1 feita\n2 nota-2\n3 nota-3\n");
}

// The server keeps its log apart: what the process writes to its standard error once the server
// runs, and after the server ended at exit (where a checking tool reports), reaches the process's
// standard error and not the server's log, which still has what the server said.
TEST_F(InstallationFolder, TheProcesssStandardErrorStaysItsOwn) {
    const fs::path data = dataOf(original);
    helper("build " + data.string());
    const fs::path err = dir.path() / "stderr.txt";
    const auto log = data / "server.err";
    const auto [status, out] =
        run("(" + std::string(VELQ_FOLDER_HELPER) + " say " + data.string() + " aviso-7 2>" + err.string() + ")");
    ASSERT_EQ(status, 0) << out << slurp(err);
    const std::string said = slurp(err);
    for (const char* line : {"aviso-7 after the start\n", "aviso-7 through the stream\n", "aviso-7 after the end\n"})
        EXPECT_NE(said.find(line), std::string::npos) << line << " did not reach standard error: " << said;
    EXPECT_EQ(slurp(log).find("aviso-7"), std::string::npos) << slurp(log);
    EXPECT_FALSE(slurp(log).empty()) << "the server's log lost what the server said";
}

}  // namespace
