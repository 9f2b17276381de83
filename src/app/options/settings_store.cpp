/*
 * Loads and saves SettingsValues either through a registry key or through the lines of
 * Settings.dat, going row by row through the settings table. lines_ is an in-memory copy of the
 * file, seeded from the table defaults. LoadTextSettings overwrites it from disk, and SaveSettings
 * fills it from the values before writing. Each row's field variant decides the encoding:
 * TRUE/FALSE or Checked/Unchecked for flags, numbers, plain text or tri-state words. Both loaders
 * only return a language box index, which the caller applies.
 */
#include "app/options/settings_store.h"

#include "app/language/language_table.h"
#include "platform/atomic_file.h"

#include <cerrno>
#include <charconv>
#include <fstream>
#include <system_error>

namespace vantor::app {

namespace {

// Trims spaces and tabs at both ends and a trailing carriage return.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::optional<int> parseInt(std::string_view s) {
  s = trimmed(s);
  int value = 0;
  // The parse must use up the whole trimmed text. So " 12" gives 12, while "12a", "" or a value
  // outside int range give nullopt.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc{} || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return value;
}

// Texts of numeric edits: a stored text that is not a number would not be accepted by the edit.
bool isNumericText(const std::string SettingsValues::*field) {
  return field == &SettingsValues::edtSilence || field == &SettingsValues::eSession;
}

// A text cannot span lines of the file.
std::string oneLine(std::string text) {
  for (char &c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

// Settings.dat stores flags as check-box words, whereas the registry stores TRUE/FALSE.
std::string flagWord(bool on) { return on ? "Checked" : "Unchecked"; }

std::optional<bool> flagOfWord(std::string_view word) {
  if (word == "Checked") return true;
  if (word == "Unchecked") return false;
  return std::nullopt;
}

const SettingRow *rowOf(std::string_view registryName) {
  for (const auto &row : settingRows())
    if (row.registry == registryName) return &row;
  return nullptr;
}

// An Integer row writes its default as a number, or 0 when the default does not parse. Other rows
// write the default text unchanged.
void writeDefault(SettingsKey &key, const SettingRow &row) {
  std::string name(row.registry);
  if (row.type == RegistryType::Integer)
    key.writeInteger(name, parseInt(row.registryDefault).value_or(0));
  else
    key.writeString(name, std::string(row.registryDefault));
}

// A restored "Bootable" needs its image; without a path the option cannot be honoured.
void dropBootableWithoutImage(SettingsValues &v) {
  if (v.cBootable && v.lblBootable.empty()) v.cBootable = false;
}

} // namespace

std::string_view triStateWord(TriState s) {
  switch (s) {
  case TriState::Checked:
    return "Checked";
  case TriState::Unchecked:
    return "Unchecked";
  case TriState::Grayed:
    return "Grayed";
  }
  return "Checked";
}

std::optional<TriState> triStateOfWord(std::string_view word) {
  if (word == "Checked") return TriState::Checked;
  if (word == "Unchecked") return TriState::Unchecked;
  if (word == "Grayed") return TriState::Grayed;
  return std::nullopt;
}

SettingsStore::SettingsStore(std::filesystem::path configDir, std::filesystem::path workDir,
                             SettingsRegistry registry)
    : configDir_(std::move(configDir)), workDir_(std::move(workDir)), registry_(std::move(registry)),
      lines_(defaultSettingsLines()) {}

// Works in three passes over the table. First it creates any missing value with its default. If
// BUILD is missing, it then writes the identity values and every default except SAVE. Finally it
// reads each value into its field.
std::optional<int> SettingsStore::LoadRegistrySettings(SettingsValues &v) {
  std::string language;
  // With no opener, or a failed open, the code goes straight to the store choice and language
  // below, using whatever savedChoice_ already holds.
  std::unique_ptr<SettingsKey> key = registry_.open ? registry_.open() : nullptr;
  if (key) {
    for (const auto &row : settingRows())
      if (!row.registry.empty() && !key->hasValue(std::string(row.registry))) writeDefault(*key, row);

    auto build = key->readString("BUILD");
    if (!build || build->empty()) {
      key->writeString("BUILD", std::string(kRegistryBuild));
      key->writeString("TITLE", std::string(kRegistryTitle));
      key->writeString("VERSION", std::string(kRegistryVersion));
      for (const auto &row : settingRows())
        if (!row.registry.empty() && row.special != Special::Store) writeDefault(*key, row);
    }

    for (const auto &row : settingRows()) {
      if (row.registry.empty()) continue;
      std::string name(row.registry);
      if (row.special == Special::Store) {
        savedChoice_ = key->readString(name).value_or("");
      } else if (row.special == Special::Language) {
        language = key->readString(name).value_or("");
      } else if (auto f = std::get_if<bool SettingsValues::*>(&row.field)) {
        // A flag is on only when stored exactly as TRUE. Any other text, or a missing or integer
        // value, reads as off.
        v.**f = key->readString(name) == "TRUE";
      } else if (auto f = std::get_if<int SettingsValues::*>(&row.field)) {
        // A 64-bit value outside int range leaves the field unchanged.
        if (auto n = key->readInteger(name); n && *n >= INT32_MIN && *n <= INT32_MAX)
          v.**f = static_cast<int>(*n);
      } else if (auto f = std::get_if<std::string SettingsValues::*>(&row.field)) {
        if (row.type == RegistryType::Integer) {
          // Numeric text fields stored as integers come back as text; for example, SILENCE 450
          // becomes "450".
          if (auto n = key->readInteger(name)) v.**f = std::to_string(*n);
        } else if (auto s = key->readString(name)) {
          v.**f = *s;
        }
      } else if (auto f = std::get_if<TriState SettingsValues::*>(&row.field)) {
        if (auto s = key->readString(name))
          if (auto t = triStateOfWord(*s)) v.**f = *t;
      }
    }
    dropBootableWithoutImage(v);
  }

  // Only the exact text checkbox3 selects the registry, and it is also written to the in-memory
  // store line. Anything else, including an empty SAVE, selects the text file.
  if (savedChoice_ == "checkbox3") {
    lines_[kStoreLine] = "checkbox3";
    v.store = StoreChoice::Registry;
  } else {
    v.store = StoreChoice::TextFile;
  }
  // An empty or unknown language name returns nullopt and leaves the language line unchanged.
  auto restored = languageFromStoredName(language);
  if (!restored) return std::nullopt;
  int index = languageIndex(*restored);
  lines_[kLanguageNumberLine] = std::to_string(index);
  return index;
}

void SettingsStore::SaveRegistrySettings(const SettingsValues &v) {
  std::unique_ptr<SettingsKey> key = registry_.open ? registry_.open() : nullptr;
  if (!key) return;
  // Values are written in registry write order, not table order. A name with no table row is
  // skipped.
  for (auto name : registryWriteOrder()) {
    const SettingRow *row = rowOf(name);
    if (!row) continue;
    std::string n(name);
    if (row->special == Special::Store) {
      key->writeString(n, v.store == StoreChoice::TextFile ? "checkbox2" : "checkbox3");
    } else if (row->special == Special::Language) {
      // When there is no current-language text, the name comes from the language box index. If
      // that index names no language, an empty string is written.
      std::string language = v.language;
      if (language.empty())
        if (auto boxLanguage = languageFromIndex(v.ColumnComboBox1))
          language = languageInfo(*boxLanguage).storedName;
      key->writeString(n, language);
    } else if (auto f = std::get_if<bool SettingsValues::*>(&row->field)) {
      key->writeString(n, v.**f ? "TRUE" : "FALSE");
    } else if (auto f = std::get_if<int SettingsValues::*>(&row->field)) {
      key->writeInteger(n, v.**f);
    } else if (auto f = std::get_if<std::string SettingsValues::*>(&row->field)) {
      if (row->type == RegistryType::Integer)
        key->writeInteger(n, parseInt(v.**f).value_or(0));
      else
        key->writeString(n, v.**f);
    } else if (auto f = std::get_if<TriState SettingsValues::*>(&row->field)) {
      key->writeString(n, std::string(triStateWord(v.**f)));
    }
  }
}

std::optional<int> SettingsStore::LoadTextSettings(SettingsValues &v) {
  std::filesystem::path path = textFile();
  std::error_code ec;
  // A missing file, or one whose existence cannot be checked, leaves lines_ and v unchanged.
  if (!std::filesystem::exists(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::system_error(errno ? errno : EIO, std::generic_category(), "cannot read " + path.string());
  std::string line;
  // Lines after the 27th are ignored. A trailing CR is dropped, so CRLF files read the same way.
  for (int i = 0; i < kSettingsLines && std::getline(in, line); ++i) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines_[static_cast<std::size_t>(i)] = line;
  }

  std::optional<int> language;
  for (const auto &row : settingRows()) {
    if (row.line < 0) continue;
    const std::string &text = lines_[static_cast<std::size_t>(row.line)];
    if (row.special == Special::Store) {
      if (text == "checkbox2")
        v.store = StoreChoice::TextFile;
      else if (text == "checkbox3")
        v.store = StoreChoice::Registry;
    } else if (row.special == Special::Language) {
      // The language line is kept only when it parses to an index that names a language.
      if (auto n = parseInt(text); n && languageFromIndex(*n)) language = *n;
    } else if (row.field == SettingField(&SettingsValues::copyDrives)) {
      // Written for the copy window, never read back: the launcher hands it the settings drive instead.
    } else if (row.field == SettingField(&SettingsValues::dirTempISO)) {
      std::filesystem::path folder(text);
      // An empty or relative folder falls back to the work folder; for example, "tmp" becomes
      // workDir_.
      v.dirTempISO = text.empty() || folder.is_relative() ? workDir_.string() : text;
    } else if (row.field == SettingField(&SettingsValues::lblBootable)) {
      v.lblBootable = text == "Unchecked" ? std::string() : text;
    } else if (auto f = std::get_if<bool SettingsValues::*>(&row.field)) {
      if (auto on = flagOfWord(text)) v.**f = *on;
    } else if (auto f = std::get_if<int SettingsValues::*>(&row.field)) {
      if (auto n = parseInt(text)) v.**f = *n;
    } else if (auto f = std::get_if<std::string SettingsValues::*>(&row.field)) {
      // Non-numeric texts are always taken. Numeric ones are taken only when they parse, though an
      // empty silence line is also accepted. Numeric texts are stored trimmed, so " 450 " becomes
      // "450".
      if (!isNumericText(*f) || (*f == &SettingsValues::edtSilence && text.empty()) || parseInt(text))
        v.**f = std::string(isNumericText(*f) ? trimmed(text) : std::string_view(text));
    } else if (auto f = std::get_if<TriState SettingsValues::*>(&row.field)) {
      if (auto t = triStateOfWord(text)) v.**f = *t;
    }
  }
  dropBootableWithoutImage(v);
  return language;
}

void SettingsStore::SaveSettings(const SettingsValues &v) {
  // When the registry is chosen, Settings.dat is deleted after the key is written. An already
  // missing file raises no error, but a failed removal throws.
  if (v.store == StoreChoice::Registry) {
    lines_[kStoreLine] = "checkbox3";
    SaveRegistrySettings(v);
    std::error_code ec;
    std::filesystem::remove(textFile(), ec);
    if (ec) throw std::system_error(ec, "cannot delete " + textFile().string());
    return;
  }
  if (v.store != StoreChoice::TextFile) return;

  for (const auto &row : settingRows()) {
    if (row.line < 0) continue;
    std::string &line = lines_[static_cast<std::size_t>(row.line)];
    // The file's language line holds the box index, not the name that the registry stores.
    if (row.special == Special::Store)
      line = "checkbox2";
    else if (row.special == Special::Language)
      line = std::to_string(v.ColumnComboBox1);
    else if (auto f = std::get_if<bool SettingsValues::*>(&row.field))
      line = flagWord(v.**f);
    else if (auto f = std::get_if<int SettingsValues::*>(&row.field))
      line = std::to_string(v.**f);
    else if (auto f = std::get_if<std::string SettingsValues::*>(&row.field))
      line = oneLine(v.**f);
    else if (auto f = std::get_if<TriState SettingsValues::*>(&row.field))
      line = std::string(triStateWord(v.**f));
  }
  std::string text;
  // Every line ends in a newline, so the saved file holds the full set of lines in order.
  for (const auto &line : lines_) text += line + "\n";
  std::error_code ec;
  // Any folder-creation error is discarded here; a failure surfaces from the file write instead.
  std::filesystem::create_directories(configDir_, ec);
  platform::writeFileAtomically(textFile(), text);
}

void SettingsStore::RemoveRegistryKey(const SettingsValues &v) {
  // The key is removed only when the text file is chosen and a remover was supplied.
  if (v.store == StoreChoice::TextFile && registry_.remove) registry_.remove();
}

} // namespace vantor::app
