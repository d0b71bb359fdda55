/*
 * Holds the shared registries as function-local statics, each built on first use, empty until
 * filled.
 */
#include "app/utilities/STEPS.h"

AppSteps& appSteps() {
    static AppSteps steps;
    return steps;
}

std::map<std::string, std::function<void()>>& menuScreens() {
    static std::map<std::string, std::function<void()>> screens;
    return screens;
}

AppHooks& appHooks() {
    static AppHooks hooks;
    return hooks;
}
