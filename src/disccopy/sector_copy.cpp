#include "disccopy/sector_copy.h"

#include "platform/posix_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace vantor::disccopy {

namespace {

constexpr uint32_t kPieceBlocks = 31; // stays below the transfer buffer of 65,280 bytes
constexpr uint32_t kBlock = 2048;

// The drive has no disc any more, or no longer answers: reading on is pointless.
bool driveGone(drive::TSCSIDevice& device) {
  const auto codes = device.LastSenseCodes();
  // No sense at all: a time-out or a lost drive rather than a bad spot on the disc.
  return codes.asc == 0x3A || (codes.key == 0 && codes.asc == 0);
}

} // namespace

TSectorCopyResult CopySectors(drive::TSCSIDevice& device, uint32_t Start, uint32_t Count, int fd, int Tries,
                              const std::atomic<bool>& cancel, std::atomic<uint64_t>& done) {
  TSectorCopyResult result;
  std::vector<uint8_t> buf(size_t{kPieceBlocks} * kBlock);
  const auto store = [&](uint32_t lba, const uint8_t* data, uint32_t blocks) {
    const off_t at = static_cast<off_t>(lba - Start) * kBlock;
    const size_t bytes = size_t{blocks} * kBlock;
    if (::pwrite(fd, data, bytes, at) == static_cast<ssize_t>(bytes)) return true;
    result.Error = std::strerror(errno ? errno : EIO);
    return false;
  };
  for (uint32_t at = 0; at < Count;) {
    if (cancel) {
      result.Cancelled = true;
      return result;
    }
    const uint32_t lba = Start + at;
    const uint32_t blocks = std::min(kPieceBlocks, Count - at);
    if (device.Read10(lba, static_cast<uint16_t>(blocks), blocks * kBlock, buf.data())) {
      if (!store(lba, buf.data(), blocks)) return result;
      at += blocks;
      done += blocks;
      continue;
    }
    if (driveGone(device)) {
      result.Error = device.LastErrorText;
      return result;
    }
    // Block by block: the good ones of the piece are kept, the bad ones named.
    for (uint32_t i = 0; i < blocks; ++i) {
      if (cancel) {
        result.Cancelled = true;
        return result;
      }
      bool read = false;
      for (int t = 0; t < std::max(1, Tries) && !read; ++t)
        read = device.Read10(lba + i, 1, kBlock, buf.data());
      if (read) {
        if (!store(lba + i, buf.data(), 1)) return result;
      } else if (driveGone(device)) {
        result.Error = device.LastErrorText;
        return result;
      } else {
        result.Unreadable.push_back(lba + i);
        if (result.Unreadable.size() >= kMaxUnreadable) {
          result.TooMany = true;
          return result;
        }
      }
      ++done;
    }
    at += blocks;
  }
  return result;
}

} // namespace vantor::disccopy
