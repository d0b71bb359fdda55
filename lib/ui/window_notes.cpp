/*
 * Shows status-bar messages and tests whether a combo has text; null handles and empty messages
 * are tolerated.
 */
#include "ui/window_notes.h"

#include <QStatusBar>

void MENSAGEM(const Window& w, const std::string& message) {
    if (!w || !w->lStatusBar || message.empty() || !w->oStatusBar) return;
    w->oStatusBar->showMessage(QString::fromStdString(message));
}

bool EMPTYCOMBO(const Combo& c) { return c && !GETTEXTCOMBO(c).empty(); }
