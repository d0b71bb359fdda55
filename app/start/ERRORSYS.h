#pragma once
// The global error handler: every error that no code handles ends here. The user sees a notice,
// a diagnostic report goes to Erro.log and by mail to the support mailbox, and the program ends
// (a lost database connection only tells the user).
#include <QApplication>
#include <functional>
#include <string>

#include "platform/error.h"
#include "platform/value.h"

// General codes the handler treats apart.
constexpr int kErrorConnectionLost = 99;
constexpr int kErrorDivisionByZero = 5;

// Handles one error: 0 for a division by zero (the operation yields 0) and for a lost connection
// to the database server (the user is told that the server cannot be reached, and the program goes
// on); otherwise the program ends and the function does not return.
int VEL_ERRORDIALOG(const velq::RuntimeError& error);
// The same for an exception that is not one of ours (general code 1, subsystem "C++").
int VEL_ERRORDIALOG(const std::exception& error);

// One line describing the error: "Erro BASE/1234  description: file".
std::string ERRORMESSAGE(const velq::RuntimeError& error);
// A value as the report shows it.
std::string CGETINFO(const velq::Value& value);
// The report text, CR LF line ends, as Erro.log holds it.
std::string errorReport(const velq::RuntimeError& error);
// Mails Erro.log to the support mailbox; true when it was sent.
bool SENDMAILTOSUPORTE();

// The notice window "Atenção" (modal; returns when the user closes it).
void SHOWAVISO();

// Sends the report; installed once the mail sender is in place. Arguments: recipient, body,
// subject, attachment path.
using SupportMailer = std::function<bool(const std::string&, const std::string&, const std::string&, const std::string&)>;
void setSupportMailer(SupportMailer mailer);

// Installs the handler for errors that escape everything else (terminate, and the event loop
// through VelApplication).
void installErrorHandler();
// Fatal signals (SIGSEGV, SIGBUS, SIGABRT ...): the handler writes the report's head, kept ready
// here, to <folder>/Erro.log and the raw call chain beside it, then raises the signal again.
void armFatalSignals(const std::string& folder);
// At the next start: completes such a report with the routines of its call chain and mails it
// once; false when there was none.
bool completeCrashReport(const std::string& folder);
// Resets the handler's state and puts another notice in place of the window (tests only).
void resetErrorHandlerForTests(std::function<void()> notice = {});

// The program's application object: an error thrown out of an event handler reaches the handler
// instead of unwinding through the toolkit.
class VelApplication : public QApplication {
public:
    VelApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;
};
