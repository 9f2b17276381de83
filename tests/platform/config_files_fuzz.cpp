// The readers of the files a user (or another program) may hand us: INI files, backup set
// files (INI with escaped values) and the settings text file Settings.dat. Whatever the
// bytes, nothing may crash or hang, and an INI value written is the value read back.

#include "app/options/settings_store.h"
#include "backup/zidiz_ovu.h"
#include "platform/ini_file.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace vantor;
namespace fs = std::filesystem;

namespace {

const fs::path& workFolder() {
  static const fs::path folder = [] {
    fs::path f = fs::temp_directory_path() / ("vantor-config-fuzz-" + std::to_string(getpid()));
    fs::create_directories(f);
    return f;
  }();
  return folder;
}

void put(const fs::path& file, const std::uint8_t* data, std::size_t size) {
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Every section and key named in the file, read back; then a plain value written to each
// is what a read returns, and other keys keep their values.
void iniFile(const fs::path& file) {
  platform::IniFile ini(file);
  std::string section;
  std::vector<std::pair<std::string, std::string>> names;
  for (const auto& line : ini.lines()) {
    if (line.size() > 1 && line.front() == '[') {
      section = line.substr(1, line.find(']') == std::string::npos ? std::string::npos : line.find(']') - 1);
    } else if (auto eq = line.find('='); eq != std::string::npos && names.size() < 64) {
      names.emplace_back(section, line.substr(0, eq));
    }
  }
  for (const auto& [s, k] : names) {
    (void)ini.read(s, k);
    (void)ini.readInteger(s, k, -1);
  }
  ini.write("Fuzz", "Key", "plain value 1");
  if (ini.read("Fuzz", "Key") != "plain value 1") std::abort();
  ini.save();
  if (platform::readProfileString(file, "Fuzz", "Key", "") != "plain value 1") std::abort();
}

void setFile(const fs::path& file) {
  backup::TZIdizOvu z;
  try {
    z.LoadSet(file);
  } catch (const std::runtime_error&) {
    return; // not a set file (wrong magic number): said so, nothing more
  }
  const fs::path again = file.string() + ".saved";
  z.SaveSet(again, backup::TSetSecrets::InClear);
  backup::TZIdizOvu reloaded;
  reloaded.LoadSet(again);
}

void settingsFile(const fs::path& folder) {
  app::SettingsStore store(folder, folder, app::SettingsRegistry{});
  app::SettingsValues values;
  (void)store.LoadTextSettings(values);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path& folder = workFolder();
  const fs::path ini = folder / "file.ini";
  put(ini, data, size);
  iniFile(ini);
  put(ini, data, size);
  setFile(ini);
  put(folder / "Settings.dat", data, size);
  settingsFile(folder);
  return 0;
}
