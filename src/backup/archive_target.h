#pragma once
// Where the physical blocks of an archive go: a folder (with numbered volumes), a tape,
// later an FTP server. The stream above cuts the byte stream into blocks; a target
// only stores and fetches whole 32,768-byte blocks.

#include <cstdint>
#include <functional>
#include <string>

namespace vantor::backup {

enum class TReaction { AW_RETRY = 0, AW_IGNORE = 1, AW_ABORT = 2 };

// The engine's disk prompt. Returns false when nobody could be asked (no handler and
// no way to show a prompt), so loops that wait for a disk change can give up.
using TDiskCallback = std::function<bool(int diskNo, TReaction &reaction)>;

class TArchiveTarget {
public:
  virtual ~TArchiveTarget() = default;
  // Stores one whole block (throws the engine's error classes).
  virtual void writeBlock(const std::uint8_t *block) = 0;
  // Fetches the next whole block or throws.
  virtual void readBlock(std::uint8_t *block) = 0;
  // True for a target that starts every file on a fresh block (tape).
  virtual bool blockPerFile() const { return false; }
  // Writes a file separator mark (tape); nothing elsewhere.
  virtual void writeFilemark() {}
  // Ends a write: pushes everything to the medium and releases it.
  virtual void finishWrite() {}
  // Told before the last block of a write that is given up (a failed or cancelled
  // backup): a target that works behind the writer stops at the next safe point.
  virtual void abandonWrite() {}
  // Releases the target (after a read, or after a failure).
  virtual void release() {}
  // The number of the volume in use (targets without volumes have only one).
  virtual int currentVolume() const { return 1; }
  // Tape: moves the read position forward past `count` file separator marks.
  virtual void skipFiles(int /*count*/) {}
  // Tape: unloads the medium once the archive is closed.
  virtual void unloadMedium() {}
  // The drive the target reached ("vst0", "st0"); empty for targets that are no device.
  virtual std::string deviceName() const { return {}; }
};

} // namespace vantor::backup
