/*
 * Builds the dialogs that show or edit a longer text, and cuts such a text into lines for
 * printing. memoWindow() lays out a fixed-size window with a text field and a row of buttons, or
 * hands a text over the limit to largeTextWindow(), which has a toolbar and can be resized. Both
 * return a dialog that is not yet run; ZTMEMOEDIT() runs it modally and deletes it. The field
 * edits a private copy, and the caller's string changes only through the save button. Printing
 * goes to a function installed from outside.
 */
#include "ui/memo.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>

#include "platform/file_writer.h"
#include "platform/notifier.h"
#include "platform/utf8.h"
#include "ui/multiget.h"
#include "ui/style.h"
#include "ui/typeahead.h"
#include "ui/units.h"

namespace un = velq::ui::units;
namespace {

// Kept in a function so that it exists before its first use, even when setMemoPrinter() is called
// during static initialization.
std::function<void(const std::string&, const std::vector<std::string>&, bool)>& printer() {
    static std::function<void(const std::string&, const std::vector<std::string>&, bool)> p;
    return p;
}

constexpr size_t kLargeText = 32768;

}  // namespace

void setMemoPrinter(std::function<void(const std::string&, const std::vector<std::string>&, bool)> p) { printer() = std::move(p); }

// Carriage returns are dropped first, then each paragraph is cut on its own, counted in characters
// rather than bytes. An empty text gives one empty line, and a line feed at the end gives an empty
// last line.
std::vector<std::string> memoPrintLines(const std::string& text) {
    std::vector<std::string> out;
    std::string t;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') continue;
        t += text[i];
    }
    size_t start = 0;
    while (true) {
        const size_t nl = t.find('\n', start);
        std::string para = t.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        do {
            if (velq::utf8::length(para) <= 80) {
                out.push_back(para);
                break;
            }
            const auto cps = velq::utf8::decode(para);
            size_t cut = 80;
            // Looks back from index 80 for a blank, so a word ending on the 80th character stays
            // whole. With the nearest blank at 75 the line takes 75 characters; with none it is
            // cut in mid-word at 80. Index 0 is left out because a cut there would never advance.
            for (size_t j = 80; j > 0; --j)
                if (cps[j] == U' ') { cut = j; break; }
            out.push_back(velq::utf8::rtrim(velq::utf8::left(para, cut)));
            para = velq::utf8::substr(para, cut);
            // Drops the blank the line was cut at. After 80 letters and one blank nothing is left,
            // and the loop ends without an extra empty line.
            if (!para.empty() && para[0] == ' ') para.erase(0, 1);
        } while (!para.empty());
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return out;
}

QDialog* largeTextWindow(const std::string& text, const std::string& title, double top, double left, double bottom, double right) {
    auto* d = new QDialog(QApplication::activeWindow());
    d->setObjectName(QStringLiteral("largeTextViewer"));
    d->setWindowTitle(QString::fromStdString(title));
    velq::ui::setWindowFrame(d, true, true);
    d->resize(static_cast<int>((right - left) * 7.9), static_cast<int>((bottom - top) * 15.1));
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(10);
    d->setFont(f);
    auto* lay = new QVBoxLayout(d);
    lay->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QToolBar(d);
    lay->addWidget(bar);
    auto* edit = new QTextEdit(d);
    edit->setObjectName(QStringLiteral("richText"));
    lay->addWidget(edit);
    QString file;
    const QFileInfo info(QString::fromStdString(text));
    // Only a text under 4096 bytes is tried as a path. memoWindow() comes here with more than
    // 32768 characters, so its texts are shown as they are.
    if (text.size() < 4096 && info.exists() && info.isFile()) file = info.absoluteFilePath();
    QString content = QString::fromStdString(text);
    if (!file.isEmpty()) {
        QFile in(file);
        if (in.open(QIODevice::ReadOnly)) content = QString::fromUtf8(in.readAll());
    }
    if (Qt::mightBeRichText(content)) edit->setHtml(content);
    else edit->setPlainText(content);
    edit->moveCursor(QTextCursor::Start);
    if (!file.isEmpty()) {
        bar->addAction(QStringLiteral("Gravar"), d, [edit, file] {
            std::string cause;
            if (!velq::writeFile(file.toStdString(), edit->toPlainText().toStdString(), {}, &cause))
                velq::notifier().message(velq::fileFailureMessage(file.toStdString(), cause));
        });
    }
    return d;
}

