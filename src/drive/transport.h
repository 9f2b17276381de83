#pragma once
// The process-wide transport behind the ASPI interface. It is chosen once, preferring the
// built-in SG_IO transport when it finds an optical drive and falling back to the ASPI
// library (the virtual bus when no real drive is present). Everything above sees only
// the two ASPI calls.

#include <cstdint>
#include <string>
#include <vector>

namespace vantor::drive {

class SgPlatform;

// Chooses and starts the transport; true when one is active.
bool InitializeASPI(bool PreferSPTI, const std::string& DllPath);
// Shuts the transport down and chooses again with the remembered preference.
bool ReinitializeASPI();
bool ASPIInitialized();
// "KSASPI32" for the built-in transport, else the file name of the loaded library.
std::string TransportName();
bool BuiltinTransportActive();

// The two ASPI entry points of the active transport.
uint32_t GetASPI32SupportInfo();
uint32_t SendASPI32Command(void* srb);

// The built-in transport closes a drive's handle after each command while this is set.
void SetCloseAfterCommand(bool on);

// The kernel name of the drive at an address as the built-in table knows it, "" if none.
std::string BuiltinDriveName(uint8_t adapter, uint8_t target, uint8_t lun);

// The files tried, in order, all by absolute path: DllPath when it is absolute, then
// $VANTOR_ASPI_LIBRARY when it is absolute, then the installation's private folder
// (<program folder>/../lib/vantor/) and the build tree's library folder
// (<program folder>/../../lib/). Never the current folder, never the loader's search.
inline constexpr const char* kLibraryPathVariable = "VANTOR_ASPI_LIBRARY";
std::vector<std::string> LibrarySearchOrder(const std::string& DllPath);
// The library's file name in that search (ASPI_LIBRARY_NAME unless a test changes it).
void SetLibraryFileName(const std::string& name);
// The full path of the loaded ASPI library; empty when the library transport is not active.
std::string LoadedLibraryPath();

// The system side of the built-in transport; tests install stand-ins. Shuts the
// transport down.
void SetSgPlatform(SgPlatform* platform); // nullptr restores the real one
SgPlatform& CurrentSgPlatform();
// Shuts the transport down (what happens at process end).
void ShutdownASPI();

} // namespace vantor::drive
