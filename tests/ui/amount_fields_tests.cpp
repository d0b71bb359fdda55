// Amount fields on screen: a value wider than the field's picture is shown whole and kept exactly
// as it came while the user only passes through it; what the user types is what is taken.
#include <QLineEdit>

#include "platform/picture.h"
#include "ui/widgets.h"
#include "uitest.h"

namespace velq::test {
namespace {

class AmountFieldTest : public AppTest {
protected:
    // A window with an amount field of the picture given, holding start, and a second field after
    // it; act runs while the window is open, its field having the focus.
    void run(const std::string& picture, double start, std::function<void()> act) {
        w = WINDOWNEW(5, 10, 12, 60, "Teste");
        amount = WGETWINDOW(w, 2, 5, 12, picture);
        GETTEXT(amount, Value(start));
        next = WGETWINDOW(w, 4, 5, 10, "@K!");
        ZTWINDOWSTART(w, [this] { SGETFOCUS(amount); });
        onNextModal([this, act](QWidget*) {
            act();
            ZTCLOSEWINDOW(w);
        });
        SHOW(w);
        ACTIVE(w);
    }
    Window w;
    Get amount, next;
};

TEST_F(AmountFieldTest, AWideValuePassedThroughIsKeptAndShownWhole) {
    const struct {
        const char* name;
        double start;
        Qt::Key leaveBy;
        const char* typed;   // nothing: the user only passes through
        double kept;
        const char* shown;   // once left
    } rows[] = {
        {"an Entrada of 2 x 6.000.000,00 plus IPI, left by Tab", 13200000, Qt::Key_Tab, "", 13200000, "13.200.000,00"},
        {"the same left by Enter", 13200000, Qt::Key_Return, "", 13200000, "13.200.000,00"},
        {"hundreds of millions", 436681233.18, Qt::Key_Tab, "", 436681233.18, "436.681.233,18"},
        {"a fitting amount", 1234.56, Qt::Key_Tab, "", 1234.56, "1.234,56"},
        {"typed over with thousands points", 13200000, Qt::Key_Tab, "1.234,56", 1234.56, "1.234,56"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        run("@E 9,999,999.99", r.start, [&] {
            auto* c = amount->control.data();
            ASSERT_TRUE(c->hasFocus());
            auto* edit = qobject_cast<QLineEdit*>(c);
            ASSERT_NE(edit, nullptr);
            EXPECT_FALSE(edit->text().contains('*')) << edit->text().toStdString();
            if (*r.typed) QTest::keyClicks(c, r.typed);
            QTest::keyClick(c, r.leaveBy);
            EXPECT_TRUE(next->control->hasFocus());
            EXPECT_EQ(edit->text().trimmed().toStdString(), r.shown);
        });
        EXPECT_EQ(GETTEXT(amount), Value(r.kept)) << GETTEXT(amount).toString();
    }
}

}  // namespace
}  // namespace velq::test
