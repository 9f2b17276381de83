#include "platform/private_library.h"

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

} // namespace vantor::platform
