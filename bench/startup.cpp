// Time from process start to a connected session on the embedded database: the first start on a
// new installation folder (the database is created) and later starts on the same folder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/MAIN.h"
#include "data/sistema.h"
#include "platform/home.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {
std::string gSelf;

double runChild(const fs::path& home) {
    auto t0 = std::chrono::steady_clock::now();
    std::string homeArg = home.string();
    char* argv[] = {gSelf.data(), const_cast<char*>("--child"), homeArg.data(), nullptr};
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

BENCHMARK(BM_FirstStart)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaterStart)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--child") {
        // start-up up to a connected session, without windows
        fs::path runtime = fs::path(argv[2]) / "run";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        velq::setHome(argv[2]);
        bool ok = MAIN() && oSistema && oSistema->hConnect && oSistema->hConnect->isOpen();
        return ok ? 0 : 1;  // a normal exit shuts the embedded server down cleanly
    }
    gSelf = fs::canonical("/proc/self/exe").string();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
