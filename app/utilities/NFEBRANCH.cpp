/*
 * Works out where a branch's XML files lie and which UTC offset its date-times carry, from the
 * branch's row in arq200 and the current session. Stored roots are turned into paths of this
 * system before they are compared or joined, with relative ones placed inside the installation
 * folder. The functions read the session object for the current branch, the system date and the
 * connection.
 */
#include "app/utilities/NFEBRANCH.h"

#include <QDateTime>
#include <cmath>

#include "data/sistema.h"
#include "data/sql.h"
#include "data/text.h"
#include "platform/home.h"
#include "platform/utf8.h"

namespace fs = std::filesystem;
namespace utf8 = velq::utf8;
using velq::sql::q;
using velq::trimmed;

const char* const kNfeSubFolders[5] = {"Assinado", "Danfe", "Emitidas", "Log", "Pdf"};
const char* const kDefaultXmlRoot = ".";

namespace {

// A folder typed in the engine's way ("\" between the parts) as a path of this system.
fs::path localPath(std::string text) {
    for (char& c : text)
        if (c == '\\') c = '/';
    return fs::path(text).lexically_normal();
}

// A folder without the separator it may end in, for comparing.
fs::path comparable(const fs::path& p) {
    fs::path n = p.lexically_normal();
    // Drops a final separator, so "/app/" and "/app" compare equal. A bare "/" has no relative
    // part and stays as it is, since nothing would be left to name.
    if (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
    return n;
}

// The installation's folder, absolute: a session whose start left it unset reads the program's own
// home, never the working folder.
fs::path installationFolder() {
    return comparable(oSistema->cFolder_.empty() ? velq::home() : fs::path(oSistema->cFolder_));
}

}  // namespace

std::string nfeBranchOf(const std::string& branch) {
    return utf8::trim(branch).empty() ? utf8::trim(oSistema->cFilial_) : utf8::trim(branch);
}

bool isDefaultXmlRoot(const std::string& stored) { return comparable(localPath(utf8::trim(stored))) == kDefaultXmlRoot; }

std::string nfeUtcOffset(double utcHours, bool summerTime) {
    // Summer time is added before the sign is chosen: -3 becomes -2 and gives "-02:00". Zero takes
    // the plus sign.
    long hours = std::lround(utcHours) + (summerTime ? 1 : 0);
    const std::string digits = std::to_string(std::labs(hours));
    return std::string(hours < 0 ? "-" : "+") + (digits.size() < 2 ? "0" : "") + digits + ":00";
}

std::string nfeUtcOffset(const std::string& branch) {
    auto d = ZtSqlData::New("SELECT c200hutc_, c200hvera_ FROM arq200 WHERE c200fili_ = " + q(nfeBranchOf(branch)), 1);
    if (d->nRecords == 0) return nfeUtcOffset(-3, false);
    return nfeUtcOffset(d->Fld("c200hutc_").number(), trimmed(d->Fld("c200hvera_")) == "S");
}

std::string nfeDateTimeNow(const std::string& branch) {
    // The day comes from the session when it has one, while the time of day is read from the
    // clock.
    const velq::Date day = oSistema->dDataSys_.empty() ? velq::Date::today() : oSistema->dDataSys_;
    return day.toISO() + "T" + QDateTime::currentDateTime().toString("HH:mm:ss").toStdString() + nfeUtcOffset(branch);
}

fs::path nfeXmlRoot(const std::string& stored) {
    const std::string text = utf8::trim(stored);
    if (text.empty()) return {};
    const fs::path root = localPath(text);
    return comparable(root.is_relative() ? installationFolder() / root : root);
}

std::string nfeStoredRoot(const std::string& typed) {
    const std::string text = utf8::trim(typed);
    if (!text.empty() && comparable(localPath(text)) == installationFolder()) return kDefaultXmlRoot;
    return text;
}

void markDefaultXmlRoots() {
    if (!oSistema || !oSistema->hConnect) return;
    auto rows = oSistema->hConnect->Query("SELECT c200fili_, c200past_ FROM arq200");
    if (!rows) return;
    for (long r = 1; r <= rows->LastRec(); ++r) {
        const char* branch = rows->raw(r, 0);
        const char* root = rows->raw(r, 1);
        // Skips rows with a null, rows naming another folder, and rows already in the default's
        // form, so a second run changes nothing.
        if (!branch || !root || nfeStoredRoot(root) != kDefaultXmlRoot || isDefaultXmlRoot(root)) continue;
        // The old root is part of the condition, so a row changed since it was read is left alone.
        oSistema->hConnect->Execute("UPDATE arq200 SET c200past_ = " + q(kDefaultXmlRoot) + " WHERE c200fili_ = " +
                                    q(branch) + " AND c200past_ = " + q(root));
    }
}

fs::path nfeBranchFolder(const std::string& root, const std::string& branch) {
    return nfeXmlRoot(root) / "Xml" / utf8::trim(branch);
}
