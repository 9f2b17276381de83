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

std::string TImageFileTarget::Write(const uint8_t* data, size_t size) {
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
  if (::close(fd_) != 0 && outcome == TWriteOutcome::Success)
    error = texts::format(texts::kCantWriteFile, path_.c_str(), std::strerror(errno));
  fd_ = -1;
  if ((outcome == TWriteOutcome::Failed || !error.empty()) && regular_) ::unlink(path_.c_str());
  return error;
}

} // namespace vantor::datadisc
