// Keys typed under a real X server with a window manager, as a tool typing with no pause sends
// them: in the invoice list, the Alt letter of Incluir and at once the whole invoice, in one
// xdotool command. The X server addresses the keys behind Incluir to the list's window while the
// form is still opening (the window manager gives it the keyboard a moment later); they land in
// the form as typed. The program runs on its own Xvfb display with openbox; without Xvfb, openbox
// or xdotool the test is skipped.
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
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#ifdef VELQ_HAVE_XCB
#include <xcb/xcb.h>
#endif

#include "app/invoice/FATLAN02.h"
#include "app/utilities/CRIA.h"
#include "data/sql.h"
#include "register_ui.h"
#include "screen_keys.h"
#include "ui/browse_control.h"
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

// The keys of the text as xdotool names them ("\n" is Return, "^" is Down, "," the comma).
void keysOf(QStringList& out, const std::string& text) {
    for (char c : text) {
        if (c == '\n') out << "Return";
        else if (c == '^') out << "Down";
        else if (c == ',') out << "comma";
        else out << QString(QChar(c));
    }
}


// Incluir's Alt letter in the list and the whole invoice behind it (header, Alt+P, three items),
// one xdotool command with no pause, three runs: every field and cell ends as typed, no message is
// shown and no other window opens.
TEST_F(KeysUnderXTest, AWholeInvoiceTypedInTheListForTheFormItOpensLandsInTheForm) {
#ifdef VELQ_HAVE_XCB
    ASSERT_TRUE(velq::test::waitUntil(windowManagerRuns, "openbox to take the display", velq::test::longWaitMs()));
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        std::vector<std::string> state;
        std::string said, opened;
        auto formCame = std::make_shared<bool>(false);
        auto typing = std::make_shared<QProcess>();
        onNextModal([&](QWidget* list) {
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
            QStringList keys{"key", "--delay", "0", QString("alt+%1").arg(QChar('a' + (key - Qt::Key_A)))};
            keysOf(keys, "1\n1\n\n\n103000\n^\n^^\n1\n");
            keys << "alt+p";
            keysOf(keys, "\n000001\n\n4\n\n25\n^\n2\n\n2\n\n7,10\n^\n3\n\n1\n\n5\n");
            onNextModal([&, l](QWidget* form) {
                *formCame = true;
                velq::test::StrayWindowGuard guard(form);
                velq::test::waitUntil([typing] { return typing->state() == QProcess::NotRunning; },
                                      "xdotool to send every key");
                velq::test::waitUntil([form] { return velq::test::typedInvoiceState(form) == velq::test::kTypedInvoice; },
                                      "the invoice to be typed");
                velq::test::waitUntil([] { return velq::ui::keysTypedAhead() == 0; }, "the held keys to be handled");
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
            typing->start("xdotool", keys);
            // with no form the list is closed, so that the test ends
            QTimer::singleShot(velq::test::longWaitMs(), qApp, [l, formCame] {
                if (!*formCame && l && QApplication::activeModalWidget() == l.data()) buttonNamed(l, "Fechar")->click();
            });
        }, "the invoice list");
        FATLAN02();
        typing->waitForFinished();
        EXPECT_TRUE(*formCame);
        EXPECT_EQ(state, velq::test::kTypedInvoice);
        EXPECT_EQ(said, "");
        EXPECT_EQ(opened, "");
        if (HasFailure()) break;
    }
#endif
}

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
