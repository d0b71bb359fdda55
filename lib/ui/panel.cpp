/*
 * Shows the wait panel and the progress window while slow work occupies the thread that also
 * paints. Both take their window from box, push an override cursor and raise the count of the
 * shared InputBlocker; closing undoes each of these once. Because the work keeps Qt's event loop
 * from running, the open and refresh calls pump events themselves to get the window painted. While
 * a database statement runs, PanelStatementWait borrows the panel opened last and puts a cancel
 * button on it.
 */
#include "ui/panel.h"

#include <malloc.h>

#include <functional>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>
#include <QWindow>
#include <QLabel>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QThread>

#include "data/sistema.h"
#include "platform/db.h"
#include "platform/utf8.h"
#include "ui/browse_control.h"
#include "ui/style.h"

int ZTPanel::cleanUps = 0;

namespace {

// With userInput the user's input is handled too: the input blocker lets through only what goes
// to a window's own cancel button.
void pump(bool userInput = false) {
    // Qt keeps the excluded input queued and delivers it on a later unrestricted pass, so pumping
    // alone doesn't discard clicks; the blocker's event filter does that.
    QApplication::processEvents(userInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
}

// A panel shown before slow work: its window is given a moment to be mapped (a window manager
// frames it first), then painted, so it never stands blank while the work runs.
void paintNow(QWidget* w) {
    QElapsedTimer t;
    t.start();
    pump();
    // The 300 ms limit keeps a window that is never exposed, for instance a covered one, from
    // holding up the work.
    while (w->windowHandle() && !w->windowHandle()->isExposed() && t.elapsed() < 300) {
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    }
    w->repaint();
    pump();
}

// Holds back the user's input while a panel or progress window shows. A modal window opened after
// the panel (a question the operation asks) still gets its input, and so does a cancel button let
// through (with the window it sits in, which hands the input on).
class InputBlocker : public QObject {
public:
    static void letThrough(QWidget* button) { instance().through_.emplace_back(button); }

    // Calls nest: only the first installs the filter and notes which modal window was already
    // open. That one stays blocked, while a modal window opened afterwards gets its input.
    static void acquire() {
        auto& b = instance();
        if (b.count_++ == 0) {
            b.modalAtOpen_ = QApplication::activeModalWidget();
            qApp->installEventFilter(&b);
        }
    }
    // Applies the same modal-window rule as eventFilter, for callers that must know whether input
    // is being held back.
    static bool holding() {
        auto& b = instance();
        if (b.count_ == 0) return false;
        QWidget* modal = QApplication::activeModalWidget();
        return !(modal && modal != b.modalAtOpen_);
    }
    static void release() {
        auto& b = instance();
        // The filter goes only with the last holder, and a release too many leaves the count at 0.
        if (b.count_ > 0 && --b.count_ == 0) qApp->removeEventFilter(&b);
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        switch (e->type()) {
        case QEvent::KeyPress: case QEvent::KeyRelease: case QEvent::ShortcutOverride:
        case QEvent::MouseButtonPress: case QEvent::MouseButtonRelease: case QEvent::MouseButtonDblClick:
        case QEvent::Wheel: case QEvent::TouchBegin: {
            // Returning true swallows the event, so buttons let through are tested before the
            // modal-window rule.
            if (passes(o)) return false;
            QWidget* modal = QApplication::activeModalWidget();
            return !(modal && modal != modalAtOpen_);
        }
        default:
            return false;
        }
    }

private:
    static InputBlocker& instance() {
        static InputBlocker* b = new InputBlocker;
        return *b;
    }
    bool passes(QObject* o) {
        // Deleted buttons go first, because the loop below calls through each pointer.
        std::erase_if(through_, [](const QPointer<QWidget>& b) { return b.isNull(); });
        for (const auto& b : through_)
            if (o == b || o == b->window()->windowHandle()) return true;
        return false;
    }
    int count_ = 0;
    QPointer<QWidget> modalAtOpen_;
    std::vector<QPointer<QWidget>> through_;
};

void cleanUp() {
    ++ZTPanel::cleanUps;
    // Hands free heap memory back to the system.
    malloc_trim(0);
}

// A box without buttons and without a system menu, that holds back the user's input while it shows.
QDialog* box(const std::string& title, int width, int height) {
    auto* d = new QDialog(QApplication::activeWindow());
    velq::ui::setWindowFrame(d, true, false);
    d->setWindowTitle(QString::fromStdString(title));
    d->setFixedSize(width, height);
    // The owners delete the box themselves: ZTPanel::Close with deleteLater, ProgressWindow::close
    // directly.
    d->setAttribute(Qt::WA_DeleteOnClose, false);
    return d;
}

void centre(QDialog* d) {
    if (QScreen* s = d->screen() ? d->screen() : QApplication::primaryScreen()) {
        const QRect r = s->availableGeometry();
        d->move(r.center() - QPoint(d->width() / 2, d->height() / 2));
    }
}

long colour(long TSistema::*member, long fallback) { return oSistema ? (*oSistema).*member : fallback; }

// The wait panels showing, the one opened last at the back.
std::vector<ZTPanel*>& openPanels() {
    // The pointers don't own the panels. New adds each one and Close, which the destructor also
    // calls, takes it out, so no destroyed panel stays listed.
    static std::vector<ZTPanel*> open;
    return open;
}

// Esc on the panel's "Cancelar" gives the statement up as a click does (the panel itself never
// takes Esc: the input blocker holds back what goes to it).
class EscapeCancels : public QObject {
public:
    explicit EscapeCancels(std::function<void()> cancel) : cancel_(std::move(cancel)) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
            cancel_();
            return true;
        }
        return false;
    }

private:
    std::function<void()> cancel_;
};

