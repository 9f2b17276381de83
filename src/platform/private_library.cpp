/*
 * Finds and loads shipped modules from folders fixed relative to the executable. ProgramFolder
 * reads the /proc/self/exe link, and PrivateLibraryPaths builds the two candidate paths from it.
 * OpenPrivateModule tries those paths in order, calls the entry function of the first module that
 * loads, and checks the layout number at the start of the table it returns.
 */
#include "platform/private_library.h"

#include <dlfcn.h>

#include <cstring>
#include <filesystem>

namespace vantor::platform {

std::string ProgramFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

std::vector<std::string> PrivateLibraryPaths(const std::string& fileName) {
  const std::string folder = ProgramFolder();
  if (folder.empty()) return {};
  namespace fs = std::filesystem;
  return {(fs::path(folder) / "../lib/vantor" / fileName).lexically_normal().string(),
          (fs::path(folder) / "../../lib" / fileName).lexically_normal().string()};
}

const void* OpenPrivateModule(const std::string& fileName, const char* entryName, uint32_t abi,
                              const std::string& what, std::string& error) {
  const auto paths = PrivateLibraryPaths(fileName);
  if (paths.empty()) {
    error = what + " cannot be found: the program's folder is unknown";
    return nullptr;
  }
  std::string reasons;
  for (const auto& path : paths) {
    // Lazy: resolving every symbol of a module's dependencies at once (FFmpeg has a hundred-odd
    // libraries) costs more than the short work many commands do with it.
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
      // Each loader message is collected, so the final error lists why every candidate failed to
      // load.
      reasons += (reasons.empty() ? "" : "; ") + std::string(dlerror());
      continue;
    }
    using Entry = const void* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(handle, entryName));
    const void* table = entry ? entry() : nullptr;
    uint32_t layout = 0;
    // memcpy reads the first four bytes as the layout number without assuming the table's type or
    // alignment.
    if (table) std::memcpy(&layout, table, sizeof layout);
    // A module that loads but lacks the entry or has another layout ends the search with a version
    // error; the remaining path is not tried.
    if (!table || layout != abi) {
      dlclose(handle);
      error = what + " " + path + " belongs to another version of the program";
      return nullptr;
    }
    // The handle is kept open, so the table stays valid for the rest of the process.
    return table;
  }
  error = what + " cannot be loaded (" + reasons + ")";
  return nullptr;
}

} // namespace vantor::platform
