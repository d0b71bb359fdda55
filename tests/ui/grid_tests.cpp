/*
 * Drives the browse grid through its public calls and through key events, then checks the rows,
 * the cursor, the selection and the callback counters. Most tests of the GridTest fixture call
 * make, which fills a five-row grid and attaches it to a plain dialog; key then sends keys to the
 * control and typeAndEnter fills the open cell editor. An accepted edit goes through bValid, then
 * bSave, which writes the cell. Other tests build their own grids to look at widths, legends, tick
 * marks, a grid inside a Window and the extended browse.
 */
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include "support/testenv.h"
#include "ui/browse.h"
#include "ui/browse_ext.h"
#include "ui/browse_window.h"
#include "ui/widgets.h"
#include "ui/grid_keys.h"
#include "uitest.h"
#include "platform/utf8.h"

using velq::Array;
using velq::Value;
namespace gk = velq::gridkey;

namespace {

// Owns the dialog, the grid and the counters that the grid's callbacks raise. The callbacks
// capture this and read b when they run, so they work on whichever grid b holds at that moment.
class GridTest : public velq::test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        dialog = std::make_unique<QWidget>();
        dialog->setWindowTitle("Pedidos");
        dialog->resize(520, 320);
    }
    void TearDown() override {
        // The grid handle goes before the dialog it was attached to, and both go before the base
        // fixture is torn down.
        b.reset();
        dialog.reset();
        AppTest::TearDown();
    }
    // A grid of codes, names, amounts, dates; editable columns as asked.
    void make(bool editableGrid, bool multi = false, std::vector<bool> edits = {false, false, false, false}) {
        // Replaces the grid of an earlier call but leaves the counters alone; a test that calls
        // make in a loop and compares counts must reset them itself.
        b = BROWSECLASSNEW(3, 3, 20, 100, "Itens");
        std::vector<BrowseColumn> cols;
        const char* heads[] = {"Código", "Nome", "Valor", "Data"};
        for (int n = 1; n <= 4; ++n) {
            BrowseColumn c;
            c.cHeader = heads[n - 1];
            c.lEdit = edits[static_cast<size_t>(n - 1)];
            c.bData = [this, n] { return CB(b, n); };
            c.bEditValue = [this, n] { return CB(b, n); };
            // validAnswer is read when the check runs, so a test can change the answer after the
            // grid is built, even between two presses of Enter.
            c.bValid = [this] { ++valids; return validAnswer; };
            // VAR(b) is the value that came out of the editor; GB puts it in column n of the
            // current row. Without this call an accepted edit would not reach the array.
            c.bSave = [this, n] { ++saves; GB(b, n, VAR(b)); };
            cols.push_back(c);
        }
        if (multi) {
            cols[0].bData = [this] { return CB(b, 1); };
        }
        BROCOLUMN(b, cols);
        for (int i = 1; i <= 5; ++i) {
            // A multi-select grid keeps its tick in the first cell, so that cell is a logical;
            // otherwise it is a code such as "000001".
            Value first = multi ? Value(false) : Value("00000" + std::to_string(i));
            // The name is padded to 12 characters, which is why tests expect trailing blanks after
            // an edit. The amounts are 1.5, 3, 4.5, 6 and 7.5, distinct enough to identify a row
            // after sorting.
            BROEDIT(b, Value::array({first, Value(velq::utf8::padRight("Item " + std::to_string(i), 12)), Value(i * 1.5), Value(velq::Date::today())}));
        }
        if (!editableGrid) BRONOEDIT(b);
        if (multi) BROMULTISELECT(b);
        BROEVENT(b, [this] { ++events; });
        BRODBLCLICK(b, [this] { ++actions; });
        // F1 + 3 is F4, the key that the hot key cases press.
        BROHOTKEY(b, gk::F1 + 3, [this] { ++hotkeys; });
        BROHOTKEY(b, '+', [this] { ++hotkeys; });
        link.title = "Pedidos";
        link.dialog = dialog.get();
        // Returning true tells the grid that the window took the key. Only F1 + 5, that is F6, is
        // taken here.
        link.runHotKey = [this](int key) { if (key == gk::F1 + 5) { ++windowHotkeys; return true; } return false; };
        // Comes after the columns, rows and callbacks are set. The control in b->oBrowse, which
        // key and lineEditor use, is reached only after this call.
        DEFINECLASS(b, link);
        dialog->show();
    }
    // Sends the press straight to the grid, so it arrives whether or not the grid has the keyboard
    // focus. Keys meant for an open cell editor must be sent to lineEditor() instead.
    void key(int qtKey, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier, text);
        QApplication::sendEvent(b->oBrowse, &press);
        QApplication::processEvents();
    }
    // Null when no cell is being edited, and also when the editor is of another kind, such as the
    // combo of a logical cell.
    velq::ui::ZT_TGet* lineEditor() { return qobject_cast<velq::ui::ZT_TGet*>(b->oBrowse->cellEditor()); }
    // Types into the cell editor as a user would (a text field is emptied first), then Enter.
    void typeAndEnter(const QString& text) {
        velq::ui::ZT_TGet* e = lineEditor();
        ASSERT_NE(e, nullptr);
        // Only text is emptied by hand: Home, then one Delete for each place of the field. Numbers
        // and dates are typed over as they stand.
        if (e->oGet.type() == 'C') {
            QTest::keyClick(e, Qt::Key_Home);
            for (size_t i = 0; i < e->oGet.length(); ++i) QTest::keyClick(e, Qt::Key_Delete);
        }
        QTest::keyClicks(e, text);
        QTest::keyClick(e, Qt::Key_Return);
        // The save, the cursor move and a possible reopening of the editor are checked by the
        // callers only after pending timers have run.
        velq::test::letTimersRun();
    }

    std::unique_ptr<QWidget> dialog;
    Browse b;
    BrowseWindowLink link;
    int valids = 0, saves = 0, events = 0, actions = 0, hotkeys = 0, windowHotkeys = 0;
    Value validAnswer = Value(true);
};

}  // namespace

