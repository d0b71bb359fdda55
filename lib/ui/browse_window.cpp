// Placing an array browse in a window: the window lists it as a grid and realises it at SHOW.
#include <QApplication>
#include <QStatusBar>
#include <QTabWidget>

#include "ui/browse.h"
#include "ui/browse_window.h"
#include "ui/widgets.h"

namespace {

// Builds the callbacks through which a grid reaches its window. They hold the window weakly, so
// the link does not keep it alive.
BrowseWindowLink linkOf(const Window& w) {
    BrowseWindowLink link;
    std::weak_ptr<ZtWindow> weak = w;
    link.title = w->cTitle;
    // Read once, here: a dialog created after this point would not reach the link.
    link.dialog = w->oDialog.data();
    link.eventsMode = [weak] { auto w = weak.lock(); return w && w->lEvents; };
    link.enableButtons = [weak] { if (auto w = weak.lock()) ENABLEALLWINBUTTONS(w); };
    link.userChanged = [weak] { velq::ui::userChanged(weak.lock()); };
    link.runHotKey = [weak](int key) {
        auto w = weak.lock();
        if (!w) return false;
        for (const auto& [k, action] : w->aHotKeys)
            if (k == key && action) {
                action();
                return true;
            }
        return false;
    };
    link.showMessage = [weak](const std::string& text) {
        auto w = weak.lock();
        if (w && w->oStatusBar) w->oStatusBar->showMessage(QString::fromStdString(text));
    };
    link.folderPage = [weak](int page) -> QWidget* {
        auto w = weak.lock();
        if (!w || !w->oFolder || !w->oFolder->control) return nullptr;
        // Pages count from 1 and Qt's tabs from 0, so page 1 asks for widget(0). Qt answers null
        // for an index outside its range.
        return w->oFolder->control->widget(page - 1);
    };
    return link;
}

void registerOnce() {
    // A local static is initialised once, so repeated calls register the realiser a single time.
    static const bool done = [] {
        registerControlRealiser(CT_BROWSE, [](const Window& w, int i) { DEFINECLASS(w->aBrowses.at(static_cast<size_t>(i)), w); });
        return true;
    }();
    (void)done;
}

}  // namespace

void WBROWSECLASS(const Window& w, const Browse& b, int page) {
    registerOnce();
    b->nPage = page;
    w->aBrowses.push_back(b);
    // Pushed first, then indexed: the third grid is stored as 2, which the realiser uses with
    // at().
    w->aControls.emplace_back(CT_BROWSE, static_cast<int>(w->aBrowses.size()) - 1);
}

void DEFINECLASS(const Browse& b, const Window& w) {
    DEFINECLASS(b, linkOf(w));
    if (b->oBrowse && w->oStatusBar) {
        QPointer<QStatusBar> bar = w->oStatusBar;
        BrowseDescriptor* raw = b.get();
        // The grid is the context object, so the connection ends with it. Its own cMsg wins over
        // the descriptor's cMessage.
        QObject::connect(qApp, &QApplication::focusChanged, b->oBrowse, [raw, bar](QWidget*, QWidget* now) {
            if (bar && raw->oBrowse && now == raw->oBrowse) bar->showMessage(QString::fromStdString(raw->oBrowse->cMsg.empty() ? raw->cMessage : raw->oBrowse->cMsg));
        });
    }
}
