// Keys typed under a real X server with a window manager, as a tool typing with no pause sends
// them: in a list (the invoices, the payment terms), the Alt letter of Incluir and at once the whole
// form, in one xdotool command, with every key named and with the text sent as text (as a person's
// keyboard, a paste tool or a bar-code reader types it). The X server addresses the keys behind
// Incluir to the list's window while the form is still opening (the window manager gives it the
// keyboard a moment later); they land in the form as typed, either way. The program runs on its
// own Xvfb display with openbox; without Xvfb, openbox or xdotool the test is skipped.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeySequence>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#ifdef VELQ_HAVE_XCB
#include <xcb/xcb.h>
#endif

#include "app/invoice/FATLAN02.h"
#include "app/registers/FATARQ01.h"
#include "app/utilities/CRIA.h"
#include "data/sql.h"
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

// Why the test cannot run here (empty when the program runs on its own X display).
std::string noX;
pid_t xvfbPid = 0, wmPid = 0;

pid_t spawn(const std::vector<std::string>& argv) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

void stop(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = 0;
}

// Starts Xvfb on a display of its choosing, and openbox on it; DISPLAY is set to that display.
void startX() {
#ifndef VELQ_HAVE_XCB
    noX = "built without the xcb client library";
    return;
#else
    for (const char* tool : {"Xvfb", "openbox", "xdotool"})
        if (QStandardPaths::findExecutable(tool).isEmpty()) noX += std::string(noX.empty() ? "" : ", ") + tool;
    if (!noX.empty()) {
        noX += " not found";
        return;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        noX = "no pipe for Xvfb";
        return;
    }
    xvfbPid = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten",
                     "tcp"});
    close(fds[1]);
    std::string display;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') display += c;
    close(fds[0]);
    if (display.empty()) {
        noX = "Xvfb did not start";
        stop(xvfbPid);
        return;
    }
    setenv("DISPLAY", (":" + display).c_str(), 1);
    wmPid = spawn({"openbox"});
#endif
}

#ifdef VELQ_HAVE_XCB
// Whether a window manager has taken the display (it says so on the root window).
bool windowManagerRuns() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return false;
    xcb_connection_t* c = x11->connection();
    static const char name[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
    if (!atom) return false;
    const xcb_atom_t check = atom->atom;
    free(atom);
    if (check == XCB_ATOM_NONE) return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_get_property_reply_t* p =
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool set = p && xcb_get_property_value_length(p) > 0;
    free(p);
    return set;
}
#endif

class KeysUnderXTest : public velq::test::DbTest {
protected:
    void SetUp() override {
        if (!noX.empty()) GTEST_SKIP() << "no X display for the test: " << noX;
        DbTest::SetUp();
        velq::test::seedInvoiceRegisters([this](const std::string& sql) { exec(sql); });
        notes->shown.clear();
    }
    void exec(const std::string& sql) { ASSERT_TRUE(ZTEXECSQL(sql)) << sql; }
};

// What the test sends: text (a person's keyboard, a paste tool or a bar-code reader typing it,
// "\r" is Return) or keys named as xdotool names them, blank-separated ("Down", "alt+p").
struct Piece {
    bool named;
    std::string keys;
};

// The xdotool command sending the pieces with no pause, in one process: every key named in one
// `key` command (the text's characters turned into their names), or the text as text, each piece
// a line of an xdotool script (`type` for a text, `key` for the keys named; on a command line no
// command may follow `type`, which types every argument after it). The script is left under
// build/test-artifacts/keys_under_x/.
QStringList xdotoolArgs(const std::vector<Piece>& pieces, bool asText, const std::string& name) {
    if (asText) {
        const std::filesystem::path script = velq::test::artifactDir("keys_under_x") / (name + ".xdo");
        std::ofstream out(script, std::ios::binary | std::ios::trunc);
        for (const Piece& p : pieces) {
            if (p.named) out << "key --delay 0 " << p.keys << "\n";
            else out << "type --delay 0 \"" << p.keys << "\"\n";
        }
        return {QString::fromStdString(script.string())};
    }
    QStringList out{"key", "--delay", "0"};
    for (const Piece& p : pieces) {
        if (p.named) {
            out << QString::fromStdString(p.keys).split(' ', Qt::SkipEmptyParts);
            continue;
        }
        static const std::map<char, QString> names = {{'\r', "Return"}, {',', "comma"}, {'/', "slash"}, {' ', "space"}};
        for (char c : p.keys) out << (names.count(c) ? names.at(c) : QString(QChar(c)));
    }
    return out;
}

// A list's Fechar (the register lists write theirs with blanks after it).
QAbstractButton* closeButton(QWidget* w) {
    for (auto* b : w->findChildren<QAbstractButton*>())
        if (b->text().trimmed() == "Fechar") return b;
    return nullptr;
}

