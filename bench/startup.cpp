// Time from process start to a connected session on the embedded database: the first start on a
// new installation folder (the database is created) and later starts on the same folder; and from
// process start to the main menu on screen with the installation's company chosen and loaded.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include "app/start/CONFIG01.h"
#include "app/start/MAIN.h"
#include "app/start/MENU.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "platform/home.h"
#include "platform/notifier.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {
std::string gSelf;

double runChild(const fs::path& home, const char* mode = "--child") {
    auto t0 = std::chrono::steady_clock::now();
    std::string homeArg = home.string();
    char* argv[] = {gSelf.data(), const_cast<char*>(mode), homeArg.data(), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, gSelf.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    auto t1 = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double>(t1 - t0).count();
}

void BM_FirstStart(benchmark::State& state) {
    for (auto _ : state) {
        fs::path home = fs::temp_directory_path() / ("velq-bench-first-" + std::to_string(::getpid()));
        fs::remove_all(home);
        double s = runChild(home);
        fs::remove_all(home);
        if (s < 0) state.SkipWithError("start failed");
        state.SetIterationTime(s);
    }
}

void BM_LaterStart(benchmark::State& state) {
    fs::path home = fs::temp_directory_path() / ("velq-bench-later-" + std::to_string(::getpid()));
    fs::remove_all(home);
    runChild(home);
    for (auto _ : state) {
        double s = runChild(home);
        if (s < 0) state.SkipWithError("start failed");
        state.SetIterationTime(s);
    }
    fs::remove_all(home);
}

// The folder of an installation with one company, set up: the main menu opens on it.
void BM_StartToMainMenu(benchmark::State& state) {
    fs::path home = fs::temp_directory_path() / ("velq-bench-menu-" + std::to_string(::getpid()));
    fs::remove_all(home);
    if (runChild(home, "--prepare") < 0) state.SkipWithError("the installation could not be prepared");
    for (auto _ : state) {
        double s = runChild(home, "--menu");
        if (s < 0) state.SkipWithError("the main menu did not open on the company");
        state.SetIterationTime(s);
    }
    fs::remove_all(home);
}

BENCHMARK(BM_FirstStart)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaterStart)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartToMainMenu)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode == "--child" || mode == "--prepare" || mode == "--menu") {
        fs::path runtime = fs::path(argv[2]) / "run";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        velq::setHome(argv[2]);
        if (mode == "--child") {
            // start-up up to a connected session, without windows
            bool ok = MAIN() && oSistema && oSistema->hConnect && oSistema->hConnect->isOpen();
            return ok ? 0 : 1;  // a normal exit shuts the embedded server down cleanly
        }
        velq::installNotifier(std::make_shared<velq::ScriptedNotifier>());
        if (mode == "--prepare") {
            // a new installation and its company, as the wizard leaves them
            if (!MAIN() || !oSistema) return 1;
            bool ok = ZTEXECSQL("INSERT INTO arq000 (c000codi_, c000nome_, c000cida_, c000esta_, c000cnpj_, c000op12_, "
                                "c000asco_) SELECT '0001', 'PADARIA DO OURO LTDA', c150codi_, 'PR', '11222333000181', '1', 'S' "
                                "FROM arq150 WHERE c150ibge_ = '4106902'") &&
                      ZTEXECSQL("INSERT INTO sequencial_m (arq000) VALUES ('0001')") &&
                      ZTEXECSQL("INSERT INTO seq044 (c044fili_, c044seri_, c044nume_) VALUES ('0001', '1', '000000000')") &&
                      APPENDLOCALCOMPANY("0001", "PADARIA DO OURO LTDA", "11222333000181");
            return ok ? 0 : 1;
        }
        // the program as it starts for its user, up to the main menu on the chosen company
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        QApplication app(argc, argv);
        installUiHooks();
        velq::installNotifier(std::make_shared<velq::ScriptedNotifier>());
        appHooks().chooseCompany = [](const std::vector<std::string>&) { return std::optional<int>(0); };
        bool opened = false;
        appHooks().runMainWindow = [&opened] {
            auto* poll = new QTimer(qApp);
            QObject::connect(poll, &QTimer::timeout, qApp, [&opened] {
                auto* menu = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                if (!menu || !menu->windowTitle().contains("- [ 0001-")) return;
                opened = true;
                menu->QDialog::done(0);
            });
            poll->start(1);
            RUNMAINWINDOW();
        };
        bool ok = MAIN() && opened && oSistema && oSistema->cFilial_ == "0001";
        return ok ? 0 : 1;
    }
    gSelf = fs::canonical("/proc/self/exe").string();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
