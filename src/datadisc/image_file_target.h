#pragma once
// An ISO image file as write target. An existing file is replaced; a file left half
// written by an error or an abort is removed, so no broken image stays behind. Whole
// buffers of zeros become holes in a regular file, and file contents are copied inside
// the kernel (holes of sparse sources stay holes): padding and copies cost no extra pass.

#include "datadisc/write_target.h"

namespace vantor::datadisc {

class TImageFileTarget final : public TWriteTarget {
public:
  explicit TImageFileTarget(std::string path) : path_(std::move(path)) {}
  ~TImageFileTarget() override;
  std::string Open() override;
  std::string Write(const uint8_t* data, size_t size) override;
  std::string Close(TWriteOutcome outcome) override;
  bool TakesFileRanges() const override { return regular_; }
  std::string WriteFileRange(int fd, const std::string& path, uint64_t bytes, uint64_t padded,
                             const TRangeProgress& progress) override;

private:
  std::string writeAt(const uint8_t* data, size_t size);
  std::string skip(uint64_t size);

  std::string path_;
  int fd_ = -1;
  bool regular_ = false;
  uint64_t position_ = 0;
  bool pendingHole_ = false;
};

} // namespace vantor::datadisc
