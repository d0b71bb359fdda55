#pragma once
// The multi-line text field of the screens (remarks, e-mail texts, logs, the memo viewer): a
// plain-text box bound to a text value, with a callback on the arrow keys, a context menu of edit
// commands and printing through the report engine.
#include <functional>
#include <string>
#include <vector>

#include <QPlainTextEdit>

class QMenu;
class QDialog;

class ZT_TMultiGet : public QPlainTextEdit {
    Q_OBJECT
public:
    // Position and size in pixels when pixel, else row × 13 and col × 8.
    ZT_TMultiGet(double row, double col, std::function<std::string()> get, std::function<void(const std::string&)> set,
                 QWidget* parent, int width, int height, const QFont* font = nullptr, bool hScroll = false,
                 bool pixel = true, bool readOnly = false, bool noVScroll = false);

    bool lReadOnly = false;
    int nPos = 0;                                   // caret remembered between focus changes
    QColor nOldClrPane;
    std::function<bool()> bEventKeyArrows = [] { return true; };
    std::function<void()> bChange;                  // after every change the user makes
    std::function<bool()> bValid;                   // on leaving
    std::function<void(int row, int col)> bRClicked;
    static bool lClrFocus;
    static QColor nClrFocus;
    static bool lChangeCaret;

    std::string cText() const;
    void setReadOnlyField(bool on);
    void Copy();
    void Cut();
    void Paste(const std::string& text = {});
    void Del();
    void DelLine(int line = 0);
    // Go-to-line dialog; DlgGoLineWindow builds it without running it.
    void DlgGoLine();
    QDialog* DlgGoLineWindow();
    void GoToLine(int line);
    int GetRow() const;   // caret line, from 1
    int GetCol() const;   // caret column, from 1
    void Append(const std::string& text);
    // Lines as the field wraps them.
    std::vector<std::string> wrappedLines() const;
    void SPrint(const std::string& title = "Conteudo da consulta");
    QMenu* MenuItems();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void changed();
    std::function<std::string()> get_;
    std::function<void(const std::string&)> set_;
};

// Where a memo field's print goes (the report engine installs it): title, body lines.
void setMultiGetPrinter(std::function<void(const std::string& title, const std::vector<std::string>& lines)> printer);
