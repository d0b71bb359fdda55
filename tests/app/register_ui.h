#pragma once
// What the register window tests do as a user would: find a control by its message, type into a
// field, read a grid column, move to a grid row.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/sql.h"
#include "platform/utf8.h"
#include "ui/uitest.h"

namespace velq::test {

inline QWidget* byMessage(QWidget* top, const std::string& message) {
    for (auto* w : top->findChildren<QWidget*>())
        if (w->property("velqMsg").toString().toStdString() == message) return w;
    ADD_FAILURE() << "no control " << message;
    return nullptr;
}

// Empties the field and types the text, then Enter.
inline void typeField(QWidget* top, const std::string& message, const std::string& text) {
    QWidget* f = byMessage(top, message);
    if (!f) return;
    QApplication::setActiveWindow(f->window());
    f->setFocus();
    QApplication::processEvents();
    QTest::keyClick(f, Qt::Key_End);
    for (int i = 0; i < 110; ++i) QTest::keyClick(f, Qt::Key_Backspace);
    QTest::keyClicks(f, QString::fromStdString(text));
    QTest::keyClick(f, Qt::Key_Return);
    QApplication::processEvents();
}

// Puts the keyboard in the field and, given a text, types it over what the field held, without
// leaving it: the test leaves it with the key it is about.
inline void retype(QWidget* f, const char* text) {
    QApplication::setActiveWindow(f->window());
    f->setFocus();
    QApplication::processEvents();
    if (!text) return;
    QTest::keyClick(f, Qt::Key_Home);
    for (int i = 0; i < 70; ++i) QTest::keyClick(f, Qt::Key_Delete);
    QTest::keyClicks(f, text);
}

inline QAbstractItemView* gridOf(QWidget* top) { return top->findChild<QAbstractItemView*>(); }

// The texts of a grid column (trimmed, or with only the trailing blanks dropped).
inline std::vector<std::string> gridColumn(QWidget* top, int c, bool trimmed = true) {
    std::vector<std::string> out;
    auto* m = gridOf(top)->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        const std::string t = m->index(r, c).data().toString().toStdString();
        out.push_back(trimmed ? utf8::trim(t) : utf8::rtrim(t));
    }
    return out;
}

inline void selectGridRow(QWidget* top, int row) {
    auto* g = gridOf(top);
    QApplication::setActiveWindow(g->window());
    g->setFocus();
    QTest::keyClick(g, Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < row; ++i) QTest::keyClick(g, Qt::Key_Down);
    QApplication::processEvents();
}

// Where a control shows, in the window's coordinates: a label only where its text is drawn.
inline QRect drawnRect(QWidget* c, QWidget* window) {
    const QRect r(c->mapTo(window, QPoint(0, 0)), c->size());
    auto* l = qobject_cast<QLabel*>(c);
    if (!l || l->wordWrap() || !l->pixmap().isNull()) return r;
    const QString text = l->text().trimmed();
    if (text.isEmpty()) return {};
    const QFontMetrics fm(l->font());
    const int before = fm.horizontalAdvance(l->text().left(l->text().indexOf(text))) + l->margin() + l->indent();
    const int width = std::min(r.width(), fm.horizontalAdvance(text));
    if (l->alignment() & Qt::AlignRight) return QRect(r.right() - l->margin() - width + 1, r.top(), width, r.height());
    if (l->alignment() & Qt::AlignHCenter) return QRect(r.left() + (r.width() - width) / 2, r.top(), width, r.height());
    return QRect(r.left() + std::min(before, r.width() - width), r.top(), width, r.height());
}

