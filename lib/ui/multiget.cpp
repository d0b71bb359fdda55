/*
 * Implements a multi-line text field tied to a value outside it through a get and a set function.
 * The constructor fills the field from get, and edits pass the whole text back through set; most
 * commands do so by way of changed(), which also tells the owner through bChange. Losing the focus
 * stores the text once more, which catches edits that did not report themselves, and remembers the
 * caret for the next visit. Printing hands the lines as wrapped on screen to a function installed
 * from outside.
 */
#include "ui/multiget.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTextBlock>
#include <QTextLayout>
#include <QUrl>

#include "platform/notifier.h"
#include "ui/style.h"

// Shared by all fields: turns on the background colour that marks the field with the focus.
bool ZT_TMultiGet::lClrFocus = false;
QColor ZT_TMultiGet::nClrFocus = QColor(235, 235, 145);
bool ZT_TMultiGet::lChangeCaret = true;

namespace {
std::function<void(const std::string&, const std::vector<std::string>&)>& printer() {
    static std::function<void(const std::string&, const std::vector<std::string>&)> p;
    return p;
}
void AVISO(const std::string& text) { velq::notifier().message(text, "Atenção"); }
}  // namespace

void setMultiGetPrinter(std::function<void(const std::string&, const std::vector<std::string>&)> p) { printer() = std::move(p); }

