#pragma once
// An error raised by a subsystem for the global error handler: the fields the handler reads and
// writes into its report. Code that cannot go on throws it; the handler catches it at the top.
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/value.h"

namespace velq {

struct RuntimeError : std::runtime_error {
    std::string subsystem;     // "oRemessa" ...
    int genCode = 0;           // general code
    int subCode = 0;           // sub-code within the subsystem
    std::string description;
    std::string fileName;      // the file concerned, when there is one
    int osCode = 0;            // the system's error number (errno), 0 when none
    int severity = 2;          // above 1: an error; 1 or less: a warning
    std::string operation;     // what was being done, when there is no file
    std::vector<Value> arguments;  // the values the failing operation was given
    std::vector<void*> stack;  // return addresses where the error was raised, innermost first

    RuntimeError(std::string subsystem_, int genCode_, int subCode_, std::string description_, std::string fileName_ = {})
        : std::runtime_error(subsystem_ + "/" + std::to_string(subCode_) + "  " + description_),
          subsystem(std::move(subsystem_)), genCode(genCode_), subCode(subCode_),
          description(std::move(description_)), fileName(std::move(fileName_)) {
        captureStack();
    }

private:
    void captureStack();
};

// Where a lower layer hands an error it cannot handle itself (the SQL layer's lost connection):
// the global handler installs itself here; without one the error is only returned to the caller.
using ErrorRaiser = std::function<void(const RuntimeError&)>;
void setErrorRaiser(ErrorRaiser raiser);
void raiseError(const RuntimeError& error);

// The client's error numbers of a server connection that was lost.
inline bool isConnectionLost(int error) { return error == 2006 || error == 2013; }

}  // namespace velq
