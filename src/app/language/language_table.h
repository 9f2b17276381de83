#pragma once
// The thirteen interface languages, in the order of the language box: the box index is what
// Settings.dat stores, the stored name is what the registry stores.

#include <optional>
#include <string_view>

namespace vantor::app {

enum class Language {
  English,
  Norwegian,
  French,
  Finnish,
  Dutch,
  German,
  Spanish,
  Hungarian,
  Italian,
  Chinese,
  Bra,
  Romanian,
  Polish
};

inline constexpr int kLanguageCount = 13;

struct LanguageInfo {
  Language language;
  const char* menuItem;    // objectName of the check-mark menu item
  const char* menuCaption; // that item's caption
  const char* storedName;  // registry LANGUAGE value
  const char* code;        // file name of its texts (":/lang/<code>.txt"); the language box's
                           // entry is the text of this key in the section [Languages]
};

const LanguageInfo& languageInfo(Language language);
int languageIndex(Language language);
std::optional<Language> languageFromIndex(int index);
std::optional<Language> languageFromStoredName(std::string_view name);

} // namespace vantor::app
