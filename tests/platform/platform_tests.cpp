#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/certstore.h"
#include "platform/date.h"
#include "platform/dbf.h"
#include "platform/home.h"
#include "platform/numbers.h"
#include "platform/picture.h"
#include "platform/secret.h"
#include "platform/settings.h"
#include "platform/utf8.h"
#include "platform/value.h"
#include "support/secret_shapes.h"
#include "support/test_certs.h"
#include "support/testenv.h"

using namespace velq;

TEST(DateTest, TwoDigitYearsUseTheWindowFrom1980) {
    Date::setEpoch(1980);
    EXPECT_EQ(Date::fromDMY("31/12/24"), Date(2024, 12, 31));
    EXPECT_EQ(Date::fromDMY("01/01/85"), Date(1985, 1, 1));
    EXPECT_EQ(Date::fromDMY("01/01/79"), Date(2079, 1, 1));
    EXPECT_EQ(Date::fromDMY("01/01/80"), Date(1980, 1, 1));
    EXPECT_EQ(Date::fromDMY("29/02/2024"), Date(2024, 2, 29));
    EXPECT_TRUE(Date::fromDMY("30/02/2024").empty());
    EXPECT_TRUE(Date::fromDMY("  /  /    ").empty());
}

TEST(DateTest, TextFormsAndArithmetic) {
    Date d(2024, 3, 1);
    EXPECT_EQ(d.toDMY(), "01/03/2024");
    EXPECT_EQ(d.toYMD(), "20240301");
    EXPECT_EQ(d.toISO(), "2024-03-01");
    EXPECT_EQ(d - 1, Date(2024, 2, 29));
    EXPECT_EQ(Date(2025, 1, 1) - Date(2024, 1, 1), 366);
    EXPECT_EQ(Date(2024, 12, 15).dow(), 1);  // a Sunday
    EXPECT_TRUE(Date::fromISO("0000-00-00").empty());
    EXPECT_EQ(Date::fromYMD("20241231"), Date(2024, 12, 31));
    EXPECT_EQ(Date().toDMY(), "  /  /    ");
    EXPECT_EQ(Date::fromJulian(Date(1999, 12, 31).julian()), Date(1999, 12, 31));
}

TEST(ValueTest, ArraysAreSharedAndConvertToText) {
    Value row = Value::array({"a", 1.5, true});
    Value alias = row;
    alias[0] = "b";
    EXPECT_EQ(row[0].text(), "b");  // the same array, as the program's arrays are references
    EXPECT_EQ(Value(1.5).toString(), "1.5");
    EXPECT_EQ(Value(20).toString(), "20");
    EXPECT_EQ(Value(Date(2024, 1, 2)).toString(), "02/01/2024");
    EXPECT_EQ(Value(false).toString(), ".F.");
    EXPECT_EQ(Value(std::string("ação")).size(), 4u);
    EXPECT_TRUE(Value("   ").isEmpty());
    Value m = Value::newMap();
    m["STATUS"] = true;
    EXPECT_TRUE(m.get("STATUS").logical());
    EXPECT_TRUE(m.get("MSG").isNil());
}

TEST(NumbersTest, RoundsHalfAwayFromZero) {
    EXPECT_DOUBLE_EQ(ROUND(2.675, 2), 2.68);
    EXPECT_DOUBLE_EQ(ROUND(-2.675, 2), -2.68);
    EXPECT_DOUBLE_EQ(ROUND(1.005, 2), 1.01);
    EXPECT_DOUBLE_EQ(ROUND(0.125, 2), 0.13);
    EXPECT_DOUBLE_EQ(ROUND(2.674999, 2), 2.67);
    EXPECT_EQ(numberFixed(-0.001, 2), "0.00");
    EXPECT_EQ(STR(12.5, 8, 2), "   12.50");
    EXPECT_EQ(STR(123456, 4), "****");
    EXPECT_EQ(DIVZERO(10, 0), 0.0);
}

