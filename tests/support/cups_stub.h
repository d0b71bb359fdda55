#pragma once
// A private CUPS scheduler for the printing tests. It keeps its configuration, spool, cache and
// logs in a folder of its own under the build tree and listens on a free loopback port only. Its
// queues are raw (nothing is filtered) and go to a capture backend of its own ServerBin, which
// writes every job whole to a file of its queue's folder ("job-<id>"), so a test reads exactly what
// reached the printer, one file per job. Starting it points this process at it: CUPS_SERVER for
// libcups and Qt, CUPS_SERVERROOT so that a default chosen with lpoptions stays in its folder.
//
// cupsd runs as root and drops to the user lp for its jobs, as installed systems do; without root,
// or without the scheduler's programs (cups-daemon, cups-client), ok() is false and reason() says
// why, so the tests skip with that reason.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velq::test {

class CupsStub {
public:
    CupsStub();
    // Stops the scheduler it started (by its process id), puts the environment back, removes the folder.
    ~CupsStub();
    CupsStub(const CupsStub&) = delete;
    CupsStub& operator=(const CupsStub&) = delete;

    bool ok() const { return pid_ > 0; }
    const std::string& reason() const { return reason_; }
    int port() const { return port_; }
    std::string server() const { return "127.0.0.1:" + std::to_string(port_); }

    // A raw queue of that name, accepting jobs (lpadmin against this scheduler). False after a
    // reason when lpadmin failed.
    bool addQueue(const std::string& name);
    // The finished jobs of a queue in the order the scheduler numbered them, each as the bytes it
    // received; waits until at least `count` are there or the time is up.
    std::vector<std::string> waitJobs(const std::string& queue, size_t count, int timeoutMs = 60000) const;
    // The finished jobs now, without waiting.
    std::vector<std::string> jobs(const std::string& queue) const { return waitJobs(queue, 0, 0); }
    // The file of the queue's n-th finished job (1-based), for outside tools; empty when none.
    std::filesystem::path jobFile(const std::string& queue, size_t n) const;
    // The end of the scheduler's error log, for failure messages.
    std::string logTail(size_t bytes = 4000) const;

private:
    std::filesystem::path queueDir(const std::string& queue) const;
    std::vector<std::filesystem::path> jobFiles(const std::string& queue) const;
    bool start();

    std::filesystem::path root_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string reason_;
    std::optional<std::string> oldServer_, oldServerRoot_, oldPrinter_, oldLpdest_, oldHome_;
};

}  // namespace velq::test
