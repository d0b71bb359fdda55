/*
 * Puts the program's notices, questions, long texts and wait panel on the screen. message, ask and
 * askDefault share show, which measures the text and picks the fixed box or the one that sizes
 * itself. The wait panel lives in Impl between waitOpen and waitClose, and its window stays
 * reachable through waitPanel until Qt deletes it. installQtNotifier sets up the look before it
 * registers the notifier and the panel's statement wait.
 */
#include "ui/notifier_qt.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "data/sistema.h"
#include "data/text.h"
#include "platform/utf8.h"
#include "ui/memo.h"
#include "ui/panel.h"
#include "ui/style.h"
#include "ui/widgets.h"

namespace velq::ui {

namespace {
// The room for a line in the fixed box, right of its picture.
constexpr int kFixedBoxTextWidth = 470;

// A short notice goes into the fixed box when each line fits its width; a long text (an SQL error,
// a list) into the box that sizes itself and wraps.
bool fitsFixedBox(const Lines& lines) {
    // At most four lines, each within 60 characters and within the pixel width. The font is
    // proportional, so a line of wide letters can pass the count and still be too wide.
    if (lines.size() > 4) return false;
    const QFontMetrics fm(uiFont("Verdana", 12));
    for (const auto& l : lines)
        if (velq::utf8::length(l) > 60 || fm.horizontalAdvance(QString::fromStdString(l)) > kFixedBoxTextWidth) return false;
    return true;
}
// An empty title becomes no value, so ZTAVISO can tell it from a given one.
std::optional<std::string> titleOrDefault(const std::string& title) {
    return title.empty() ? std::optional<std::string>() : std::optional<std::string>(title);
}
std::string programName() { return oSistema ? oSistema->EXENAME : std::string("Velquin"); }

int show(const std::string& text, const std::vector<std::string>& buttons, const std::string& title, int defaultButton,
         const std::string& bitmap) {
    Lines lines = ZTSPLITLINES(text);
    if (fitsFixedBox(lines)) return ZTAVISO(lines, buttons, titleOrDefault(title), bitmap, Value(), 4, defaultButton);
    return AVISO(lines, buttons, title.empty() ? programName() : title, Value(), defaultButton, 1, 0, bitmap);
}
}  // namespace

bool reportsSuccess(const std::string& text) {
    // The word lists are lower case without accents, so the text is brought to that form first.
    const std::string t = velq::utf8::lower(RETIRAACENTO(text));
    // Failure words are tested first: "Dados não gravados" also contains "gravad" and must not
    // count as success. A text with no word from either list isn't a success either.
    for (const char* failed : {"nao ", "nao.", "erro", "falh", "porem", "invalid", "nenhum"})
        if (t.find(failed) != std::string::npos) return false;
    for (const char* done : {"sucesso", "gravad", "concluid", "emitid", "enviad", "excluid", "salv"})
        if (t.find(done) != std::string::npos) return true;
    return false;
}

struct QtNotifier::Impl {
    std::shared_ptr<ZTPanel> panel;
    QPointer<QWidget> closed;   // the window of the panel closed last, until it is deleted
};

QtNotifier::QtNotifier() : d_(std::make_unique<Impl>()) {}
QtNotifier::~QtNotifier() { WPANELCLOSE(d_->panel); }

void QtNotifier::message(const std::string& text, const std::string& title) {
    show(text, {"Ok"}, title, 1, reportsSuccess(text) ? "info16" : "alert");
}

int QtNotifier::ask(const std::string& text, const std::vector<std::string>& buttons, const std::string& title) {
    return show(text, buttons, title, 1, "alert");
}

int QtNotifier::askDefault(const std::string& text, const std::vector<std::string>& buttons, int defaultButton,
                           const std::string& title) {
    return show(text, buttons, title, defaultButton, "alert");
}

void QtNotifier::memo(const std::string& text, const std::string& title) {
    ensureLook();
    ZTMEMOEDIT(text, title.empty() ? std::string("Atenção") : title, 2);
}

void QtNotifier::waitOpen(const std::string& text) {
    ensureLook();
    // A second waitOpen only changes the text of the open panel; calls don't nest, and one
    // waitClose ends them all.
    if (d_->panel) WPANELREFRESH(d_->panel, text);
    else d_->panel = WPANELWINDOW(text);
}

void QtNotifier::waitClose() {
    // Must come before WPANELCLOSE, which sets oWin to null. The window itself is deleted later,
    // and the QPointer turns null then.
    if (d_->panel) d_->closed = d_->panel->oWin;
    WPANELCLOSE(d_->panel);
    d_->panel.reset();
}

QWidget* QtNotifier::waitPanel() const { return d_->panel ? d_->panel->oWin : d_->closed.data(); }
void installQtNotifier() {
    ensureLook();
    velq::installNotifier(std::make_shared<QtNotifier>());
    installPanelStatementWait();
}

}  // namespace velq::ui
