#pragma once
// The per-user folders of the program, after the XDG base directory rules: settings in
// $XDG_CONFIG_HOME/vantor (Settings.dat, the registry store), working files (cover pictures,
// the default temporary image) in $XDG_CACHE_HOME/vantor, logs in $XDG_DATA_HOME/vantor/logs.
// Never the program's folder, never the current folder.

#include <filesystem>

namespace vantor::platform {

// Each is created when missing (owner-only); std::filesystem::filesystem_error when it cannot be.
std::filesystem::path configFolder();
std::filesystem::path cacheFolder();
std::filesystem::path logFolder();

// $XDG_CONFIG_HOME/vantor/Settings.dat (the folder is created, the file is not).
std::filesystem::path settingsFilePath();

} // namespace vantor::platform
