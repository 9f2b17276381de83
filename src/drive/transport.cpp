/*
 * Holds the one process-wide transport state and sends the ASPI calls to whichever transport
 * InitializeASPI chose. The choice is made under stateMutex. The built-in SG_IO transport is tried
 * first when preferred and it finds a drive, then each library file in the search order, then the
 * built-in transport again as a last resort. The ASPI entry points only read `active` and forward
 * to the built-in transport or the loaded library, and they answer SS_NO_ASPI when neither is
 * active. ShutdownASPI, ReinitializeASPI and SetSgPlatform tear the state down, so the next
 * InitializeASPI starts afresh.
 */
#include "drive/transport.h"

#include "aspi/aspi.h"
#include "drive/builtin_transport.h"
#include "drive/library_transport.h"
#include "drive/sg_platform.h"
#include "platform/private_library.h"

#include <cstdlib>
#include <memory>
#include <mutex>

namespace vantor::drive {

namespace {

// None makes every ASPI call below answer SS_NO_ASPI and makes TransportName return an empty
// string.
enum class Active { None, Builtin, Library };

struct TransportState {
  SgPlatform* platform = &linuxSgPlatform();
  std::unique_ptr<BuiltinTransport> builtin;
  LibraryTransport library;
  Active active = Active::None;
  bool preferSpti = true;
  bool closeAfterCommand = false;

  // Creates the built-in transport on first use and copies closeAfterCommand into it, so a setting
  // made before it existed still takes effect.
  BuiltinTransport& spti() {
    if (!builtin) {
      builtin = std::make_unique<BuiltinTransport>(*platform);
      builtin->setCloseAfterCommand(closeAfterCommand);
    }
    return *builtin;
  }

  // Leaves the state as a fresh one apart from platform and the remembered flags, so
  // InitializeASPI can run again afterwards.
  void shutdown() {
    if (builtin) builtin->shutdown();
    builtin.reset();
    library.unload();
    active = Active::None;
  }

  ~TransportState() { shutdown(); }
};

// The transport is chosen and restarted from the window thread only; commands read
// `active` afterwards, so the choice itself needs no lock beyond this one.
std::mutex stateMutex;

// A function-local static, built on the first call; its destructor shuts the transport down at
// process end.
TransportState& state() {
  static TransportState s;
  return s;
}

} // namespace

std::string& libraryFileName() {
  static std::string name = ASPI_LIBRARY_NAME;
  return name;
}

void SetLibraryFileName(const std::string& name) {
  // An empty name puts the default back.
  libraryFileName() = name.empty() ? ASPI_LIBRARY_NAME : name;
}

namespace {

bool absolutePath(const std::string& path) { return !path.empty() && path.front() == '/'; }

} // namespace

// Only absolute paths: a bare name would let the loader search the current folder (an
// empty entry in LD_LIBRARY_PATH) and "./" always does, so a library planted in whatever
// folder the user works in would run with the user's rights.
std::vector<std::string> LibrarySearchOrder(const std::string& DllPath) {
  // With DllPath "libx.so" (relative) and the variable set to "/opt/a.so", the order starts with
  // "/opt/a.so" only; relative entries are dropped, not resolved.
  std::vector<std::string> order;
  if (absolutePath(DllPath)) order.push_back(DllPath);
  const char* fromEnvironment = std::getenv(kLibraryPathVariable);
  if (fromEnvironment && absolutePath(fromEnvironment)) order.emplace_back(fromEnvironment);
  const std::string& name = libraryFileName();
  // An absolute file name is the whole remaining search; the private folders are not tried.
  if (absolutePath(name)) {
    order.push_back(name);
    return order;
  }
  for (auto& path : platform::PrivateLibraryPaths(name)) order.push_back(std::move(path));
  return order;
}

std::string LoadedLibraryPath() { return state().active == Active::Library ? state().library.path() : ""; }

bool InitializeASPI(bool PreferSPTI, const std::string& DllPath) {
  std::lock_guard lock(stateMutex);
  auto& s = state();
  try {
    if (PreferSPTI && s.spti().buildDriveTable() > 0) s.active = Active::Builtin;
    if (s.active == Active::None) {
      for (const auto& file : LibrarySearchOrder(DllPath)) {
        // Any result other than Loaded or MissingEntryPoint moves on to the next file.
        auto result = s.library.load(file);
        if (result == LibraryTransport::LoadResult::Loaded) {
          s.active = Active::Library;
          break;
        }
        // A library without both entry points is a broken installation: give up at once.
        if (result == LibraryTransport::LoadResult::MissingEntryPoint) {
          s.preferSpti = PreferSPTI;
          return false;
        }
      }
    }
    // Reached with PreferSPTI false, or when no library loaded: the built-in transport is still
    // taken if it sees a drive.
    if (s.active == Active::None && s.spti().buildDriveTable() > 0) s.active = Active::Builtin;
    if (s.active == Active::Builtin) s.spti().supportInfo();
    if (s.active == Active::Library) s.library.supportInfo();
  } catch (const std::exception&) {
    s.preferSpti = PreferSPTI;
    return false;
  }
  // The preference is stored on every way out, so ReinitializeASPI repeats it.
  s.preferSpti = PreferSPTI;
  return s.active != Active::None;
}

bool ReinitializeASPI() {
  bool prefer;
  {
    // The lock is dropped before InitializeASPI, which takes the same mutex itself.
    std::lock_guard lock(stateMutex);
    state().shutdown();
    prefer = state().preferSpti;
  }
  // An empty DllPath leaves only the variable and the default locations in the search.
  return InitializeASPI(prefer, "");
}

void ShutdownASPI() {
  std::lock_guard lock(stateMutex);
  state().shutdown();
}

bool ASPIInitialized() { return state().active != Active::None; }

bool BuiltinTransportActive() { return state().active == Active::Builtin; }

std::string TransportName() {
  switch (state().active) {
  case Active::Builtin:
    return "KSASPI32";
  case Active::Library:
    return state().library.name();
  case Active::None:
    break;
  }
  return "";
}

uint32_t GetASPI32SupportInfo() {
  auto& s = state();
  switch (s.active) {
  case Active::Builtin:
    return s.builtin->supportInfo();
  case Active::Library:
    return s.library.supportInfo();
  case Active::None:
    break;
  }
  // With no transport, the status SS_NO_ASPI sits in bits 8 to 15 of the answer.
  return static_cast<uint32_t>(SS_NO_ASPI) << 8;
}

uint32_t SendASPI32Command(void* srb) {
  auto& s = state();
  switch (s.active) {
  case Active::Builtin:
    return s.builtin->send(srb);
  case Active::Library:
    return s.library.send(srb);
  case Active::None:
    break;
  }
  return SS_NO_ASPI;
}

void SetCloseAfterCommand(bool on) {
  auto& s = state();
  // Stored even without a built-in transport, so the one spti() creates later inherits it.
  s.closeAfterCommand = on;
  if (s.builtin) s.builtin->setCloseAfterCommand(on);
}

std::string BuiltinDriveName(uint8_t adapter, uint8_t target, uint8_t lun) {
  auto& s = state();
  if (s.active != Active::Builtin) return "";
  return s.builtin->driveName(adapter, target, lun);
}

void SetSgPlatform(SgPlatform* platform) {
  std::lock_guard lock(stateMutex);
  auto& s = state();
  // Shut down before the swap, so no built-in transport keeps a reference to the old platform.
  s.shutdown();
  s.platform = platform ? platform : &linuxSgPlatform();
}

SgPlatform& CurrentSgPlatform() { return *state().platform; }

} // namespace vantor::drive
