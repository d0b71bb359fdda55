// Writes on the embedded database while its disk fills: the installation sits on a small file
// system of its own. An invoice's save (the disk filled as it comes to its writing) and a write
// outside any save (the chart's options, the certificate's serial) are refused saying why, once,
// nothing of them is stored, the program goes on, and the same write is done once there is room.
#include <QApplication>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/invoice/FATLAN02.h"
#include "app/reports/ZTGRAFICO.h"
#include "app/utilities/CRIA.h"
#include "app/utilities/TOOLS.h"
#include "data/sql.h"
#include "invoice_draft.h"
#include "platform/home.h"
#include "platform/utf8.h"
#include "support/testenv.h"

namespace fs = std::filesystem;
using velq::Date;

namespace {

constexpr std::uint64_t MB = 1ull << 20;

std::uint64_t freeBytes(const fs::path& dir) {
    struct statvfs s {};
    return ::statvfs(dir.c_str(), &s) == 0 ? static_cast<std::uint64_t>(s.f_bavail) * s.f_frsize : 0;
}

// Writes a file until the disk keeps only `keep` bytes free (none: until it refuses).
bool fillDisk(const fs::path& file, std::uint64_t keep) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::vector<char> block(MB, 'x');
    for (;;) {
        const std::uint64_t free = freeBytes(file.parent_path());
        if (free <= keep) break;
        const size_t size = static_cast<size_t>(std::min<std::uint64_t>(block.size(), free - keep));
        const ssize_t n = ::write(fd, block.data(), size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;   // no space left
    }
    ::close(fd);
    return true;
}

// The notifier of the form: fills the disk as the save's wait panel for its writing comes up.
struct FillingNotifier : velq::ScriptedNotifier {
    std::function<void()> fill;
    void waitOpen(const std::string& text) override {
        velq::ScriptedNotifier::waitOpen(text);
        if (fill && text.find("gravando o cabeçalho") != std::string::npos) std::exchange(fill, nullptr)();
    }
};

class InvoiceDiskFull : public velq::test::AppTest {
protected:
    void SetUp() override {
        if (velq::test::usingServer()) GTEST_SKIP() << "the embedded database only: its server runs in the program";
        if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
        AppTest::SetUp();
        disk_ = velq::home() / "disk";
        fs::create_directories(disk_);
        if (::mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=256m") != 0) {
            const int e = errno;
            disk_.clear();
            GTEST_SKIP() << "tmpfs cannot be mounted here: " << std::strerror(e);
        }
        velq::DbParams p;
        p.database = "velq_disk";
        p.embeddedDir = disk_ / "data" / "db";
        std::string error;
        db_ = velq::DbConnection::open(p, &error);
        ASSERT_TRUE(db_) << error;
        oSistema->hConnect = db_;
        oSistema->cDataBase_ = "velq_disk";
        oSistema->cFilial_ = "0001";
        oSistema->cUf_ = "SP";
        oSistema->cSerieNF_ = "1 ";
        oSistema->dDataSys_ = Date(2024, 5, 10);
        CRIABANCONOVO();
        exec("INSERT INTO seq044 (c044fili_, c044seri_, c044nume_) VALUES ('0001', '1', '000000000')");
        exec("INSERT INTO arq000 (c000codi_, c000esta_) VALUES ('0001', 'SP')");
        exec("INSERT INTO arq036 (c036codi_, c036desc_, c036ncm_, c036cest_, c036alna_, c036ales_) VALUES "
             "('000001', 'Paes', '19059090', '1706200', 10, 5)");
        exec("INSERT INTO arq030 (c030fili_, c030codi_, c030desc_, c030unid_, c030uvend_, c030clas_, c030orig_, "
             "c030csticms_, c030cstipi_, c030cstpis_, c030cstcof_, c030ipi_, c030peso_) VALUES "
             "('0001', '000001', 'PAO', 'UN', 'UN', '000001', '0', '00', '50', '01', '01', 10, 0.5)");
        exec("INSERT INTO arq040 (c040fili_, c040codi_, c040nome_, c040ende_, c040nume_, c040bair_, c040cep_, "
             "c040cida_, c040esta_, c040cnpj_, c040insc_, c040pess_) VALUES ('0001', '000001', 'PADARIA', 'RUA A', "
             "'10', 'CENTRO', '01001000', '000001', 'SP', '11222333000181', '123456789', 1)");
        exec("INSERT INTO arq071 (c071fili_, c071codi_, c071masc_, c071desc_, c071trib_, c071tipi_, c071tpco_) VALUES "
             "('0001', '000001', '5.102', 'VENDA', 'S', 'S', 'N')");
        exec("INSERT INTO arq128 (c128codi_, c128icms_, c128icmi_) VALUES ('SP', 18, 18)");
        exec("INSERT INTO arq046 (c046fili_, c046codi_, c046desc_, c046nger_) VALUES ('0001', '000001', '30/60', 'N')");
        exec("INSERT INTO arq046b (c046fili_, c046codi_, c046parc_, c046dias_, c046perc_) VALUES "
             "('0001', '000001', '001', 30, 50), ('0001', '000001', '002', 60, 50)");
        ASSERT_GT(freeBytes(disk_), velq::DbParams::kDefaultMinFreeBytes) << "the database left too little room";
        filling_ = std::make_shared<FillingNotifier>();
        velq::installNotifier(filling_);
    }
    void TearDown() override {
        velq::installNotifier(notes);
        db_.reset();
        if (!disk_.empty()) {
            velq::DbConnection::endLibrary();   // the server's last files go to the disk before it goes
            ::umount2(disk_.c_str(), MNT_DETACH);
        }
        AppTest::TearDown();
    }
    void exec(const std::string& sql) { ASSERT_TRUE(ZTEXECSQL(sql)) << sql; }
    std::string one(const std::string& sql) {
        auto d = ZtSqlData::New(sql);
        return d->nRecords ? velq::utf8::trim(d->Fld("v").toString()) : std::string("<none>");
    }
    // The full-disk message: what happened (no room on the disk of the database's folder), what was
    // kept and what to do.
    bool isFullDiskMessage(const std::string& text) const {
        return text.starts_with("Espaço insuficiente em disco: ") && text.find(disk_.string()) != std::string::npos &&
               text.find("Nada foi gravado; as informações digitadas continuam na tela.") != std::string::npos &&
               text.find("Libere espaço nesse disco e tente de novo.") != std::string::npos;
    }
    std::string lastMessage() const {
        std::string last;
        for (const auto& s : filling_->shown)
            if (s.kind == "message") last = s.text;
        return last;
    }
    fs::path disk_;
    std::shared_ptr<velq::DbConnection> db_;
    std::shared_ptr<FillingNotifier> filling_;
};

TEST_F(InvoiceDiskFull, ASaveThatFillsTheDiskIsRefusedAndDoneOnceThereIsRoom) {
    struct Case {
        const char* name;
        std::uint64_t keep;   // bytes left free by the fill
    };
    const Case cases[] = {
        {"a disk filled to its last byte", 0},
        {"a disk left with less than the margin", 16 * MB},
    };
    const fs::path ballast = disk_ / "ballast";
    int saved = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        filling_->shown.clear();
        InvoiceDraft d = velq::test::invoiceDraftOf("000001", "000001", "000001", {{"000001", 2, 50}});
        const InvoiceDraft typed = d;
        DbfRecord h = invoiceRecord("1 ", "");
        filling_->fill = [&] { ASSERT_TRUE(fillDisk(ballast, c.keep)); };
        EXPECT_FALSE(INVOICESAVE(d, h).saved);
        EXPECT_FALSE(filling_->fill) << "the disk was filled during the save";
        // the first step of the writing is refused and says why: the full-disk message, once
        EXPECT_TRUE(isFullDiskMessage(lastMessage())) << lastMessage();
        EXPECT_EQ(filling_->count("message"), 1u);
        EXPECT_EQ(filling_->count("memo"), 0u);
        // the program goes on: nothing of the save is stored, the form keeps the invoice
        EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq044"), std::to_string(saved));
        EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq047"), std::to_string(2 * saved));
        EXPECT_TRUE(d.c044nume_.empty());
        EXPECT_EQ(d.items, typed.items);
        EXPECT_FALSE(h.lFound);
        // room again: the same invoice is saved, with the next number
        fs::remove(ballast);
        filling_->shown.clear();
        const InvoiceSaveResult r = INVOICESAVE(d, h);
        ASSERT_TRUE(r.saved) << lastMessage();
        ++saved;
        EXPECT_EQ(r.number, std::string(8, '0') + std::to_string(saved));
        EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq044"), std::to_string(saved));
        EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq045 WHERE c045nota_ = '" + r.number + "'"), "1");
        EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq047 WHERE c047nume_ = '" + r.number + "'"), "2");
    }
}

