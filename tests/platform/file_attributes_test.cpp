/*
 * Tests the archive bit and the hidden, read-only and directory flags on files in a temporary
 * folder named after the process ID. The archive bit test needs user extended attributes and is
 * skipped where the file system refuses a probe attribute.
 */
#include "platform/file_attributes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace vantor::platform;

namespace {
fs::path tempDir() {
  fs::path d = fs::temp_directory_path() / ("vantor-attr-" + std::to_string(getpid()));
  fs::create_directories(d);
  return d;
}
// True only if setting and then removing a probe attribute on f both succeed.
bool xattrsWork(const fs::path& f) {
  return setxattr(f.c_str(), "user.vantor.probe", "1", 1, 0) == 0 &&
         removexattr(f.c_str(), "user.vantor.probe") == 0;
}
} // namespace

TEST(FileAttributes, ArchiveBitFollowsChanges) {
  fs::path dir = tempDir();
  fs::path f = dir / "a.txt";
  std::ofstream(f) << "one";
  if (!xattrsWork(f)) GTEST_SKIP() << "no user extended attributes on " << dir;

  std::error_code ec;
  EXPECT_TRUE(archiveBit(f)) << "a new file is to be backed up";
  ASSERT_TRUE(clearArchiveBit(f, ec)) << ec.message();
  EXPECT_FALSE(archiveBit(f));
  // A later write changes the modification time, which sets the bit again.
  fs::last_write_time(f, fs::last_write_time(f) + std::chrono::seconds(2));
  // Moving the modification time two seconds on is enough to set the bit again without writing any
  // data.
  EXPECT_TRUE(archiveBit(f));
  ASSERT_TRUE(clearArchiveBit(f, ec));
  ASSERT_TRUE(setArchiveBit(f, ec));
  EXPECT_TRUE(archiveBit(f));
  fs::remove_all(dir);
}

TEST(FileAttributes, HiddenReadOnlyAndMissing) {
  fs::path dir = tempDir();
  // The name starts with a dot, which reports hidden; the folder's name does not, so the folder is
  // not hidden.
  fs::path f = dir / ".hidden";
  std::ofstream(f) << "x";
  std::error_code ec;
  EXPECT_TRUE(fileAttributes(f, ec).hidden);
  EXPECT_FALSE(fileAttributes(dir, ec).hidden);
  EXPECT_TRUE(fileAttributes(dir, ec).directory);
  ASSERT_TRUE(setReadOnly(f, true, ec));
  EXPECT_TRUE(fileAttributes(f, ec).readOnly);
  ASSERT_TRUE(setReadOnly(f, false, ec));
  EXPECT_FALSE(fileAttributes(f, ec).readOnly);
  // A missing path reports its error through ec, which must be set after the call.
  fileAttributes(dir / "missing", ec);
  EXPECT_TRUE(ec);
  fs::remove_all(dir);
}
