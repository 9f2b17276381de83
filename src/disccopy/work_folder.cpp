#include "disccopy/work_folder.h"

#include "disccopy/copy_texts.h"
#include "platform/work_folder.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vantor::disccopy {

namespace {

std::string mb(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(bytes) / 1048576.0);
  return text;
}

} // namespace

std::string CheckFreeSpace(const fs::path& folder, uint64_t need) {
  // A reserve for the file system's own blocks and for whatever else writes meanwhile.
  const uint64_t reserve = 16ull << 20;
  const uint64_t free = platform::FreeBytes(folder);
  if (free >= need + reserve) return {};
  return texts::format(texts::kNoSpace, folder.c_str(), mb(need + reserve).c_str(), mb(free).c_str());
}

std::string OpticalDriveOf(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  // /sys/dev/block/MAJOR:MINOR links to the block device of the file system.
  const fs::path link =
      "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  std::error_code ec;
  const fs::path device = fs::canonical(link, ec);
  if (ec) return {};
  const std::string name = device.filename().string();
  return name.rfind("sr", 0) == 0 ? name : std::string();
}

} // namespace vantor::disccopy