ZT_TMultiGet::ZT_TMultiGet(double row, double col, std::function<std::string()> get, std::function<void(const std::string&)> set,
                           QWidget* parent, int width, int height, const QFont* font, bool hScroll, bool pixel,
                           bool readOnly, bool noVScroll)
    : QPlainTextEdit(parent), get_(std::move(get)), set_(std::move(set)) {
    const int top = static_cast<int>(pixel ? row : row * 13);
    const int left = static_cast<int>(pixel ? col : col * 8);
    const QString caption = QString::fromStdString(get_ ? get_() : std::string());
    setGeometry(left, top, width > 0 ? width : static_cast<int>(caption.size() * 3.5), height > 0 ? height : 11);
    if (font) setFont(*font);
    setLineWrapMode(hScroll ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(hScroll ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(noVScroll ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    setPlainText(caption);
    setReadOnlyField(readOnly);
}

// The interaction flags come after setReadOnly(), which sets flags of its own. A read-only field
// takes the focus by click only, so Tab passes over it.
void ZT_TMultiGet::setReadOnlyField(bool on) {
    lReadOnly = on;
    setReadOnly(on);
    // A read-only field still lets the caret move and text be selected and copied.
    setTextInteractionFlags(on ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard : Qt::TextEditorInteraction);
    setFocusPolicy(on ? Qt::ClickFocus : Qt::StrongFocus);
}

std::string ZT_TMultiGet::cText() const { return toPlainText().toStdString(); }

// Stores first, so that bChange already finds the new text in the outside value.
void ZT_TMultiGet::changed() {
    if (set_) set_(cText());
    if (bChange) bChange();
}

void ZT_TMultiGet::Copy() {
    if (!QApplication::clipboard()) {
        velq::notifier().message("Area de transferência não disponível!");
        return;
    }
    copy();
}

void ZT_TMultiGet::Cut() {
    if (lReadOnly) {
        AVISO("Campo somente leitura, impossível colar!");
        return;
    }
    cut();
    changed();
}

void ZT_TMultiGet::Del() {
    if (lReadOnly) {
        AVISO("Campo somente leitura, impossível excluir!");
        return;
    }
    textCursor().removeSelectedText();
    changed();
}

void ZT_TMultiGet::DelLine(int line) {
    if (lReadOnly) return;
    if (line <= 0) line = GetRow();
    QTextBlock block = document()->findBlockByNumber(line - 1);
    if (!block.isValid()) return;
    QTextCursor c(block);
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    if (!c.atEnd()) c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    setTextCursor(c);
    cut();
    changed();
}

void ZT_TMultiGet::Paste(const std::string& text) {
    if (lReadOnly) return;
    QClipboard* clip = QApplication::clipboard();
    QString t = QString::fromStdString(text);
    // With no text given and a file on the clipboard, the content of the first file is pasted. A
    // file that holds a zero byte or cannot be opened is pasted as its path. An address that is
    // not a local file gives an empty path, and the ordinary paste below runs.
    if (t.isEmpty() && clip->mimeData() && clip->mimeData()->hasUrls() && !clip->mimeData()->urls().isEmpty()) {
        const QString file = clip->mimeData()->urls().first().toLocalFile();
        QFile f(file);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = f.readAll();
            t = bytes.contains('\0') ? file : QString::fromUtf8(bytes);
        } else {
            t = file;
        }
    }
    // The text goes in by way of the clipboard, so it replaces what was there.
    if (!t.isEmpty()) clip->setText(t);
    paste();
    changed();
}

// Counts paragraphs from 1; a paragraph wrapped over several screen lines is one row.
int ZT_TMultiGet::GetRow() const { return textCursor().blockNumber() + 1; }
int ZT_TMultiGet::GetCol() const { return textCursor().positionInBlock() + 1; }

// Writes through a cursor of its own, so it also works on a read-only field and does not depend on
// the caret. The text is stored, but bChange is not called.
void ZT_TMultiGet::Append(const std::string& text) {
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    c.insertText(QString::fromStdString(text));
    if (set_) set_(cText());
}

// Out-of-range numbers are pulled in: 0 or less goes to the first line, one past the end to the
// last.
void ZT_TMultiGet::GoToLine(int line) {
    QTextBlock block = document()->findBlockByNumber(std::max(0, line - 1));
    if (!block.isValid()) block = document()->lastBlock();
    setTextCursor(QTextCursor(block));
}

QDialog* ZT_TMultiGet::DlgGoLineWindow() {
    auto* d = new QDialog(this);
    d->setWindowTitle(QStringLiteral("Ir para"));
    velq::ui::setWindowFrame(d, true, true);
    d->setFixedSize(24 * 8, 5 * 16);
    auto* label = new QLabel(QStringLiteral("Linha:"), d);
    label->move(8, 10);
    auto* number = new QLineEdit(QString::number(GetRow()), d);
    number->setObjectName(QStringLiteral("line"));
    number->setInputMask(QStringLiteral("99999"));
    number->setGeometry(60, 8, 60, 20);
    auto* ok = new QPushButton(QStringLiteral("&Ok"), d);
    ok->setDefault(true);
    ok->setGeometry(20, 44, 70, 24);
    auto* cancel = new QPushButton(QStringLiteral("&Cancelar"), d);
    cancel->setGeometry(100, 44, 70, 24);
    connect(ok, &QPushButton::clicked, d, [this, d, number] {
        // An empty entry converts to 0, which GoToLine() takes as the first line.
        GoToLine(number->text().trimmed().toInt());
        d->accept();
    });
    connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
    return d;
}

void ZT_TMultiGet::DlgGoLine() {
    QDialog* d = DlgGoLineWindow();
    d->exec();
    delete d;
}

std::vector<std::string> ZT_TMultiGet::wrappedLines() const {
    std::vector<std::string> lines;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        const QTextLayout* layout = b.layout();
        const QString text = b.text();
        // A paragraph that is not wrapped, or has no layout yet, goes out whole; a wrapped one
        // gives one entry per screen line, so the result depends on the field's present width.
        if (!layout || layout->lineCount() <= 1) {
            lines.push_back(text.toStdString());
            continue;
        }
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine l = layout->lineAt(i);
            lines.push_back(text.mid(l.textStart(), l.textLength()).toStdString());
        }
    }
    return lines;
}

void ZT_TMultiGet::SPrint(const std::string& title) {
    if (printer()) printer()(title, wrappedLines());
}

// Which entries are enabled is settled here from the selection, the clipboard and the undo state,
// so the menu is built anew for each opening.
QMenu* ZT_TMultiGet::MenuItems() {
    auto* m = new QMenu(this);
    const bool sel = textCursor().hasSelection();
    const QMimeData* md = QApplication::clipboard()->mimeData();
    const bool clip = md && (md->hasText() || md->hasUrls());
    m->addAction(QStringLiteral("&Undo"), this, [this] { undo(); changed(); })->setEnabled(document()->isUndoAvailable() && !lReadOnly);
    m->addSeparator();
    m->addAction(QStringLiteral("Cu&t"), this, [this] { Cut(); })->setEnabled(sel && !lReadOnly);
    m->addAction(QStringLiteral("&Copy"), this, [this] { Copy(); })->setEnabled(sel);
    m->addAction(QStringLiteral("&Paste"), this, [this] { Paste(); })->setEnabled(clip && !lReadOnly);
    m->addAction(QStringLiteral("&Delete"), this, [this] { Del(); })->setEnabled(sel && !lReadOnly);
    m->addSeparator();
    m->addAction(QStringLiteral("P&rint"), this, [this] { SPrint(); });
    m->addSeparator();
    m->addAction(QStringLiteral("Select &All"), this, [this] { selectAll(); });
    return m;
}