// The rounding of amounts on their decimal value at every magnitude a money column holds: just
// below a half cent goes down, a half goes up, above goes up, and negatives mirror them.
TEST(NumbersTest, RoundsTheDecimalValueAtEveryMagnitude) {
    struct Case {
        double value;
        const char* rounded;   // numberFixed(ROUND(value, 2), 2)
    };
    const Case cases[] = {
        {1.0049999, "1.00"},
        {1.005, "1.01"},
        {1.0050001, "1.01"},
        {1000.0049999, "1000.00"},
        {1000.005, "1000.01"},
        {1000.0050001, "1000.01"},
        {1000000.0049999, "1000000.00"},
        {1000000.005, "1000000.01"},
        {1000000.0050001, "1000000.01"},
        {1245813.5349999, "1245813.53"},   // 1234,567 x 1009,1097
        {1000000000.004999, "1000000000.00"},
        {1000000000.005, "1000000000.01"},
        {1000000000.005001, "1000000000.01"},
        {1000000000000.004, "1000000000000.00"},
        {1000000000000.005, "1000000000000.01"},
        {1000000000000.006, "1000000000000.01"},
        {2000000000000.0, "2000000000000.00"},   // nothing added to what has no fraction
        {9999999999999.99, "9999999999999.99"},
        {2.675, "2.68"},
        {-2.675, "-2.68"},
        {-1000000.0049999, "-1000000.00"},
        {-1000000.005, "-1000000.01"},
        {-1000000000000.005, "-1000000000000.01"},
        {-0.004, "0.00"},
        {0.995, "1.00"},
        {999.995, "1000.00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(numberFixed(ROUND(c.value, 2), 2), c.rounded) << std::to_string(c.value);
        EXPECT_EQ(numberFixed(c.value, 2), c.rounded) << "written as rounded: " << std::to_string(c.value);
    }
    EXPECT_EQ(ROUND(1250, -2), 1300);
    EXPECT_EQ(ROUND(1234.5, 0), 1235);
    EXPECT_EQ(ROUND(1.23456789015, 10), 1.2345678902);
    EXPECT_EQ(STR(2e12, 20, 2), "    2000000000000.00");
}

// Products and percentages worked out on the decimal values: a half cent of the exact product goes
// up even where the double product lies just below it.
TEST(NumbersTest, ProductsAndPercentagesAreExact) {
    struct Case {
        double a, b;
        bool percent;
        double expected;
    };
    const Case cases[] = {
        {1234.567, 1009.1097, false, 1245813.53},
        {1.15, 0.1, false, 0.12},        // the double product is 0.11499999...
        {1.9, 1.95, false, 3.71},        // 3.7049999...
        {2.5, 0.47, false, 1.18},        // 1.1749999...
        {-2.5, 0.47, false, -1.18},
        {0, 12.5, false, 0},
        {3, 33.335, false, 100.01},
        {83687.5, 19.08, true, 15967.58},   // 15967.574999... as a double
        {33965, 7.3, true, 2479.45},
        {11265, 93.3, true, 10510.25},
        {1000, 18, true, 180},
        {-0.29, 50, true, -0.15},
        {9999999999999.99, 1, false, 9999999999999.99},
    };
    for (const Case& c : cases) {
        const double got = c.percent ? ROUNDPERCENT(c.a, c.b, 2) : ROUNDPRODUCT(c.a, c.b, 2);
        EXPECT_EQ(numberFixed(got, 2), numberFixed(c.expected, 2)) << c.a << (c.percent ? " % " : " x ") << c.b;
    }
}

TEST(PictureTest, LaysValuesIntoMasks) {
    struct Case {
        Value value;
        const char* picture;
        const char* expected;
    } cases[] = {
        {1234567.891, "@E 9,999,999.99", "1.234.567,89"},
        {1234.5, "@E 9,999,999.99", "    1.234,50"},
        {0.5, "@E 9,999,999.99", "        0,50"},
        {-1234.5, "@E 9,999,999.99", "   -1.234,50"},
        {12345678.0, "@E 9,999,999.99", "*********,**"},
        {0.0, "@EZ 9,999.99", "        "},
        {1234.5, "9,999.99", "1,234.50"},
        {42.0, "999999", "    42"},
        {12.3456, "@R 9999999.9999", "     12.3456"},
        {std::string("11222333000181"), "@R 99.999.999/9999-99", "11.222.333/0001-81"},
        {std::string("01310100"), "@R 99999-999", "01310-100"},
        {std::string("ação"), "@!", "AÇÃO"},
        {std::string("abc"), "!!!!", "ABC "},
        {std::string("20240131"), "@R 9999-99-99", "2024-01-31"},
        {Date(2024, 1, 31), "@D", "31/01/2024"},
    };
    for (const auto& c : cases) EXPECT_EQ(TRANSFORM(c.value, c.picture), c.expected) << c.picture << " of " << c.value.toString();
}

TEST(Utf8Test, CountsCharacters) {
    EXPECT_EQ(utf8::length("São Paulo"), 9u);
    EXPECT_EQ(utf8::padRight("Ação", 6), "Ação  ");
    EXPECT_EQ(utf8::left("Ação", 2), "Aç");
    EXPECT_EQ(utf8::upper("çãé"), "ÇÃÉ");
    EXPECT_EQ(utf8::trim("  x  "), "x");
}

class PlatformFiles : public velq::test::AppTest {};

TEST_F(PlatformFiles, DbfRoundTripAndDamagedFile) {
    auto file = velq::home() / "data" / "arq000.dbf";
    std::filesystem::create_directories(file.parent_path());
    std::string error;
    ASSERT_TRUE(DbfTable::create(file, {{"c000codi_", 'C', 4, 0}, {"c000nome_", 'C', 60, 0}, {"c000cnpj_", 'C', 14, 0}}, &error))
        << error;
    auto t = DbfTable::read(file, &error);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->size(), 0u);
    ASSERT_TRUE(t->append({{"c000codi_", "0001"}, {"c000nome_", "Padaria São João Ltda"}, {"c000cnpj_", "11222333000181"}}, &error));
    t = DbfTable::read(file, &error);
    ASSERT_TRUE(t);
    ASSERT_EQ(t->size(), 1u);
    EXPECT_EQ(utf8::rtrim(t->value(0, "C000NOME_").text()), "Padaria São João Ltda");
    EXPECT_EQ(t->value(0, "c000codi_").text(), "0001");

    // a cut file is reported and left as it is
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size() - 40));
    }
    EXPECT_FALSE(DbfTable::read(file, &error));
    EXPECT_NE(error.find("danificado"), std::string::npos);
    EXPECT_EQ(std::filesystem::file_size(file), bytes.size() - 40);

    EXPECT_FALSE(DbfTable::read(velq::home() / "missing.dbf", &error));
    EXPECT_TRUE(error.empty());
}

