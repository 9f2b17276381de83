/*
 * Maps each Language to its row of names. The table is ordered like the enum, so languageIndex is
 * simply the enum's numeric value, and that number indexes both the table and the language box.
 * languageFromIndex and languageFromStoredName turn stored values back into a Language, giving
 * nullopt for an index outside 0..12 or an unknown name.
 */
#include "app/language/language_table.h"

namespace vantor::app {

namespace {
// clang-format off
const LanguageInfo kLanguages[kLanguageCount] = {
  {Language::English,   "English1",            "English",            "English",   "en"},
  {Language::Norwegian, "Norwegian1",          "Norwegian",          "Norwegian", "nb"},
  {Language::French,    "Frensh1",             "Frensh",             "French",    "fr"},
  {Language::Finnish,   "Finnish1",            "Finnish",            "Finnish",   "fi"},
  {Language::Dutch,     "Dutch1",              "Dutch",              "Dutch",     "nl"},
  {Language::German,    "German1",             "German",             "German",    "de"},
  {Language::Spanish,   "Spanish1",            "Spanish",            "Spanish",   "es"},
  {Language::Hungarian, "Hungarian1",          "Hungarian",          "Hungarian", "hu"},
  {Language::Italian,   "Italian1",            "Italian",            "Italian",   "it"},
  {Language::Chinese,   "ChineseTraditional1", "ChineseTraditional", "Chinese",   "zh_CN"},
  {Language::Bra,       "Bra1",                "Bra",                "Bra",       "pt_BR"},
  {Language::Romanian,  "Romanian1",           "Romanian",           "Romanian",  "ro"},
  {Language::Polish,    "Polish1",             "Polish",             "Polish",    "pl"},
};
// clang-format on
} // namespace

// Relies on the rows being in enum order; a moved row would return another language's names.
const LanguageInfo& languageInfo(Language language) { return kLanguages[languageIndex(language)]; }

int languageIndex(Language language) { return static_cast<int>(language); }

std::optional<Language> languageFromIndex(int index) {
  if (index < 0 || index >= kLanguageCount) {
    return std::nullopt;
  }
  return kLanguages[index].language;
}

// Exact, case-sensitive comparison against each row's storedName, first match wins; "english"
// finds nothing.
std::optional<Language> languageFromStoredName(std::string_view name) {
  for (const auto& info : kLanguages) {
    if (name == info.storedName) {
      return info.language;
    }
  }
  return std::nullopt;
}

} // namespace vantor::app
