// The program: everything happens in MAIN.
#include <QApplication>
#include <QScreen>

#include <clocale>

#include "app/start/ERRORSYS.h"
#include "app/start/MAIN.h"
#include "app/start/MENU.h"
#include "data/environment.h"
#include "platform/db.h"
#include "platform/home.h"
#include "ui/filedialog.h"

int main(int argc, char** argv) {
    installErrorHandler();
    // every end of the program shuts the embedded server down before the process exits
    installProgramEnd();
    VelApplication app(argc, argv);
    // The GUI takes the user's locale; numbers keep the point: every conversion of the program's
    // own is independent of it, and so must be any a library makes on our behalf.
    std::setlocale(LC_NUMERIC, "C");
    velq::setHomeFromArgs(argc, argv);
    // before anything reads a password (the report of a last crash is mailed below)
    keepSecretsOutOfCoreDumps();
    velq::setExecutableName(argc > 0 ? argv[0] : "velquin");
    velq::setScreenSizeProvider([] {
        QScreen* s = QGuiApplication::primaryScreen();
        return s ? std::pair<int, int>{s->size().width(), s->size().height()} : std::pair<int, int>{0, 0};
    });
    installUiHooks();
    // every "Salvar ..." of the program asks through the file dialog (the tests answer it themselves)
    velq::ui::installQtFileChooser();
    // a report left by a crash of the last run is completed and mailed before anything else
    completeCrashReport(velq::home().string());
    armFatalSignals(velq::home().string());
    const bool ran = MAIN();
    // the embedded server shuts down before the program's own objects go, not at the process's exit
    velq::DbConnection::endLibrary();
    return ran ? 0 : 1;
}
