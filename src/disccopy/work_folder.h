#pragma once
// The private working folder of a copy: a folder of its own (mode 0700, a unique name) in
// the temporary-image folder, holding the temporary image and the files read off a
// source disc. Nobody else can read, replace or guess what a copy writes there, and the
// whole folder goes when the copy ends, whatever the outcome.

#include <cstdint>
#include <filesystem>
#include <string>

namespace vantor::disccopy {

class TWorkFolder {
public:
  TWorkFolder() = default;
  ~TWorkFolder() { Remove(); }
  TWorkFolder(const TWorkFolder&) = delete;
  TWorkFolder& operator=(const TWorkFolder&) = delete;

  // Makes "vantor-copy-XXXXXX" inside parent (made when missing); the reason when it cannot.
  std::string Create(const std::filesystem::path& parent);
  void Remove();
  const std::filesystem::path& Path() const { return path_; }
  bool Exists() const { return !path_.empty(); }

private:
  std::filesystem::path path_;
};

// Bytes an unprivileged user may still write on the file system that holds path (or the
// nearest folder above it that exists); 0 when it cannot be asked.
uint64_t FreeBytes(const std::filesystem::path& path);

// "" when `need` bytes fit in the file system of folder, with a small reserve; otherwise
// the text that says how much is needed and free.
std::string CheckFreeSpace(const std::filesystem::path& folder, uint64_t need);

// The kernel name ("sr0") of the optical drive whose file system holds path (a mounted
// disc), or "" when it lies on something else.
std::string OpticalDriveOf(const std::filesystem::path& path);

} // namespace vantor::disccopy
