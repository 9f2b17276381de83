/*
 * Stores registry-like keys as one text file each under the config folder's registry directory. A
 * backslash-separated key path maps to nested folders, with its last part as a file named
 * part.key. A RegistryKey holds its loaded values in file order and compares names without regard
 * to ASCII case. Every write or delete changes the list, saves the whole file through
 * writeFileAtomically with owner-only access, and on failure restores the previous list and
 * rethrows. Lines read name=s:text, with backslash, CR and LF escaped, or name=i:number.
 */
#include "platform/registry.h"

#include "platform/app_paths.h"
#include "platform/atomic_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>

namespace vantor::platform {

namespace fs = std::filesystem;

namespace {

bool sameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Parts are limited to letters, digits, underscore, hyphen, dot and space, and "." and ".." are
// refused, so no part contains a slash or names the current or parent folder.
bool validPart(const std::string& part) {
  if (part.empty() || part == "." || part == "..") {
    return false;
  }
  return std::all_of(part.begin(), part.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ' ';
  });
}

// The key's file, or empty when the path is not a valid key name. Leading and doubled
// backslashes are ignored; the names keep their case.
fs::path keyFile(const std::string& keyPath) {
  std::vector<std::string> parts;
  std::string part;
  // The appended backslash flushes the last part. Empty parts from leading, trailing or doubled
  // backslashes are dropped, so \Software\\App gives the parts Software and App.
  for (char c : keyPath + "\\") {
    if (c == '\\') {
      if (!part.empty()) {
        parts.push_back(part);
      }
      part.clear();
    } else {
      part += c;
    }
  }
  if (parts.empty() || !std::all_of(parts.begin(), parts.end(), validPart)) {
    return {};
  }
  fs::path file;
  try {
    // A filesystem_error from root() makes the path invalid and returns empty.
    file = RegistryKey::root();
  } catch (const fs::filesystem_error&) {
    return {};
  }
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    file /= parts[i];
  }
  // All parts but the last become folders: Software\App maps to the registry root's
  // Software/App.key.
  return file / (parts.back() + ".key");
}

std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

std::string unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char n = s[++i];
      // An unknown escape keeps the character that follows, so an escaped backslash gives one
      // backslash; a lone backslash at the end is kept as it is.
      out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool validValueName(const std::string& name) {
  // The name may not contain '=' or a line end, since a name ends at the first '=' and each value
  // fills one line.
  return !name.empty() && name.find_first_of("=\n\r") == std::string::npos;
}

} // namespace

fs::path RegistryKey::root() { return configFolder() / "registry"; }

std::optional<RegistryKey> RegistryKey::open(const std::string& keyPath) {
  fs::path file = keyFile(keyPath);
  std::error_code ec;
  // Only an existing regular file opens; open never creates one.
  if (file.empty() || !fs::is_regular_file(file, ec)) {
    return std::nullopt;
  }
  RegistryKey key(file);
  if (!key.load()) {
    return std::nullopt;
  }
  return key;
}

std::optional<RegistryKey> RegistryKey::openOrCreate(const std::string& keyPath) {
  const fs::path file = keyFile(keyPath);
  if (file.empty()) {
    return std::nullopt;
  }
  std::error_code ec;
  // An existing key is loaded rather than overwritten.
  if (fs::is_regular_file(file, ec)) {
    return open(keyPath);
  }
  // Errors here are ignored: if the folders are missing, save throws and the call returns nullopt.
  fs::create_directories(file.parent_path(), ec);
  RegistryKey key(file);
  try {
    // Saving the empty value list creates the file.
    key.save();
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  return key;
}

bool RegistryKey::exists(const std::string& keyPath) {
  std::error_code ec;
  const fs::path file = keyFile(keyPath);
  return !file.empty() && fs::is_regular_file(file, ec);
}

bool RegistryKey::remove(const std::string& keyPath) {
  const fs::path file = keyFile(keyPath);
  if (file.empty()) {
    return false;
  }
  std::error_code ec;
  fs::remove(file, ec);
  // Success means the file no longer exists, so removing a key that was never there also returns
  // true.
  return !fs::exists(file, ec);
}

bool RegistryKey::load() {
  std::ifstream in(file_, std::ios::binary);
  if (!in) {
    return false;
  }
  values_.clear();
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    // A value line needs a nonempty name, then '=', a type letter, and ':' at eq+2; any other line
    // is skipped.
    if (eq == std::string::npos || eq == 0 || line.size() < eq + 3 || line[eq + 2] != ':') {
      continue; // not a value line: skipped rather than failing the whole key
    }
    Value v;
    v.name = line.substr(0, eq);
    const std::string data = line.substr(eq + 3);
    if (line[eq + 1] == 's') {
      v.type = RegistryType::String;
      v.text = unescape(data);
    } else if (line[eq + 1] == 'i') {
      v.type = RegistryType::Integer;
      // The number must fill the whole data part: "i:12x" or an out-of-range number drops the
      // line.
      const auto [end, err] = std::from_chars(data.data(), data.data() + data.size(), v.number);
      if (err != std::errc() || end != data.data() + data.size()) {
        continue;
      }
    } else {
      continue;
    }
    // put merges names, so a later line with the same name in any case replaces the earlier one.
    put(std::move(v));
  }
  return true;
}