TEST_F(GridTest, KeysReachTheirCallbacks) {
    struct Case {
        const char* name;
        bool editable;
        bool multi;
        int qtKey;
        QString text;
        int events, actions, hotkeys, windowHotkeys;
        bool editorOpen;
    };
    // The cursor starts on row 1, so Up has no row to go to and still runs the event. Where a
    // letter or Enter opens the editor, events is read while it is still open, hence 1; closing
    // the editor would add more.
    const Case cases[] = {
        {"editable: letter opens the editor after the event", true, false, Qt::Key_A, "a", 1, 0, 0, 0, true},
        {"editable: hot key", true, false, Qt::Key_F4, "", 0, 0, 1, 0, false},
        {"editable: hot key of a character", true, false, Qt::Key_Plus, "+", 0, 0, 1, 0, false},
        {"editable: window hot key", true, false, Qt::Key_F6, "", 0, 0, 0, 1, false},
        {"editable: F5 runs the event callback", true, false, Qt::Key_F5, "", 1, 0, 0, 0, false},
        {"editable: Enter runs the event, then edits", true, false, Qt::Key_Return, "\r", 1, 0, 0, 0, true},
        {"editable: Esc does nothing", true, false, Qt::Key_Escape, "", 0, 0, 0, 0, false},
        {"editable: Down moves and runs the event", true, false, Qt::Key_Down, "", 1, 0, 0, 0, false},
        {"read-only: letter runs the action", false, false, Qt::Key_A, "a", 0, 1, 0, 0, false},
        {"read-only: Enter runs the action", false, false, Qt::Key_Return, "\r", 0, 1, 0, 0, false},
        {"read-only: Delete runs the action", false, false, Qt::Key_Delete, "", 0, 1, 0, 0, false},
        {"read-only: hot key", false, false, Qt::Key_F4, "", 0, 0, 1, 0, false},
        {"read-only: Up runs the event only", false, false, Qt::Key_Up, "", 1, 0, 0, 0, false},
        {"multi-select: space toggles and runs the action", false, true, Qt::Key_Space, " ", 0, 1, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events = actions = hotkeys = windowHotkeys = 0;
        // Every column is marked editable even for the read-only cases, so it is the grid's own
        // read-only state that keeps the editor shut there.
        make(c.editable, c.multi, {true, true, true, true});
        key(c.qtKey, c.text);
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(actions, c.actions);
        EXPECT_EQ(hotkeys, c.hotkeys);
        EXPECT_EQ(windowHotkeys, c.windowHotkeys);
        EXPECT_EQ(b->oBrowse->cellEditor() != nullptr, c.editorOpen);
        if (c.qtKey == Qt::Key_Down) EXPECT_EQ(GETBROATUAL(b), 2);
        if (c.multi) {
            // The list of selected rows and the tick in the first cell must agree; the list counts
            // rows from 1, the array from 0.
            EXPECT_EQ(GETBROSELECT(b), std::vector<int>({1}));
            EXPECT_TRUE(GETBROCONTEUDO(b)[0][0].logical());
        }
    }
}

TEST_F(GridTest, GridMadeReadOnlyLaterIgnoresEditingKeys) {
    make(true, false, {true, true, true, true});
    // make calls BRONOEDIT before the control is attached; here it comes afterwards and must still
    // take effect on the live grid, although all columns are editable.
    BRONOEDIT(b);
    key(Qt::Key_A, "a");
    key(Qt::Key_Return, "\r");
    key(Qt::Key_F3);
    EXPECT_EQ(b->oBrowse->cellEditor(), nullptr);
    EXPECT_EQ(valids, 0);
    // Read-only blocks editing keys, not hot keys: '+' still reaches its callback.
    key(Qt::Key_Plus, "+");
    EXPECT_EQ(hotkeys, 1);
}

TEST_F(GridTest, EditStartsWithTheKeyTypedAndSavesWhenValid) {
    make(true, false, {false, true, true, false});
    // Columns count from 1 here, while the cells of GETBROCONTEUDO count from 0, so column 2 is
    // cell [0][1].
    BROSETCOLUMN(b, 2);
    key(Qt::Key_7, "7");
    ASSERT_NE(lineEditor(), nullptr);
    EXPECT_EQ(lineEditor()->text(), "7tem 1      ");   // typed over the first place
    typeAndEnter("Parafuso");
    EXPECT_EQ(saves, 1);
    // The eight letters of "Parafuso" come back with four blanks, because the field keeps the 12
    // places of the value it was opened on.
    EXPECT_EQ(GETBROCONTEUDO(b)[0][1].text(), "Parafuso    ");
    EXPECT_EQ(BROGETCOL(b), 3);   // the next editable column
    // A lower bound is enough, since opening the editor, closing it and ending the edit may each
    // run the event.
    EXPECT_GE(events, 1);
}

TEST_F(GridTest, CellOpenedRightAfterFocusIsGivenStaysOpen) {
    // a button gives the grid the keyboard and the user types on at once: the cell keeps it
    make(true, false, {false, true, true, false});
    // Qt gives the keyboard focus only to widgets of the active window, so the focus checks below
    // depend on this.
    QApplication::setActiveWindow(dialog.get());
    BROSETCOLUMN(b, 2);
    BROSETFOCUS(b);
    // Sent with no wait after BROSETFOCUS, so the cell is opened while the grid's delayed second
    // focus is still pending.
    key(Qt::Key_Return, "\r");
    ASSERT_NE(lineEditor(), nullptr);
    velq::test::letTimersRun();   // the grid's second focus has come and gone
    ASSERT_NE(lineEditor(), nullptr);
    typeAndEnter("Arruela");
    EXPECT_EQ(GETBROCONTEUDO(b)[0][1].text(), "Arruela     ");
    // elsewhere, the grid still takes the keyboard back
    auto* other = new QLineEdit(dialog.get());
    // A hidden widget cannot hold the focus, so the field must be visible before it is given the
    // keyboard.
    other->show();
    BROSETFOCUS(b);
    // Takes the focus away after BROSETFOCUS asked for it. As this is no cell editor, the delayed
    // second focus must win it back for the grid.
    other->setFocus();
    velq::test::waitForFocus(b->oBrowse, "the grid");
    EXPECT_EQ(QApplication::focusWidget(), b->oBrowse);
}

TEST_F(GridTest, EditRefusedByTheCheckIsNotSaved) {
    validAnswer = Value(false);
    make(true, false, {false, true, true, false});
    BROSETCOLUMN(b, 2);
    key(Qt::Key_Return, "\r");
    typeAndEnter("Outro");
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(GETBROCONTEUDO(b)[0][1].text(), "Item 1      ");
    // A refused edit leaves the cursor on its column; an accepted one would have moved on to
    // column 3.
    EXPECT_EQ(BROGETCOL(b), 2);
    EXPECT_EQ(events, 3);   // Enter's key-down, the editor closing, the end of the edit
}

// A check that could not decide (it answers nil: its read failed) saves nothing and opens the cell's
// editor again on what was typed, the keyboard in it; the next Enter checks it again.
TEST_F(GridTest, EditTheCheckCouldNotDecideIsEditedAgainWithWhatWasTyped) {
    // A nil answer is a third outcome beside true and false: nothing is saved, as with false, but
    // the typed text is kept.
    validAnswer = Value();
    make(true, false, {false, true, true, false});
    BROSETCOLUMN(b, 2);
    key(Qt::Key_Return, "\r");
    typeAndEnter("Outro");
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(GETBROCONTEUDO(b)[0][1].text(), "Item 1      ");
    ASSERT_NE(lineEditor(), nullptr) << "the typed text was thrown away";
    EXPECT_EQ(lineEditor()->text().trimmed(), "Outro");
    EXPECT_EQ(QApplication::focusWidget(), lineEditor());
    validAnswer = Value(true);
    // Only Enter is pressed, with nothing typed again, so what gets saved is the text that the
    // reopened editor was given.
    QTest::keyClick(lineEditor(), Qt::Key_Return);
    velq::test::letTimersRun();
    EXPECT_EQ(valids, 2);
    EXPECT_EQ(saves, 1);
    // Only the first five characters are compared, which leaves out the trailing blanks of the
    // 12-place field.
    EXPECT_EQ(GETBROCONTEUDO(b)[0][1].text().substr(0, 5), "Outro");
}

TEST_F(GridTest, ZeroFillOfTextButNotOfNumbers) {
    make(true, false, {true, false, true, false});
    // The pictures are set on the built grid and still apply, because the editor is opened later.
    // aColumns counts from 0, so entry 0 is the column that BROSETCOLUMN calls 1.
    b->aColumns[0].cPicture = "Z@K 999999";
    b->aColumns[2].cPicture = "Z@E 9,999.99";
    BROSETCOLUMN(b, 1);
    key(Qt::Key_Return, "\r");
    typeAndEnter("42");
    // The picture has six places, so "42" is filled with four zeros on the left. The number below
    // has the same Z in its picture and must come back as a plain 7.5.
    EXPECT_EQ(GETBROCONTEUDO(b)[0][0].text(), "000042");
    BROSETCOLUMN(b, 3);
    key(Qt::Key_Return, "\r");
    typeAndEnter("7,5");
    EXPECT_DOUBLE_EQ(GETBROCONTEUDO(b)[0][2].number(), 7.5);
}

namespace {
// Qt's warnings while a test runs (a second commit or close of an editor shows up here).
std::vector<std::string>* qtWarnings = nullptr;
// Qt takes a plain function as its message handler, so the list is reached through a global
// pointer. While that pointer is null the messages are dropped, as are debug and info messages at
// any time.
void keepWarning(QtMsgType type, const QMessageLogContext&, const QString& msg) {
    if (qtWarnings && type != QtDebugMsg && type != QtInfoMsg) qtWarnings->push_back(msg.toStdString());
}
}  // namespace

TEST_F(GridTest, TypingGoesThroughThePictureOfTheCellAndReachesTheRow) {
    std::vector<std::string> warnings;
    qtWarnings = &warnings;
    const QtMessageHandler before = qInstallMessageHandler(keepWarning);
    make(true, false, {false, true, true, false});
    b->aColumns[1].cPicture = "@R 99.999-999";
    b->aColumns[2].cPicture = "@E 999,999.99";
    // Eight blanks match the eight digits of the picture 99.999-999; the dot and the hyphen take
    // no room in the stored value.
    GETBROCONTEUDO(b)[0][1] = Value(std::string(8, ' '));

    // A number: the start key clears the field, the decimal comma jumps, a letter is refused.
    BROSETCOLUMN(b, 3);
    key(Qt::Key_1, "1");
    velq::ui::ZT_TGet* e = lineEditor();
    ASSERT_NE(e, nullptr);
    // The cell held 1.5, so a value of exactly 1 shows that the first key replaced the old number
    // instead of being inserted into it.
    EXPECT_EQ(e->oGet.value().number(), 1.0);
    QTest::keyClicks(e, "234x,5");
    // After the "1" that opened the cell come 2, 3 and 4, the x is dropped, and ",5" becomes the
    // decimal part: 1234.5.
    EXPECT_EQ(e->oGet.value().number(), 1234.5);
    QTest::keyClick(e, Qt::Key_Return);
    velq::test::letTimersRun();
    EXPECT_EQ(b->oBrowse->cellEditor(), nullptr);
    EXPECT_DOUBLE_EQ(GETBROCONTEUDO(b)[0][2].number(), 1234.5);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(BROGETCOL(b), 4);

    // A postal code: the literals of the template are shown, not stored.
    BROSETCOLUMN(b, 2);
    key(Qt::Key_0, "0");
    e = lineEditor();
    ASSERT_NE(e, nullptr);
    // With the 0 that opened the cell, these keys give the digits 01310100 once the A is refused,
    // shown as 01.310-100.
    QTest::keyClicks(e, "1310A100");
    EXPECT_EQ(e->text(), "01.310-100");
    QApplication::processEvents();
    EXPECT_TRUE(dialog->grab().save(
        QString::fromStdString((velq::test::artifactDir("ui") / "grid_cell_editing.png").string())));
    QTest::keyClick(e, Qt::Key_Return);
    velq::test::letTimersRun();
    EXPECT_EQ(GETBROCONTEUDO(b)[0][1].text(), "01310100");
    EXPECT_EQ(saves, 2);

    // Esc leaves the row as it was; Tab commits once and hands the key to the grid.
    struct Close { Qt::Key start; const char* text; Qt::Key close; double stored; int saves; } closes[] = {
        {Qt::Key_9, "9", Qt::Key_Escape, 1234.5, 2},
        {Qt::Key_8, "8", Qt::Key_Tab, 8.0, 3},
    };
    // The cases lean on the steps above and on their order: Esc must leave the 1234.5 and the two
    // saves already made, then Tab stores 8 and brings the saves to 3.
    for (const auto& c : closes) {
        SCOPED_TRACE(c.text);
        BROSETCOLUMN(b, 3);
        key(c.start, c.text);
        ASSERT_NE(lineEditor(), nullptr);
        QTest::keyClick(lineEditor(), c.close);
        velq::test::letTimersRun();
        EXPECT_EQ(b->oBrowse->cellEditor(), nullptr);
        EXPECT_DOUBLE_EQ(GETBROCONTEUDO(b)[0][2].number(), c.stored);
        EXPECT_EQ(saves, c.saves);
    }

    // The handler is put back before the pointer is cleared, and both happen before the local list
    // goes out of scope.
    qInstallMessageHandler(before);
    qtWarnings = nullptr;
    // Only warnings that mention an editor count; other Qt warnings raised meanwhile do not fail
    // the test.
    for (const auto& w : warnings) EXPECT_EQ(w.find("editor"), std::string::npos) << w;
}

TEST_F(GridTest, DateWindowOfTheCellEditor) {
    const velq::Date today = velq::Date::today();
    // The limit is inclusive on both sides of today: 5475 days away is accepted, one day more is
    // refused.
    struct Case { long days; bool accepted; } cases[] = {{-5475, true}, {-5476, false}, {5475, true}, {5476, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.days);
        saves = 0;
        notes->shown.clear();
        // A new grid for each case puts today back in the cell, so a refused date can be told from
        // an accepted one by what the cell holds.
        make(true, false, {false, false, false, true});
        BROSETCOLUMN(b, 4);
        key(Qt::Key_Return, "\r");
        typeAndEnter(QString::fromStdString((today + c.days).toDMY()));
        EXPECT_EQ(saves, c.accepted ? 1 : 0);
        EXPECT_EQ(notes->saw("Data informada fora de limite", "message"), !c.accepted);
        EXPECT_EQ(GETBROCONTEUDO(b)[0][3].date(), c.accepted ? today + c.days : today);
    }
    // A value that is not a date at all counts as out of range.
    EXPECT_TRUE(ZT_TWBrowse::IsOutRangeDate(Value("texto")));

    // A day that does not exist is refused; the cell keeps its date.
    saves = 0;
    notes->shown.clear();
    make(true, false, {false, false, false, true});
    BROSETCOLUMN(b, 4);
    key(Qt::Key_Return, "\r");
    // The field takes day, month and year without separators, so this is 31 February 2026.
    typeAndEnter("31022026");
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(notes->saw("Data inválida", "message"));
    EXPECT_EQ(GETBROCONTEUDO(b)[0][3].date(), today);
}

TEST_F(GridTest, MovesToTheNextEditableColumn) {
    // F3 looks to the right for an editable column: from 1, columns 2 and 3 are passed over and
    // the cursor stops at 4. The other cases have no editable column to the right and show where
    // the cursor goes then.
    struct Case { std::vector<bool> edits; int from, to; } cases[] = {
        {{true, false, false, true}, 1, 4},
        {{true, false, false, false}, 1, 3},   // two read-only columns follow: the one before the last
        {{false, false, true, false}, 3, 4},   // one read-only column follows: the last
        {{false, false, false, true}, 4, 4},   // the last column keeps the cursor
    };
    for (const auto& c : cases) {
        make(true, false, c.edits);
        BROSETCOLUMN(b, c.from);
        key(Qt::Key_F3);
        EXPECT_EQ(BROGETCOL(b), c.to);
    }
}

TEST_F(GridTest, InsertWithTheDefaultCallbackGoesToTheLastRowAndFirstEditableColumn) {
    make(true, false, {false, false, true, false});
    // make sets no insert callback, so the default one runs: the cursor goes to row 5, column 3,
    // and the array keeps its five rows.
    key(Qt::Key_Insert);
    EXPECT_EQ(GETBROATUAL(b), 5);
    EXPECT_EQ(BROGETCOL(b), 3);
    EXPECT_EQ(GETBROCONTEUDO(b).size(), 5u);
}

TEST_F(GridTest, LogicalCellEditsThroughSimNao) {
    make(true, false, {false, true, false, false});
    // The editor follows the type of the value, not the column: with a logical in the cell, the
    // same column that edited text opens a combo.
    GETBROCONTEUDO(b)[0][1] = Value(true);
    BROSETCOLUMN(b, 2);
    key(Qt::Key_Return, "\r");
    auto* combo = qobject_cast<QComboBox*>(b->oBrowse->cellEditor());
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->itemText(0), "Sim");
    EXPECT_EQ(combo->currentText(), "Sim");
    combo->setCurrentIndex(1);
    // Qt does not emit activated when the index is changed from code, so the signal of a user's
    // choice is sent by hand.
    emit combo->activated(1);
    QApplication::processEvents();
    EXPECT_EQ(GETBROCONTEUDO(b)[0][1], Value(false));
}

