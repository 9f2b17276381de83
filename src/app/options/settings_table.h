#pragma once
// The one table of stored settings: for each value its registry name, type and default, its line in
// Settings.dat with that line's default, and the field that holds it. Registry values are listed in the order
// in which missing ones are created; the lines that only the text file has follow.

#include "app/options/settings_values.h"

#include <array>
#include <span>
#include <string_view>
#include <variant>

namespace vantor::app {

// How a value is held: which field, and so how it is written ("TRUE"/"Checked", a number, a text).
// Special values (store choice, language, created-only) have no field.
enum class Special { None, Store, Language, CreatedOnly, Unused };
using SettingField = std::variant<std::monostate, bool SettingsValues::*, int SettingsValues::*,
                                  std::string SettingsValues::*, TriState SettingsValues::*>;

enum class RegistryType { None, String, Integer };

struct SettingRow {
  SettingField field;
  Special special;
  std::string_view registry; // value name, empty when the registry does not hold it
  RegistryType type;
  std::string_view registryDefault;
  int line; // Settings.dat line, -1 when the file does not hold it
  std::string_view lineDefault;
};

std::span<const SettingRow> settingRows();

// The registry values in the order "Save settings" writes them.
std::span<const std::string_view> registryWriteOrder();

// Identity values; BUILD also marks a key that has been initialised.
inline constexpr std::string_view kRegistryBuild = "0.9";
inline constexpr std::string_view kRegistryTitle = "ORVELLA Vantor CD/DVD Burner Pro";
inline constexpr std::string_view kRegistryVersion = "5";

inline constexpr int kSettingsLines = 27;
inline constexpr int kStoreLine = 24;
inline constexpr int kLanguageNumberLine = 21;
inline constexpr int kTempFolderLine = 23;

// The 27 default lines (the launcher's hidden Memo2).
std::array<std::string, kSettingsLines> defaultSettingsLines();

} // namespace vantor::app