// The save button keeps text and saved as plain pointers, so both must outlive the dialog. A null
// text shows a fixed notice. The caller deletes the dialog.
QDialog* memoWindow(std::string* text, const MemoOptions& o, bool* saved) {
    const std::string shown = text ? *text : std::string("Nenhuma informação");
    if (velq::utf8::length(shown) > kLargeText) return largeTextWindow(shown, o.title, o.top, o.left, o.bottom, o.right);

    const int width = static_cast<int>((o.right - o.left) * 8);
    const int height = static_cast<int>((o.bottom - o.top) * 16);
    // over the window it is opened from: the active one, else the modal form waiting for it (no
    // window is active for a moment after a wait panel closes)
    QWidget* opener = QApplication::activeWindow() ? QApplication::activeWindow() : QApplication::activeModalWidget();
    auto* d = new QDialog(opener);
    d->setObjectName(QStringLiteral("memoViewer"));
    d->setWindowTitle(QString::fromStdString(o.title));
    velq::ui::setWindowFrame(d, true, true);
    d->setFixedSize(width, height + 20);
    // centred on the window it opens over (on the screen when there is none)
    const QWidget* over = d->parentWidget() ? d->parentWidget()->window() : nullptr;
    const QRect around = over ? over->frameGeometry()
                              : (QApplication::primaryScreen() ? QApplication::primaryScreen()->availableGeometry() : QRect());
    if (around.isValid()) d->move(around.center() - QPoint(width / 2, (height + 20) / 2));
    else d->move(static_cast<int>(o.left * 8), static_cast<int>(o.top * 16));
    auto* status = new QStatusBar(d);
    status->setSizeGripEnabled(false);
    status->setGeometry(0, height, width, 20);

    // Button row and column are in control units of two pixels.
    const double buttonRow = o.buttonRow > 0 ? o.buttonRow : height / 2.0 - 24.2;
    // For layout 2 and right = 70 this is 232 units, pixel 464, so a button 90 wide ends at 554 of
    // 560.
    const double buttonCol = o.layout == 2 ? o.right * 4 - 48 : o.buttonCol;
    const double editRight = o.editRight > 0 ? o.editRight : width / 8.0 - 1;
    const double editBottom = height / 16.0 - 3.5;
    const double editTop = 0.5, editLeft = 1;

    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(o.fontKind == 2 ? 10 : 12);
    // Shared by the field's two callbacks and freed with them. Typing changes this copy only, so
    // closing without saving leaves the caller's text as it was.
    auto value = std::make_shared<std::string>(shown);
    auto* edit = new ZT_TMultiGet(editTop * un::kEditRowPx, editLeft * un::kEditColPx, [value] { return *value; },
                                  [value](const std::string& t) { *value = t; }, d,
                                  static_cast<int>((editRight - editLeft) * 4 * 2), static_cast<int>((editBottom - editTop) * 8 * 2),
                                  &font, true, true, !o.lEdit, false);
    edit->setObjectName(QStringLiteral("memoEdit"));
    // a text to read is wrapped at the window's width; one being edited keeps its lines
    edit->setLineWrapMode(o.lEdit ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
    edit->moveCursor(QTextCursor::Start);

    double col = buttonCol;
    auto button = [&](const QString& caption, const QString& message) {
        auto* b = new QPushButton(caption, d);
        b->setGeometry(static_cast<int>(col * 2), static_cast<int>(buttonRow * 2), 90, 24);
        b->setStatusTip(message);
        b->setAutoDefault(true);   // Enter presses the focused button
        QObject::connect(b, &QPushButton::pressed, status, [status, message] { status->showMessage(message); });
        // 47 units are 94 pixels, which leaves 4 between buttons 90 wide.
        col += 47;
        return b;
    };
    if (o.lEdit) {
        auto* b = button(QStringLiteral("&Gravar"), QStringLiteral("Gravar as alterações."));
        QObject::connect(b, &QPushButton::clicked, d, [d, edit, text, saved] {
            if (saved) *saved = true;
            // The text goes back as typed; whoever writes it into SQL escapes it there.
            if (text) *text = edit->cText();
            d->accept();
        });
    }
    if (o.layout == 1) {
        auto* b = button(QStringLiteral("&Imprimir"), QStringLiteral("Imprimir o texto."));
        const std::string title = o.title;
        const bool flag = o.printFlag;
        QObject::connect(b, &QPushButton::clicked, d, [edit, title, flag] {
            // The printer is looked up at each click, so it may be installed after the window is
            // built; without one the button does nothing.
            if (printer()) printer()(title, memoPrintLines(edit->cText()), flag);
        });
    }
    auto* close = button(o.lNext ? QStringLiteral("&Próximo") : QStringLiteral("&Fechar"), QStringLiteral("Fechar a janela."));
    QObject::connect(close, &QPushButton::clicked, d, &QDialog::reject);
    // With the focus here, Enter closes the window instead of saving or printing.
    close->setFocus();
    return d;
}

bool ZTMEMOEDIT(std::string& text, const MemoOptions& options) {
    bool saved = false;
    QDialog* d = memoWindow(&text, options, &saved);
    d->exec();
    delete d;
    return saved;
}

bool ZTMEMOEDIT(const std::string& text, const std::string& title, int layout) {
    velq::ui::endTypeAhead();   // a notice (the problems a save refused): nothing typed before it answers it
    // The other overload needs a string it may change. lEdit stays false, so there is no save
    // button and the result is false.
    std::string copy = text;
    MemoOptions o;
    o.title = title;
    o.layout = layout;
    return ZTMEMOEDIT(copy, o);
}

