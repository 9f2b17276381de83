#include "platform/posix_io.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vantor::platform;

namespace {

std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 1);
  return v;
}

struct MemFile {
  int fd = memfd_create("posix-io-test", MFD_CLOEXEC);
  ~MemFile() { ::close(fd); }
};

} // namespace

TEST(PosixIo, WholeFileAndPositionedReadsAndWrites) {
  MemFile f;
  ASSERT_GE(f.fd, 0);
  const auto data = pattern(100000);
  EXPECT_TRUE(writeFull(f.fd, data.data(), data.size()).complete(data.size()));
  ASSERT_EQ(::lseek(f.fd, 0, SEEK_SET), 0);
  std::vector<uint8_t> back(data.size());
  EXPECT_TRUE(readFull(f.fd, back.data(), back.size()).complete(back.size()));
  EXPECT_EQ(back, data);

  // Past the end a read stops short without an error.
  std::vector<uint8_t> tail(500);
  const IoResult r = preadFull(f.fd, tail.data(), tail.size(), data.size() - 100);
  EXPECT_EQ(r.done, 100u);
  EXPECT_EQ(r.error, 0);
  EXPECT_FALSE(r.complete(tail.size()));
  EXPECT_EQ(0, std::memcmp(tail.data(), data.data() + data.size() - 100, 100));

  const uint8_t patch[3] = {0xAA, 0xBB, 0xCC};
  EXPECT_TRUE(pwriteFull(f.fd, patch, 3, 10).complete(3));
  uint8_t got[3] = {};
  EXPECT_TRUE(preadFull(f.fd, got, 3, 10).complete(3));
  EXPECT_EQ(0, std::memcmp(got, patch, 3));
}

TEST(PosixIo, ErrorsCarryTheirErrno) {
  uint8_t b[4] = {};
  const IoResult r = readFull(-1, b, sizeof b);
  EXPECT_EQ(r.done, 0u);
  EXPECT_EQ(r.error, EBADF);
  const int ro = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(ro, 0);
  EXPECT_EQ(writeFull(ro, b, sizeof b).error, EBADF);
  ::close(ro);
  // A full device: the write stops with ENOSPC.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full >= 0) {
    EXPECT_EQ(writeFull(full, b, sizeof b).error, ENOSPC);
    ::close(full);
  }
}

// A pipe moves a large write in pieces, and a signal with a handler that does not restart
// interrupts the blocked call: every byte still arrives once, in order.
TEST(PosixIo, PiecesAndInterruptionsAreResumed) {
  struct sigaction action = {};
  struct sigaction before = {};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0; // no SA_RESTART: blocked calls return EINTR
  ASSERT_EQ(sigaction(SIGUSR1, &action, &before), 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const auto data = pattern(1 << 20);
  std::vector<uint8_t> back(data.size());
  IoResult written;
  const pthread_t main = pthread_self();
  std::thread writer([&] {
    written = writeFull(fds[1], data.data(), data.size());
    ::close(fds[1]);
  });
  // The reader blocks on an empty pipe now and then; interrupt it a few times.
  std::thread poker([&] {
    for (int i = 0; i < 5; ++i) {
      pthread_kill(main, SIGUSR1);
      std::this_thread::yield();
    }
  });
  const IoResult r = readFull(fds[0], back.data(), back.size());
  poker.join();
  writer.join();
  ::close(fds[0]);
  sigaction(SIGUSR1, &before, nullptr);
  EXPECT_TRUE(written.complete(data.size()));
  EXPECT_TRUE(r.complete(data.size()));
  EXPECT_EQ(back, data);
}
