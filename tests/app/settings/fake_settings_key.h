#pragma once
// An in-memory settings key for store tests: typed values, and a switch that makes opening fail.

#include "app/options/settings_store.h"

#include <map>
#include <memory>
#include <variant>

namespace vantor::app::test {

struct FakeRegistry {
  using Value = std::variant<std::string, std::int64_t>;
  std::map<std::string, Value> values;
  bool exists = false;
  // When set, the open callback returns null and leaves exists untouched, so the store sees a key
  // it cannot open.
  bool openFails = false;

  SettingsRegistry registry();
};

class FakeSettingsKey : public SettingsKey {
public:
  explicit FakeSettingsKey(FakeRegistry &r) : r_(r) {}
  bool hasValue(const std::string &name) const override { return r_.values.count(name) != 0; }
  std::optional<std::string> readString(const std::string &name) const override {
    auto it = r_.values.find(name);
    // Reading a name stored with the other type gives nullopt, just as a missing name does.
    if (it == r_.values.end() || !std::holds_alternative<std::string>(it->second)) return std::nullopt;
    return std::get<std::string>(it->second);
  }
  std::optional<std::int64_t> readInteger(const std::string &name) const override {
    auto it = r_.values.find(name);
    if (it == r_.values.end() || !std::holds_alternative<std::int64_t>(it->second)) return std::nullopt;
    return std::get<std::int64_t>(it->second);
  }
  // Writes replace any earlier value of either type under that name.
  void writeString(const std::string &name, const std::string &value) override { r_.values[name] = value; }
  void writeInteger(const std::string &name, std::int64_t value) override { r_.values[name] = value; }

private:
  // Keys hold a reference to the FakeRegistry, so it must outlive every key it has handed out.
  FakeRegistry &r_;
};

inline SettingsRegistry FakeRegistry::registry() {
  // Both callbacks capture this, so the returned SettingsRegistry is tied to this object's
  // lifetime.
  return {[this]() -> std::unique_ptr<SettingsKey> {
            if (openFails) return nullptr;
            exists = true;
            return std::make_unique<FakeSettingsKey>(*this);
          },
          [this] {
            values.clear();
            exists = false;
          }};
}

} // namespace vantor::app::test