// The form a list opens by Incluir's Alt letter, and what is typed for it.
struct Typed {
    const char* what;
    const char* name;                                    // of the script left behind
    std::function<void()> list;                          // opens the list
    std::vector<Piece> pieces;                           // typed behind the Alt letter
    std::function<std::vector<std::string>(QWidget*)> state;
    std::vector<std::string> expected;
};

struct Landed {
    bool formCame = false;
    std::vector<std::string> state;
    std::string said, opened;
    std::vector<std::string> boxes;   // the program's own message boxes, answered Ok
};

// Incluir's Alt letter in the list and, behind it in the same xdotool command, every piece: what
// the form holds once every key was handled, what was said and which other windows opened.
Landed typeIntoTheForm(const Typed& t, bool asText, const std::shared_ptr<velq::ScriptedNotifier>& notes) {
    Landed out;
    auto formCame = std::make_shared<bool>(false);
    auto typing = std::make_shared<QProcess>();
    onNextModal([&, formCame, typing](QWidget* list) {
        QPointer<QWidget> l(list);
        QAbstractButton* incluir = buttonNamed(list, "Incluir");
        ASSERT_NE(incluir, nullptr);
        const QKeySequence letter = incluir->shortcut();
        ASSERT_EQ(letter.count(), 1) << "Incluir has no Alt letter";
        ASSERT_EQ(letter[0].keyboardModifiers(), Qt::AltModifier);
        const int key = letter[0].key();
        ASSERT_TRUE(key >= Qt::Key_A && key <= Qt::Key_Z);
        // the keys go where the X server has the keyboard: the list, once it has it
        ASSERT_TRUE(velq::test::waitUntil([l] { return l && QGuiApplication::focusWindow() == l->windowHandle(); },
                                          "the list to have the keyboard"));
        velq::test::settleFocus();
        std::vector<Piece> pieces{{true, "alt+" + std::string(1, char('a' + (key - Qt::Key_A)))}};
        pieces.insert(pieces.end(), t.pieces.begin(), t.pieces.end());
        const QStringList args = xdotoolArgs(pieces, asText, t.name);
        onNextModal([&, l, typing, formCame](QWidget* form) {
            *formCame = true;
            velq::test::StrayWindowGuard guard(form, true);
            velq::test::waitUntil([typing] { return typing->state() == QProcess::NotRunning; },
                                  "xdotool to send every key");
            velq::test::waitUntil([&] { return t.state(form) == t.expected; }, "the form to be typed");
            velq::test::waitUntil([] { return velq::ui::keysTypedAhead() == 0; }, "the held keys to be handled");
            velq::test::letTimersRun();
            velq::test::settleFocus();
            out.state = t.state(form);
            for (const auto& n : notes->shown)
                if (n.kind == "message" || n.kind == "ask" || n.kind == "memo") out.said += n.text + "\n";
            for (const auto& o : guard.opened()) out.opened += o + "\n";
            out.boxes = guard.boxes();
            velq::installNotifier(notes);
            buttonNamed(form, "Fechar")->click();   // the question it asks is answered Sim
            // the list is closed once the form has gone and the list has the keyboard again
            velq::test::onceTrue([l] { return !l || QApplication::activeModalWidget() == l.data(); },
                                 [l] { if (l) closeButton(l)->click(); }, "the list back on top");
        }, "the form, opened by its Alt letter");
        notes->shown.clear();
        typing->start("xdotool", args);
        // with no form the list is closed, so that the test ends
        QTimer::singleShot(velq::test::longWaitMs(), qApp, [l, formCame] {
            if (!*formCame && l && QApplication::activeModalWidget() == l.data()) closeButton(l)->click();
        });
    }, "the list");
    t.list();
    typing->waitForFinished();
    out.formCame = *formCame;
    return out;
}

// The invoice's header, then Alt+P to the items' page.
const std::vector<Piece> kInvoiceHeader = {{false, "1\r1\r\r\r103000\r"}, {true, "Down"}, {false, "\r"},
                                           {true, "Down Down"}, {false, "\r1\r"}, {true, "alt+p"}};

// The invoice: the header and three items.
Typed invoiceTyped() {
    std::vector<Piece> p = kInvoiceHeader;
    p.insert(p.end(), {{false, "\r000001\r\r4\r\r25\r"}, {true, "Down"}, {false, "\r2\r\r2\r\r7,10\r"},
                       {true, "Down"}, {false, "\r3\r\r1\r\r5\r"}});
    return {"the invoice", "invoice", [] { FATLAN02(); }, p, velq::test::typedInvoiceState, velq::test::kTypedInvoice};
}

