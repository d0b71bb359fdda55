#include "platform/settings.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include <QSettings>
#include <QString>

#include "platform/home.h"
#include "platform/notifier.h"
#include "platform/secret.h"
#include "platform/utf8.h"

namespace velq {

namespace {
QSettings open() { return QSettings(QString::fromStdString(InstallSettings::file()), QSettings::IniFormat); }

// A key "group/name" as velquin.ini spells it: the group in brackets, then the name, a '/' inside
// the name written as '\\' (as the settings reader takes it); anything but letters, digits, '_',
// '-' and '.' written as %XX. A key without a group is in [General].
struct IniKey {
    std::string group, name;
};

std::string escapedKeyPart(const std::string& part, bool slashes) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : part) {
        if (slashes && c == '/') out += '\\';
        else if (std::isalnum(c) || c == '_' || c == '-' || c == '.') out += static_cast<char>(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

IniKey iniKey(const std::string& key) {
    size_t slash = key.find('/');
    if (slash == std::string::npos) return {"General", escapedKeyPart(key, true)};
    return {escapedKeyPart(key.substr(0, slash), false), escapedKeyPart(key.substr(slash + 1), true)};
}

// A line's key as the reader compares it: blanks at either end away, '\\' and '/' the same.
std::string comparedKey(std::string k) {
    k = velq::utf8::trim(k, velq::utf8::kBlanks);
    for (auto& c : k)
        if (c == '\\') c = '/';
    return k;
}

// A value written so that the settings reader gives it back exactly: '\\' and '"' escaped,
// control characters as \xHH, the whole in quotes when it holds ';', ',' or '=' or starts or ends
// with a blank (the reader would take a comment, a list or the blanks away), and a leading '@'
// doubled (the reader's mark of a typed value).
std::string iniValue(const std::string& value) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    bool quote = false, hexBefore = false;
    for (unsigned char c : value) {
        if (c == ';' || c == ',' || c == '=') quote = true;
        // a hexadecimal digit right after \xHH would be read as part of it
        if (hexBefore && std::isxdigit(c)) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
            continue;
        }
        hexBefore = false;
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
            hexBefore = true;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (!value.empty() && value.front() == '@') out.insert(0, "@");
    if (quote || (!out.empty() && (out.front() == ' ' || out.back() == ' '))) out = '"' + out + '"';
    return out;
}

// velquin.ini line by line, with where a key stands: read as typed, since the INI syntax of the
// settings reader would take ';' for a comment, '\\' for an escape, quotes and blanks away.
struct RawLine {
    std::vector<std::string> lines;   // the whole file, line by line, without line ends
    std::string eol = "\n";
    bool endsWithEol = true;          // the last line had its line end
    long at = -1;                     // the key's line, or -1
    long groupEnd = -1;               // the last line of the key's group with something on it, or -1
    std::string value;                // everything after the first '=' of the key's line, exactly
};

RawLine readRawLine(const std::string& key) {
    RawLine r;
    const IniKey k = iniKey(key);
    const std::string wanted = comparedKey(k.name);
    std::ifstream in(InstallSettings::file(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    r.endsWithEol = text.empty() || text.back() == '\n';
    std::string section = "General";
    size_t from = 0;
    while (from < text.size()) {
        size_t nl = text.find('\n', from);
        std::string line = text.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
        from = nl == std::string::npos ? text.size() : nl + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
            r.eol = "\r\n";
        }
        r.lines.push_back(line);
        const long index = static_cast<long>(r.lines.size()) - 1;
        std::string t = velq::utf8::trim(line, velq::utf8::kBlanks);
        if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
            section = t.substr(1, t.size() - 2);
            if (section == k.group) r.groupEnd = index;
            continue;
        }
        if (section != k.group) continue;
        if (!t.empty() && t.front() != ';' && t.front() != '#') r.groupEnd = index;
        size_t eq = line.find('=');
        if (eq == std::string::npos || r.at >= 0) continue;
        if (comparedKey(line.substr(0, eq)) == wanted) {
            r.at = index;
            r.value = line.substr(eq + 1);
        }
    }
    return r;
}

// The one writer of velquin.ini. Only the key's line changes (it is added to its group, or with
// a group of its own at the end, when missing); comments and every other line stay byte for byte.
// The file is replaced whole through a temporary file and a rename: a velquin.ini that is a
// symbolic link is replaced by a file of its own and the link's target is never written. The
// file keeps its mode (a new one, or one that replaces a link, is 0600). False when it cannot be
// written.
bool writeKeyLine(RawLine& r, const std::string& key, const std::string& value) {
    const IniKey k = iniKey(key);
    if (r.at >= 0) {
        std::string& line = r.lines[static_cast<size_t>(r.at)];
        line = line.substr(0, line.find('=') + 1) + value;
    } else if (r.groupEnd >= 0) {
        r.at = r.groupEnd + 1;
        r.lines.insert(r.lines.begin() + r.at, k.name + "=" + value);
    } else {
        if (!r.lines.empty() && !r.lines.back().empty()) r.lines.push_back("");
        r.lines.push_back("[" + k.group + "]");
        r.lines.push_back(k.name + "=" + value);
        r.at = static_cast<long>(r.lines.size()) - 1;
        r.endsWithEol = true;
    }
    std::string text;
    for (size_t i = 0; i < r.lines.size(); ++i)
        if (i + 1 < r.lines.size() || r.endsWithEol || static_cast<long>(i) == r.at) text += r.lines[i] + r.eol;
        else text += r.lines[i];
    const std::string file = InstallSettings::file();
    // a file of its own keeps its mode; a link planted at its name lends none of its target's
    struct stat before {};
    const bool had = ::lstat(file.c_str(), &before) == 0 && S_ISREG(before.st_mode);
    if (!writeFileAtomic(file, text, true, had ? static_cast<int>(before.st_mode & 07777) : 0600)) return false;
    // The settings reader keeps what it read while the file's size and modification time (to the
    // millisecond) stay as they were: the new file's time is made later than the old one's, so
    // that two writes within a millisecond are never taken for no change.
    struct stat after {};
    if (had && ::stat(file.c_str(), &after) == 0) {
        const auto ms = [](const timespec& t) { return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000; };
        if (ms(after.st_mtim) <= ms(before.st_mtim)) {
            const long long next = ms(before.st_mtim) + 1;
            timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(next / 1000), static_cast<long>(next % 1000) * 1000000}};
            ::utimensat(AT_FDCWD, file.c_str(), times, 0);
        }
    }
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
    RawLine raw = readRawLine(key);
    writeKeyLine(raw, key, iniValue(value));
}

