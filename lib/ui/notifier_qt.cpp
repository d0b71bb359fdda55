#include "ui/notifier_qt.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "data/sistema.h"
#include "platform/utf8.h"
#include "ui/memo.h"
#include "ui/panel.h"
#include "ui/style.h"
#include "ui/widgets.h"

namespace velq::ui {

namespace {
// A short notice goes into the fixed box; a long text (an SQL error, a list) into the box that
// sizes itself and scrolls.
bool fitsFixedBox(const Lines& lines) {
    if (lines.size() > 4) return false;
    for (const auto& l : lines)
        if (velq::utf8::length(l) > 60) return false;
    return true;
}
std::optional<std::string> titleOrDefault(const std::string& title) {
    return title.empty() ? std::optional<std::string>() : std::optional<std::string>(title);
}
}  // namespace

struct QtNotifier::Impl {
    std::shared_ptr<ZTPanel> panel;
    QPointer<QWidget> closed;   // the window of the panel closed last, until it is deleted
};

QtNotifier::QtNotifier() : d_(std::make_unique<Impl>()) {}
QtNotifier::~QtNotifier() { WPANELCLOSE(d_->panel); }

void QtNotifier::message(const std::string& text, const std::string& title) {
    Lines lines = ZTSPLITLINES(text);
    if (fitsFixedBox(lines)) ZTAVISO(lines, {"Ok"}, titleOrDefault(title));
    else AVISO(lines, {"Ok"}, title.empty() ? (oSistema ? oSistema->EXENAME : std::string("Velquin")) : title);
}

int QtNotifier::ask(const std::string& text, const std::vector<std::string>& buttons, const std::string& title) {
    Lines lines = ZTSPLITLINES(text);
    if (fitsFixedBox(lines)) return ZTAVISO(lines, buttons, titleOrDefault(title));
    return AVISO(lines, buttons, title.empty() ? (oSistema ? oSistema->EXENAME : std::string("Velquin")) : title);
}

void QtNotifier::memo(const std::string& text, const std::string& title) {
    ensureLook();
    ZTMEMOEDIT(text, title.empty() ? std::string("Atenção") : title, 2);
}

void QtNotifier::waitOpen(const std::string& text) {
    ensureLook();
    if (d_->panel) WPANELREFRESH(d_->panel, text);
    else d_->panel = WPANELWINDOW(text);
}

void QtNotifier::waitClose() {
    if (d_->panel) d_->closed = d_->panel->oWin;
    WPANELCLOSE(d_->panel);
    d_->panel.reset();
}

QWidget* QtNotifier::waitPanel() const { return d_->panel ? d_->panel->oWin : d_->closed.data(); }
void installQtNotifier() {
    ensureLook();
    velq::installNotifier(std::make_shared<QtNotifier>());
}

}  // namespace velq::ui
