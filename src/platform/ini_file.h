#pragma once
// INI files with the semantics of the Windows profile functions: section and key names
// ignore case, a new key goes after the last line of its section, a new section at the
// end of the file, other sections and keys are kept as they stand, and a value read
// back loses surrounding blanks and one pair of matching quotes. Lines end in CR LF.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantor::platform {

enum class IniFileMode { Shared, Private }; // Private: a new file is readable by its owner only

class IniFile {
public:
  // Reads the file; a missing file is an empty one (std::system_error on other failures).
  explicit IniFile(std::filesystem::path path);

  // The value of section/key, or nullopt when either is missing.
  std::optional<std::string> read(const std::string &section, const std::string &key) const;
  std::string readString(const std::string &section, const std::string &key,
                         const std::string &fallback) const;
  // Like GetPrivateProfileInt: the leading decimal number, or fallback when missing.
  long long readInteger(const std::string &section, const std::string &key, long long fallback) const;

  void write(const std::string &section, const std::string &key, const std::string &value);
  // Writes the file (replacing it atomically); std::system_error on failure.
  void save(IniFileMode mode = IniFileMode::Shared) const;

  const std::vector<std::string> &lines() const { return lines_; }

private:
  // Index of the "[section]" line, or npos.
  std::size_t findSection(const std::string &section) const;
  // Index of the key's line inside the section starting at s, or npos.
  std::size_t findKey(std::size_t s, const std::string &key) const;

  std::filesystem::path path_;
  std::vector<std::string> lines_;
};

// One-call forms, as the profile functions are used.
std::string readProfileString(const std::filesystem::path &file, const std::string &section,
                              const std::string &key, const std::string &fallback);
void writeProfileString(const std::filesystem::path &file, const std::string &section, const std::string &key,
                        const std::string &value);

} // namespace vantor::platform
