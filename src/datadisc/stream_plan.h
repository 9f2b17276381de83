#pragma once
// The byte stream of a volume as an ordered list of pieces: metadata held in memory,
// the contents of local files, files of another disc (a disc copy reads its source while
// it writes), and runs of zero bytes. The image writers and the cache
// thread walk the same plan, so every target receives the same bytes.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vantor::datadisc {

// Reads whole 2,048-byte blocks of another disc into dst; false with the reason in error.
// The plan knows nothing of drives: whoever adds such files says how they are read.
using TBlockSource = std::function<bool(uint32_t lba, uint32_t blocks, uint8_t* dst, std::string& error)>;
// Fills the index-th 2,048-byte block of a piece made on demand (metadata with one block
// per file, which would cost too much memory made in advance).
using TBlockMaker = std::function<void(uint64_t index, uint8_t* dst)>;

struct TStreamSegment {
  enum class Kind { Memory, File, Zeros, Disc, Made };
  Kind kind = Kind::Zeros;
  std::shared_ptr<const std::vector<uint8_t>> memory; // Memory
  std::string path;                                   // File; Disc: the file's name, for messages
  std::shared_ptr<const TBlockSource> disc;           // Disc
  std::shared_ptr<const TBlockMaker> make;            // Made
  uint32_t discBlock = 0;                             // Disc: the file's first block there
  uint64_t bytes = 0;                                 // bytes taken from the source (a file's recorded size)
  uint64_t padded = 0;                                // bytes in the stream, bytes rounded up to whole blocks
  uint32_t block = 0; // first block the piece is recorded at (for the writers' check)
  bool lastSource = false;
};

using TStreamPlan = std::vector<TStreamSegment>;

inline uint64_t planBytes(const TStreamPlan& plan) {
  uint64_t total = 0;
  for (const auto& s : plan) total += s.padded;
  return total;
}

} // namespace vantor::datadisc