void RegistryKey::save() const {
  std::ostringstream out;
  for (const auto& v : values_) {
    if (v.type == RegistryType::String) {
      out << v.name << "=s:" << escape(v.text) << '\n';
    } else {
      out << v.name << "=i:" << v.number << '\n';
    }
  }
  writeFileAtomically(file_, out.str(), FileAccess::OwnerOnly);
}

const RegistryKey::Value* RegistryKey::find(const std::string& name) const {
  for (const auto& v : values_) {
    if (sameName(v.name, name)) {
      return &v;
    }
  }
  return nullptr;
}

void RegistryKey::put(Value value) {
  for (auto& v : values_) {
    if (sameName(v.name, value.name)) {
      // Replacing keeps the stored spelling: writing COLOR over Color leaves the name Color.
      value.name = v.name; // the first spelling stays
      v = std::move(value);
      return;
    }
  }
  values_.push_back(std::move(value));
}

bool RegistryKey::hasValue(const std::string& name) const { return find(name) != nullptr; }

std::optional<RegistryType> RegistryKey::type(const std::string& name) const {
  const Value* v = find(name);
  return v ? std::optional(v->type) : std::nullopt;
}

std::optional<std::string> RegistryKey::readString(const std::string& name) const {
  const Value* v = find(name);
  return v && v->type == RegistryType::String ? std::optional(v->text) : std::nullopt;
}

std::optional<int64_t> RegistryKey::readInteger(const std::string& name) const {
  const Value* v = find(name);
  return v && v->type == RegistryType::Integer ? std::optional(v->number) : std::nullopt;
}

std::vector<std::string> RegistryKey::valueNames() const {
  std::vector<std::string> names;
  for (const auto& v : values_) {
    names.push_back(v.name);
  }
  return names;
}

namespace {
void requireName(const std::string& name) {
  if (!validValueName(name)) {
    throw std::system_error(std::make_error_code(std::errc::invalid_argument), "bad registry value name");
  }
}
} // namespace

void RegistryKey::writeString(const std::string& name, const std::string& value) {
  requireName(name);
  // The copy lets a failed save undo the change, so the list in memory keeps matching the file.
  const auto before = values_;
  put({name, RegistryType::String, value, 0});
  try {
    save();
  } catch (...) {
    values_ = before;
    throw;
  }
}

void RegistryKey::writeInteger(const std::string& name, int64_t value) {
  requireName(name);
  const auto before = values_;
  put({name, RegistryType::Integer, {}, value});
  try {
    save();
  } catch (...) {
    values_ = before;
    throw;
  }
}

void RegistryKey::deleteValue(const std::string& name) {
  const auto before = values_;
  // Every value whose name matches in any case is removed; deleting a name that does not exist
  // still saves the file.
  values_.erase(std::remove_if(values_.begin(), values_.end(),
                               [&](const Value& v) { return sameName(v.name, name); }),
                values_.end());
  try {
    save();
  } catch (...) {
    values_ = before;
    throw;
  }
}

} // namespace vantor::platform
