/*
 * Moves whole buffers by repeating a single system call through one shared loop until the
 * requested size has moved, the call returns 0, or an error other than an interruption occurs. The
 * positional forms add the bytes already moved to the starting offset, so each retry continues
 * where the previous one stopped.
 */
#include "platform/posix_io.h"

#include <cerrno>
#include <sys/types.h>
#include <unistd.h>

namespace vantor::platform {

namespace {

// One loop for the four calls: step(at, left) moves bytes at the given distance from the start.
template <typename Step> IoResult loop(size_t size, bool writing, Step step) {
  IoResult r;
  while (r.done < size) {
    const ssize_t n = step(r.done, size - r.done);
    // A call interrupted by a signal is retried and does not count as an error.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      r.error = errno;
      break;
    }
    // Zero bytes ends a read at end of file with error 0 and done short. For a write it is
    // reported as ENOSPC, so the loop cannot spin forever.
    if (n == 0) {
      if (writing) r.error = ENOSPC;
      break;
    }
    r.done += static_cast<size_t>(n);
  }
  return r;
}

} // namespace

IoResult readFull(int fd, void* buffer, size_t size) {
  auto* p = static_cast<char*>(buffer);
  return loop(size, false, [&](size_t at, size_t left) { return ::read(fd, p + at, left); });
}

IoResult preadFull(int fd, void* buffer, size_t size, uint64_t offset) {
  auto* p = static_cast<char*>(buffer);
  return loop(size, false, [&](size_t at, size_t left) {
    // Offset plus bytes done: a 4096-byte pread at offset 8192 that first returns 1000 next reads
    // 3096 bytes from 9192.
    return ::pread(fd, p + at, left, static_cast<off_t>(offset + at));
  });
}

IoResult writeFull(int fd, const void* buffer, size_t size) {
  const auto* p = static_cast<const char*>(buffer);
  return loop(size, true, [&](size_t at, size_t left) { return ::write(fd, p + at, left); });
}

IoResult pwriteFull(int fd, const void* buffer, size_t size, uint64_t offset) {
  const auto* p = static_cast<const char*>(buffer);
  return loop(size, true, [&](size_t at, size_t left) {
    return ::pwrite(fd, p + at, left, static_cast<off_t>(offset + at));
  });
}

} // namespace vantor::platform