// A write outside any save on a disk that keeps less than the margin, or nothing: the embedded
// server would have to undo it on a full disk, which ends the program. It is refused before it is
// sent; the user reads the full-disk message once and never the statement; nothing is stored; the
// same write is done once there is room.
TEST_F(InvoiceDiskFull, AWriteOutsideASaveOnAFullDiskIsRefusedWithItsCause) {
    oSistema->CUSUARIO_ = "ANA";
    ZtGrafico chart("Vendas", "Filial", "Valores", "Meses");
    ZtGraficoOptions options = chart.currentOptions();
    options.nXRanges = 12;
    struct Case {
        const char* name;
        std::function<bool()> write;
        const char* stored;   // a query of what the write stores ("v")
        const char* after;    // what it gives once the write was done
    };
    const Case cases[] = {
        {"the chart's options", [&] { return chart.SaveParams(options, false); },
         "SELECT COALESCE(MAX(g8), '<none>') AS v FROM arqusr WHERE fuser = 'ANA'", "12"},
        {"the certificate's serial", [] { return ZTGRAVACERTIFICADONFE("0001", "0A1B2C"); },
         "SELECT COALESCE(MAX(c200cert_), '<none>') AS v FROM arq200 WHERE c200fili_ = '0001'", "0A1B2C"},
    };
    const fs::path ballast = disk_ / "ballast";
    for (const Case& c : cases) {
        for (const std::uint64_t keep : {std::uint64_t(0), 16 * MB}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(keep / MB) + " MB left");
            const std::string before = one(c.stored);
            ASSERT_TRUE(fillDisk(ballast, keep));
            filling_->shown.clear();
            EXPECT_FALSE(c.write());
            EXPECT_EQ(filling_->count("message") + filling_->count("memo"), 1u);
            EXPECT_TRUE(isFullDiskMessage(lastMessage())) << lastMessage();
            for (const auto& shown : filling_->shown)
                for (const char* sql : {"INSERT", "UPDATE", "arqusr", "arq200"})
                    EXPECT_EQ(shown.text.find(sql), std::string::npos) << "the statement was shown: " << shown.text;
            fs::remove(ballast);
            EXPECT_EQ(one(c.stored), before);
            // room again
            filling_->shown.clear();
            EXPECT_TRUE(c.write()) << lastMessage();
            EXPECT_EQ(one(c.stored), c.after);
            ASSERT_TRUE(ZTEXECSQL("DELETE FROM arqusr"));
            ASSERT_TRUE(ZTEXECSQL("UPDATE arq200 SET c200cert_ = ''"));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
