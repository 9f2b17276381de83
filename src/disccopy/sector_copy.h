#pragma once
// The data track of a disc read block for block into an image file: pieces of 31 blocks
// with READ(10); a piece that fails is read again block by block, each block tried a
// bounded number of times. A block that stays unreadable is listed with its address and
// left as a hole in the file: the caller decides, never silently filled with zeros.

#include "drive/scsi_device.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace vantor::disccopy {

struct TSectorCopyResult {
  std::vector<uint32_t> Unreadable; // disc addresses, ascending
  bool TooMany = false;             // reading stopped after kMaxUnreadable of them
  std::string Error;                // the drive or the file failed as a whole (no disc, disk full)
  bool Cancelled = false;
};

inline constexpr size_t kMaxUnreadable = 256;

// Reads Count blocks from Start into fd (block Start at offset 0). Tries: how often a
// failing block is read on its own. Done counts the blocks handled, for progress.
TSectorCopyResult CopySectors(drive::TSCSIDevice& device, uint32_t Start, uint32_t Count, int fd, int Tries,
                              const std::atomic<bool>& cancel, std::atomic<uint64_t>& done);

} // namespace vantor::disccopy
