/*
 * Maps Windows-style file attributes onto POSIX metadata. Read-only comes from the write bits of
 * the mode, hidden from a leading dot in the name, directory from the file type, and archive from
 * an extended attribute holding a modification-time stamp. clearArchiveBit stores the current
 * stamp in that attribute and setArchiveBit removes it. archiveFromStat compares the stored text
 * with a fresh stamp, so any later change of the modification time sets the bit again. Paths go to
 * stat and the xattr calls as given, so symbolic links are followed.
 */
#include "platform/file_attributes.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace vantor::platform {

namespace {
constexpr const char* kArchiveAttr = "user.vantor.archive";

// Seconds, a dot and nine zero-padded nanosecond digits, so equal times give equal text byte for
// byte: tv_sec 12 and tv_nsec 500 give "12.000000500".
std::string stamp(const struct stat& st) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%lld.%09ld", static_cast<long long>(st.st_mtim.tv_sec),
                static_cast<long>(st.st_mtim.tv_nsec));
  return buf;
}

bool archiveFromStat(const std::filesystem::path& path, const struct stat& st) {
  char buf[64];
  ssize_t n = getxattr(path.c_str(), kArchiveAttr, buf, sizeof buf - 1);
  // Any failure to read the attribute means the bit is set: a missing attribute, a file system
  // without user attributes, or a value too long for the buffer.
  if (n < 0) return true;
  return std::string(buf, static_cast<size_t>(n)) != stamp(st);
}
} // namespace

bool isHiddenName(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  // Only the name of the last component counts, and "." and ".." are excluded: ".profile" is
  // hidden, ".." is not.
  return name.size() > 1 && name[0] == '.' && name != "..";
}

FileAttributes fileAttributes(const std::filesystem::path& path, std::error_code& ec) {
  ec.clear();
  FileAttributes a;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    ec.assign(errno, std::generic_category());
    return a;
  }
  a.directory = S_ISDIR(st.st_mode);
  // Read-only only when no write bit is set for owner, group or others; it says nothing about
  // whether the current user may write.
  a.readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  a.hidden = isHiddenName(path);
  a.archive = archiveFromStat(path, st);
  return a;
}

bool archiveBit(const std::filesystem::path& path) {
  struct stat st {};
  // A file that cannot be examined is treated as changed.
  if (stat(path.c_str(), &st) != 0) return true;
  return archiveFromStat(path, st);
}

bool clearArchiveBit(const std::filesystem::path& path, std::error_code& ec) {
  ec.clear();
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    ec.assign(errno, std::generic_category());
    return false;
  }
  std::string value = stamp(st);
  // Flags 0 creates the attribute or replaces an existing one.
  if (setxattr(path.c_str(), kArchiveAttr, value.data(), value.size(), 0) != 0) {
    ec.assign(errno, std::generic_category());
    return false;
  }
  return true;
}

bool setArchiveBit(const std::filesystem::path& path, std::error_code& ec) {
  ec.clear();
  // ENODATA means there was no stored stamp, which already is the set state, so it is not an
  // error.
  if (removexattr(path.c_str(), kArchiveAttr) != 0 && errno != ENODATA) {
    ec.assign(errno, std::generic_category());
    return false;
  }
  return true;
}

bool setReadOnly(const std::filesystem::path& path, bool readOnly, std::error_code& ec) {
  namespace fs = std::filesystem;
  if (readOnly)
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove, ec);
  else
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ec);
  return !ec;
}

} // namespace vantor::platform