TEST_F(PlatformFiles, SecretsAreProtectedAndPlainPasswordsAreReplaced) {
    std::string enc = protectSecret("s3nha'\"");
    ASSERT_TRUE(isProtectedSecret(enc));
    EXPECT_EQ(enc.find("s3nha"), std::string::npos);
    EXPECT_EQ(unprotectSecret(enc).value_or(""), "s3nha'\"");
    struct stat st {};
    ASSERT_EQ(::stat((velq::home() / ".key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(unprotectSecret("enc:1:AAAA"));
    EXPECT_FALSE(unprotectSecret("plain"));

    InstallSettings::set("database/password", "typed-in-clear");
    EXPECT_EQ(InstallSettings::secret("database/password").value_or(""), "typed-in-clear");
    EXPECT_TRUE(isProtectedSecret(InstallSettings::get("database/password")));
    EXPECT_EQ(InstallSettings::secret("database/password").value_or(""), "typed-in-clear");
}

// Passwords typed into velquin.ini by hand are used and protected exactly as typed; the rest of the
// file (comments, other lines) stays as it was.
TEST_F(PlatformFiles, TypedPasswordsAreProtectedAsTyped) {
    const std::string typed[] = {"s3nha;comentario", "pa\\ss", "\"aspas\"", "  brancos  ", "senha #1", "çãé€ü", "a=b", "'x'"};
    for (const auto& pw : typed) {
        const std::string head = "; configuração da instalação\n# outro comentário\n[database]\nhost=db.exemplo\n";
        const std::string tail = "name=velquin\nlinha sem igual\n[mail]\npassword=outra\n";
        {
            std::ofstream out(InstallSettings::file(), std::ios::binary | std::ios::trunc);
            out << head << "password=" << pw << "\n" << tail;
        }
        EXPECT_EQ(InstallSettings::secret("database/password").value_or("?"), pw);
        std::ifstream in(InstallSettings::file(), std::ios::binary);
        std::string file((std::istreambuf_iterator<char>(in)), {});
        ASSERT_EQ(file.rfind(head + "password=enc:1:", 0), 0u) << file;
        EXPECT_EQ(file.substr(file.size() - tail.size()), tail) << file;
        if (pw.size() >= 4) EXPECT_EQ(file.find(pw), std::string::npos) << file;
        // read again from its protected form
        EXPECT_EQ(InstallSettings::secret("database/password").value_or("?"), pw);
        EXPECT_EQ(InstallSettings::get("database/host"), "db.exemplo");
    }
    struct stat st {};
    ASSERT_EQ(::stat((velq::home() / ".key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A protected value of velquin.ini that something damaged is told from a password typed in the
// clear by what it decodes to: it is left byte for byte and the user is told which one it is; a
// typed password that merely looks like one is used and protected in its place.
TEST_F(PlatformFiles, DamagedProtectedValuesAreLeftAndTypedLookalikesProtected) {
    const std::string head = "[database]\nhost=db.exemplo\n";
    const std::string good = protectSecret("s3nha do banco");
    auto readIni = [] {
        std::ifstream in(InstallSettings::file(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    for (const auto& shape : velq::test::damagedSecretShapes(good)) {
        SCOPED_TRACE(shape.name);
        const std::string text = head + "password=" + shape.stored + "\n";
        { std::ofstream(InstallSettings::file(), std::ios::binary | std::ios::trunc) << text; }
        notes->shown.clear();
        EXPECT_FALSE(InstallSettings::secret("database/password").has_value());
        EXPECT_EQ(readIni(), text);
        EXPECT_TRUE(notes->saw("A senha database/password do arquivo " + InstallSettings::file() +
                                   " está danificada e não pode ser lida; ela foi deixada como estava.",
                               "message"));
        // and once a run, not at every read
        notes->shown.clear();
        EXPECT_FALSE(InstallSettings::secret("database/password").has_value());
        EXPECT_TRUE(notes->shown.empty());
    }
    for (const std::string& typed : velq::test::typedLookalikePasswords()) {
        SCOPED_TRACE(typed);
        { std::ofstream(InstallSettings::file(), std::ios::binary | std::ios::trunc) << head << "password=" << typed << "\n"; }
        EXPECT_EQ(InstallSettings::secret("database/password").value_or("?"), typed);
        EXPECT_EQ(unprotectSecret(InstallSettings::get("database/password")).value_or("?"), typed) << readIni();
        EXPECT_EQ(InstallSettings::secret("database/password").value_or("?"), typed);
    }
}

TEST_F(PlatformFiles, AtomicWriteLeavesOldFileOnFailure) {
    auto file = velq::home() / "out" / "doc.xml";
    ASSERT_TRUE(writeFileAtomic(file, "one"));
    ASSERT_TRUE(writeFileAtomic(file, "two"));
    std::ifstream in(file);
    std::string s((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(s, "two");
    EXPECT_FALSE(writeFileAtomic("/proc/velq-no-such/doc.xml", "x"));

    // folders that are missing are made, with or without waiting for the disk; nothing but the
    // files themselves is left in them
    for (bool flush : {true, false}) {
        auto deep = velq::home() / "novo" / (flush ? "a" : "b") / "c" / "doc.xml";
        ASSERT_TRUE(writeFileAtomic(deep, "três", flush)) << flush;
        ASSERT_TRUE(writeFileAtomic(deep, "quatro", flush)) << flush;
        std::ifstream again(deep);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), "quatro");
        std::vector<std::string> names;
        for (auto& e : std::filesystem::directory_iterator(deep.parent_path())) names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"doc.xml"}) << flush;
    }
}

namespace {

mode_t modeOf(const std::filesystem::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 077777;
}

std::string bytesOf(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The process's umask for a scope.
struct UnderUmask {
    explicit UnderUmask(mode_t mask) : old(::umask(mask)) {}
    ~UnderUmask() { ::umask(old); }
    UnderUmask(const UnderUmask&) = delete;
    UnderUmask& operator=(const UnderUmask&) = delete;
    mode_t old;
};

}  // namespace

// Another account of the computer never reaches what the program keeps: every folder it makes is
// 0700 whatever the umask (one that opens everything, the usual one, one that takes the owner's own
// bits away), files with modes of their own keep them, and a folder that was there keeps its mode.
TEST_F(PlatformFiles, FoldersTheProgramMakesAreItsUsersAloneWhateverTheUmask) {
    namespace fs = std::filesystem;
    const auto& pki = velq::test::TestPki::get();
    const fs::path start = velq::home();
    struct Case {
        const char* name;
        std::function<void(const fs::path& base)> make;
        std::vector<std::string> folders;                   // under base
        std::vector<std::pair<std::string, mode_t>> files;   // under base, with their modes
    };
    const Case cases[] = {
        {"folders asked for", [](const fs::path& b) { std::error_code ec; EXPECT_TRUE(makeFolders(b / "m" / "n", ec)) << ec.message(); },
         {"m", "m/n"}, {}},
        {"an atomic write's folders", [](const fs::path& b) { EXPECT_TRUE(writeFileAtomic(b / "w" / "x" / "doc.xml", "x")); },
         {"w", "w/x"}, {}},
        {"the installation folder, made for its key", [](const fs::path& b) {
             setHome(b / "k");
             EXPECT_TRUE(isProtectedSecret(protectSecret("s3nha")));
         }, {"k"}, {{"k/.key", 0600}}},
        {"the installation folder, made for its settings", [](const fs::path& b) {
             setHome(b / "s");
             InstallSettings::set("update/url", "https://atualiza.exemplo");
         }, {"s"}, {{"s/velquin.ini", 0600}}},
        {"the certificate folder", [&](const fs::path& b) {
             setHome(b / "c");
             EXPECT_TRUE(CertStore::install(pki.companyPfx, pki.password, "empresa"));
         }, {"c", "c/certs"}, {{"c/certs/empresa.pfx", 0600}, {"c/certs/empresa.pfx.pass", 0600}}},
    };
    for (mode_t mask : {mode_t(0000), mode_t(0022), mode_t(0277)}) {
        const fs::path base = start / ("umask" + std::to_string(mask));
        fs::create_directories(base);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", umask " + std::to_string(mask));
            {
                UnderUmask under(mask);
                c.make(base);
            }
            setHome(start);
            for (const auto& f : c.folders) EXPECT_EQ(modeOf(base / f), 0700u) << f;
            // files are made with their own modes, which a umask may close further, never open
            if ((mask & 0700) == 0) {
                for (const auto& [f, mode] : c.files) EXPECT_EQ(modeOf(base / f), mode) << f;
            }
        }
    }
    // a folder that was there is left as it is; only what is missing is made
    const fs::path kept = start / "kept";
    fs::create_directory(kept);
    ::chmod(kept.c_str(), 0755);
    UnderUmask under(0);
    std::error_code ec;
    ASSERT_TRUE(makeFolders(kept / "novo", ec));
    EXPECT_EQ(modeOf(kept), 0755u);
    EXPECT_EQ(modeOf(kept / "novo"), 0700u);
    EXPECT_TRUE(makeFolders(kept / "novo", ec));
}

// What a setting is written as, it reads back as, whatever it holds: the reader's comment, list,
// escape and type marks, blanks at either end, control characters, keys of more than two levels;
// values of the same length written one after the other are each read as written.
TEST_F(PlatformFiles, EverySettingReadsBackAsItWasWritten) {
    const std::pair<std::string, std::string> cases[] = {
        {"database/host", "db.exemplo"},
        {"update/url", "https://h.exemplo:8443/builds?x=1&y=2"},
        {"program/footer_town", "São João del-Rei; MG, Brasil"},
        {"program/copyright", "  brancos nas pontas  "},
        {"program/user", "@joao"},
        {"program/center_word", "@@dois"},
        {"tools/calculator", "C:\\Arquivos\\calc \"x\".exe"},
        {"support/email", "a\tb\r\nc\x01" "2f"},
        {"nfe/host/SP/1", "sp.exemplo"},
        {"nfe/resptec_contato", ""},
        {"mail/sender", "#não é comentário"},
        {"network/timeout", "1"},
        {"network/timeout", "2"},
        {"network/timeout", "3"},
    };
    const std::string head = "; comentário\n[database]\nhost=velho\nuser=conta\n\n[outro]\nchave=valor\n";
    { std::ofstream(InstallSettings::file(), std::ios::binary) << head; }
    for (const auto& [key, value] : cases) {
        SCOPED_TRACE(key + " = " + value);
        InstallSettings::set(key, value);
        EXPECT_EQ(InstallSettings::get(key, "?"), value);
    }
    for (const auto& [key, value] : cases) {
        if (key == "network/timeout") continue;   // written three times: the last one below
        EXPECT_EQ(InstallSettings::get(key, "?"), value) << key;
    }
    EXPECT_EQ(InstallSettings::get("network/timeout"), "3");
    EXPECT_EQ(InstallSettings::get("database/user"), "conta");
    EXPECT_EQ(InstallSettings::get("outro/chave"), "valor");
    // the comment and the lines of other keys are kept as they were
    const std::string text = bytesOf(InstallSettings::file());
    EXPECT_EQ(text.rfind("; comentário\n[database]\nhost=db.exemplo\nuser=conta\n", 0), 0u) << text;
    EXPECT_NE(text.find("[outro]\nchave=valor\n"), std::string::npos) << text;
}

// A velquin.ini that is a symbolic link is never written through: each writer replaces the link by
// a file of its own with the change, and the file the link named keeps its bytes.
TEST_F(PlatformFiles, ALinkedSettingsFileIsNeverWrittenThrough) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        std::function<void()> write;
        std::function<void()> check;   // what the program reads afterwards
    };
    const Case cases[] = {
        {"a setting", [] { InstallSettings::set("update/url", "https://outro.exemplo"); },
         [] { EXPECT_EQ(InstallSettings::get("update/url"), "https://outro.exemplo"); }},
        {"a new key", [] { InstallSettings::set("tools/xdg_email", "/usr/local/bin/mailer"); },
         [] { EXPECT_EQ(InstallSettings::get("tools/xdg_email"), "/usr/local/bin/mailer"); }},
        {"a password", [] { InstallSettings::setSecret("mail/password", "n0va"); },
         [] { EXPECT_EQ(InstallSettings::secret("mail/password").value_or("?"), "n0va"); }},
        {"a password typed in the clear, protected when read",
         [] { EXPECT_EQ(InstallSettings::secret("database/password").value_or("?"), "digitada"); },
         [] { EXPECT_TRUE(isProtectedSecret(InstallSettings::get("database/password"))); }},
    };
    const fs::path target = velq::home() / "elsewhere.ini";
    const std::string original = "[database]\npassword=digitada\n[update]\nurl=https://atualiza.exemplo\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(InstallSettings::file());
        { std::ofstream(target, std::ios::binary | std::ios::trunc) << original; }
        ::chmod(target.c_str(), 0640);
        fs::create_symlink(target, InstallSettings::file());
        c.write();
        EXPECT_EQ(bytesOf(target), original);
        EXPECT_EQ(modeOf(target), 0640u);
        EXPECT_FALSE(fs::is_symlink(InstallSettings::file()));
        EXPECT_TRUE(fs::is_regular_file(InstallSettings::file()));
        c.check();
    }
}
