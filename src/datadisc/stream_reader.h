#pragma once
// Reads the byte stream of a plan in order: memory pieces, local files (each padded with
// zeros to whole blocks) and zero runs. The cache thread and the synchronous image writer
// both read through it, so they deliver the same bytes.

#include "datadisc/stream_plan.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vantor::datadisc {

class TStreamReader {
public:
  explicit TStreamReader(TStreamPlan plan);
  ~TStreamReader();
  TStreamReader(const TStreamReader&) = delete;
  TStreamReader& operator=(const TStreamReader&) = delete;

  // Fills dst with up to n bytes of the stream and returns how many; 0 at the end of the
  // stream or after an error (Error() then holds its text).
  // Read stops in front of a local file of stopAt bytes or more (the caller delivers it
  // another way); by default it reads through everything.
  size_t Read(uint8_t* dst, size_t n, uint64_t stopAt = UINT64_MAX);
  // True when the next byte is the first of a local file of minBytes bytes or more.
  bool AtFileStart(uint64_t minBytes = 0);
  // Passes over the rest of the current piece (the caller delivers it another way).
  void SkipSegment();
  bool AtEnd() const { return index_ >= plan_.size(); }
  const std::string& Error() const { return error_; }
  // The piece being read (plan size at the end) and the stream position.
  size_t Segment() const { return index_; }
  const TStreamPlan& Plan() const { return plan_; }
  uint64_t Position() const { return position_; }
  uint64_t TotalBytes() const { return total_; }

private:
  bool open();
  void findRegion(uint64_t fileBytes);
  void next();

  TStreamPlan plan_;
  size_t index_ = 0;
  uint64_t offset_ = 0; // within the current piece
  uint64_t position_ = 0;
  uint64_t total_ = 0;
  int fd_ = -1;
  bool opened_ = false;
  // The stretch of the open file known to be data or a hole, so holes of sparse files
  // are produced as zeros without reading them.
  uint64_t regionEnd_ = 0;
  bool regionHole_ = false;
  std::string error_;
  std::vector<uint8_t> discBuffer_; // blocks of another disc
  std::vector<uint8_t> madeBlock_;  // a made block read in part
};

} // namespace vantor::datadisc
