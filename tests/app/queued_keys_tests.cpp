// Keys queued to the window system all at once, as a tool typing with no pause (or a display
// server handing over a backlog) delivers them: every key of a whole invoice is in the window's
// queue before the first is handled, and each lands where the clerk typed it.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/invoice/FATLAN02.h"
#include "app/utilities/CRIA.h"
#include "data/sql.h"
#include "platform/utf8.h"
#include "register_ui.h"
#include "screen_keys.h"
#include "ui/browse_control.h"
#include "ui/notifier_qt.h"
#include "ui/typeahead.h"
#include "invoice_seed.h"
#include "ui/uitest.h"

using velq::Date;
using velq::test::buttonNamed;
using velq::test::onNextModal;

namespace {

class QueuedKeysTest : public velq::test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        velq::test::seedInvoiceRegisters([this](const std::string& sql) { exec(sql); });
        notes->shown.clear();
    }
    void exec(const std::string& sql) { ASSERT_TRUE(ZTEXECSQL(sql)) << sql; }
};

// One key event as the window system queues it: a press or a release, with its text.
struct KeyAt {
    QEvent::Type type;
    int key;
    Qt::KeyboardModifiers mods;
    QString text;
};

// The events of typing the text: a press and a release a character ("\n" is Enter).
void typed(std::vector<KeyAt>& out, const std::string& text) {
    for (char c : text) {
        if (c == '\n') {
            out.push_back({QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r"});
            out.push_back({QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, "\r"});
            continue;
        }
        const int key = c >= 'a' && c <= 'z' ? Qt::Key_A + (c - 'a') : c;
        out.push_back({QEvent::KeyPress, key, Qt::NoModifier, QString(QChar(c))});
        out.push_back({QEvent::KeyRelease, key, Qt::NoModifier, QString(QChar(c))});
    }
}
void pressed(std::vector<KeyAt>& out, Qt::Key key) {
    out.push_back({QEvent::KeyPress, key, Qt::NoModifier, QString()});
    out.push_back({QEvent::KeyRelease, key, Qt::NoModifier, QString()});
}
// Alt held down around a letter, as four events.
void altLetter(std::vector<KeyAt>& out, char c) {
    const int key = Qt::Key_A + (c - 'a');
    out.push_back({QEvent::KeyPress, Qt::Key_Alt, Qt::NoModifier, QString()});
    out.push_back({QEvent::KeyPress, key, Qt::AltModifier, QString(QChar(c))});
    out.push_back({QEvent::KeyRelease, key, Qt::AltModifier, QString(QChar(c))});
    out.push_back({QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier, QString()});
}

// The header from the customer on: codes, the dates kept, the time, the two lists, the condition.
std::vector<KeyAt> headerKeys() {
    std::vector<KeyAt> k;
    typed(k, "1\n1\n\n\n103000\n");
    pressed(k, Qt::Key_Down);
    typed(k, "\n");
    pressed(k, Qt::Key_Down);
    pressed(k, Qt::Key_Down);
    typed(k, "\n1\n");
    return k;
}

// Alt+P, then three items: Enter opens a cell and Enter takes it; Down opens the next item.
std::vector<KeyAt> itemKeys() {
    std::vector<KeyAt> k;
    altLetter(k, 'p');
    typed(k, "\n000001\n\n4\n\n25\n");
    pressed(k, Qt::Key_Down);
    typed(k, "\n2\n\n2\n\n7,10\n");
    pressed(k, Qt::Key_Down);
    typed(k, "\n3\n\n1\n\n5\n");
    return k;
}

// Queues the events on the window's own queue (where the platform puts what the display server
// sends), all of them before the first is handled; returns once every one has been handled.
void queueAll(QWidget* form, const std::vector<KeyAt>& keys) {
    QWindow* win = form->windowHandle();
    ASSERT_NE(win, nullptr);
    for (const KeyAt& k : keys) QCoreApplication::postEvent(win, new QKeyEvent(k.type, k.key, k.mods, k.text));
    // a marker queued behind the keys: once it is handled the window has taken every key
    auto seen = std::make_shared<bool>(false);
    QObject marker;
    QMetaObject::invokeMethod(&marker, [seen] { *seen = true; }, Qt::QueuedConnection);
    velq::test::waitUntil([&] { return *seen && velq::ui::keysTypedAhead() == 0; }, "the queued keys to be handled",
                          velq::test::longWaitMs());
    velq::test::letTimersRun();
}

// Every cell of the grid, row by row.
std::vector<std::string> wholeGrid(QWidget* form) {
    std::vector<std::string> rows;
    ZT_TWBrowse* g = velq::test::gridIn(form);
    if (!g) return rows;
    auto* m = g->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        std::string row;
        for (int c = 0; c < m->columnCount(); ++c)
            row += "[" + velq::utf8::trim(m->index(r, c).data().toString().toStdString()) + "]";
        rows.push_back(row);
    }
    return rows;
}


// A new invoice's form, opened by the list's Incluir; the list is closed after the form.
void inANewInvoice(const std::function<void(QWidget* form)>& act) {
    onNextModal([&](QWidget* list) {
        onNextModal(act, "the invoice form");
        buttonNamed(list, "Incluir")->click();
        buttonNamed(list, "Fechar")->click();
    }, "the invoice list");
    FATLAN02();
}

// The whole invoice queued at once (header, Alt+P and three items), and the header first with the
// items queued at once after it has been handled, three runs each; the reference is the same keys
// queued one at a time, each handled before the next is queued. Every field and every cell of
// every row ends as typed, no message is shown and no window opens.
TEST_F(QueuedKeysTest, AWholeInvoiceQueuedAtOnceLandsInEveryFieldAndCell) {
    const std::vector<KeyAt> header = headerKeys(), items = itemKeys();
    std::vector<KeyAt> whole = header;
    whole.insert(whole.end(), items.begin(), items.end());
    struct Way {
        std::string name;
        std::vector<std::vector<KeyAt>> batches;
    };
    std::vector<Way> ways;
    Way slow{"one key at a time", {}};
    for (const KeyAt& k : whole) slow.batches.push_back({k});
    ways.push_back(slow);
    for (int run = 1; run <= 3; ++run) {
        ways.push_back({"all at once, run " + std::to_string(run), {whole}});
        ways.push_back({"the header, then the items at once, run " + std::to_string(run), {header, items}});
    }
    std::map<std::string, std::vector<std::string>> states, grids;
    std::map<std::string, std::string> said, opened;
    for (const Way& way : ways) {
        inANewInvoice([&](QWidget* form) {
            velq::test::StrayWindowGuard guard(form);
            velq::test::settleFocus();
            notes->shown.clear();
            for (const auto& batch : way.batches) queueAll(form, batch);
            velq::test::settleFocus();
            states[way.name] = velq::test::typedInvoiceState(form);
            grids[way.name] = wholeGrid(form);
            for (const auto& n : notes->shown)
                if (n.kind == "message" || n.kind == "ask") said[way.name] += n.text + "\n";
            for (const auto& t : guard.opened()) opened[way.name] += t + "\n";
            if (way.batches.size() == 1 && way.name.find("run 1") != std::string::npos)
                form->grab().save(QString::fromStdString(
                    (velq::test::artifactDir("ui") / "invoice_form_keys_queued_at_once.png").string()));
            buttonNamed(form, "Fechar")->click();
        });
    }
    const std::vector<std::string> reference = grids["one key at a time"];
    EXPECT_EQ(reference.size(), 3u);
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        EXPECT_EQ(states[way.name], velq::test::kTypedInvoice);
        EXPECT_EQ(grids[way.name], reference);
        EXPECT_EQ(said[way.name], "");
        EXPECT_EQ(opened[way.name], "");
    }
}

