/*
 * Wraps one file descriptor opened read-only. Open accepts only regular files and records their
 * size at that moment, ReadAt and Read read at an absolute offset, and Close or the destructor
 * releases the descriptor.
 */
#include "audiodisc/binary_file.h"

#include "platform/posix_io.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor::audiodisc {

BinaryFile::~BinaryFile() { Close(); }

bool BinaryFile::Open(const std::string& path) {
  Close();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // Directories and devices fail here too, and their descriptor is closed before returning.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  size_ = static_cast<uint64_t>(st.st_size);
  return true;
}

void BinaryFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
}

size_t BinaryFile::ReadAt(uint64_t offset, void* buffer, size_t n) const {
  // An offset at or past the size recorded by Open gives 0 without reading.
  if (fd_ < 0 || offset >= size_) return 0;
  return platform::preadFull(fd_, buffer, n, offset).done;
}

std::vector<uint8_t> BinaryFile::Read(uint64_t offset, size_t n) const {
  std::vector<uint8_t> data(n);
  data.resize(ReadAt(offset, data.data(), n));
  return data;
}

} // namespace vantor::audiodisc
