// The program: everything happens in MAIN.
#include <QApplication>
#include <QScreen>

#include "app/ERRORSYS.h"
#include "app/MAIN.h"
#include "app/MENU.h"
#include "data/environment.h"
#include "platform/home.h"

int main(int argc, char** argv) {
    installErrorHandler();
    VelApplication app(argc, argv);
    velq::setHomeFromArgs(argc, argv);
    velq::setExecutableName(argc > 0 ? argv[0] : "velquin");
    // The screen is looked up at each call of the provider; without a primary screen the size is 0
    // by 0.
    velq::setScreenSizeProvider([] {
        QScreen* s = QGuiApplication::primaryScreen();
        return s ? std::pair<int, int>{s->size().width(), s->size().height()} : std::pair<int, int>{0, 0};
    });
    installUiHooks();
    // MAIN's true becomes exit status 0 and false becomes 1.
    return MAIN() ? 0 : 1;
}
