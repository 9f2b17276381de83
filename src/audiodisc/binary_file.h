#pragma once
// A read-only file that the readers probe at a few fixed places. Reads past the end are
// short, never errors, so a truncated file simply ends a scan.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vantor::audiodisc {

class BinaryFile {
public:
  BinaryFile() = default;
  ~BinaryFile();
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;

  // Opens path read-only; false when it cannot be opened or is not a regular file.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  uint64_t Size() const { return size_; }

  // Reads up to n bytes at offset; returns the count read (0 at or past the end).
  size_t ReadAt(uint64_t offset, void* buffer, size_t n) const;
  // Reads up to n bytes at offset into a vector sized to what was read.
  std::vector<uint8_t> Read(uint64_t offset, size_t n) const;

private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

} // namespace vantor::audiodisc