class PanelStatementWait : public velq::StatementWait {
public:
    bool available() override { return !openPanels().empty() && openPanels().back()->oWin; }

    // Returns true only when the user gave the statement up. Without a panel there is nothing to
    // click, so it just polls every 20 ms until the answer is there.
    bool wait(const std::function<bool()>& answered) override {
        ZTPanel* panel = available() ? openPanels().back() : nullptr;
        if (!panel) {
            while (!answered()) QThread::msleep(20);
            return false;
        }
        QPointer<QDialog> box = panel->oWin;
        auto* cancel = new QPushButton(QStringLiteral("Cancelar"), box);
        cancel->setGeometry(112, 44, 80, 28);
        cancel->setFocusPolicy(Qt::StrongFocus);
        bool givenUp = false;
        QEventLoop loop;
        EscapeCancels escape([&] {
            givenUp = true;
            loop.quit();
        });
        cancel->installEventFilter(&escape);
        QObject::connect(cancel, &QPushButton::clicked, &loop, [&] {
            givenUp = true;
            loop.quit();
        });
        QTimer poll;
        poll.setInterval(20);
        // The nested loop keeps the button working while this timer looks for the answer every 20
        // ms.
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (answered() || !box) loop.quit();
        });
        InputBlocker::letThrough(cancel);
        cancel->show();
        box->activateWindow();
        // Esc reaches the filter only when the button has the keyboard focus.
        cancel->setFocus();
        // Replaces the top cursor instead of pushing another, so the single restoreOverrideCursor
        // in Close still balances the one set in New.
        QApplication::changeOverrideCursor(Qt::BusyCursor);   // the button can be clicked
        poll.start();
        // An answer that is already there skips the loop.
        if (!answered()) loop.exec();
        poll.stop();
        cancel->removeEventFilter(&escape);
        delete cancel;
        if (box) QApplication::changeOverrideCursor(Qt::WaitCursor);
        return givenUp;
    }
};

}  // namespace

void installPanelStatementWait() { velq::DbConnection::setStatementWait(std::make_shared<PanelStatementWait>()); }

ZTPanel::~ZTPanel() { Close(); }

std::shared_ptr<ZTPanel> ZTPanel::New(const std::string& message, const std::string& title) {
    auto p = std::make_shared<ZTPanel>();
    // Trimmed before the cut, so leading blanks don't use up the 80 characters.
    p->cStr = velq::utf8::left(velq::utf8::trim(message), 80);
    p->nCont = 0;
    pump();
    cleanUp();
    p->oWin = box(title, 305, 80);
    p->oTxt = new QLabel(QString::fromStdString(p->cStr), p->oWin);
    p->oTxt->setAlignment(Qt::AlignCenter);
    p->oTxt->setGeometry(3, 10, 299, 24);
    p->oWin->show();
    centre(p->oWin);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    InputBlocker::acquire();
    // From here on a running statement can put its cancel button on this panel.
    openPanels().push_back(p.get());
    paintNow(p->oWin);
    return p;
}

void ZTPanel::Close() {
    // Makes a second call harmless: after an explicit Close the destructor calls it again, and the
    // cursor and the blocker must be given back only once.
    if (!oWin) return;
    // Erased by value, since panels may close in another order than they were opened.
    std::erase(openPanels(), this);
    oWin->hide();
    // The window lives on until the event loop deletes it, so a pointer to it taken before Close
    // stays usable for that time.
    oWin->deleteLater();
    oWin = nullptr;
    oTxt = nullptr;
    QApplication::restoreOverrideCursor();
    InputBlocker::release();
}

bool PANELHOLDSINPUT() { return InputBlocker::holding(); }

std::shared_ptr<ZTPanel> WPANELWINDOW(const std::string& message) { return ZTPanel::New(message); }

