#include "platform/settings.h"

#include <fstream>
#include <vector>

#include <sys/stat.h>

#include <QSettings>
#include <QString>

#include "platform/home.h"
#include "platform/secret.h"
#include "platform/utf8.h"

namespace velq {

namespace {
QSettings open() { return QSettings(QString::fromStdString(InstallSettings::file()), QSettings::IniFormat); }

// A secret's line in velquin.ini, read as typed: the INI syntax of QSettings would take ';' for a
// comment, '\\' for an escape, quotes and blanks away, so a typed password is read from its raw line.
struct RawLine {
    std::vector<std::string> lines;   // the whole file, line by line, without line ends
    std::string eol = "\n";
    long at = -1;                     // the key's line, or -1
    std::string value;                // everything after the first '=' of that line, exactly
};

RawLine readRawLine(const std::string& key) {
    RawLine r;
    size_t slash = key.find('/');
    std::string group = slash == std::string::npos ? "General" : key.substr(0, slash);
    std::string name = slash == std::string::npos ? key : key.substr(slash + 1);
    std::ifstream in(InstallSettings::file(), std::ios::binary);
    std::string line, section = "General";
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
            r.eol = "\r\n";
        }
        r.lines.push_back(line);
        std::string t = velq::utf8::trim(line, velq::utf8::kBlanks);
        if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
            section = t.substr(1, t.size() - 2);
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos || section != group || r.at >= 0) continue;
        if (velq::utf8::trim(line.substr(0, eq), velq::utf8::kBlanks) == name) {
            r.at = static_cast<long>(r.lines.size()) - 1;
            r.value = line.substr(eq + 1);
        }
    }
    return r;
}

// Replaces only the key's line (comments and every other line kept byte for byte); false when the
// key has no line of its own or the file cannot be written.
bool rewriteRawLine(RawLine& r, const std::string& key, const std::string& value) {
    if (r.at < 0) return false;
    std::string& line = r.lines[static_cast<size_t>(r.at)];
    line = line.substr(0, line.find('=') + 1) + value;
    std::string text;
    for (const auto& l : r.lines) text += l + r.eol;
    struct stat st {};
    bool hadMode = ::stat(InstallSettings::file().c_str(), &st) == 0;
    if (!writeFileAtomic(InstallSettings::file(), text)) return false;
    ::chmod(InstallSettings::file().c_str(), hadMode ? (st.st_mode & 07777) : 0600);
    (void)key;
    return true;
}
}  // namespace

std::string InstallSettings::file() { return (home() / "velquin.ini").string(); }

std::string InstallSettings::get(const std::string& key, const std::string& fallback) {
    QSettings s = open();
    QVariant v = s.value(QString::fromStdString(key));
    if (!v.isValid()) return fallback;
    // a value with commas reads back as a list
    if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(",").toStdString();
    return v.toString().toStdString();
}

int InstallSettings::getInt(const std::string& key, int fallback) {
    std::string v = get(key);
    try {
        return v.empty() ? fallback : std::stoi(v);
    } catch (...) {
        return fallback;
    }
}

void InstallSettings::set(const std::string& key, const std::string& value) {
    QSettings s = open();
    s.setValue(QString::fromStdString(key), QString::fromStdString(value));
    s.sync();
}

std::optional<std::string> InstallSettings::secret(const std::string& key) {
    RawLine raw = readRawLine(key);
    if (raw.at < 0) {
        std::string stored = get(key);   // a file QSettings wrote in another form
        if (stored.empty()) return std::string();
        if (isProtectedSecret(stored)) return unprotectSecret(stored);
        setSecret(key, stored);
        return stored;
    }
    const std::string& typed = raw.value;
    if (typed.empty()) return std::string();
    std::string t = velq::utf8::trim(typed, velq::utf8::kBlanks);
    // the protected form as QSettings writes it may be quoted (base64 ends in '=')
    if (t.size() > 2 && t.front() == '"' && t.back() == '"' && isProtectedSecret(t.substr(1, t.size() - 2)))
        t = t.substr(1, t.size() - 2);
    if (isProtectedSecret(t)) return unprotectSecret(t);
    // typed in the clear: protected exactly as typed, in its own line
    std::string enc = protectSecret(typed);
    if (!enc.empty()) rewriteRawLine(raw, key, enc);
    return typed;
}

void InstallSettings::setSecret(const std::string& key, const std::string& plain) {
    std::string enc = protectSecret(plain);
    if (enc.empty()) return;
    RawLine raw = readRawLine(key);
    if (!rewriteRawLine(raw, key, enc)) set(key, enc);
}

}  // namespace velq
