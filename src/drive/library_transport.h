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

  // Tries one file name (a path, or a bare name for the loader's search).
  LoadResult load(const std::string& file);
  void unload();
  bool loaded() const { return handle_ != nullptr; }
  // The file name of the loaded library, without its folder.
  const std::string& name() const { return name_; }

  uint32_t supportInfo() const { return support_(); }
  uint32_t send(void* srb) const { return send_(srb); }

private:
  void* handle_ = nullptr;
  GetASPI32SupportInfoFn support_ = nullptr;
  SendASPI32CommandFn send_ = nullptr;
  std::string name_;
};

} // namespace vantor::drive
