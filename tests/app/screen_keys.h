#pragma once
// What the window tests of the program's screens do as a user would, beyond tests/ui/uitest.h: wait
// for a window by its title, turn a folder tab, pick a list item, press a small button by its
// message, and key values into the cells of a grid.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/utf8.h"
#include "support/timeouts.h"
#include "ui/browse_control.h"
#include "ui/widgets.h"

namespace velq::test {

// Runs the action once a modal window whose title contains the text is on top and has settled
// (its start block and deferred focus have run). The window on top when the wait begins and
// windows of other titles are left alone; after the time-out (ms) the wait gives up, with a failure
// when the window was required.
inline void onWindow(const std::string& title, std::function<void(QWidget*)> action, int timeoutMs = 120000,
                     bool required = true) {
    QPointer<QWidget> current = QApplication::activeModalWidget();
    auto* timer = new QTimer(qApp);
    auto settled = std::make_shared<int>(0);
    auto waited = std::make_shared<int>(0);
    auto seen = std::make_shared<QPointer<QWidget>>();
    QObject::connect(timer, &QTimer::timeout, qApp, [=]() mutable {
        *waited += 15;
        if (*waited > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            if (required) ADD_FAILURE() << "no window titled \"" << title << "\" came up";
            return;
        }
        QWidget* top = QApplication::activeModalWidget();
        if (!top || top == current.data() || !top->isVisible() ||
            top->windowTitle().toStdString().find(title) == std::string::npos) {
            *settled = 0;
            return;
        }
        if (seen->data() != top) {
            *seen = top;
            *settled = 0;
        }
        if (++*settled < 4) return;
        timer->stop();
        timer->deleteLater();
        QApplication::setActiveWindow(top);
        action(top);
    });
    timer->start(15);
}

// Shows the folder tab n of the window.
inline void page(QWidget* top, int n) {
    if (auto* t = top->findChild<QTabWidget*>()) t->setCurrentIndex(n);
    QApplication::processEvents();
}

// Chooses the list item that starts with the text as a user does (the list's change action runs).
inline void choose(QWidget* top, const std::string& item) {
    for (auto* c : top->findChildren<QComboBox*>())
        for (int i = 0; i < c->count(); ++i)
            if (c->itemText(i).toStdString().rfind(item, 0) == 0) {
                c->setFocus();
                c->setCurrentIndex(i);
                emit c->activated(i);
                QApplication::processEvents();
                return;
            }
    ADD_FAILURE() << "no list with " << item;
}

// A button by its message (the small buttons beside a grid have no caption).
inline QAbstractButton* smallButton(QWidget* top, const char* message) {
    for (auto* b : top->findChildren<QAbstractButton*>())
        if (b->property("velqMsg").toString() == message) return b;
    ADD_FAILURE() << "no button " << message;
    return nullptr;
}

// The visible grid of the window (the grid of the folder shown).
inline ZT_TWBrowse* gridIn(QWidget* top) {
    for (auto* g : top->findChildren<ZT_TWBrowse*>())
        if (g->isVisible()) return g;
    return top->findChild<ZT_TWBrowse*>();
}

// Types a value into cell n of the grid's current row as a user would: Enter opens the editor.
inline void typeCell(ZT_TWBrowse* g, int cell, const QString& text) {
    // the window's deferred focus moves (10 ms timers of the step before) land first: on a loaded
    // machine one coming late would take the keyboard from the editor opened below and close it
    velq::test::letTimersRun();
    QApplication::setActiveWindow(g->window());
    g->setFocus();
    // the editor of the cell before closes from the event loop: on a loaded machine it may not have yet
    velq::test::waitUntil([g] { return !g->lEditing; }, "the editor of the cell before to close");
    g->nColAct = cell;
    g->DrawSelect();
    QTest::keyClick(g, Qt::Key_Return);
    QApplication::processEvents();
    // the editor opens from the event loop: give a loaded machine time for it
    velq::test::waitUntil([g] { return g->cellEditor() != nullptr; }, "the editor of cell " + std::to_string(cell) + " to open");
    auto* e = qobject_cast<velq::ui::ZT_TGet*>(g->cellEditor());
    ASSERT_NE(e, nullptr) << "cell " << cell << " editing " << g->lEditing << " col " << g->nColAct << " row " << g->nAt
                          << " focus " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none")
                          << " modal " << (QApplication::activeModalWidget() ? QApplication::activeModalWidget()->windowTitle().toStdString() : "none");
    if (e->oGet.type() == 'C') {
        QTest::keyClick(e, Qt::Key_Home);
        for (size_t i = 0; i < e->oGet.length(); ++i) QTest::keyClick(e, Qt::Key_Delete);
    }
    QTest::keyClicks(e, text);
    QTest::keyClick(e, Qt::Key_Return);
    velq::test::letTimersRun();
    // the cell is written when its editor has closed; what comes next (a new item) reads it
    velq::test::waitUntil([g] { return !g->lEditing; }, "the editor of cell " + std::to_string(cell) + " to close");
}

// A key pressed on the grid as a user does, once the editor of the cell before has closed; the
// timers it starts run.
inline void gridKey(ZT_TWBrowse* g, Qt::Key key) {
    QApplication::setActiveWindow(g->window());
    g->setFocus();
    velq::test::waitUntil([g] { return !g->lEditing; }, "the cell editor to close");
    QTest::keyClick(g, key);
    velq::test::letTimersRun();
}

// Types into a cell of the window's grid (row and column 1-based), then Enter.
inline void editCell(QWidget* form, int row, int col, const std::string& text) {
    ZT_TWBrowse* g = gridIn(form);
    ASSERT_NE(g, nullptr);
    QApplication::setActiveWindow(form);
    g->setFocus();
    QApplication::processEvents();
    g->GoToRow(row);
    while (g->nColAct < col) g->GoRight();
    while (g->nColAct > col) g->GoLeft();
    QTest::keyClick(g, Qt::Key_Return);
    // the editor opens from the event loop: give a loaded machine time for it
    velq::test::waitUntil([g] { return g->cellEditor() != nullptr; },
                          "the editor of the cell at " + std::to_string(row) + "," + std::to_string(col) + " to open");
    auto* e = qobject_cast<velq::ui::ZT_TGet*>(g->cellEditor());
    ASSERT_NE(e, nullptr) << "no cell editor at " << row << "," << col;
    QTest::keyClick(e, Qt::Key_Home);
    for (size_t i = 0; i < e->oGet.length(); ++i) QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, QString::fromStdString(text));
    QTest::keyClick(e, Qt::Key_Return);
    velq::test::letTimersRun();
}

// The texts of a grid column, trimmed.
inline std::vector<std::string> cellsOf(ZT_TWBrowse* g, int c) {
    std::vector<std::string> out;
    auto* m = g->model();
    for (int r = 0; r < m->rowCount(); ++r) out.push_back(velq::utf8::trim(m->index(r, c).data().toString().toStdString()));
    return out;
}

}  // namespace velq::test
