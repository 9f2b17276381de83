/*
 * Loads an ASPI manager library with dlopen and keeps its handle, its two entry points and its
 * file name until unload() or the next load() releases them.
 */
#include "drive/library_transport.h"

#include <dlfcn.h>

namespace vantor::drive {

LibraryTransport::LoadResult LibraryTransport::load(const std::string& file) {
  // Any earlier library is released first, so a failed load leaves nothing loaded.
  unload();
  void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) return LoadResult::NotFound;
  auto support = reinterpret_cast<GetASPI32SupportInfoFn>(dlsym(h, ASPI_SUPPORT_INFO_NAME));
  auto send = reinterpret_cast<SendASPI32CommandFn>(dlsym(h, ASPI_SEND_COMMAND_NAME));
  if (!support || !send) {
    dlclose(h);
    return LoadResult::MissingEntryPoint;
  }
  handle_ = h;
  support_ = support;
  send_ = send;
  auto slash = file.find_last_of('/');
  path_ = file;
  name_ = slash == std::string::npos ? file : file.substr(slash + 1);
  return LoadResult::Loaded;
}

void LibraryTransport::unload() {
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
  support_ = nullptr;
  send_ = nullptr;
  name_.clear();
  path_.clear();
}

} // namespace vantor::drive
