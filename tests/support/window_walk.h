#pragma once
// Checks every window test can open: each control lies inside its parent and clear of the window's
// edge, no button, field or list lies over a grid, no caption is cut, and
// Tab and Shift+Tab stop only at visible, enabled controls, Tab from the first one reaching the
// window's saving button. A screen's test calls it in one line once its window is up:
//
//   velq::test::checkWindow(form);              // or checkWindow(form, "Ok")
//
// Header-only: the test targets that open windows link the window layer themselves.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QTimer>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/picture.h"
#include "ui/widgets.h"

namespace velq::test {

inline std::string nameOf(const QWidget* w) {
    std::string n = w->metaObject()->className();
    QString text;
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
    else if (auto* l = qobject_cast<const QLabel*>(w)) text = l->text();
    else text = w->property("velqMsg").toString();
    return text.isEmpty() ? n : n + " \"" + text.toStdString() + "\"";
}

// The controls of a window: the direct children of the dialog and of its folder's pages.
inline std::vector<QWidget*> controlsOf(QWidget* window) {
    std::vector<QWidget*> out;
    for (QWidget* c : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (c->isWindow()) continue;
        out.push_back(c);
        if (auto* tab = qobject_cast<QTabWidget*>(c))
            for (int i = 0; i < tab->count(); ++i)
                for (QWidget* p : tab->widget(i)->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) out.push_back(p);
    }
    return out;
}

// What is wrong with the layout of a window as it is shown now (pages not shown are left out).
inline std::vector<std::string> layoutProblems(QWidget* window) {
    std::vector<std::string> problems;
    for (QWidget* c : controlsOf(window)) {
        if (!c->isVisible()) continue;
        QWidget* parent = c->parentWidget();
        if (!parent->rect().contains(c->geometry()))
            problems.push_back(nameOf(c) + " reaches outside its parent");
        // no button, field or list runs under the window's status bar
        const bool control = qobject_cast<QAbstractButton*>(c) || qobject_cast<QLineEdit*>(c) ||
                             qobject_cast<QComboBox*>(c) || qobject_cast<QAbstractItemView*>(c);
        if (auto* bar = window->findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly);
            control && bar && bar->isVisible() && parent == window && bar->geometry().intersects(c->geometry()))
            problems.push_back(nameOf(c) + " runs under the status bar");
        const QFontMetrics fm(c->font());
        auto plain = [](QString t) { return t.remove('&'); };
        int need = 0, room = c->width();
        if (auto* l = qobject_cast<QLabel*>(c); l && !l->wordWrap() && l->pixmap().isNull() && !Qt::mightBeRichText(l->text())) {
            need = fm.horizontalAdvance(l->text().trimmed());
        } else if (auto* g = qobject_cast<QGroupBox*>(c)) {
            need = fm.horizontalAdvance(g->title()) + 12;
        } else if (auto* t = qobject_cast<velq::ui::MetroTile*>(c)) {
            QFontMetrics tf(t->font());
            for (const QString& word : t->text().split(' ', Qt::SkipEmptyParts)) need = std::max(need, tf.horizontalAdvance(word));
            room = t->width() - 8;
        } else if (auto* b = qobject_cast<QAbstractButton*>(c); b && !b->text().isEmpty()) {
            need = fm.horizontalAdvance(plain(b->text())) + 6;
            if (!b->icon().isNull()) need += b->iconSize().width() + 4;
            if (qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b)) need += 18;
        }
        if (need > room) problems.push_back(nameOf(c) + " is cut: needs " + std::to_string(need) + " of " + std::to_string(room));
        // an entry field shows its whole text (its picture's width) without scrolling
        auto* entry = qobject_cast<velq::ui::ZT_TGet*>(c);
        const bool scrolls = entry && velq::Picture::parse(entry->cPicture).scrollWidth > 0;
        if (auto* e = qobject_cast<QLineEdit*>(c); e && e->echoMode() == QLineEdit::Normal && !scrolls) {
            QString shown = e->displayText();
            while (shown.endsWith(' ')) shown.chop(1);
            const QMargins m = e->textMargins();
            const int frame = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, e) : 0;
            const int fieldRoom = e->width() - 2 * frame - m.left() - m.right() - 4;   // 2 pixels a side inside
            const int fieldNeed = QFontMetrics(e->font()).horizontalAdvance(shown);
            if (fieldNeed > fieldRoom)
                problems.push_back(nameOf(c) + " \"" + shown.toStdString() + "\" is cut: needs " +
                                   std::to_string(fieldNeed) + " of " + std::to_string(fieldRoom));
            // and covers no field, list or button beside it (a label's box may run under a field)
            for (QWidget* other : c->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (other != c && other->isVisible() && !other->isWindow() &&
                    (qobject_cast<QLineEdit*>(other) || qobject_cast<QComboBox*>(other) ||
                     qobject_cast<QAbstractButton*>(other)) &&
                    other->geometry().intersects(c->geometry()))
                    problems.push_back(nameOf(c) + " covers " + nameOf(other));
        }
    }
    return problems;
}

