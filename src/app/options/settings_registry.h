#pragma once
// The settings key "SOFTWARE\ORVELLA_VANTOR5" in the platform registry store.

#include "app/options/settings_store.h"

namespace vantor::app {

inline constexpr const char *kSettingsKeyPath = "SOFTWARE\\ORVELLA_VANTOR5";

SettingsRegistry settingsRegistry();

} // namespace vantor::app