// The payment term's three instalments: the description, then the grid's first row, and two rows
// Insert adds, each typed cell by cell.
std::vector<std::string> termState(QWidget* form) {
    std::vector<std::string> out{"Descrição = " + velq::test::textOfField(form, "Digite a descrição da condição.")};
    velq::test::gridColumnsOf(form, 3, out);
    return out;
}

Typed termTyped() {
    return {"the payment term", "term", [] { FATARQ01(); },
            {{false, "30/60/90 Dias\r"}, {true, "Tab"}, {false, "1\r30\r33,33333333\r"}, {true, "Insert"},
             {false, "2\r60\r33,33333333\r"}, {true, "Insert"}, {false, "3\r90\r33,33333334\r"}},
            termState,
            {"Descrição = 30/60/90 DIAS", "column 1 = [001][002][003]", "column 2 = [30][60][90]",
             "column 3 = [33,33333333][33,33333333][33,33333334]"}};
}

class KeysUnderX : public KeysUnderXTest, public ::testing::WithParamInterface<std::tuple<int, bool>> {};

// Incluir's Alt letter in the list and the whole form behind it, in one xdotool command with no
// pause, the keys named one by one and the text sent as text, three runs each: every field and
// cell ends as typed, no message is shown and no other window opens.
TEST_P(KeysUnderX, AWholeFormTypedInTheListForTheFormItOpensLandsInTheForm) {
#ifdef VELQ_HAVE_XCB
    const auto [which, asText] = GetParam();
    const Typed t = which == 0 ? invoiceTyped() : termTyped();
    ASSERT_TRUE(velq::test::waitUntil(windowManagerRuns, "openbox to take the display", velq::test::longWaitMs()));
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(std::string(t.what) + (asText ? " typed as text" : " as keys named") + ", run " +
                     std::to_string(run));
        const Landed got = typeIntoTheForm(t, asText, notes);
        EXPECT_TRUE(got.formCame);
        EXPECT_EQ(got.state, t.expected);
        EXPECT_EQ(got.said, "");
        EXPECT_EQ(got.opened, "");
        if (HasFailure()) break;
    }
#endif
}

// Ten items typed behind the header, the fourth repeating the first item's product: its refusal
// comes up once, in the program's own box, and the keys typed behind the refused code are dropped,
// none of them typing into a cell, answering the box or opening the product register; the three
// items before it stay, the refused row is left blank. Both ways of sending the keys.
TEST_F(KeysUnderXTest, KeysTypedBehindARefusalAreDropped) {
#ifdef VELQ_HAVE_XCB
    velq::test::seedMoreProducts([this](const std::string& sql) { exec(sql); }, 4, 10);
    std::vector<Piece> pieces = kInvoiceHeader;
    for (const char* code : {"000001", "000002", "000003", "000001", "000005", "000006", "000007", "000008", "000009",
                             "000010"}) {
        if (pieces.size() > kInvoiceHeader.size()) pieces.push_back({true, "Down"});
        pieces.push_back({false, std::string("\r") + code + "\r\r2\r\r3\r"});
    }
    const Typed t{"ten items, the fourth refused", "refusal", [] { FATLAN02(); }, pieces,
                  [](QWidget* form) {
                      std::vector<std::string> out;
                      velq::test::gridColumnsOf(form, 1, out);
                      return out;
                  },
                  {"column 1 = [000001][000002][000003][]"}};
    ASSERT_TRUE(velq::test::waitUntil(windowManagerRuns, "openbox to take the display", velq::test::longWaitMs()));
    for (bool asText : {false, true}) {
        SCOPED_TRACE(asText ? "typed as text" : "as keys named");
        velq::installNotifier(std::make_shared<velq::ui::QtNotifier>());   // the program's own boxes
        const Landed got = typeIntoTheForm(t, asText, notes);
        EXPECT_TRUE(got.formCame);
        EXPECT_EQ(got.state, t.expected);
        EXPECT_EQ(got.boxes, std::vector<std::string>{"Produto já consta entre os itens da Nota Fiscal !"});
        EXPECT_EQ(got.opened, "");
        EXPECT_EQ(velq::ui::keysTypedAhead(), 0);
        if (HasFailure()) break;
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(InvoiceAndTerm, KeysUnderX,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == 0 ? "Invoice" : "Term") +
                                    (std::get<1>(info.param) ? "AsText" : "AsKeys");
                         });

}  // namespace

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing = listing || std::string(argv[i]) == "--gtest_list_tests";
    if (listing) noX = "only listing the tests";
    else startX();
    // the program on its own X display; the test is skipped where there is none
    setenv("QT_QPA_PLATFORM", noX.empty() ? "xcb" : "offscreen", 1);
    int rc = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        rc = RUN_ALL_TESTS();
    }
    stop(wmPid);
    stop(xvfbPid);
    return rc;
}
