#pragma once
// The library transport: an ASPI manager library loaded at run time, whose two entry
// points then carry every request. The project ships one, the virtual SCSI bus.

#include "aspi/aspi.h"

#include <string>

namespace vantor::drive {

class LibraryTransport {
public:
  enum class LoadResult { Loaded, NotFound, MissingEntryPoint };

  ~LibraryTransport() { unload(); }

  // Tries one file, by its path.
  LoadResult load(const std::string& file);
  void unload();
  bool loaded() const { return handle_ != nullptr; }
  // The file name of the loaded library, without its folder.
  const std::string& name() const { return name_; }
  // The path it was loaded from.
  const std::string& path() const { return path_; }

  uint32_t supportInfo() const { return support_(); }
  uint32_t send(void* srb) const { return send_(srb); }

private:
  void* handle_ = nullptr;
  GetASPI32SupportInfoFn support_ = nullptr;
  SendASPI32CommandFn send_ = nullptr;
  std::string name_;
  std::string path_;
};

} // namespace vantor::drive
