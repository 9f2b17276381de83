#pragma once
// Keeps the settings between runs, in the registry key or in the 27-line "Settings.dat". Works on values
// (SettingsValues); the settings window moves them to and from its controls. Loading never runs a language
// routine itself: it says which language to switch to, and the caller switches.

#include "app/options/settings_table.h"
#include "app/options/settings_values.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vantor::app {

// What the store needs of the open settings key.
class SettingsKey {
public:
  virtual ~SettingsKey() = default;
  virtual bool hasValue(const std::string &name) const = 0;
  // nullopt when the value is missing or of the other type.
  virtual std::optional<std::string> readString(const std::string &name) const = 0;
  virtual std::optional<std::int64_t> readInteger(const std::string &name) const = 0;
  virtual void writeString(const std::string &name, const std::string &value) = 0;
  virtual void writeInteger(const std::string &name, std::int64_t value) = 0;
};

// Opens the settings key with creation (nullptr when that fails) and deletes it.
struct SettingsRegistry {
  std::function<std::unique_ptr<SettingsKey>()> open;
  std::function<void()> remove;
};

class SettingsStore {
public:
  // configDir holds Settings.dat; workDir stands in for an empty temporary-image folder.
  SettingsStore(std::filesystem::path configDir, std::filesystem::path workDir, SettingsRegistry registry);

  std::filesystem::path textFile() const { return configDir_ / "Settings.dat"; }

  // The launcher's first showing: defaults into a new key, then its values into v. Returns the language
  // to switch to (box index), if any.
  std::optional<int> LoadRegistrySettings(SettingsValues &v);
  void SaveRegistrySettings(const SettingsValues &v);

  // When Settings.dat exists: its lines replace the in-memory lines and are applied to v. Returns the
  // language to switch to. A short file keeps the in-memory lines it lacks; a value that does not parse
  // leaves its field alone. std::system_error when the file exists but cannot be read.
  std::optional<int> LoadTextSettings(SettingsValues &v);

  // Writes the chosen store (nothing when none is chosen). std::system_error when a file cannot be written.
  void SaveSettings(const SettingsValues &v);

  // At launcher close: drops the registry key when the text file is the chosen store.
  void RemoveRegistryKey(const SettingsValues &v);

  // The in-memory image of Settings.dat (the launcher's Memo2).
  const std::array<std::string, kSettingsLines> &Memo2() const { return lines_; }

private:
  std::filesystem::path configDir_;
  std::filesystem::path workDir_;
  SettingsRegistry registry_;
  std::array<std::string, kSettingsLines> lines_;
  std::string savedChoice_; // the registry's SAVE value, held in memory
};

// Settings.dat's words for the three states.
std::string_view triStateWord(TriState s);
std::optional<TriState> triStateOfWord(std::string_view word);

} // namespace vantor::app