// The keys typed in the invoice list for the form its Incluir opens, queued at once to the list's
// window: Incluir by its Alt letter, then the whole invoice. The form opens on top of the list
// while the keys behind Incluir wait in the list's queue; they are handled in the form once it
// has the keyboard (a key left to a window under another is lost), and land as typed.
TEST_F(QueuedKeysTest, KeysTypedInTheListForTheFormItOpensLandInTheForm) {
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        std::vector<std::string> state;
        std::string said, opened;
        auto formCame = std::make_shared<bool>(false);
        onNextModal([&](QWidget* list) {
            QPointer<QWidget> l(list);
            QAbstractButton* incluir = buttonNamed(list, "Incluir");
            ASSERT_NE(incluir, nullptr);
            const QKeySequence letter = incluir->shortcut();
            ASSERT_EQ(letter.count(), 1) << "Incluir has no Alt letter";
            const QKeyCombination combo = letter[0];
            ASSERT_EQ(combo.keyboardModifiers(), Qt::AltModifier);
            const int key = combo.key();
            ASSERT_TRUE(key >= Qt::Key_A && key <= Qt::Key_Z);
            std::vector<KeyAt> keys;
            altLetter(keys, static_cast<char>('a' + (key - Qt::Key_A)));
            for (const auto& part : {headerKeys(), itemKeys()}) keys.insert(keys.end(), part.begin(), part.end());
            onNextModal([&, l](QWidget* form) {
                *formCame = true;
                velq::test::StrayWindowGuard guard(form);
                velq::test::waitUntil([] { return velq::ui::keysTypedAhead() == 0; }, "the queued keys to be handled",
                                      velq::test::longWaitMs());
                velq::test::letTimersRun();
                velq::test::settleFocus();
                state = velq::test::typedInvoiceState(form);
                for (const auto& n : notes->shown)
                    if (n.kind == "message" || n.kind == "ask") said += n.text + "\n";
                for (const auto& t : guard.opened()) opened += t + "\n";
                buttonNamed(form, "Fechar")->click();
                // the list is closed once the form has gone and the list has the keyboard again
                velq::test::onceTrue([l] { return !l || QApplication::activeModalWidget() == l.data(); },
                                     [l] { if (l) buttonNamed(l, "Fechar")->click(); }, "the invoice list back on top");
            }, "the invoice form, opened by its Alt letter");
            notes->shown.clear();
            QWindow* win = list->windowHandle();
            ASSERT_NE(win, nullptr);
            for (const KeyAt& k : keys) QCoreApplication::postEvent(win, new QKeyEvent(k.type, k.key, k.mods, k.text));
            // with no form the list is closed, so that the test ends
            QTimer::singleShot(velq::test::longWaitMs() + 1000, qApp, [l, formCame] {
                if (!*formCame && l && QApplication::activeModalWidget() == l.data()) buttonNamed(l, "Fechar")->click();
            });
        }, "the invoice list");
        FATLAN02();
        EXPECT_TRUE(*formCame);
        EXPECT_EQ(state, velq::test::kTypedInvoice);
        EXPECT_EQ(said, "");
        EXPECT_EQ(opened, "");
    }
}