std::optional<std::string> InstallSettings::secret(const std::string& key) {
    RawLine raw = readRawLine(key);
    // the value as typed after '=' (a file the settings reader wrote in another form: as it reads it)
    const std::string typed = raw.at < 0 ? get(key) : raw.value;
    if (typed.empty()) return std::string();
    std::string t = velq::utf8::trim(typed, velq::utf8::kBlanks);
    // the protected form as the settings reader writes it may be quoted (base64 ends in '=')
    if (t.size() > 2 && t.front() == '"' && t.back() == '"' && isProtectedSecret(t.substr(1, t.size() - 2)))
        t = t.substr(1, t.size() - 2);
    const StoredSecret read = readStoredSecret(t);
    if (read.kind == StoredSecretKind::Protected) return read.plain;
    if (read.kind == StoredSecretKind::Damaged) {
        // a protected value no longer whole is no password anyone typed: it stays as it is, and the
        // user is told once a run which one
        static std::mutex mutex;
        static std::set<std::string> told;
        bool first;
        {
            std::lock_guard lock(mutex);
            first = told.insert(key + "\n" + typed).second;
        }
        if (first)
            notifier().message("A senha " + key + " do arquivo " + file() +
                               " está danificada e não pode ser lida; ela foi deixada como estava. Digite-a de novo "
                               "nesse arquivo.");
        return std::nullopt;
    }
    // typed in the clear: protected exactly as typed, in its own line
    if (raw.at < 0) {
        setSecret(key, typed);
    } else if (std::string enc = protectSecret(typed); !enc.empty()) {
        writeKeyLine(raw, key, enc);
    }
    return typed;
}

void InstallSettings::setSecret(const std::string& key, const std::string& plain) {
    std::string enc = protectSecret(plain);
    if (enc.empty()) return;
    RawLine raw = readRawLine(key);
    writeKeyLine(raw, key, enc);
}

}  // namespace velq
