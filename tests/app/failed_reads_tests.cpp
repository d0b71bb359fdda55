// Reads that fail (the database server gone): every window of the main menu opened so, and the code
// fields of the reports, say once that the server cannot be reached and nothing they could not
// read. No "no data", no "not found", no list emptied, no text beside a code blanked.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/reports/FATREL02.h"
#include "app/reports/RECREL11.h"
#include "app/start/MENU.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "data/text.h"
#include "invoice_seed.h"
#include "platform/settings.h"
#include "platform/utf8.h"
#include "register_ui.h"
#include "support/testenv.h"
#include "ui/browse_control.h"
#include "ui/uitest.h"

namespace {

namespace utf8 = velq::utf8;
using velq::test::onNextModal;

// Words of a message that tells as a fact what a read found (or did not).
const char* const kFactWords[] = {"nao encontrad", "nao ha dados", "nao retornou", "nenhum", "nao consta", "nao cadastrad",
                                  "invalid", "nao foi possivel acessar", "nao esta cadastrad"};

std::string plain(const std::string& text) { return utf8::lower(RETIRAACENTO(text)); }

// The fact a message tells as if the read had answered; empty when it tells none.
std::string factTold(const std::string& text) {
    const std::string t = plain(text);
    for (const char* w : kFactWords)
        if (t.find(w) != std::string::npos) return w;
    return {};
}

class FailedReadsTest : public velq::test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        installUiHooks();
        velq::installNotifier(notes);   // the window layer's notifier is the test's
        notes->defaultAnswer = 1;
        // whatever a window would send goes nowhere
        velq::InstallSettings::set("nfe/endpoint_override", "https://127.0.0.1:1");
        velq::test::seedInvoiceRegisters([](const std::string& sql) { ASSERT_TRUE(ZTEXECSQL(sql)); });
        for (const char* sql : {
                 "INSERT INTO arq200 (c200fili_, c200ambie_, c200tpemi_, c200ppimp_) VALUES ('0001', '2', '1', '1')",
                 "INSERT INTO arq044 (c044fili_, c044seri_, c044nume_, c044clie_, c044emis_, c044totn_, c044stat_, c044cfop_) "
                 "VALUES ('0001', '1', '000000001', '000001', '20240505', 100, 1, '000001')",
                 "INSERT INTO arq047 (c047fili_, c047seri_, c047nume_, c047parc_, c047clie_, c047emis_, c047venc_, c047fatu_, "
                 "c047valo_, c047vpen_, c047stat_) VALUES ('0001', '1', '000000001', '01', '000001', '20240505', '20240520', "
                 "100, 100, 60, 2)",
                 "INSERT INTO arq047b (c047fili_, c047seri_, c047nume_, c047parc_, c047baix_, c047clie_, c047vdup_, c047pagt_, "
                 "c047juro_, c047desc_, c047pago_, c047lote_) VALUES ('0001', '1', '000000001', '01', '01', '000001', 100, "
                 "'20240506', 0, 0, 40, '000001')"})
            ASSERT_TRUE(ZTEXECSQL(sql));
    }

    void serverGone() { db->Close(); }
    void serverBack() {
        std::string error;
        db = velq::DbConnection::open(velq::test::testDbParams(database), &error);
        ASSERT_TRUE(db) << error;
        oSistema->hConnect = db;
    }

    // What the user was told besides the one lost-connection message: the facts and the extra messages.
    std::vector<std::string> toldBesidesTheLoss() const {
        std::vector<std::string> out;
        size_t losses = 0;
        for (const auto& s : notes->shown) {
            if (s.kind == "wait") continue;
            if (s.text == ztLostConnectionText(false) || s.text == ztLostConnectionText(true)) {
                if (++losses > 1) out.push_back("the lost connection told again");
                continue;
            }
            if (const std::string fact = factTold(s.text); !fact.empty()) out.push_back(s.kind + ": " + s.text);
        }
        return out;
    }
};

