/*
 * Creates and deletes a uniquely named private folder through mkdtemp, and reports free space on
 * the file system holding a path or its nearest existing ancestor.
 */
#include "platform/work_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/statvfs.h>
#include <system_error>

namespace fs = std::filesystem;

namespace vantor::platform {

std::string TWorkFolder::Create(const fs::path& parent, const std::string& prefix) {
  // Any folder already held is deleted first, so one object owns at most one folder.
  Remove();
  std::error_code ec;
  fs::create_directories(parent, ec);
  std::string pattern = (parent / (prefix + "-XXXXXX")).string();
  // mkdtemp makes the folder with mode 0700 under a name nobody can take first.
  if (!::mkdtemp(pattern.data())) return std::strerror(errno);
  path_ = pattern;
  return {};
}

void TWorkFolder::Remove() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
  path_.clear();
}

uint64_t FreeBytes(const fs::path& path) {
  fs::path p = path;
  std::error_code ec;
  while (!p.empty() && !fs::exists(p, ec)) p = p.parent_path();
  struct statvfs st {};
  if (p.empty() || ::statvfs(p.c_str(), &st) != 0) return 0;
  return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

} // namespace vantor::platform
