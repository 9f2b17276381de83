/*
 * Writes an image to a path. Open creates or truncates the file and records whether it is a
 * regular file. For a regular file, Write turns all-zero buffers of at least 4096 bytes into
 * skipped ranges: position_ moves on and pendingHole_ is set. WriteFileRange copies file data with
 * copy_file_range at position_, skipping the source's holes. For a pipe or device, zeros are
 * written out in full. Close fixes the file size with ftruncate when the output ends in a hole,
 * and removes a regular file after a failure; the destructor closes as Failed.
 */
#include "datadisc/image_file_target.h"

#include "datadisc/datadisc_texts.h"
#include "platform/posix_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor::datadisc {

namespace {
// Checking the first and last byte rejects most data at once. The rest is OR-ed in 8-byte words,
// stopping at the first nonzero word. An empty buffer counts as not zero.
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

TImageFileTarget::~TImageFileTarget() {
  // An image that was never closed explicitly is treated as failed, so a regular file is removed.
  if (fd_ >= 0) Close(TWriteOutcome::Failed);
}

std::string TImageFileTarget::Open() {
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) return texts::format(texts::kCantCreateFile, path_.c_str());
  struct stat st {};
  // If fstat fails the target is treated as not regular: writes are sequential, and zeros are
  // written rather than skipped.
  regular_ = fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  position_ = 0;
  pendingHole_ = false;
  return {};
}

std::string TImageFileTarget::writeAt(const uint8_t* data, size_t size) {
  // After a skip, position_ lies past the file's end, so a regular file is written with pwrite at
  // position_; other targets only append.
  const platform::IoResult w =
      regular_ ? platform::pwriteFull(fd_, data, size, position_) : platform::writeFull(fd_, data, size);
  // position_ moves by what was written even when the write fails partway.
  position_ += w.done;
  if (w.error != 0) return texts::format(texts::kCantWriteFile, path_.c_str(), std::strerror(w.error));
  // The file now reaches position_, so an earlier skip no longer needs ftruncate at Close.
  pendingHole_ = false;
  return {};
}

std::string TImageFileTarget::skip(uint64_t size) {
  if (size == 0) return {};
  if (!regular_) { // a pipe or device has no holes
    static const uint8_t zeros[65536] = {};
    for (uint64_t left = size; left > 0;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(left, sizeof zeros));
      std::string error = writeAt(zeros, n);
      if (!error.empty()) return error;
      left -= n;
    }
    return {};
  }
  // Nothing is written here: the skipped range becomes a hole once a later write lands beyond it,
  // or when Close truncates the file.
  position_ += size;
  pendingHole_ = true;
  return {};
}

std::string TImageFileTarget::Write(const uint8_t* data, size_t size) {
  // Smaller zero buffers are written normally; only whole buffers of 4096 bytes or more become
  // holes.
  if (regular_ && size >= 4096 && allZero(data, size)) return skip(size);
  return writeAt(data, size);
}

