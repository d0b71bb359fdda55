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
#include "ui/memo.h"
#include "ui/panel.h"
#include "ui/style.h"
#include "ui/widgets.h"

namespace velq::ui {

namespace {
Lines toLines(const std::string& text) {
    Lines out;
    std::string cur;
    for (char c : text) {
        if (c == '\r') continue;
        if (c == '\n') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}
}  // namespace

struct QtNotifier::Impl {
    std::shared_ptr<ZTPanel> panel;
};

QtNotifier::QtNotifier() : d_(std::make_unique<Impl>()) {}
QtNotifier::~QtNotifier() { WPANELCLOSE(d_->panel); }

void QtNotifier::message(const std::string& text, const std::string& title) {
    ZTAVISO(toLines(text), {"Ok"}, title.empty() ? std::optional<std::string>() : std::optional<std::string>(title));
}

int QtNotifier::ask(const std::string& text, const std::vector<std::string>& buttons, const std::string& title) {
    return ZTAVISO(toLines(text), buttons, title.empty() ? std::optional<std::string>() : std::optional<std::string>(title));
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
    WPANELCLOSE(d_->panel);
    d_->panel.reset();
}

QWidget* QtNotifier::waitPanel() const { return d_->panel ? d_->panel->oWin : nullptr; }
void installQtNotifier() {
    ensureLook();
    velq::installNotifier(std::make_shared<QtNotifier>());
}

}  // namespace velq::ui
