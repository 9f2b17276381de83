#include "datadisc/image_file_target.h"

#include "datadisc/datadisc_texts.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor::datadisc {

TImageFileTarget::~TImageFileTarget() {
  if (fd_ >= 0) Close(TWriteOutcome::Failed);
}

std::string TImageFileTarget::Open() {
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) return texts::format(texts::kCantCreateFile, path_.c_str());
  struct stat st {};
  regular_ = fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  return {};
}

namespace {
bool allZero(const uint8_t* p, size_t n) {
  if (n == 0 || p[0] != 0 || p[n - 1] != 0) return false; // most data buffers stop here
  uint64_t acc = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t v;
    std::memcpy(&v, p + i, 8);
    acc |= v;
    if (acc) return false;
  }
  for (; i < n; ++i) acc |= p[i];
  return acc == 0;
}
} // namespace

std::string TImageFileTarget::Write(const uint8_t* data, size_t size) {
  if (regular_ && size >= 4096 && allZero(data, size)) {
    if (::lseek(fd_, static_cast<off_t>(size), SEEK_CUR) < 0)
      return texts::format(texts::kCantWriteFile, path_.c_str(), std::strerror(errno));
    position_ += size;
    pendingHole_ = true;
    return {};
  }
  position_ += size;
  pendingHole_ = false;
  while (size > 0) {
    ssize_t n = ::write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return texts::format(texts::kCantWriteFile, path_.c_str(), std::strerror(n < 0 ? errno : ENOSPC));
    data += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

std::string TImageFileTarget::Close(TWriteOutcome outcome) {
  if (fd_ < 0) return {};
  std::string error;
  // A hole at the end needs the file size set, or the image would be short.
  if (outcome == TWriteOutcome::Success && pendingHole_ && ::ftruncate(fd_, static_cast<off_t>(position_)) != 0)
    error = texts::format(texts::kCantWriteFile, path_.c_str(), std::strerror(errno));
  if (::close(fd_) != 0 && outcome == TWriteOutcome::Success && error.empty())
    error = texts::format(texts::kCantWriteFile, path_.c_str(), std::strerror(errno));
  fd_ = -1;
  if ((outcome == TWriteOutcome::Failed || !error.empty()) && regular_) ::unlink(path_.c_str());
  return error;
}

} // namespace vantor::datadisc
