#pragma once
// The registry store: named keys ("SOFTWARE\ORVELLA_VANTOR5") holding typed values, kept per
// user as one file per key under $XDG_CONFIG_HOME/vantor/registry/ (the key path's parts
// become folders, the last part the file "<name>.key"). Value names ignore case, as in the
// registry. Every write replaces the key's file atomically, so a crash never leaves half a key.
//
// File format, one value per line: NAME=s:text or NAME=i:123 ("\n" and "\\" escaped).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantor::platform {

enum class RegistryType { String, Integer };

class RegistryKey {
public:
  // Opens a key, creating it (empty) when missing. nullopt when the path is not a valid key
  // name (parts of letters, digits, '_', '-', '.', ' '; no "." or ".." parts) or the key
  // cannot be read or created.
  static std::optional<RegistryKey> openOrCreate(const std::string& keyPath);
  // Opens an existing key; nullopt when it does not exist or cannot be read.
  static std::optional<RegistryKey> open(const std::string& keyPath);
  static bool exists(const std::string& keyPath);
  // Deletes a key with its values; true when it is gone afterwards.
  static bool remove(const std::string& keyPath);

  // The folder all keys live under.
  static std::filesystem::path root();

  bool hasValue(const std::string& name) const;
  std::optional<RegistryType> type(const std::string& name) const;
  // nullopt when missing or of the other type.
  std::optional<std::string> readString(const std::string& name) const;
  std::optional<int64_t> readInteger(const std::string& name) const;
  std::vector<std::string> valueNames() const; // in the order they were first written

  // Write through to the file; std::system_error when it cannot be written (the value is not
  // kept then). An existing value of either type is replaced.
  void writeString(const std::string& name, const std::string& value);
  void writeInteger(const std::string& name, int64_t value);
  void deleteValue(const std::string& name);

private:
  struct Value {
    std::string name;
    RegistryType type;
    std::string text;
    int64_t number = 0;
  };
  explicit RegistryKey(std::filesystem::path file) : file_(std::move(file)) {}
  bool load();
  void save() const;
  const Value* find(const std::string& name) const;
  void put(Value value);

  std::filesystem::path file_;
  std::vector<Value> values_;
};

} // namespace vantor::platform
