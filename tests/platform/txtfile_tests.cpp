// Line text files: reading and moving by lines, line edits, INI-like values, and the
// whole-file writer with its save dialog.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/notifier.h"
#include "platform/txtfile.h"

namespace fs = std::filesystem;
using namespace velq;

namespace {

// Each test gets a folder of its own and two scripted doubles, one for messages and one for the
// save dialog, so that nothing waits for a user. What a test expects to be asked or told is read
// from those doubles afterwards.
class TxtFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep apart the folders of test programs that run at
        // the same time.
        dir = fs::temp_directory_path() / ("velq-txt-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that died before TearDown may have left a folder of this name; its old files would
        // change what a test reads.
        fs::remove_all(dir);
        fs::create_directories(dir);
        scripted = std::make_shared<ScriptedNotifier>();
        installNotifier(scripted);
        chooser = std::make_shared<ScriptedFileChooser>();
        installFileChooser(chooser);
    }
    void TearDown() override {
        // The doubles are withdrawn so that this test's scripted answers are not left installed
        // for the next one.
        installFileChooser(nullptr);
        installNotifier(nullptr);
        fs::remove_all(dir);
    }
    std::string file(const std::string& name, const std::string& content) {
        std::string p = (dir / name).string();
        // Binary mode keeps CR LF and a bare LF exactly as given. The temporary stream closes at
        // the end of this statement, so the content is on file before the path is returned; a name
        // used again is overwritten.
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    // Gives the raw bytes, line ends included. A file that cannot be opened reads as "", the same
    // as an empty one.
    static std::string read(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    fs::path dir;
    std::shared_ptr<ScriptedNotifier> scripted;
    std::shared_ptr<ScriptedFileChooser> chooser;
};

TEST_F(TxtFileTest, OpensCountsSeparatorsAndWalksLines) {
    // tlines is the number of CR LF separators, not of lines, so forward is one entry longer:
    // "A\r\nB\r\n" has two separators and three lines, the last of them empty.
    struct Case {
        const char* content;
        long tlines;
        std::vector<std::string> forward;  // lines met walking with Skip from the top
    } cases[] = {
        {"", 0, {""}},
        {"A", 0, {"A"}},
        {"A\r\nB", 1, {"A", "B"}},
        {"A\r\nB\r\n", 2, {"A", "B", ""}},
        {"\r\n\r\nC", 2, {"", "", "C"}},
        {"one\ntwo\r\nthree", 1, {"one\ntwo", "three"}},  // a bare LF is no separator
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        ZT_TTxtFile f(file("walk.txt", c.content));
        ASSERT_TRUE(f.lOk);
        EXPECT_EQ(f.nTLines, c.tlines);
        EXPECT_EQ(f.RecCount(), c.tlines);
        // The first line is current as soon as the file is open, so it is taken before any Skip;
        // the loop adds only lines that a successful move reached.
        std::vector<std::string> seen{f.cLine};
        while (f.Skip()) seen.push_back(f.cLine);
        EXPECT_EQ(seen, c.forward);
        EXPECT_TRUE(f.eof());
        EXPECT_FALSE(f.Skip());  // a further Skip at the end still fails
        // and back up to the first line, then no further
        std::vector<std::string> back{f.cLine};
        while (f.Skip(-1)) back.push_back(f.cLine);
        // The failed Skip above left the last line current, so the walk back starts there and
        // meets the lines in reverse order.
        std::reverse(back.begin(), back.end());
        EXPECT_EQ(back, c.forward);
        EXPECT_TRUE(f.bof());
        // Line numbers start at 1, and the failed move above the top does not take nLine to 0.
        EXPECT_EQ(f.nLine, 1);
    }
}

TEST_F(TxtFileTest, PositionsSkipperAndGoTo) {
    // Four lines with three separators: the last line has no CR LF after it, which is what sets
    // GoBottom apart from Skipper below.
    ZT_TTxtFile f(file("pos.txt", "L1\r\nL2\r\nL3\r\nL4"));
    EXPECT_EQ(f.Skipper(10), 3);  // stops at the last line
    EXPECT_EQ(f.cLine, "L4");
    EXPECT_EQ(f.Skipper(-2), -2);
    EXPECT_EQ(f.cLine, "L2");
    EXPECT_EQ(f.RecNo(), 2);
    EXPECT_EQ(f.nOffset, 4);
    f.GoTo(3);
    EXPECT_EQ(f.cLine, "L3");
    f.GoTop();
    EXPECT_EQ(f.cLine, "L1");
    f.GoBottom();  // line number nTLines, as the count of separators gives it
    EXPECT_EQ(f.nLine, 3);
    EXPECT_EQ(f.cLine, "L3");
}

TEST_F(TxtFileTest, LongLinesAreReadCutAndAccentsKeptWhole) {
    std::string longLine(1500, 'x');
    // In UTF-8 "é" takes two bytes, here the 1024th and 1025th. A cut at 1024 bytes would keep
    // half of it, so the whole letter is dropped and 1023 bytes remain.
    std::string accented = std::string(1023, 'a') + "é";  // the cut would fall inside "é"
    ZT_TTxtFile f(file("long.txt", longLine + "\r\n" + accented + "\r\nend"));
    EXPECT_EQ(f.cLine.size(), 1024u);
    ASSERT_TRUE(f.Skip());
    EXPECT_EQ(f.cLine, std::string(1023, 'a'));
    ASSERT_TRUE(f.Skip());  // moving is by separators, not by what was read
    EXPECT_EQ(f.cLine, "end");
}

TEST_F(TxtFileTest, LineEditsKeepTheFileAndCountsTrue) {
    struct Case {
        const char* name;
        std::string start;
        std::function<void(ZT_TTxtFile&)> edit;
        std::string after;
        long tlines;
        std::string line;  // current line afterwards
    } cases[] = {
        {"add to empty", "", [](ZT_TTxtFile& f) { f.Add("A"); }, "A", 0, "A"},
        {"add to one line", "A", [](ZT_TTxtFile& f) { f.Add("B"); }, "A\r\nB", 1, "B"},
        {"insert before second", "A\r\nB", [](ZT_TTxtFile& f) { f.Skip(); f.InsLine("X"); }, "A\r\nX\r\nB", 2, "X"},
        {"delete first", "A\r\nB\r\nC", [](ZT_TTxtFile& f) { f.DelLine(); }, "B\r\nC", 1, "B"},
        {"delete middle", "A\r\nB\r\nC", [](ZT_TTxtFile& f) { f.Skip(); f.DelLine(); }, "A\r\nC", 1, "A"},
        {"delete last", "A\r\nB\r\nC", [](ZT_TTxtFile& f) { f.Skip(2); f.DelLine(); }, "A\r\nB", 1, "B"},
        {"delete only", "A", [](ZT_TTxtFile& f) { f.DelLine(); }, "", 0, ""},
        {"replace middle in place", "A\r\nB\r\nC", [](ZT_TTxtFile& f) { f.Skip(); f.RepLine("Bee"); }, "A\r\nBee\r\nC", 2,
         "Bee"},
        {"replace first", "A\r\nB", [](ZT_TTxtFile& f) { f.RepLine("Z"); }, "Z\r\nB", 1, "Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string p = file("edit.txt", c.start);
        {
            // The inner block ends f before the file is read back, so the bytes compared are those
            // that remain once the object is gone.
            ZT_TTxtFile f(p);
            c.edit(f);
            EXPECT_EQ(f.nTLines, c.tlines);
            EXPECT_EQ(f.cLine, c.line);
        }
        EXPECT_EQ(read(p), c.after);
        ZT_TTxtFile again(p);  // what was written is what a new reader counts
        EXPECT_EQ(again.nTLines, c.tlines);
    }
}

TEST_F(TxtFileTest, WholeTextEndsEachLineWithCrLf) {
    ZT_TTxtFile f(file("all.txt", "A\r\nB"));
    // Moving off the first line shows that GetTxt gives the text from the top, not from the
    // current line. The last line gets a CR LF the file does not have, while an empty file gives
    // no CR LF at all.
    f.Skip();
    EXPECT_EQ(f.GetTxt(), "A\r\nB\r\n");
    ZT_TTxtFile empty(file("none.txt", ""));
    EXPECT_EQ(empty.GetTxt(), "");
}

TEST_F(TxtFileTest, SectionValues) {
    // "Fundo = 255 " has spaces around its value, which must not come back with it, and [Outra]
    // follows its neighbour without a blank line, so the header alone has to end a section.
    std::string p = file("cfg.ini",
                         "[Cores]\r\nCores=1\r\nFundo = 255 \r\nVazio\r\n\r\n[Datas]\r\nInicio=05/03/2026\r\n"
                         "Ativo=.T.\r\nTotal=12.50\r\nNada=NT\r\n[Outra]\r\nCor=9");
    ZT_TTxtFile f(p);
    // The fallback also chooses the type of the result: "12.50" asked with a numeric fallback
    // comes back as the number 12.5, "255" asked with a text one stays text. It is returned itself
    // only when the section or key is not found, so Vazio gives "" and not "x".
    struct Case {
        const char* section;
        const char* key;
        Value fallback;
        Value expected;
    } cases[] = {
        {"Cores", "Fundo", Value(std::string()), Value("255")},
        {"Cores", "Cor", Value(std::string()), Value("1")},     // a key matches by prefix (Cor finds Cores=1)
        {"Cores", "Vazio", Value("x"), Value("")},              // no "=": empty value
        {"Cores", "Inicio", Value("none"), Value("none")},      // a key of a later section is not found
        {"Datas", "Inicio", Value(Date()), Value(Date::fromDMY("05/03/2026"))},
        {"Datas", "Ativo", Value(false), Value(true)},
        {"Datas", "Total", Value(0), Value(12.5)},
        {"Datas", "Nada", Value(0), Value(0.0)},
        {"Outra", "Cor", Value(0), Value(9.0)},
        {"Falta", "Cor", Value(7), Value(7)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        Value v = f.GetValue(c.section, c.key, c.fallback);
        // The type is compared as well as the text, since the number 255 and the text "255" could
        // look alike once converted.
        EXPECT_EQ(v.typeLetter(), c.expected.typeLetter());
        EXPECT_EQ(v.toString(), c.expected.toString());
    }
}

TEST_F(TxtFileTest, SetValueReplacesInsertsOrAppends) {
    std::string p = file("set.ini", "[A]\r\nx=1\r\n[B]\r\ny=2");
    {
        // The four edits go through one object, so each has to work on the lines and counts the
        // one before it left behind.
        ZT_TTxtFile f(p);
        f.SetValue("A", "x", "10");    // replaced
        f.SetValue("A", "z", "3");     // before the next section's header
        f.SetValue("B", "w", "4");     // at the end of the file
        f.SetValue("C", "k", "it's");  // a new section: blank line, header, key
    }
    // The starting text ends without CR LF, so an appended line brings its separator in front of
    // it, and the new last line again ends without one.
    EXPECT_EQ(read(p), "[A]\r\nx=10\r\nz=3\r\n[B]\r\ny=2\r\nw=4\r\n\r\n[C]\r\nk=it's");
    ZT_TTxtFile f(p);
    EXPECT_EQ(f.GetValue("C", "k").text(), "it's");
    EXPECT_EQ(f.GetValue("A", "x").text(), "10");
}

TEST_F(TxtFileTest, MultiLineValues) {
    // A value runs over line ends up to the next bracketed name or the end of the file. The two
    // spaces before [FIM] are dropped from OBS, and FIM takes in the line "fora" as well.
    ZT_TTxtFile f(file("multi.txt", "cab\r\n[OBS]=primeira\r\nsegunda\r\nterceira  [FIM]=x\r\nfora"));
    EXPECT_EQ(f.GetValueII("OBS"), "primeira\r\nsegunda\r\nterceira");
    EXPECT_EQ(f.GetValueII("FIM"), "x\r\nfora");
    EXPECT_EQ(f.GetValueII("NADA"), "");
}

TEST_F(TxtFileTest, OpeningAFileThatCannotBeCreatedSaysSo) {
    // The parent folder does not exist, so the file can be neither opened nor created. The
    // constructor still returns, and lOk is how the caller learns of the failure.
    ZT_TTxtFile f((dir / "no-such-folder" / "x.txt").string());
    EXPECT_FALSE(f.lOk);
    EXPECT_TRUE(scripted->saw("Não foi possível abrir o arquivo: \r\n"));
}

TEST_F(TxtFileTest, WholeFileWriterAsksNamesAndCounts) {
    // the dialog's filter and title; the mask's extension added to a name without one
    chooser->answers = {(dir / "lista").string()};
    // This call uses up the only scripted answer. The later INITTXT("x", "*.txt") finds none left,
    // which stands for a cancelled dialog.
    ASSERT_TRUE(INITTXT("lista", "*.csv"));
    ASSERT_EQ(chooser->asked.size(), 1u);
    EXPECT_EQ(chooser->asked[0].filter, "csv|*.csv");
    EXPECT_EQ(chooser->asked[0].title, "Salvar Arquivo");
    EXPECT_EQ(chooser->asked[0].proposed, "lista");
    EXPECT_TRUE(chooser->asked[0].save);
    TPRINT("a;b");
    TPRINT("D'OESTE;ação");
    EXPECT_EQ(TPRINTLINEATUAL(), 2);
    EXPECT_EQ(GETFILEATUAL(), (dir / "lista.csv").string());
    EXPECT_EQ(ENDTXT(), (dir / "lista.csv").string());
    // Separators stand between the lines only: two TPRINT calls give one CR LF and none at the
    // end.
    EXPECT_EQ(read((dir / "lista.csv").string()), "a;b\r\nD'OESTE;ação");
    EXPECT_TRUE(scripted->saw("  O arquivo " + (dir / "lista.csv").string() + " foi gerado. "));

    // the user gives up in the dialog
    EXPECT_FALSE(INITTXT("x", "*.txt"));

    // an existing file: "Não" keeps it and gives false, "Sim" replaces it
    std::string existing = file("velho.txt", "old");
    // Answers are button numbers: 2 is "Não", 1 is "Sim". With false as third argument the path is
    // used as given and the file dialog stays out of it.
    scripted->answers = {2};
    EXPECT_FALSE(INITTXT(existing, "*.txt", false));
    EXPECT_EQ(read(existing), "old");
    EXPECT_TRUE(scripted->saw("Arquivo " + existing + " já existe! Sobregravar? ", "ask"));
    scripted->answers = {1};
    ASSERT_TRUE(INITTXT(existing, "*.txt", false));
    TPRINT("new");
    ENDTXT(false);
    EXPECT_EQ(read(existing), "new");

    // keep appends, erase replaces without asking
    size_t asks = scripted->count("ask");
    // The fifth argument is keep, the fourth erase. The file holds "new" without a line end, so
    // the appended text needs a CR LF before it.
    ASSERT_TRUE(INITTXT(existing, "*.txt", false, false, true));
    TPRINT("more");
    ENDTXT(false);
    EXPECT_EQ(read(existing), "new\r\nmore");
    ASSERT_TRUE(INITTXT(existing, "*.txt", false, true));
    TPRINT("fresh");
    ENDTXT(false);
    EXPECT_EQ(read(existing), "fresh");
    // The count taken before both calls has not moved, so neither keep nor erase put the question.
    EXPECT_EQ(scripted->count("ask"), asks);
}

}  // namespace