// Every screen a tile of the main menu opens, opened with the server gone: whatever windows come up
// have their searches and their Ok run as a user would, and are closed as they come. None tells a
// fact it could not read (no "no data", no "not found", no grid saying its search found nothing),
// and the lost connection is told once.
TEST_F(FailedReadsTest, EveryMenuScreenOpenedWithTheServerGoneTellsNothingItCouldNotRead) {
    std::set<std::string> screens;
    for (const std::string& name : MENUSCREENNAMES())
        if (menuScreens().count(name) && menuScreens()[name]) screens.insert(name);
    ASSERT_GE(screens.size(), 20u);
    for (const std::string& name : screens) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(ZTEXECSQL("DO 1"));   // a statement that ran: the next failure is a new case
        notes->shown.clear();
        std::vector<std::string> grids;   // what a grid's status text said
        QTimer closer;
        QPointer<QWidget> seen;
        std::vector<QPointer<QWidget>> searched;
        int ticks = 0;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            QWidget* top = QApplication::activeModalWidget();
            if (!top || !top->isVisible()) return;
            if (top != seen.data()) {
                seen = top;
                ticks = 0;
                return;
            }
            if (++ticks < 4) return;   // its start block and deferred steps first
            ticks = 0;
            // the window's reads as its user starts them: its searches, its reports
            if (std::find(searched.begin(), searched.end(), top) == searched.end()) {
                searched.emplace_back(top);
                QPointer<QWidget> window(top);
                for (auto* b : top->findChildren<QAbstractButton*>()) {
                    const bool reads = b->property("velqMsg").toString() == "Clique aqui para fazer a consulta." || b->text() == "Ok";
                    if (window && reads && b->isEnabled() && b->isVisible()) b->click();
                }
                if (!window) return;
            }
            for (auto* g : top->findChildren<ZT_TWBrowse*>())
                if (const std::string said = g->statusTip().toStdString(); !factTold(said).empty()) grids.push_back(said);
            top->close();
        });
        closer.start(20);
        serverGone();
        menuScreens()[name]();
        closer.stop();
        serverBack();
        EXPECT_TRUE(grids.empty()) << grids.front();
        const auto extra = toldBesidesTheLoss();
        EXPECT_TRUE(extra.empty()) << extra.front();
    }
}

// The code fields of the reports, left with Enter while the server is gone: the code stays as typed,
// every text beside it stays as it was, the keyboard stays in the field; Ok then tells no "no data".
TEST_F(FailedReadsTest, AReportsCodeFieldAndItsOkDecideNothingWhenTheServerIsGone) {
    struct Case {
        const char* name;
        void (*open)();
        const char* field;
    };
    const Case cases[] = {
        {"Contas a Receber: cliente", [] { RECREL11(); }, "Digite o codigo do cliente ou F3 para pesquisar."},
        {"Notas Emitidas: cliente", [] { FATREL02(); },
         "Informe o código do Cliente ou clique no botão ao lado para consultar (F3). Tecle ENTER para todos."},
        {"Notas Emitidas: CFOp", [] { FATREL02(); },
         "Informe o código do CFOp ou clique no botão ao lado para consultar (F3)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string code, focused;
        std::vector<std::string> labelsBefore, labelsAfter, opened;
        auto labels = [](QWidget* top) {
            std::vector<std::string> out;
            for (auto* l : top->findChildren<QLabel*>()) out.push_back(l->text().toStdString());
            return out;
        };
        onNextModal([&](QWidget* top) {
            velq::test::typeInto(top, c.field, "1");   // read: its name beside it
            velq::test::letTimersRun();
            labelsBefore = labels(top);
            notes->shown.clear();
            serverGone();
            velq::test::StrayWindowGuard guard(top);
            velq::test::typeInto(top, c.field, "2");
            velq::test::letTimersRun();
            code = velq::test::textOfField(top, c.field);
            auto* f = QApplication::focusWidget();
            focused = f ? f->property("velqMsg").toString().toStdString() : std::string();
            labelsAfter = labels(top);
            opened = guard.opened();
            if (auto* ok = velq::test::buttonNamed(top, "Ok")) ok->click();
            velq::test::letTimersRun();
            serverBack();
            velq::test::buttonNamed(top, "Fechar")->click();
        });
        c.open();
        EXPECT_EQ(code, "000002");
        EXPECT_EQ(focused, c.field);
        EXPECT_EQ(labelsAfter, labelsBefore);
        EXPECT_TRUE(opened.empty()) << opened.front();
        EXPECT_TRUE(notes->saw(ztLostConnectionText(false), "message"));
        const auto extra = toldBesidesTheLoss();
        EXPECT_TRUE(extra.empty()) << extra.front();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
