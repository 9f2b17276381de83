#include "platform/atomic_file.h"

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
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) {
    fail(errno, {}, path);
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    ::fchmod(fd, st.st_mode & 07777);
  } else if (access == FileAccess::KeepOrUmask) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  } // mkstemp already made it 0600
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t w = ::write(fd, data.data() + done, data.size() - done);
    if (w < 0 && errno == EINTR) {
      continue;
    }
    if (w <= 0) {
      const int err = w < 0 ? errno : EIO;
      ::close(fd);
      fail(err, tmp, path);
    }
    done += static_cast<std::size_t>(w);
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
