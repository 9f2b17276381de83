#pragma once
// Where the write thread sends the stream: an image file now, a drive later. A target is
// opened once, receives every piece in order, and is closed with the outcome.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vantor::datadisc {

enum class TWriteOutcome { Success, Failed };

// Told of every piece of a file range as it is written; false stops the write (abort).
using TRangeProgress = std::function<bool(uint64_t pieceBytes)>;

class TWriteTarget {
public:
  virtual ~TWriteTarget() = default;
  // Each call returns an error text, empty when all is well.
  virtual std::string Open() = 0;
  virtual std::string Write(const uint8_t* data, size_t size) = 0;
  virtual std::string Close(TWriteOutcome outcome) = 0;

  // A target that can take a file's bytes straight from the file (without them passing
  // through the cache) says so; the cache then hands it open files instead of buffers.
  virtual bool TakesFileRanges() const { return false; }
  // Writes the first `bytes` bytes of the open file fd, then zeros up to `padded` bytes.
  virtual std::string WriteFileRange(int fd, const std::string& path, uint64_t bytes, uint64_t padded,
                                     const TRangeProgress& progress) {
    return "file ranges are not supported";
  }
};

} // namespace vantor::datadisc
