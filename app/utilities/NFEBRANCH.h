#pragma once
// What the screens read of a branch's NF-e settings (arq200) beside its settings window FATLAN19:
// where its XML files lie (the XML root folder, the branch folder and its sub-folders) and the
// UTC offset every date-time sent to the tax authority carries.
#include <filesystem>
#include <string>

// The branch given, trimmed; the current one when it is empty.
std::string nfeBranchOf(const std::string& branch);

// The UTC offset text of the settings: hours (plus one with summer time) as "-03:00".
std::string nfeUtcOffset(double utcHours, bool summerTime);
// The same from the branch's row (-3 without summer time when the row is missing).
std::string nfeUtcOffset(const std::string& branch = {});
// The date-time of an event or a document sent now: the system date, the time of day and the
// branch's UTC offset ("2026-12-15T10:20:30-03:00").
std::string nfeDateTimeNow(const std::string& branch = {});

// The XML root folder a stored root (c200past_) names. The default, kDefaultXmlRoot, is the
// installation folder, and a relative folder lies inside it: both follow the installation when its
// folder is copied or moved. A folder typed whole stays as typed; "\" between parts reads as "/".
// Empty: no root folder.
extern const char* const kDefaultXmlRoot;   // "."
std::filesystem::path nfeXmlRoot(const std::string& stored);
// The root as it is stored from the folder shown or typed in the settings: the installation folder
// itself as the default, anything else as typed.
std::string nfeStoredRoot(const std::string& typed);
// A stored root in the default's form, "." ("./" and the like too).
bool isDefaultXmlRoot(const std::string& stored);
// The settings rows that name this installation's folder whole, as earlier builds stored the
// default, get the default's form. Quiet: a row it cannot change keeps naming the same folder.
void markDefaultXmlRoots();

// The branch folder root/Xml/branch (root as stored) and its sub-folders, in the order they are made.
std::filesystem::path nfeBranchFolder(const std::string& root, const std::string& branch);
extern const char* const kNfeSubFolders[5];   // "Assinado", "Danfe", "Emitidas", "Log", "Pdf"