// Where a control shows, in the window's coordinates. A label shows only its text: its box may run
// on past the text (or under a field) without harm.
inline QRect shownRect(QWidget* c, QWidget* window) {
    QRect r(c->mapTo(window, QPoint(0, 0)), c->size());
    auto* l = qobject_cast<QLabel*>(c);
    if (!l || l->wordWrap() || !l->pixmap().isNull() || Qt::mightBeRichText(l->text())) return r;
    const QString text = l->text().trimmed();
    if (text.isEmpty()) return QRect();
    const int lead = l->text().indexOf(text);   // the blanks the text is drawn after
    const QFontMetrics fm(l->font());
    const int width = std::min(r.width(), fm.horizontalAdvance(text));
    const int before = fm.horizontalAdvance(l->text().left(lead)) + l->margin() + l->indent();
    const Qt::Alignment a = QStyle::visualAlignment(l->layoutDirection(), l->alignment());
    if (a & Qt::AlignRight) return QRect(r.right() - l->margin() - width + 1, r.top(), width, r.height());
    if (a & Qt::AlignHCenter) return QRect(r.left() + (r.width() - width) / 2, r.top(), width, r.height());
    return QRect(r.left() + std::min(before, r.width() - width), r.top(), width, r.height());
}

// A button, field, list or grid (what a user aims at with the mouse and the keyboard).
inline bool isControl(const QWidget* c) {
    return qobject_cast<const QAbstractButton*>(c) || qobject_cast<const QLineEdit*>(c) ||
           qobject_cast<const QComboBox*>(c) || qobject_cast<const QAbstractItemView*>(c);
}

// What must keep clear of the window's edge: the controls, labels, frames, folders and tiles. Bars,
// separator lines, splitters and the areas of a main window span it by design.
inline bool keepsOffTheEdge(const QWidget* c) {
    return isControl(c) || qobject_cast<const QLabel*>(c) || qobject_cast<const QGroupBox*>(c) ||
           qobject_cast<const QTabWidget*>(c) || qobject_cast<const velq::ui::MetroTile*>(c);
}

// Grids and edges: no button, field or list over a grid (its scroll bars are part of it), and no
// control touching or crossing the window's edge.
inline std::vector<std::string> gridAndEdgeProblems(QWidget* window) {
    std::vector<std::string> problems;
    std::vector<QWidget*> shown;
    for (QWidget* c : controlsOf(window))
        if (c->isVisible()) shown.push_back(c);
    const QRect inside = window->rect().adjusted(1, 1, -1, -1);
    for (QWidget* c : shown) {
        const QRect r = shownRect(c, window);
        if (r.isEmpty()) continue;
        if (keepsOffTheEdge(c) && !inside.contains(r)) problems.push_back(nameOf(c) + " touches the window's edge");
        auto* grid = qobject_cast<QAbstractItemView*>(c);
        if (!grid) continue;
        for (QWidget* o : shown)
            if (o != c && isControl(o) && !c->isAncestorOf(o) && !o->isAncestorOf(c) && shownRect(o, window).intersects(r))
                problems.push_back(nameOf(o) + " overlaps the grid " + nameOf(c));
    }
    return problems;
}

