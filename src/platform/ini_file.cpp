/*
 * Keeps an INI file in memory as its lines and edits them in place, so comments, blank lines and
 * untouched entries survive a save. The constructor loads the lines without a trailing CR. read
 * and write first find a section header, then scan for a key only up to the next header, comparing
 * names without regard to ASCII case. Changes stay in memory until save writes the whole text back
 * with CR LF endings through writeFileAtomically. The one-call helpers read, edit and save in a
 * single step, so each call rereads the file.
 */
#include "platform/ini_file.h"

#include "platform/atomic_file.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>

namespace vantor::platform {

namespace {
constexpr std::size_t npos = std::string::npos;

std::string trimmed(const std::string &s) {
  // Leading blanks are spaces and tabs; trailing ones also include CR. An all-blank line gives an
  // empty string.
  std::size_t b = s.find_first_not_of(" \t");
  if (b == npos) return {};
  std::size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool sameName(const std::string &a, const std::string &b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Any trimmed line of two or more characters starting with '[' counts as a header, even without a
// closing bracket.
bool isSectionLine(const std::string &t) { return t.size() >= 2 && t.front() == '['; }

std::string sectionName(const std::string &t) {
  std::size_t close = t.find(']');
  // Without ']' the name runs to the end of the line; "[ Main ]" gives "Main".
  return trimmed(t.substr(1, close == npos ? npos : close - 1));
}
} // namespace

IniFile::IniFile(std::filesystem::path path) : path_(std::move(path)) {
  std::ifstream in(path_, std::ios::binary);
  if (!in) {
    // A file that exists but cannot be opened is an error. A missing file leaves lines_ empty, so
    // reads miss and the first save creates it.
    if (std::filesystem::exists(path_))
      throw std::system_error(errno, std::generic_category(), "cannot read " + path_.string());
    return;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines_.push_back(line);
  }
}

std::size_t IniFile::findSection(const std::string &section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    std::string t = trimmed(lines_[i]);
    if (isSectionLine(t) && sameName(sectionName(t), section)) return i;
  }
  return npos;
}

std::size_t IniFile::findKey(std::size_t s, const std::string &key) const {
  // The scan starts after the header and ends at the next one, so a key of the same name in a
  // later section is not found. Among duplicates in one section, the first wins.
  for (std::size_t i = s + 1; i < lines_.size(); ++i) {
    std::string t = trimmed(lines_[i]);
    if (isSectionLine(t)) break;
    std::size_t eq = t.find('=');
    // Lines without '=' are skipped; the key name is the trimmed text before the first '='.
    if (eq != npos && sameName(trimmed(t.substr(0, eq)), key)) return i;
  }
  return npos;
}

std::optional<std::string> IniFile::read(const std::string &section, const std::string &key) const {
  std::size_t s = findSection(section);
  if (s == npos) return std::nullopt;
  std::size_t k = findKey(s, key);
  if (k == npos) return std::nullopt;
  const std::string &line = lines_[k];
  // The value is everything after the first '=', so "a=b=c" reads as "b=c".
  std::string value = trimmed(line.substr(line.find('=') + 1));
  // One pair of matching quotes is removed: "x y" in double or single quotes gives x y, while a
  // lone or mismatched quote stays.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return value;
}

std::string IniFile::readString(const std::string &section, const std::string &key,
                                const std::string &fallback) const {
  return read(section, key).value_or(fallback);
}

long long IniFile::readInteger(const std::string &section, const std::string &key, long long fallback) const {
  auto v = read(section, key);
  if (!v) return fallback;
  std::size_t i = 0;
  bool negative = false;
  // One leading sign is accepted. Text after the digits is ignored, so "12abc" gives 12, while
  // "abc" or a bare "-" gives the fallback.
  if (i < v->size() && ((*v)[i] == '-' || (*v)[i] == '+')) negative = (*v)[i++] == '-';
  if (i >= v->size() || !std::isdigit(static_cast<unsigned char>((*v)[i]))) return fallback;
  long long n = 0;
  for (; i < v->size() && std::isdigit(static_cast<unsigned char>((*v)[i])); ++i) {
    // Once n passes 2^55 before another digit, the whole value falls back instead of continuing,
    // so numbers from about 3.6e17 up return the fallback well before long long could overflow.
    if (n > (1LL << 55)) return fallback;
    n = n * 10 + ((*v)[i] - '0');
  }
  return negative ? -n : n;
}

void IniFile::write(const std::string &section, const std::string &key, const std::string &value) {
  // The line is written as key=value exactly, without quoting, so a value with surrounding blanks
  // or matching quotes reads back changed.
  std::string line = key + "=" + value;
  std::size_t s = findSection(section);
  if (s == npos) {
    // A missing section is appended with its key at the end of the file.
    lines_.push_back("[" + section + "]");
    lines_.push_back(line);
    return;
  }
  std::size_t k = findKey(s, key);
  if (k != npos) {
    lines_[k] = line;
    return;
  }
  // After the last non-blank line of the section.
  std::size_t last = s;
  // The new key goes after the section's last non-blank line, so blank lines before the next
  // header stay below it.
  for (std::size_t i = s + 1; i < lines_.size() && !isSectionLine(trimmed(lines_[i])); ++i)
    if (!trimmed(lines_[i]).empty()) last = i;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(last + 1), line);
}

void IniFile::save(IniFileMode mode) const {
  std::string text;
  // Every line, the last included, ends in CR LF.
  for (const auto &l : lines_) text += l + "\r\n";
  writeFileAtomically(path_, text,
                      mode == IniFileMode::Private ? FileAccess::OwnerOnly : FileAccess::KeepOrUmask);
}

std::string readProfileString(const std::filesystem::path &file, const std::string &section,
                              const std::string &key, const std::string &fallback) {
  return IniFile(file).readString(section, key, fallback);
}

void writeProfileString(const std::filesystem::path &file, const std::string &section, const std::string &key,
                        const std::string &value) {
  IniFile ini(file);
  ini.write(section, key, value);
  ini.save();
}

} // namespace vantor::platform