void WPANELREFRESH(const std::shared_ptr<ZTPanel>& panel, const std::string& message) {
    if (!panel) return;
    panel->cStr = velq::utf8::left(velq::utf8::trim(message), 80);
    if (panel->oTxt) panel->oTxt->setText(QString::fromStdString(panel->cStr));
    // The memory clean-up runs on every 2001st refresh, when the count passes 2000, and not on
    // each one, as callers may refresh in a tight loop.
    if (++panel->nCont > 2000) {
        panel->nCont = 0;
        cleanUp();
    }
    pump();
}

void WPANELCLOSE(const std::shared_ptr<ZTPanel>& panel) {
    if (panel) panel->Close();
}

std::string progressText(const std::string& message) {
    const std::string t = velq::utf8::trim(message);
    // The result has 64 characters: a message of 70 loses its last 6, one of 10 gets 54 added.
    return velq::utf8::length(t) > 64 ? velq::utf8::left(t, 64) : velq::utf8::padLeft(t, 64);
}

ProgressWindow::~ProgressWindow() { close(); }

void ProgressWindow::close() {
    if (!dialog) return;
    dialog->close();
    // Deletes the meter, label and button with it as its children, so their pointers are cleared
    // below. The cancelled flag is left alone and can still be read after closing.
    delete dialog;
    dialog = nullptr;
    meter = nullptr;
    label = nullptr;
    cancel = nullptr;
    QApplication::restoreOverrideCursor();
    InputBlocker::release();
}

Progress WPROGRESSWINDOW(const std::string& message, int total, int, int meterHeight, const std::string& title) {
    auto p = std::make_shared<ProgressWindow>();
    p->message = progressText(message);
    p->dialog = box(title, 400, 140);
    p->label = new QLabel(QString::fromStdString(p->message), p->dialog);
    p->label->setGeometry(3, 12, 390, 20);
    p->label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(11);
    p->label->setFont(mono);
    p->dialog->show();
    centre(p->dialog);
    p->meter = new QProgressBar(p->dialog);
    const int h = meterHeight > 0 ? meterHeight : 25;
    // Keeps a tall meter inside the 140-pixel box: height 25 gives min(110, 113) = 110, height 40
    // gives min(110, 98) = 98, ending 2 pixels above the edge.
    p->meter->setGeometry(5, std::min(110, 140 - h - 2), 390, h);
    // With a total of 0 the range would be 0 to 0, which Qt draws as a busy bar without a
    // percentage.
    p->meter->setRange(0, std::max(1, total));
    p->meter->setValue(0);
    p->meter->setTextVisible(true);
    p->meter->setFormat(QStringLiteral("%p%"));
    p->meter->setAlignment(Qt::AlignCenter);
    p->meter->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: 1px solid gray; }"
                                           "QProgressBar::chunk { background: %2; }")
                                .arg(gridColor(colour(&TSistema::ZT_COR_FUNDO_BARRA_PROGRESS, 16704412)).name(),
                                     gridColor(colour(&TSistema::ZT_COR_BARRA_PROGRESS, 1735428)).name()));
    // A child added to a window already showing stays hidden until it is shown itself.
    p->meter->show();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    InputBlocker::acquire();
    pump();
    return p;
}

void WPROGRESSREFRESH(const Progress& p, std::optional<std::string> message, std::optional<int> position) {
    if (!p || !p->dialog) return;
    if (message) {
        const std::string t = progressText(*message);
        // The stored text is already padded or cut, so both sides compare in the same form and an
        // unchanged message isn't set again.
        if (t != p->message) {
            p->message = t;
            p->label->setText(QString::fromStdString(t));
        }
    }
    // Qt ignores a value outside the range, so without the clamp a position of 60 in a total of 50
    // would leave the bar where it was instead of full.
    if (position) p->meter->setValue(std::clamp(*position, p->meter->minimum(), p->meter->maximum()));
    // User input is taken in only when there is a cancel button to receive it.
    pump(p->cancel != nullptr);
}

void WPROGRESSCLOSE(const Progress& p) {
    if (p) p->close();
}

void WPROGRESSCANCELBUTTON(const Progress& p) {
    if (!p || !p->dialog || p->cancel) return;
    p->cancel = new QPushButton(QStringLiteral("Cancelar"), p->dialog);
    p->cancel->setGeometry(160, 62, 80, 28);
    p->cancel->setFocusPolicy(Qt::StrongFocus);
    ProgressWindow* w = p.get();   // the button dies with the dialog, which close() deletes first
    // The click only sets the flag; the running operation has to look at it between steps. The raw
    // pointer avoids a cycle: a shared one held by the button would keep alive the object that
    // deletes the button.
    QObject::connect(p->cancel, &QPushButton::clicked, [w] { w->cancelled = true; });
    InputBlocker::letThrough(p->cancel);
    p->cancel->show();
    p->cancel->setFocus();
    // the pointer with its busy mark: the button can still be clicked
    QApplication::changeOverrideCursor(Qt::BusyCursor);
    pump(true);
}