TEST_F(GridTest, SortIsStableAndKeepsTheTickedRowsSelected) {
    make(false, true);
    // Held by reference, so after each sort the same variable shows the new order.
    auto& rows = GETBROCONTEUDO(b);
    const char* names[] = {"B", "A", "B", "A", "C"};
    for (size_t i = 0; i < 5; ++i) rows[i][1] = Value(names[i]);
    BROSETLINE(b, 3);
    key(Qt::Key_Space, " ");
    BROSETLINE(b, 5);
    key(Qt::Key_Space, " ");
    EXPECT_EQ(GETBROSELECT(b), std::vector<int>({3, 5}));
    SORTCOLUNM(b, 2);
    std::vector<std::string> order;
    for (auto& r : rows) order.push_back(r[2].toString());
    // The names B A B A C stand beside 1.5, 3, 4.5, 6 and 7.5. Ascending gives both A rows (3, 6),
    // both B rows (1.5, 4.5), then C (7.5).
    EXPECT_EQ(order, std::vector<std::string>({"3", "6", "1.5", "4.5", "7.5"}));   // A A B B C in original order
    // The ticked rows were 3 (4.5) and 5 (7.5), which now stand fourth and fifth: the selection
    // follows the rows, not their old numbers.
    EXPECT_EQ(GETBROSELECT(b), std::vector<int>({4, 5}));
    SORTCOLUNM(b, 2);   // second click: descending
    EXPECT_EQ(rows[0][1].text(), "C");
    // Descending puts C first, then the B rows still as 1.5, 4.5, so the ticked rows are 1 and 3.
    // Simply reversing the list would have given 1 and 2.
    EXPECT_EQ(GETBROSELECT(b), std::vector<int>({1, 3}));
    EXPECT_EQ(b->aSortState[1], 2);
}