// The control a focused widget belongs to (a field's own button, a grid's viewport ...).
inline QWidget* stopOf(QWidget* focus, const QList<QWidget*>& stops) {
    for (QWidget* s : stops)
        if (s == focus || s->isAncestorOf(focus)) return s;
    return focus;
}

// The window has the button, and it can be pressed now (a form's Gravar waits for a change).
inline bool hasButton(QWidget* window, const QString& caption) {
    for (auto* b : window->findChildren<QAbstractButton*>())
        if (b->text().trimmed() == caption && b->isVisible() && b->isEnabled()) return true;
    return false;
}

// Walks the window with Tab, then with Shift+Tab, from its first control; every stop must be
// visible and enabled, and Tab must reach the button captioned lastStop when the window has one.
inline std::vector<std::string> tabProblems(QWidget* window, const QString& lastStop) {
    std::vector<std::string> problems;
    auto* dlg = qobject_cast<velq::ui::ZtDialog*>(window);
    if (!dlg) return problems;   // a box of the kit's own: its buttons are its only stops
    const QList<QWidget*> stops = dlg->tabStops();
    if (stops.isEmpty()) return problems;
    // Leaving an empty code field opens its register to choose from; the walk closes any window
    // that comes up over this one, as a user would with Esc.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, window, [window] {
        QWidget* top = QApplication::activeModalWidget();
        if (top && top != window && top->isVisible()) top->close();
    });
    closer.start(20);
    QApplication::setActiveWindow(window);
    stops.front()->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    for (bool forward : {true, false}) {
        QWidget* start = stopOf(QApplication::focusWidget(), stops);
        bool reached = lastStop.isEmpty();
        for (int i = 0; i < 2 * stops.size() + 2; ++i) {
            QWidget* f = QApplication::focusWidget();
            if (!f || f->window() != window) {
                problems.push_back("the focus left the window");
                break;
            }
            QTest::keyClick(f, Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
            QApplication::processEvents();
            QWidget* now = QApplication::focusWidget();
            if (!now || now->window() != window) {
                problems.push_back("the focus left the window");
                break;
            }
            QWidget* stop = stopOf(now, stops);
            if (!stop->isVisible() || !stop->isEnabled() || !(stop->focusPolicy() & Qt::TabFocus))
                problems.push_back((forward ? "Tab" : "Shift+Tab") + std::string(" stops on ") + nameOf(stop));
            if (auto* b = qobject_cast<QAbstractButton*>(stop); b && b->text().trimmed() == lastStop) reached = true;
            if (stop == start) break;
        }
        if (forward && !reached && hasButton(window, lastStop))
            problems.push_back("Tab from the first control does not reach " + lastStop.toStdString());
    }
    return problems;
}

// Reports through the test every problem of the window as shown now; the focus is put back where
// it was.
inline void checkWindow(QWidget* window, const QString& lastStop = QStringLiteral("Gravar")) {
    QPointer<QWidget> before = QApplication::focusWidget();
    for (const auto& p : layoutProblems(window)) ADD_FAILURE() << window->windowTitle().toStdString() << ": " << p;
    for (const auto& p : gridAndEdgeProblems(window)) ADD_FAILURE() << window->windowTitle().toStdString() << ": " << p;
    for (const auto& p : tabProblems(window, lastStop)) ADD_FAILURE() << window->windowTitle().toStdString() << ": " << p;
    if (before) before->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
}

}  // namespace velq::test
