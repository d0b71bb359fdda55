/*
 * Fills the run-wide settings object from the installation's settings, the operating system's
 * account and the environment. The constructor reads them once, so a later change to the settings
 * reaches these members only when another object is made.
 */
#include "data/sistema.h"

#include <cstdlib>

#include <unistd.h>
#include <pwd.h>

#include "data/tracelog.h"
#include "platform/settings.h"
#include "platform/utf8.h"

std::unique_ptr<TSistema> oSistema;

bool serviceBuildSetting() {
    const std::string v = velq::utf8::lower(velq::utf8::trim(velq::InstallSettings::get("program/service_build")));
    return v == "1" || v == "true" || v == "yes" || v == "on" || v == "sim";
}

TSistema::TSistema() {
    dDataSys_ = Date::today();
    // Installation settings: the copyright notice, the makers' town line and the user of this run.
    ZTCOPYRIGHT = velq::InstallSettings::get("program/copyright");
    std::string town = velq::InstallSettings::get("program/footer_town");
    ZTFOOTER = EXENAME + (town.empty() ? std::string() : " - " + town);
    CUSUARIO_ = velq::InstallSettings::get("program/user");
    if (CUSUARIO_.empty()) {
        // USER is consulted only when the password database has no name for the account; with
        // neither, the name stays empty.
        if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name) CUSUARIO_ = pw->pw_name;
        else if (const char* u = std::getenv("USER")) CUSUARIO_ = u;
    }
    LTRACELOG_ = traceLogSetting();
    User_Version_ = !serviceBuildSetting();
    const char* h = std::getenv("HOME");
    FOLDERDOC_ = h ? h : "";
}
