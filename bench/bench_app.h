#pragma once
// The application of a benchmark run that shows widgets.
#include <string>

#include <QApplication>

namespace velq::bench {

// Made on first use under the program name given, and kept to the end of the process: destroyed
// among the statics it would go after the widgets' own data and crash the exit.
inline QApplication& benchApp(const char* programName) {
    static int argc = 1;
    static std::string name = programName;
    static char* argv[] = {name.data(), nullptr};
    static auto* a = new QApplication(argc, argv);
    return *a;
}

}  // namespace velq::bench