void ZT_TMultiGet::contextMenuEvent(QContextMenuEvent* e) {
    if (bRClicked) {
        bRClicked(e->pos().y(), e->pos().x());
        return;
    }
    QMenu* m = MenuItems();
    // popup() returns at once, so the menu has to delete itself on closing; otherwise one would
    // pile up under the field with each right click.
    m->setAttribute(Qt::WA_DeleteOnClose);
    m->popup(mapToGlobal(e->pos() - QPoint(0, 60)));
}

void ZT_TMultiGet::keyPressEvent(QKeyEvent* e) {
    const int k = e->key();
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    // Alt and a letter are the window's (a button's or a page's letter), never text
    if ((e->modifiers() & Qt::AltModifier) && !ctrl && ((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9))) {
        // An ignored key event goes on to the parent widget.
        e->ignore();
        return;
    }
    if ((k == Qt::Key_Insert && shift) || (ctrl && (k == Qt::Key_V || k == Qt::Key_X))) {
        if (lReadOnly) return;
        QPlainTextEdit::keyPressEvent(e);
        changed();
        return;
    }
    switch (k) {
    case Qt::Key_Delete:
        if (lReadOnly) return;
        // Unlike in changed(), bChange runs before the key takes effect and so still finds the old
        // text; the new text is stored afterwards. Enter below works the same way.
        if (bChange) bChange();
        QPlainTextEdit::keyPressEvent(e);
        if (set_) set_(cText());
        return;
    case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_Left: case Qt::Key_Right:
        if (bEventKeyArrows) bEventKeyArrows();
        QPlainTextEdit::keyPressEvent(e);
        return;
    case Qt::Key_Return: case Qt::Key_Enter:
        if (lReadOnly) {
            // With nothing to type, Enter moves on to the next control.
            focusNextChild();
            return;
        }
        if (bChange) bChange();
        QPlainTextEdit::keyPressEvent(e);
        if (set_) set_(cText());
        return;
    case Qt::Key_Tab: case Qt::Key_Backtab:
        // Skips the editor's own handling, so no tab character gets into the text.
        e->ignore();
        QWidget::keyPressEvent(e);
        return;
    default:
        break;
    }
    if (lReadOnly) {
        QPlainTextEdit::keyPressEvent(e);   // caret moves and copying only
        return;
    }
    const bool typed = !e->text().isEmpty() && e->text()[0].isPrint();
    QPlainTextEdit::keyPressEvent(e);
    // Only printable characters and Backspace report a change here. Other editing keys, such as
    // Ctrl+Z, are stored when the focus leaves.
    if (typed || k == Qt::Key_Backspace) changed();
}

void ZT_TMultiGet::focusInEvent(QFocusEvent* e) {
    QPlainTextEdit::focusInEvent(e);
    QTextCursor c = textCursor();
    // The text may have become shorter since the caret was remembered. characterCount() includes
    // the final paragraph mark, so "abc" counts 4 and the last valid position is 3; an empty text
    // gives 0.
    c.setPosition(std::min(nPos, static_cast<int>(document()->characterCount()) - 1));
    setTextCursor(c);
    if (lClrFocus) {
        nOldClrPane = palette().color(QPalette::Base);
        QPalette p = palette();
        p.setColor(QPalette::Base, nClrFocus);
        setPalette(p);
    }
}

void ZT_TMultiGet::focusOutEvent(QFocusEvent* e) {
    QPlainTextEdit::focusOutEvent(e);
    if (set_) set_(cText());
    nPos = textCursor().position();
    // No colour was saved if marking was turned on while the field already had the focus.
    if (lClrFocus && nOldClrPane.isValid()) {
        QPalette p = palette();
        p.setColor(QPalette::Base, nOldClrPane);
        setPalette(p);
    }
    // Runs last, when the text is stored and the colour is back, so a check can read the outside
    // value.
    if (bValid) bValid();
}
