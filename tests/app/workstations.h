#pragma once
// Other workstations of a test on a real server: a helper program (receipt_helper, register_helper)
// started on the test's database, read line by line, and ended with the test if still running.
#include <QProcess>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/timeouts.h"

namespace velq::test {

class Workstations {
public:
    explicit Workstations(const char* program) : program_(program) {}
    ~Workstations() { stop(); }
    Workstations(const Workstations&) = delete;
    Workstations& operator=(const Workstations&) = delete;

    // Another workstation: the program with the database and args.
    QProcess* start(const std::string& database, const QStringList& args) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(program_, QStringList{QString::fromStdString(database)} + args);
        EXPECT_TRUE(p->waitForStarted(velq::test::uiWaitMs()));
        running_.push_back(std::move(p));
        return running_.back().get();
    }
    // Ends those still running (before the test's database goes).
    void stop() {
        for (auto& p : running_)
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        running_.clear();
    }
    static std::string nextLine(QProcess* p) {
        for (int i = 0; i < 600 && !p->canReadLine(); ++i) p->waitForReadyRead(100);
        return p->readLine().trimmed().toStdString();
    }
    static std::string lastLines(QProcess* p) {
        EXPECT_TRUE(p->waitForFinished(90000));
        return p->readAll().trimmed().toStdString();
    }

private:
    QString program_;
    std::vector<std::unique_ptr<QProcess>> running_;
};

}  // namespace velq::test
