#pragma once
// What the register window tests do as a user would: find a control by its message, type into a
// field, read a grid column, move to a grid row.
#include <QAbstractItemView>
#include <QApplication>
#include <QTest>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/utf8.h"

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

}  // namespace velq::test
