// Times the road of one invoice through the program's windows on the embedded database, without
// pictures: the save of the invoice, its send and authorisation by the loopback stand-in of the
// tax authority, the DANFE on screen, the mail through the SMTP stand-in and the receipt of its first
// instalment, each from the click that starts it until its window is back (the wizard and the
// registers before them are not timed). Each run starts on an empty installation folder in a
// process of its own (the embedded server starts once per process). One line per step: the median,
// the fastest and the slowest run, in milliseconds.
// Usage: velq_bench_road [RUNS] [SCHEMAS_DIR]   (default 20 runs; schemas: $VELQ_SCHEMAS_DIR, else
// the folder the tests read)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>
#include <gtest/gtest.h>

#include "road_walk.h"

namespace {

std::string gSchemas;
int gOut = -1;   // the pipe the run writes its steps to

class RoadBench : public velq::test::RoadWalk {
protected:
    void SetUp() override {
        area = "road-bench";
        pictures = false;
        schemasDir = gSchemas;
        lap = [](const char* step, double ms) {
            char line[128];
            const int n = std::snprintf(line, sizeof line, "%s\t%.3f\n", step, ms);
            if (gOut >= 0 && n > 0 && ::write(gOut, line, static_cast<size_t>(n)) < 0) std::perror("write");
        };
        RoadWalk::SetUp();
    }
};

TEST_F(RoadBench, OneRun) { walk(false); }

// One run in this (forked) process: true when the road passed.
bool oneRun(int out, char* argv0) {
    gOut = out;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char* argv[] = {argv0, nullptr};
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::GTEST_FLAG(brief) = true;
    return RUN_ALL_TESTS() == 0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    const char* schemas = argc > 2 ? argv[2] : std::getenv("VELQ_SCHEMAS_DIR");
    if (!schemas || !*schemas) schemas = VELQ_SCHEMAS_DIR;
    if (runs < 1 || !schemas || !*schemas) {
        std::fprintf(stderr, "usage: %s [RUNS] [SCHEMAS_DIR]   (or set VELQ_SCHEMAS_DIR)\n", argv[0]);
        return 2;
    }
    gSchemas = schemas;
    std::vector<std::string> order;
    std::map<std::string, std::vector<double>> laps;
    for (int r = 0; r < runs; ++r) {
        int fd[2];
        if (::pipe(fd) != 0) {
            std::perror("pipe");
            return 1;
        }
        const pid_t child = ::fork();
        if (child < 0) {
            std::perror("fork");
            return 1;
        }
        if (child == 0) {
            ::close(fd[0]);
            const bool ok = oneRun(fd[1], argv[0]);
            ::close(fd[1]);
            std::fflush(nullptr);
            ::_exit(ok ? 0 : 1);
        }
        ::close(fd[1]);
        std::string text;
        char buf[4096];
        for (ssize_t n; (n = ::read(fd[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
        ::close(fd[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "run %d failed: its steps are left out\n", r + 1);
            continue;
        }
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            const auto tab = line.find('\t');
            if (tab == std::string::npos) continue;
            const std::string step = line.substr(0, tab);
            if (!laps.count(step)) order.push_back(step);
            laps[step].push_back(std::atof(line.c_str() + tab + 1));
        }
    }
    if (order.empty()) {
        std::fprintf(stderr, "no run passed\n");
        return 1;
    }
    for (const auto& step : order) {
        const auto& v = laps[step];
        std::printf("%-20s median %9.1f ms   min %9.1f   max %9.1f   (%zu runs)\n", step.c_str(), median(v),
                    *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()), v.size());
    }
    return 0;
}
