/*
 * Finds the per-user settings, cache and log folders. XDG variables are used only when they hold
 * absolute paths; otherwise the path falls under $HOME, or under /tmp when HOME is unset or empty.
 * Each folder is created on request.
 */
#include "platform/app_paths.h"

#include <cstdlib>
#include <string>

namespace vantor::platform {

namespace fs = std::filesystem;

namespace {
// An XDG variable counts only when it holds an absolute path; otherwise $HOME/<fallback>.
fs::path base(const char* variable, const char* fallback) {
  if (const char* value = std::getenv(variable); value && *value == '/') {
    return value;
  }
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/tmp") / fallback;
}

fs::path ensure(const fs::path& folder) {
  if (!fs::is_directory(folder)) {
    fs::create_directories(folder);
    // Only a folder this call created gets owner-only permissions; an existing folder keeps its
    // own.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  }
  return folder;
}
} // namespace

fs::path configFolder() { return ensure(base("XDG_CONFIG_HOME", ".config") / "vantor"); }

fs::path cacheFolder() { return ensure(base("XDG_CACHE_HOME", ".cache") / "vantor"); }

fs::path logFolder() { return ensure(base("XDG_DATA_HOME", ".local/share") / "vantor" / "logs"); }

fs::path settingsFilePath() { return configFolder() / "Settings.dat"; }

} // namespace vantor::platform