// Frames and neighbours: every label, field, list and button that reaches into a titled frame lies
// wholly inside its border and clear of its title; none of them overlaps another; all are inside
// the window, clear of its edge. Gives one line per fault.
inline std::vector<std::string> frameProblems(QWidget* window) {
    std::vector<std::string> problems;
    auto name = [](QWidget* c) {
        QString t;
        if (auto* b = qobject_cast<QAbstractButton*>(c)) t = b->text();
        else if (auto* l = qobject_cast<QLabel*>(c)) t = l->text();
        else if (auto* x = qobject_cast<QComboBox*>(c)) t = x->currentText();
        else t = c->property("velqMsg").toString();
        return std::string(c->metaObject()->className()) + " \"" + t.trimmed().toStdString() + "\"";
    };
    std::vector<std::pair<QWidget*, QRect>> shown;
    for (QWidget* c : window->findChildren<QWidget*>()) {
        if (!c->isVisibleTo(window)) continue;
        const bool label = qobject_cast<QLabel*>(c) && !qobject_cast<QLabel*>(c)->text().trimmed().isEmpty();
        const bool control = qobject_cast<QLineEdit*>(c) || qobject_cast<QComboBox*>(c) ||
                             qobject_cast<QAbstractButton*>(c) || qobject_cast<QAbstractItemView*>(c);
        if (!label && !control) continue;
        // parts of a compound control (a combo's editor, a grid's header, a field's own button)
        bool part = false;
        for (QWidget* p = c->parentWidget(); p && p != window && !part; p = p->parentWidget())
            part = qobject_cast<QComboBox*>(p) || qobject_cast<QAbstractItemView*>(p) || qobject_cast<QLineEdit*>(p) ||
                   p->inherits("velq::ui::ZT_TGet");
        if (part) continue;
        const QRect r = drawnRect(c, window);
        if (!r.isEmpty()) shown.push_back({c, r});
    }
    const QRect inside = window->rect().adjusted(1, 1, -1, -1);
    for (const auto& [c, r] : shown)
        if (!inside.contains(r)) problems.push_back(name(c) + " touches or crosses the window's edge");
    for (QGroupBox* g : window->findChildren<QGroupBox*>()) {
        if (!g->isVisibleTo(window)) continue;
        QStyleOptionGroupBox o;
        o.initFrom(g);
        o.text = g->title();
        o.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        o.lineWidth = 1;
        const QPoint at = g->mapTo(window, QPoint(0, 0));
        const QRect frame = g->style()->subControlRect(QStyle::CC_GroupBox, &o, QStyle::SC_GroupBoxFrame, g).translated(at);
        const QRect title = g->style()->subControlRect(QStyle::CC_GroupBox, &o, QStyle::SC_GroupBoxLabel, g).translated(at);
        const std::string frameName = "the frame \"" + g->title().toStdString() + "\"";
        for (const auto& [c, r] : shown) {
            if (g->isAncestorOf(c)) continue;
            if (r.intersects(title)) problems.push_back(name(c) + " covers the title of " + frameName);
            else if (r.intersects(frame) && !frame.adjusted(2, 2, -2, -2).contains(r))
                problems.push_back(name(c) + " crosses the border of " + frameName);
        }
    }
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j) {
            QWidget* a = shown[i].first;
            QWidget* b = shown[j].first;
            if (a->isAncestorOf(b) || b->isAncestorOf(a)) continue;
            if (shown[i].second.intersects(shown[j].second)) problems.push_back(name(a) + " overlaps " + name(b));
        }
    return problems;
}

// A key to the control that has the keyboard, as a user presses it.
inline void keyToFocus(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QWidget* f = QApplication::focusWidget();
    if (!f) {
        ADD_FAILURE() << "no control has the keyboard";
        return;
    }
    QTest::keyClick(f, k, m);
    QApplication::processEvents();
}

// Tab from the control that has the keyboard until a button with the caption has it.
inline bool tabToButton(const QString& caption, int most = 40) {
    for (int i = 0; i < most; ++i) {
        auto* b = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        if (b && b->text().trimmed() == caption) return true;
        keyToFocus(Qt::Key_Tab);
    }
    ADD_FAILURE() << "Tab never reached " << caption.toStdString();
    return false;
}

// A row saved from a register list with the keyboard only: Tab to the list's button (Incluir, or
// Alterar on the current row) and Enter, the form filled by fill (which leaves the keyboard anywhere
// in it, or saves itself), Tab to Gravar and Enter. Gives the control that has the keyboard once the
// form has gone.
inline QWidget* saveByKeyboard(QWidget* list, const QString& button, const std::function<void(QWidget* form)>& fill) {
    settleFocus();
    if (!tabToButton(button)) return nullptr;
    onNextModal([fill](QWidget* form) {
        fill(form);
        if (!form->isVisible()) return;
        if (tabToButton("Gravar")) keyToFocus(Qt::Key_Return);
        if (form->isVisible()) {
            ADD_FAILURE() << "the form stayed open after Gravar";
            if (auto* b = buttonNamed(form, "Fechar")) b->click();
        }
    });
    keyToFocus(Qt::Key_Return);
    settleFocus();
    EXPECT_EQ(QApplication::activeWindow(), list) << "the list is not the active window";
    return QApplication::focusWidget();
}

// A new row keyed in from a register list with the keyboard only (saveByKeyboard on Incluir).
inline QWidget* includeByKeyboard(QWidget* list, const std::function<void(QWidget* form)>& fill) {
    return saveByKeyboard(list, "Incluir", fill);
}

// Every column of the first row of the table that matches, by name (none: empty), to compare a
// row before and after an edit.
inline std::map<std::string, std::string> rowOf(const std::string& table, const std::string& where) {
    std::map<std::string, std::string> out;
    auto names = ZtSqlData::New("SHOW COLUMNS FROM " + table);
    auto d = ZtSqlData::New("SELECT * FROM " + table + " WHERE " + where);
    if (!d->nRecords) return out;
    for (names->GoTop(); !names->Eof(); names->Skip()) {
        const std::string name = names->Fld("Field").toString();
        out[name] = d->Fld(name).toString();
    }
    return out;
}

}  // namespace velq::test
