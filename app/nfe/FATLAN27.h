#pragma once
// Delivery of the documents kept in a branch's XML folder tree: the archive of a period's
// authorised and cancellation files in one zip ("Compactar Arquivos Xml"), and the mail of each
// invoice's XML and DANFE to its customer through the branch's mail account.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/utilities/STEPS.h"
#include "platform/date.h"

class ZT_TPrinter;

// The branch's folder below the root of arq200 ("<root>/Xml/<branch>"); empty without a root.
std::filesystem::path branchXmlFolder(const std::string& root, const std::string& branch);

// Writes the files into a zip at target, deflated at level 9, each under its bare file name; the
// archive is built in a temporary file beside target and renamed into place only after a clean
// close. progress gets the count done after each file. False (and no file at target) on any failure.
bool writeFlatZip(const std::filesystem::path& target, const std::vector<std::filesystem::path>& files,
                  const std::function<void(size_t done)>& progress = {}, std::string* error = nullptr);

// The archive's save dialog: the proposed path in, the chosen path out (empty: cancelled). Tests
// replace it; returns the one set before.
using ArchiveSaveDialog = std::function<std::string(const std::string& proposed)>;
ArchiveSaveDialog setArchiveSaveDialog(ArchiveSaveDialog dialog);

// The archive of the period: checks, save dialog, collection, zip; the log is shown at the end and
// returned. Nothing when it stopped at a check (with its message) or the dialog was cancelled.
std::optional<std::string> archiveXmlPeriod(const velq::Date& from, const velq::Date& to);
// The window "Compactar Arquivos Xml".
void FATLAN27();

// An address the envelope can take: one "@", no control character, no blank or angle bracket.
bool usableMailAddress(const std::string& address);

// The DANFE of the unsigned document recorded on a printer device, without preview or dialog.
std::shared_ptr<ZT_TPrinter> GERAPRINTNOPREV(const std::string& unsignedFile, const std::string& logo,
                                             const std::string& protocol, const std::string& received);
// Mails each entry its XML and DANFE; false when the account is missing or the mail server cannot
// be reached. The log is shown in the memo viewer and handed to lastMailLog().
bool ZTENVIAREMAILNFE(const std::vector<NfeMailEntry>& entries);
const std::string& lastMailLog();

// Fills the mail step and registers the archive window with the menu.
void installNfeDelivery();
