#pragma once
// `vantor --print-cover IMAGE --kind cd-front|cd-back|dvd-front|disc-label -o FILE.pdf`:
// a cover printed to PDF at its real size without a window or a display.

#include <optional>

namespace vantor::app {

// nullopt when the arguments do not ask for it; else the exit code (0 done, 1 failed,
// 2 wrong arguments).
std::optional<int> printCoverOption(int argc, char** argv);

} // namespace vantor::app
