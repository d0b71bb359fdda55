#pragma once
// Checks every window test can open: each control lies inside its parent and clear of the window's
// edge, on no frame's border or title and wholly inside the frame it belongs to, no button, field
// or list lies over a grid, no caption, field text or grid cell is cut, each grid column's text
// starts under its heading, and Tab and Shift+Tab stop only at visible, enabled controls, Tab from
// the first one reaching the window's saving button. A screen's test calls it in one line once its
// window is up:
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
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStatusBar>
#include <QStyleOptionGroupBox>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <climits>
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/picture.h"
#include "ui/browse_control.h"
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

// Where a control shows, in the window's coordinates. A label shows only its line of text: its box
// may run on past the text (or under a field) without harm.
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
    const int height = std::min(r.height(), fm.height());
    int top = r.top() + (r.height() - height) / 2;
    if (a & Qt::AlignTop) top = r.top() + l->margin();
    else if (a & Qt::AlignBottom) top = r.bottom() - l->margin() - height + 1;
    if (a & Qt::AlignRight) return QRect(r.right() - l->margin() - width + 1, top, width, height);
    if (a & Qt::AlignHCenter) return QRect(r.left() + (r.width() - width) / 2, top, width, height);
    return QRect(r.left() + std::min(before, r.width() - width), top, width, height);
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
    // a text or a frame closer to the window's border than this reads as lying on it
    constexpr int kEdgeRoom = 4;
    const QRect inside = window->rect().adjusted(kEdgeRoom, kEdgeRoom, -kEdgeRoom, -kEdgeRoom);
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

// Frames: what lies over a group box (its sibling, or a control on a page over it) lies wholly
// inside its border, below its title, or wholly outside it; what the box holds lies inside its
// border too. A backdrop (a picture the whole frame lies on) is not on the frame.
inline std::vector<std::string> frameLineProblems(QWidget* window) {
    std::vector<std::string> problems;
    std::vector<QWidget*> shown;
    for (QWidget* c : controlsOf(window))
        if (c->isVisible() && keepsOffTheEdge(c)) shown.push_back(c);
    for (QGroupBox* g : window->findChildren<QGroupBox*>()) {
        if (!g->isVisible() || g->window() != window) continue;
        const QRect box(g->mapTo(window, QPoint(0, 0)), g->size());
        const QRect inside = g->contentsRect().translated(box.topLeft());
        QStyleOptionGroupBox o;
        o.initFrom(g);
        o.text = g->title();
        o.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        const QRect title = g->title().isEmpty() ? QRect()
            : g->style()->subControlRect(QStyle::CC_GroupBox, &o, QStyle::SC_GroupBoxLabel, g).translated(box.topLeft());
        const std::string frame = "the frame \"" + g->title().toStdString() + "\"";
        for (QWidget* c : g->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!c->isVisible() || c->isWindow() || !keepsOffTheEdge(c)) continue;
            const QRect r = shownRect(c, window);
            if (!r.isEmpty() && !inside.contains(r)) problems.push_back(nameOf(c) + " reaches out of " + frame);
        }
        for (QWidget* c : shown) {
            if (c == g || g->isAncestorOf(c) || c->isAncestorOf(g)) continue;
            const QRect r = shownRect(c, window);
            if (r.isEmpty() || !r.intersects(box) || inside.contains(r) || r.contains(box)) continue;
            problems.push_back(nameOf(c) + (r.intersects(title) ? " covers the title of " : " lies on the border of ") + frame);
        }
    }
    return problems;
}

