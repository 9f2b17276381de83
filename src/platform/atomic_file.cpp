/*
 * Writes a new file in the same folder, flushes it with fsync, then renames it over the target.
 * The rename stays within one folder, so the switch is atomic. On any failure the temporary file
 * is removed and std::system_error carries the errno.
 */
#include "platform/atomic_file.h"

#include "platform/posix_io.h"

#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor::platform {

namespace {
[[noreturn]] void fail(int err, const std::string& tmp, const std::filesystem::path& path) {
  if (!tmp.empty()) {
    ::unlink(tmp.c_str());
  }
  throw std::system_error(err, std::generic_category(), "cannot write " + path.string());
}
} // namespace

void writeFileAtomically(const std::filesystem::path& path, std::string_view data, FileAccess access) {
  std::string tmp = path.string() + ".XXXXXX";
  // mkstemp replaces the XXXXXX in place and creates the file with mode 0600.
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) {
    fail(errno, {}, path);
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    ::fchmod(fd, st.st_mode & 07777);
  } else if (access == FileAccess::KeepOrUmask) {
    // umask can only be read by setting it, so it is set to 0 and put straight back.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  } // mkstemp already made it 0600
  if (const IoResult w = writeFull(fd, data.data(), data.size()); w.error != 0) {
    ::close(fd);
    fail(w.error, tmp, path);
  }
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    fail(err, tmp, path);
  }
  if (::close(fd) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
    fail(errno, tmp, path);
  }
}

} // namespace vantor::platform