TEST_F(GridTest, RefreshPutsTheCountInTheStatusTextAndAListMayOverrideIt) {
    for (bool editableGrid : {true, false}) {
        make(editableGrid);
        struct Case { size_t rows; const char* text; } cases[] = {
            {0, "Sua busca não retornou dados."}, {1, "Sua busca retornou 1 registro."}, {12, "Sua busca retornou 12 registros."}};
        for (const auto& c : cases) {
            auto& rows = GETBROCONTEUDO(b);
            rows.clear();
            for (size_t i = 0; i < c.rows; ++i) rows.push_back(Value::array({Value("x"), Value("y"), Value(1), Value(velq::Date())}));
            // The rows were changed directly in the array; this call brings the count text and the
            // row count of the model up to date with it.
            BROREFRESHNOW(b);
            EXPECT_EQ(b->oBrowse->cMsg, c.text);
            EXPECT_EQ(b->oBrowse->statusTip().toStdString(), c.text);
            EXPECT_EQ(b->oBrowse->model()->rowCount(), static_cast<int>(c.rows));
        }
        // a list whose only row is a blank placeholder says it found nothing
        BROMESSAGE(b, browseCountMessage(0));
        // The grid still holds 12 rows at this point, so the text can only come from BROMESSAGE.
        EXPECT_EQ(b->oBrowse->cMsg, "Sua busca não retornou dados.");
        EXPECT_EQ(b->oBrowse->statusTip().toStdString(), "Sua busca não retornou dados.");
    }
}