// The texts of the grids' shown rows (the first screenful), as the grid draws them (2 px inside the
// cell, its heading 2 px right of the section): none is wider than its column, and a column's texts
// start under its heading's text (end under it, for a right-aligned column) within a few pixels,
// the nearest row counting (the rows of a tree may be indented by their level). A number's picture
// right-justifies it with blanks in its width: a column of such numbers is left out of the heading
// rule, not of the width rule.
inline std::vector<std::string> gridTextProblems(QWidget* window) {
    std::vector<std::string> problems;
    constexpr int kSlack = 4;   // what a right-aligned heading stands off its cells
    for (auto* grid : window->findChildren<ZT_TWBrowse*>()) {
        if (!grid->isVisible() || grid->window() != window || !grid->model()) continue;
        QAbstractItemModel* m = grid->model();
        QHeaderView* head = grid->horizontalHeader();
        const int first = grid->rowAt(0);
        if (first < 0) continue;
        int last = grid->rowAt(grid->viewport()->height() - 1);
        if (last < 0) last = m->rowCount() - 1;
        const QFontMetrics fm(grid->font()), hm(head->font());
        auto blanksBefore = [](const QString& t) {
            int n = 0;
            while (n < t.size() && t[n] == ' ') ++n;
            return t.left(n);
        };
        auto blanksAfter = [](const QString& t) {
            int n = 0;
            while (n < t.size() && t[t.size() - 1 - n] == ' ') ++n;
            return t.right(n);
        };
        for (int col = 0; col < m->columnCount(); ++col) {
            const int width = head->sectionSize(col);
            if (grid->isColumnHidden(col) || width <= 0) continue;
            const QString heading = m->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString();
            const std::string name = nameOf(grid) + " column \"" + heading.trimmed().toStdString() + "\"";
            int widest = 0, nearest = INT_MAX;
            QString widestText;
            bool right = false, centred = false, numbers = true;
            for (int row = first; row <= last; ++row) {
                const QModelIndex at = m->index(row, col);
                const QVariant deco = at.data(Qt::DecorationRole);
                if (deco.canConvert<QPixmap>() && !deco.value<QPixmap>().isNull()) continue;
                const QString text = at.data(Qt::DisplayRole).toString();
                // a blank cell, or the separators of an empty date ("  /  /"), shows no text to place
                if (!std::any_of(text.begin(), text.end(), [](QChar ch) { return ch.isLetterOrNumber(); })) continue;
                const auto align = QStyle::visualAlignment(grid->layoutDirection(),
                                                           at.data(Qt::TextAlignmentRole).value<Qt::Alignment>());
                static const QRegularExpression number(QStringLiteral("^[-+]?[0-9][0-9.,/%-]*$"));
                numbers = numbers && number.match(text.trimmed()).hasMatch();
                right = align & Qt::AlignRight;
                centred = align & Qt::AlignHCenter;
                const QString drawn = centred ? text.trimmed() : right ? text.mid(blanksBefore(text).size()) : text.left(text.size() - blanksAfter(text).size());
                const int need = fm.horizontalAdvance(drawn);
                if (need > widest) {
                    widest = need;
                    widestText = text.trimmed();
                }
                // how far the text stands in from its side of the cell, against its heading's
                const int off = right ? fm.horizontalAdvance(blanksAfter(text)) - hm.horizontalAdvance(blanksAfter(heading)) + kSlack
                                      : fm.horizontalAdvance(blanksBefore(text)) - hm.horizontalAdvance(blanksBefore(heading));
                if (std::abs(off) < std::abs(nearest)) nearest = off;
            }
            if (widest > width - 4)
                problems.push_back(name + " \"" + widestText.toStdString() + "\" is cut: needs " + std::to_string(widest) +
                                   " of " + std::to_string(width - 4));
            if (!centred && !numbers && !heading.trimmed().isEmpty() && nearest != INT_MAX && std::abs(nearest) > kSlack)
                problems.push_back(name + " is drawn " + std::to_string(std::abs(nearest)) + " px " +
                                   ((nearest > 0) == right ? "left" : "right") + " of its heading");
        }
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
    const QString title = window->windowTitle();
    auto report = [&](const std::vector<std::string>& problems) {
        for (const auto& p : problems)
            ADD_FAILURE() << title.toStdString() << ": " << p;
    };
    report(layoutProblems(window));
    report(gridAndEdgeProblems(window));
    report(frameLineProblems(window));
    report(gridTextProblems(window));
    report(tabProblems(window, lastStop));
    if (before) before->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
}

}  // namespace velq::test
