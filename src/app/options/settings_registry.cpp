/*
 * Connects the settings store to the platform registry. settingsRegistry returns two functions:
 * one opens or creates the key at kSettingsKeyPath and wraps it in a RegistrySettingsKey, and the
 * other deletes that key. Each wrapper method passes its call straight through to the platform key
 * it holds.
 */
#include "app/options/settings_registry.h"

#include "platform/registry.h"

namespace vantor::app {

namespace {

class RegistrySettingsKey final : public SettingsKey {
public:
  explicit RegistrySettingsKey(platform::RegistryKey key) : key_(std::move(key)) {}
  bool hasValue(const std::string &name) const override { return key_.hasValue(name); }
  std::optional<std::string> readString(const std::string &name) const override {
    return key_.readString(name);
  }
  std::optional<std::int64_t> readInteger(const std::string &name) const override {
    return key_.readInteger(name);
  }
  void writeString(const std::string &name, const std::string &value) override {
    key_.writeString(name, value);
  }
  void writeInteger(const std::string &name, std::int64_t value) override { key_.writeInteger(name, value); }

private:
  platform::RegistryKey key_;
};

} // namespace

SettingsRegistry settingsRegistry() {
  return {[]() -> std::unique_ptr<SettingsKey> {
            auto key = platform::RegistryKey::openOrCreate(kSettingsKeyPath);
            // A key that cannot be opened or created gives nullptr, and the store then reads and
            // writes no registry values.
            if (!key) return nullptr;
            return std::make_unique<RegistrySettingsKey>(std::move(*key));
          },
          [] { platform::RegistryKey::remove(kSettingsKeyPath); }};
}

} // namespace vantor::app