// A grid whose rows are keyed in by the user (items, instalments) keeps its own status text: it
// was never searched.
TEST_F(GridTest, AFormGridKeepsItsOwnStatusTextOnRefresh) {
    // Built by hand because make sets no append callback, which this grid has. The text given here
    // must survive a refresh with no row, one row and three rows.
    b = BROWSECLASSNEW(3, 3, 20, 100, "Parcelas da condição de pagamento.");
    BrowseColumn c;
    c.cHeader = "Parcela";
    c.bData = [this] { return CB(b, 1); };
    BROCOLUMN(b, {c});
    BROEDIT(b, Value::array({Value("1")}));
    BROAPPEND(b, [] { return true; });
    BrowseWindowLink link;
    link.dialog = dialog.get();
    DEFINECLASS(b, link);
    for (size_t n : {size_t(0), size_t(1), size_t(3)}) {
        auto& rows = GETBROCONTEUDO(b);
        rows.clear();
        for (size_t i = 0; i < n; ++i) rows.push_back(Value::array({Value(std::to_string(i + 1))}));
        BROREFRESHNOW(b);
        EXPECT_EQ(b->oBrowse->statusTip().toStdString(), "Parcelas da condição de pagamento.") << n;
    }
}

TEST_F(GridTest, AccessorsOnEmptyAndShortGrids) {
    Browse e = BROWSECLASSNEW(1, 1, 5, 5);
    // No control is attached to this grid. On an empty one, reading gives empty text and writing
    // adds no row.
    EXPECT_EQ(CB(e, 1), Value(""));
    GB(e, 1, Value("x"));
    EXPECT_TRUE(GETBROCONTEUDO(e).empty());
    BROEDIT(e, Value::array({Value("a")}));
    BROEDIT(e, Value::array({Value("b")}));
    // Puts the cursor past the two rows. Reading then falls back to the last row, "b", while
    // writing is ignored, so "z" must not appear.
    e->nCurrent = 9;
    EXPECT_EQ(CB(e, 1), Value("b"));
    GB(e, 1, Value("z"));
    EXPECT_EQ(GETBROCONTEUDO(e)[1][0], Value("b"));
    EXPECT_EQ(e->nTop, -1);
    EXPECT_EQ(e->nWidth, 20);
    EXPECT_EQ(e->nHeight, 48);
    // With the last argument true, the height 300 and width 400 are kept as given. Without it they
    // are converted: the 5 and 5 above became a height of 48 and a width of 20.
    Browse p = BROWSECLASSNEW(1, 2, 300, 400, "", true);
    EXPECT_EQ(p->nHeight, 300);
    EXPECT_EQ(p->nWidth, 400);
    // No columns were defined for this grid, so column 1 does not exist; the call answers false
    // and tells the user.
    EXPECT_FALSE(BROEDITCOL(e, 1));
    EXPECT_TRUE(notes->saw("Coluna inválida para editar ! "));
}