std::string TImageFileTarget::WriteFileRange(int src, const std::string& path, uint64_t bytes,
                                             uint64_t padded, const TRangeProgress& progress) {
  // Pieces small enough for an abort to be noticed and progress to move within a file.
  constexpr uint64_t kPiece = 64ull << 20;
  // A false result from progress means abort; without a callback the copy never aborts.
  const auto report = [&](uint64_t n) { return !progress || progress(n); };
  static const uint8_t zeros[4096] = {};
  struct stat st {};
  if (fstat(src, &st) != 0) return texts::format(texts::kCantOpenFile, path.c_str());
  // A source shorter than the planned byte count has changed since the layout was made.
  if (static_cast<uint64_t>(st.st_size) < bytes) return texts::format(texts::kFileChanged, path.c_str());
  uint64_t done = 0;
  while (done < bytes) {
    // Only the data of a sparse source is copied; its holes stay holes.
    off_t data = ::lseek(src, static_cast<off_t>(done), SEEK_DATA);
    // ENXIO means no data from done to the end, so the rest is skipped as one hole. Any other
    // failure, such as a file system without SEEK_DATA, treats the data as starting at done, so
    // everything is copied.
    if (data < 0 && errno == ENXIO) data = static_cast<off_t>(bytes);
    if (data < 0) data = static_cast<off_t>(done);
    // For example, with bytes of 10 MiB and data first found at 4 MiB, 4 MiB are skipped and
    // reported, and the loop then copies from 4 MiB on.
    const uint64_t dataAt = std::min<uint64_t>(static_cast<uint64_t>(data), bytes);
    if (dataAt > done) {
      std::string error = skip(dataAt - done);
      if (!error.empty()) return error;
      if (!report(dataAt - done)) return texts::kAborted;
      done = dataAt;
      continue;
    }
    off_t hole = ::lseek(src, static_cast<off_t>(done), SEEK_HOLE);
    const uint64_t end =
        hole > static_cast<off_t>(done) ? std::min<uint64_t>(static_cast<uint64_t>(hole), bytes) : bytes;
    while (done < end) {
      // in and out are passed as pointers, so neither file's offset moves; done and position_ are
      // advanced from n.
      loff_t in = static_cast<loff_t>(done), out = static_cast<loff_t>(position_);
      ssize_t n =
          ::copy_file_range(src, &in, fd_, &out, static_cast<size_t>(std::min(end - done, kPiece)), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
        // No copy inside the kernel between these two files: through a buffer.
        uint8_t buf[1 << 16];
        // If pread fails or returns 0, the code falls through to the checks below: errno from
        // pread picks the text, and 0 means the source ended early.
        n = ::pread(src, buf, static_cast<size_t>(std::min<uint64_t>(end - done, sizeof buf)),
                    static_cast<off_t>(done));
        if (n > 0) {
          std::string error = writeAt(buf, static_cast<size_t>(n));
          if (!error.empty()) return error;
          done += static_cast<uint64_t>(n);
          if (!report(static_cast<uint64_t>(n))) return texts::kAborted;
          continue;
        }
      }
      if (n < 0) {
        // Lack of space or size limits on the image name the image; every other failure names the
        // source.
        if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT)
          return texts::format(texts::kCantWriteFile, path_.c_str(), std::strerror(errno));
        return texts::format(texts::kCantOpenFile, path.c_str());
      }
      if (n == 0) return texts::format(texts::kFileChanged, path.c_str());
      done += static_cast<uint64_t>(n);
      position_ += static_cast<uint64_t>(n);
      pendingHole_ = false;
      if (!report(static_cast<uint64_t>(n))) return texts::kAborted;
    }
  }
  // The padding is written as real zeros, which also clears pendingHole_.
  const uint64_t pad = padded - bytes;
  if (pad > 0) {
    std::string error = writeAt(zeros, static_cast<size_t>(std::min<uint64_t>(pad, sizeof zeros)));
    if (!error.empty()) return error;
    report(pad);
  }
  return {};
}

std::string TImageFileTarget::Close(TWriteOutcome outcome) {
  if (fd_ < 0) return {};
  std::string error;
  // A hole at the end needs the file size set, or the image would be short.
  if (outcome == TWriteOutcome::Success && pendingHole_ &&
      ::ftruncate(fd_, static_cast<off_t>(position_)) != 0)
    error = texts::format(texts::kCantWriteFile, path_.c_str(), std::strerror(errno));
  // Close errors count only for a write that otherwise succeeded with no earlier error.
  if (::close(fd_) != 0 && outcome == TWriteOutcome::Success && error.empty())
    error = texts::format(texts::kCantWriteFile, path_.c_str(), std::strerror(errno));
  fd_ = -1;
  // Only regular files are removed, never a device or pipe the path named.
  if ((outcome == TWriteOutcome::Failed || !error.empty()) && regular_) ::unlink(path_.c_str());
  return error;
}

} // namespace vantor::datadisc
