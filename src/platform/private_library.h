#pragma once
// Where the programs find the shared libraries they ship and open at run time (the virtual
// bus, the audio decoder and TLS modules): folders fixed relative to the running program,
// never the current folder and never the loader's search path, which the user's environment
// controls.

#include <cstdint>
#include <string>
#include <vector>

namespace vantor::platform {

// The folder of the running program, read from the kernel rather than from argv[0] or the
// environment; empty when it cannot be read.
std::string ProgramFolder();

// The absolute paths tried for a shipped library's file name, in order: the installation's
// private folder (<program folder>/../lib/vantor/) and the build tree's library folder
// (<program folder>/../../lib/, for build/src/cli/vantor-cli and build/lib/).
std::vector<std::string> PrivateLibraryPaths(const std::string& fileName);

// Opens a shipped module from PrivateLibraryPaths(fileName) and returns what its entry
// function (extern "C", no arguments) returns: a table whose first member is the uint32_t
// layout number, which must equal abi. The module stays open until the process ends. On
// failure returns nullptr and sets error to a sentence about `what` ("the audio decoder
// module"): not found, not loadable (with the loader's reasons), or of another version.
const void* OpenPrivateModule(const std::string& fileName, const char* entryName, uint32_t abi,
                              const std::string& what, std::string& error);

} // namespace vantor::platform