TEST_F(GridTest, AutomaticWidths) {
    b = BROWSECLASSNEW(3, 3, 20, 100);
    BrowseColumn a{"Código", false, [this] { return CB(b, 1); }};
    BrowseColumn n{"Nome", true, [this] { return CB(b, 2); }, "@S20"};
    BrowseColumn r{"Obs", false, [this] { return CB(b, 3); }, "@S20"};
    BrowseColumn v{"Valor", false, [this] { return CB(b, 4); }};
    BrowseColumn last{"Fim", false, [this] { return CB(b, 1); }};
    BROCOLUMN(b, {a, n, r, v, last});
    BROEDIT(b, Value::array({Value("123456"), Value("abcdef"), Value("abcd"), Value(12.5)}));
    link.dialog = dialog.get();
    DEFINECLASS(b, link);
    auto* h = b->oBrowse->horizontalHeader();
    // Widths work out at 8 pixels a character: "123456" gives 6 x 8 = 48, @S20 gives 20 x 8 = 160,
    // "abcd" gives 32 and the header "Valor" gives 40. The picture's width counts only where the
    // column is editable.
    EXPECT_EQ(h->sectionSize(0), 48);    // as long as its value: the value's width
    EXPECT_EQ(h->sectionSize(1), 160);   // editable with @S20
    EXPECT_EQ(h->sectionSize(2), 32);    // read-only: its value's length
    EXPECT_EQ(h->sectionSize(3), 40);    // header "Valor" longer than "12.5"
}

