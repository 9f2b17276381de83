#pragma once
// A private working folder: a folder of its own (mode 0700, a unique name) inside a
// possibly shared parent, for an engine's temporary files (a copy's image, a backup's
// volumes waiting to be burnt). Nobody else can read, replace or guess what is written
// there, and the whole folder goes when its owner ends, whatever the outcome.

#include <cstdint>
#include <filesystem>
#include <string>

namespace vantor::platform {

class TWorkFolder {
public:
  TWorkFolder() = default;
  ~TWorkFolder() { Remove(); }
  TWorkFolder(const TWorkFolder&) = delete;
  TWorkFolder& operator=(const TWorkFolder&) = delete;

  // Makes "PREFIX-XXXXXX" inside parent (made when missing); "" or the system's reason.
  std::string Create(const std::filesystem::path& parent, const std::string& prefix);
  void Remove();
  const std::filesystem::path& Path() const { return path_; }
  bool Exists() const { return !path_.empty(); }

private:
  std::filesystem::path path_;
};

// Bytes an unprivileged user may still write on the file system that holds path (or the
// nearest folder above it that exists); 0 when it cannot be asked.
uint64_t FreeBytes(const std::filesystem::path& path);

} // namespace vantor::platform
