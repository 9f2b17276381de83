#pragma once
// File attributes as the burning and backup engines know them, on Linux:
//   read-only  no write permission for anyone
//   hidden     the name starts with "."
//   system     never
//   archive    "changed since the bit was last cleared". Clearing stores the file's
//              modification time in the extended attribute user.vantor.archive; the bit
//              is set again when the attribute is missing or the file changed since.
// On a file system without user extended attributes the archive bit is always set and
// clearing it does nothing (and reports so).

#include <filesystem>
#include <system_error>

namespace vantor::platform {

struct FileAttributes {
  bool readOnly = false;
  bool hidden = false;
  bool system = false;
  bool archive = false;
  bool directory = false;
};

// Attributes of path (symbolic links followed); ec is set when the file cannot be examined.
FileAttributes fileAttributes(const std::filesystem::path& path, std::error_code& ec);

bool isHiddenName(const std::filesystem::path& path);
bool archiveBit(const std::filesystem::path& path);
// Clears the archive bit; false (with ec) when the file or its file system cannot keep it.
bool clearArchiveBit(const std::filesystem::path& path, std::error_code& ec);
// Sets the archive bit (removes the stored time).
bool setArchiveBit(const std::filesystem::path& path, std::error_code& ec);
// Makes the file read-only (clears every write permission) or writable by its owner again.
bool setReadOnly(const std::filesystem::path& path, bool readOnly, std::error_code& ec);

} // namespace vantor::platform