// Ten items typed ahead at once, the fourth repeating the first item's product: the refusal's box
// comes up once and is the clerk's cue to look. The keys typed behind the refused code are dropped:
// none of them answers the box, none types the rest into a cell, none opens the product register;
// the three items before it stay as typed.
TEST_F(QueuedKeysTest, KeysTypedBehindARefusalAreDropped) {
    velq::test::seedMoreProducts([this](const std::string& sql) { exec(sql); }, 4, 10);
    // the program's own boxes, as the clerk sees them
    velq::installNotifier(std::make_shared<velq::ui::QtNotifier>());
    std::vector<KeyAt> keys = headerKeys();
    altLetter(keys, 'p');
    const char* codes[] = {"000001", "000002", "000003", "000001", "000005", "000006", "000007", "000008", "000009",
                           "000010"};
    for (size_t i = 0; i < std::size(codes); ++i) {
        if (i > 0) pressed(keys, Qt::Key_Down);
        typed(keys, std::string("\n") + codes[i] + "\n\n2\n\n3\n");
    }
    std::vector<std::string> boxes, opened, rows;
    inANewInvoice([&](QWidget* form) {
        velq::test::StrayWindowGuard over(form, true);
        velq::test::settleFocus();
        queueAll(form, keys);
        auto settled = [&] { return velq::ui::keysTypedAhead() == 0 && QApplication::activeModalWidget() == form; };
        velq::test::waitUntil(settled, "every key handled, the form back on top");
        velq::test::letTimersRun();
        velq::test::waitUntil(settled, "every key handled, the form back on top");
        boxes = over.boxes();
        opened = over.opened();
        rows = wholeGrid(form);
        velq::installNotifier(notes);
        notes->answers = {1};
        buttonNamed(form, "Fechar")->click();
    });
    EXPECT_EQ(boxes, std::vector<std::string>{"Produto já consta entre os itens da Nota Fiscal !"});
    EXPECT_EQ(opened, std::vector<std::string>{});
    // the three items before the refusal, and the refused row left blank for the clerk
    ASSERT_EQ(rows.size(), 4u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(rows[i].substr(0, 8), std::string("[") + codes[i] + "]") << rows[i];
    EXPECT_EQ(rows[3].substr(0, 4), "[][]") << rows[3];
    EXPECT_EQ(velq::ui::keysTypedAhead(), 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