TEST(MultiSel, SelectionOrderAndMenu) {
    ZT_TWBrowse control;
    Array rows;
    // Rows 2 and 5 start ticked, and the selection object must pick them up from the array when it
    // is created.
    for (int i = 1; i <= 6; ++i) rows.push_back(Value::array({Value(i == 2 || i == 5), Value(i)}));
    control.SetArray(Value(rows));
    auto ms = TMULTISEL::New(&control);
    EXPECT_EQ(ms->aRecNo, std::vector<int>({2, 5}));
    ms->UnSelectAll();
    for (int r : {3, 1, 2}) ms->Select(r);
    // The selection keeps the order in which rows were chosen; it is not sorted by row number.
    EXPECT_EQ(ms->aRecNo, std::vector<int>({3, 1, 2}));
    // The row asked for is toggled, whatever row was drawn last.
    ms->IsSelect(3, true);
    ms->Select(1);
    EXPECT_EQ(ms->aRecNo, std::vector<int>({3, 2}));

    // Lists the entries with "-" for a separator and deletes the menu, which belongs to the caller
    // of MenuItems. It needs a real menu, so the null result further down is compared directly.
    auto texts = [](QMenu* m) {
        std::vector<std::string> t;
        for (auto* a : m->actions()) t.push_back(a->isSeparator() ? "-" : a->text().toStdString());
        delete m;
        return t;
    };
    // Row 4 is not selected, so the first entry offers to mark it; row 3 is selected and gets the
    // opposite entry. lSelectAll decides which of the two entries for all rows comes first, and
    // lLegenda adds the last one.
    control.nAt = 4;
    ms->lSelectAll = true;
    EXPECT_EQ(texts(ms->MenuItems()),
              std::vector<std::string>({"&Marcar Item", "Marcar &Todos", "D&esmarcar Todos", "-", "&Inverter Seleção"}));
    control.nAt = 3;
    ms->lSelectAll = false;
    control.lLegenda = true;
    EXPECT_EQ(texts(ms->MenuItems()), std::vector<std::string>({"&Desmarcar Item", "D&esmarcar Todos", "Marcar &Todos", "-",
                                                                "&Inverter Seleção", "-", "Mostrar &Legenda"}));
    ms->lMenu = false;
    EXPECT_EQ(ms->MenuItems(), nullptr);
}

TEST_F(GridTest, PicturesOfAGridWithCheckColumnAndLegend) {
    b = BROWSECLASSNEW(3, 3, 20, 100, "Notas");
    BrowseColumn chk{"  ", false, [this] { return CB(b, 1); }};
    BrowseColumn st{"St", false, [this] { return CB(b, 2); }};
    BrowseColumn num{"Número", false, [this] { return CB(b, 3); }};
    BrowseColumn cli{"Cliente", false, [this] { return CB(b, 4); }};
    BROCOLUMN(b, {chk, st, num, cli});
    const char* clients[] = {"Padaria Central", "Mercado Bom Preço", "Oficina São Jorge", "Farmácia Vida"};
    for (int i = 0; i < 4; ++i)
        BROEDIT(b, Value::array({Value(i % 2 == 0), Value(i + 1), Value("00001" + std::to_string(i)), Value(clients[i])}));
    BROMULTISELECT(b);
    BRONOEDIT(b);
    // Each pair is a bitmap number and its text. A cell refers to a pair by position, counted from
    // 1, not by the bitmap number.
    BROLEGEND(b, std::vector<LegendRow>{{4, "Não Enviadas"}, {2, "Enviadas"}, {3, "Autorizadas"}});
    BROSETSIZEHEADERS(b, {20, 24, 80, 200});
    link.dialog = dialog.get();
    DEFINECLASS(b, link);
    dialog->show();
    EXPECT_EQ(GETBROSELECT(b), std::vector<int>({1, 3}));
    // Legend value 1 shows the first legend row's bitmap.
    const Array cells = b->oBrowse->lineAt(1);
    // lineAt returns what is drawn, so logical and legend cells hold bitmap numbers here. The
    // legend value 1 leads to the pair {4, ...}, hence "status4".
    EXPECT_EQ(gridBitmapName(static_cast<int>(cells[1].number())), "status4");
    EXPECT_EQ(gridBitmapName(static_cast<int>(cells[0].number())), "check1");
    QApplication::processEvents();
    const auto dir = velq::test::artifactDir("ui");
    EXPECT_TRUE(dialog->grab().save(QString::fromStdString((dir / "grid_check_legend.png").string())));

    // The window is built but not shown, and the test must delete it.
    QDialog* legend = b->oBrowse->LegendWindow();
    ASSERT_NE(legend, nullptr);
    EXPECT_EQ(legend->windowTitle(), "Pedidos");
    std::vector<int> ys;
    for (int i = 1; i <= 3; ++i) ys.push_back(legend->findChild<QLabel*>(QString("legendImage%1").arg(i))->y());
    EXPECT_EQ(ys, std::vector<int>({16, 28, 40}));
    legend->show();
    QApplication::processEvents();
    EXPECT_TRUE(legend->grab().save(QString::fromStdString((dir / "grid_legend_window.png").string())));
    delete legend;

    // Without a legend, the request to show one is turned down.
    ZT_TWBrowse plain;
    EXPECT_FALSE(plain.Showlegenda());
}

