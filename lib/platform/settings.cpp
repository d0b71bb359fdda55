#include "platform/settings.h"

#include <QSettings>
#include <QString>

#include "platform/home.h"
#include "platform/secret.h"

namespace velq {

namespace {
QSettings open() { return QSettings(QString::fromStdString(InstallSettings::file()), QSettings::IniFormat); }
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
    std::string stored = get(key);
    if (stored.empty()) return std::string();
    if (isProtectedSecret(stored)) return unprotectSecret(stored);
    setSecret(key, stored);
    return stored;
}

void InstallSettings::setSecret(const std::string& key, const std::string& plain) {
    std::string enc = protectSecret(plain);
    if (!enc.empty()) set(key, enc);
}

}  // namespace velq
