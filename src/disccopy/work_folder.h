#pragma once
// The copy's checks around its working folder (a platform::TWorkFolder in the
// temporary-image folder): the free space for what it writes there, and whether a source
// folder is a mounted disc.

#include <cstdint>
#include <filesystem>
#include <string>

namespace vantor::disccopy {

// "" when `need` bytes fit in the file system of folder, with a small reserve; otherwise
// the text that says how much is needed and free.
std::string CheckFreeSpace(const std::filesystem::path& folder, uint64_t need);

// The kernel name ("sr0") of the optical drive whose file system holds path (a mounted
// disc), or "" when it lies on something else.
std::string OpticalDriveOf(const std::filesystem::path& path);

} // namespace vantor::disccopy
