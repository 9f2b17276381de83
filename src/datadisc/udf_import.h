#pragma once
// Reading the UDF tree of a session into the compilation as imported entries.

#include "datadisc/compilation_tree.h"

#include <cstdint>
#include <functional>
#include <string>

namespace vantor::datadisc {

struct TUdfImportIo {
  // Reads one 2,048-byte block of the disc; false when it cannot be read.
  std::function<bool(uint32_t lba, uint8_t* out)> readBlock;
  // Reports a record left out (type 4, as the other trees' readers do).
  std::function<void(const std::string& message)> skipped;
};

// Finds the UDF volume whose anchor is 256 blocks after sessionStart and adds its tree
// below root. False when the session holds no UDF volume this reader takes (one
// partition of type 1, 2,048-byte blocks); then nothing was added. A file is imported
// only when its data are one run of recorded blocks (as every bridge volume records
// them); others are left out and reported.
bool importUdfTree(TCompilationTree& tree, uint32_t sessionStart, TDEntry* root, const TUdfImportIo& io);

} // namespace vantor::datadisc
