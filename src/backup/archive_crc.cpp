/*
 * Computes the catalog checksum with libdeflate's CRC-32: crc_ starts at 0, the library's starting
 * value, and value() inverts it on each call.
 */
#include "backup/archive_crc.h"

#include "platform/posix_io.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>

namespace vantor::backup {

// The same CRC-32 as zlib's; libdeflate's folds with carry-less multiplies, several times faster.
void TArchiveCRC::update(const std::uint8_t *data, std::size_t n) { crc_ = libdeflate_crc32(crc_, data, n); }

std::uint32_t archiveCRC(const std::uint8_t *data, std::size_t n) {
  TArchiveCRC c;
  c.update(data, n);
  return c.value();
}

std::uint32_t FileCRC(const std::filesystem::path &path) {
  TArchiveCRC c;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return c.value();
  std::uint8_t buf[65536];
  for (;;) {
    const platform::IoResult r = platform::readFull(fd, buf, sizeof buf);
    c.update(buf, r.done);
    // A short read ends the loop, at end of file or on a read error; the bytes read before it are
    // still counted.
    if (r.done < sizeof buf) break;
  }
  ::close(fd);
  return c.value();
}

} // namespace vantor::backup