TEST_F(GridTest, GridInAWindow) {
    Window w = WINDOWNEW(5, 5, 25, 80, "Notas Fiscais");
    b = BROWSECLASSNEW(2, 3, 16, 100, "Notas");
    BrowseColumn chk{"  ", false, [this] { return CB(b, 1); }};
    BrowseColumn num{"Número", false, [this] { return CB(b, 2); }};
    BROCOLUMN(b, {chk, num});
    for (int i = 0; i < 3; ++i) BROEDIT(b, Value::array({Value(i == 1), Value("00012" + std::to_string(i))}));
    BROMULTISELECT(b);
    BRONOEDIT(b);
    int windowKeys = 0;
    WINDOWKEY(w, gk::F1 + 6, [&] { ++windowKeys; });
    // The grid is handed to the window instead of being attached with DEFINECLASS; its control is
    // used only after SHOW.
    WBROWSECLASS(w, b);
    SHOW(w);
    ASSERT_NE(b->oBrowse, nullptr);
    EXPECT_EQ(b->oParent, w->oDialog.data());
    EXPECT_EQ(GETBROSELECT(b), std::vector<int>({2}));
    // The key is sent to the grid, which has no hot key for it, and must be passed on to the
    // window, where F1 + 6 is F7.
    key(Qt::Key_F7);
    EXPECT_EQ(windowKeys, 1);
    QApplication::processEvents();
    EXPECT_TRUE(w->oDialog->grab().save(QString::fromStdString((velq::test::artifactDir("ui") / "grid_in_window.png").string())));
    ZTCLOSEWINDOW(w, true);
}

TEST_F(GridTest, ExtendedBrowse) {
    Window w = WINDOWNEW(5, 5, 25, 80, "Parcelas");
    XBrowse x = ZTXBROWSECLASSNEW(w, 10, 10, 200, 400);
    ZTXBROWSEHEADERS(x, {"  ", "Parcela", "Situação"});
    // One entry for three headers is refused, and the message tells how many are expected. The
    // second call has one for each column and is accepted.
    EXPECT_FALSE(ZTXBROWSECONFIGEDIT(x, {{1, Value("")}}));
    EXPECT_TRUE(notes->saw("Tamanho do cabecalho: 3 colunas."));
    EXPECT_TRUE(ZTXBROWSECONFIGEDIT(x, {{1, Value("")}, {1, Value("Z@K 999")}, {-1, Value()}}));
    // A legend without a list of bitmaps is refused with a message.
    ZTXBROLEGEND(x, std::nullopt);
    EXPECT_TRUE(notes->saw("Para usar legenda no xBrowse"));
    ZTXBROLEGEND(x, std::vector<int>{4, 2});
    ZTXBROWSEMULTISELECT(x);
    for (int i = 1; i <= 10; ++i) ZTXBROWSEADDDATA(x, Value::array({Value(i == 3), Value(std::to_string(i)), Value(i % 2 + 1)}));
    // The ten rows have been added, but the total stays 0 until the window is shown and the
    // control exists.
    EXPECT_EQ(ZTXBROWSENTOTROWS(x), 0);
    SHOW(w);
    ASSERT_NE(x->control, nullptr);
    EXPECT_EQ(ZTXBROWSENTOTROWS(x), 10);
    // Row 99 is past the end, so the last row answers: its second column holds "10".
    EXPECT_EQ(ZTXBROWSEGETVALUE(x, 99, 2), Value("10"));
    EXPECT_EQ(ZTXBROWSEARRAYSELECT(x), std::vector<int>({3}));
    const Array cells = x->control->lineAt(1);
    // Row 1 holds 1 % 2 + 1 = 2 in the legend column, which picks the second entry of the list {4,
    // 2}.
    EXPECT_EQ(gridBitmapName(static_cast<int>(cells[2].number())), "status2");   // value 2: the second legend row
    EXPECT_TRUE(ZTXBROWSESETVALUE(x, Value("novo"), 2, 2));
    EXPECT_EQ(ZTXBROWSERETURNARRAY(x)[1][1], Value("novo"));
    EXPECT_TRUE(ZTXBROWSEALLDELETE(x));
    EXPECT_FALSE(ZTXBROHASDATA(x));
    // With all rows deleted, reading the current cell gives empty text instead of failing.
    EXPECT_EQ(ZTXBROWSEGETVALUE(x), Value(""));
    ZTCLOSEWINDOW(w, true);
}
