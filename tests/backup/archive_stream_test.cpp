#include "backup/archive_stream.h"
#include "backup/errors.h"
#include "backup/folder_target.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>

#include "backup/test_util.h"

using namespace vantor::backup;
namespace fs = std::filesystem;
using test::TempDir;

namespace {
// Builds the options for one archive file; max stays 0 for tests that set no split size.
TStreamOptions options(const fs::path &file, TStreamMode mode, TSpanning span = TSpanning::Single,
                       std::int64_t max = 0) {
  TStreamOptions o;
  o.fileName = file.string();
  o.mode = mode;
  o.spanDisks = span;
  o.maxSplitSize = max;
  return o;
}

// Writes the data in one call and closes the stream, which pads the last block; the statistic must
// count the data length, not the padded length.
void writeAll(const TStreamOptions &o, const std::string &data) {
  TExtBackupStatistic stats;
  TArchiveStream s(o, &stats);
  s.Write(data.data(), data.size());
  s.Close();
  EXPECT_EQ(stats.BytesWritten, static_cast<std::int64_t>(data.size()));
}

// Reads exactly n bytes, and the statistic must count n.
std::string readAll(const TStreamOptions &o, std::size_t n) {
  TExtBackupStatistic stats;
  TArchiveStream s(o, &stats);
  std::string out(n, '\0');
  s.Read(out.data(), n);
  EXPECT_EQ(stats.BytesRead, static_cast<std::int64_t>(n));
  return out;
}
} // namespace

TEST(ArchiveStream, VolumeNames) {
  // Volume numbers get three digits with leading zeros and grow to four once they pass 999.
  EXPECT_EQ(volumeName("/b/Backup", 2), "/b/Backup.002");
  EXPECT_EQ(volumeName("Backup", 10), "Backup.010");
  EXPECT_EQ(volumeName("Backup", 1000), "Backup.1000");
  // Only the extension of the file name goes; the dot in the folder name stays.
  EXPECT_EQ(withoutExtension("/a.b/Backup.zip"), "/a.b/Backup");
  EXPECT_EQ(withoutExtension("/a.b/Backup"), "/a.b/Backup");
}

TEST(ArchiveStream, BlocksArePaddedToWholeBlocks) {
  TempDir dir("stream");
  // 1 byte and 32,768 bytes each fill one block, and 32,769 bytes need two, 65,536 bytes; the
  // missing "sub" folder is made by the writer.
  for (std::size_t size : {std::size_t{1}, std::size_t{32768}, std::size_t{32769}}) {
    const fs::path f = dir.path() / "sub" / "Backup";
    const std::string data = test::randomBytes(size, 7);
    writeAll(options(f, TStreamMode::Write), data);
    EXPECT_EQ(fs::file_size(f), (size + 32767) / 32768 * 32768) << size;
    EXPECT_EQ(readAll(options(f, TStreamMode::Read), size), data);
  }
}

// A write given up without Close() (a failed or cancelled backup) marks the rest of its
// last block so that no reader takes it for records: zeros would read as end markers.
TEST(ArchiveStream, AGivenUpWriteMarksItsCut) {
  TempDir dir("stream");
  const fs::path f = dir.path() / "Backup";
  const std::string data = test::randomBytes(40000, 3);
  {
    TExtBackupStatistic stats;
    TArchiveStream s(options(f, TStreamMode::Write), &stats);
    s.Write(data.data(), data.size());
  }
  const std::string written = test::readFile(f);
  // 40,000 bytes leave 25,536 bytes of the second block, and all of them must be 0xFF.
  ASSERT_EQ(written.size(), 65536u);
  EXPECT_EQ(written.substr(0, data.size()), data);
  EXPECT_EQ(written.substr(data.size()), std::string(65536 - data.size(), '\xFF'));
}

TEST(ArchiveStream, SplitVolumesHaveExactlyTheMaximumSize) {
  TempDir dir("split");
  const fs::path f = dir.path() / "Backup.arc"; // spanning drops the extension
  // Three volumes of 1,474,560 bytes, which is 45 blocks each, then the last 100 bytes take one
  // more padded block in volume 4.
  const std::string data = test::randomBytes(3 * 1474560 + 100, 3);
  writeAll(options(f, TStreamMode::Write, TSpanning::Span, 1474560), data);
  EXPECT_EQ(fs::file_size(dir.path() / "Backup.001"), 1474560u);
  EXPECT_EQ(fs::file_size(dir.path() / "Backup.002"), 1474560u);
  EXPECT_EQ(fs::file_size(dir.path() / "Backup.003"), 1474560u);
  EXPECT_EQ(fs::file_size(dir.path() / "Backup.004"), 32768u);
  EXPECT_FALSE(fs::exists(dir.path() / "Backup.arc"));
  // Reading uses the base name without the extension, since the writer dropped it.
  EXPECT_EQ(readAll(options(dir.path() / "Backup", TStreamMode::Read, TSpanning::Span), data.size()), data);

  // A maximum that is no multiple of the block lets a volume pass it by less than a block.
  TempDir dir2("split2");
  writeAll(options(dir2.path() / "B", TStreamMode::Write, TSpanning::Span, 40000),
           test::randomBytes(100000, 4));
  // 100,000 bytes are 4 blocks; a volume still under 40,000 after one block takes a second and
  // reaches 65,536, which is 25,536 over the maximum, so the 4 blocks fill two volumes.
  EXPECT_EQ(fs::file_size(dir2.path() / "B.001"), 65536u);
  EXPECT_EQ(fs::file_size(dir2.path() / "B.002"), 65536u);
}

TEST(ArchiveStream, AVolumeCutShortIsReadOnFromTheNextVolume) {
  TempDir dir("cut");
  const std::string a = test::randomBytes(32768, 1), b = test::randomBytes(32768, 2),
                    c = test::randomBytes(32768, 3);
  // Volume 1 ends in a partial block; the reader drops it and reads b in full from volume 2.
  test::writeFile(dir.path() / "Backup.001", a + b.substr(0, 1000)); // the failed write left 1000 bytes
  test::writeFile(dir.path() / "Backup.002", b + c);
  EXPECT_EQ(readAll(options(dir.path() / "Backup", TStreamMode::Read, TSpanning::Span), 3 * 32768),
            a + b + c);
}

TEST(ArchiveStream, ShortOrMissingDataFails) {
  TempDir dir("short");
  test::writeFile(dir.path() / "Backup", test::randomBytes(40000, 1));
  TExtBackupStatistic stats;
  TArchiveStream s(options(dir.path() / "Backup", TStreamMode::Read), &stats);
  std::string buf(40000, '\0');
  try {
    // 40,000 bytes are one whole block and 7,232 bytes of a second, which the reader treats as an
    // early end.
    s.Read(buf.data(), buf.size());
    FAIL() << "read past the short block";
  } catch (const EUB_BackupReadError &e) {
    EXPECT_STREQ(e.what(), "Early end of file detected");
  }
  try {
    TArchiveStream missing(options(dir.path() / "Nothing", TStreamMode::Read), &stats);
    FAIL();
  } catch (const EUB_CreateStreamError &e) {
    EXPECT_STREQ(e.what(), "Backup file could not be created/accessed");
  }
  // A spanned archive whose next volume never comes (nobody to ask).
  test::writeFile(dir.path() / "S.001", test::randomBytes(32768, 1));
  TArchiveStream spanned(options(dir.path() / "S", TStreamMode::Read, TSpanning::Span), &stats);
  std::string two(65536, '\0');
  // The second block needs S.002, and with no askForDisk callback the read throws instead of
  // waiting.
  EXPECT_THROW(spanned.Read(two.data(), two.size()), EUB_CreateStreamError);
  // A folder that cannot be created.
  test::writeFile(dir.path() / "file", "x");
  // The folder would have to sit under a regular file, so the constructor fails.
  EXPECT_THROW(TArchiveStream(options(dir.path() / "file" / "Backup", TStreamMode::Write), &stats),
               EUB_CreateStreamError);
}

TEST(ArchiveStream, DiskChangeAsksAgainWhileThePreviousVolumeIsVisible) {
  TempDir dir("disks");
  // The write limit makes every volume "full" after 50,000 bytes, as a small disk would.
  const fs::path away = dir.path() / "shelf";
  fs::create_directories(away);
  const std::string data = test::randomBytes(4 * 32768, 9);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Ignoring SIGXFSZ turns writes past RLIMIT_FSIZE into failed writes instead of killing the
    // child; this is how the disk looks full.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{50000, 50000};
    setrlimit(RLIMIT_FSIZE, &lim);
    int asked = 0;
    TStreamOptions o = options(dir.path() / "Backup", TStreamMode::Write, TSpanning::Span);
    // Odd calls answer without moving anything, so the previous volume is still there and the
    // writer must ask again; even calls move volume disk - 1 to the shelf and answer AW_IGNORE to
    // go on.
    o.askForDisk = [&](int disk, TReaction &r) {
      ++asked;
      // First answer without changing the disk; the writer must ask again.
      if (asked % 2 == 1) return true;
      const std::string prev = volumeName((dir.path() / "Backup").string(), disk - 1);
      fs::rename(prev, away / fs::path(prev).filename());
      r = TReaction::AW_IGNORE;
      return true;
    };
    try {
      TExtBackupStatistic stats;
      TArchiveStream s(o, &stats);
      s.Write(data.data(), data.size());
      s.Close();
    } catch (...) {
      // Exit status 2 means the stream threw and 3 a wrong number of requests; the parent accepts
      // only 0.
      _exit(2);
    }
    _exit(asked == 6 ? 0 : 3); // three disk changes, each asked twice
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // Each full volume holds one whole block and the piece of the failed write.
  for (int v = 1; v <= 3; ++v) EXPECT_EQ(fs::file_size(away / ("Backup.00" + std::to_string(v))), 50000u);
  // The moved volumes come back so the spanned read finds all four.
  for (auto &e : fs::directory_iterator(away)) fs::rename(e.path(), dir.path() / e.path().filename());
  EXPECT_EQ(readAll(options(dir.path() / "Backup", TStreamMode::Read, TSpanning::Span), data.size()), data);
}

TEST(ArchiveStream, DiskChangeAbortAndNobodyToAsk) {
  TempDir dir("abort");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{40000, 40000};
    setrlimit(RLIMIT_FSIZE, &lim);
    const std::string data = test::randomBytes(3 * 32768, 1);
    int code = 0;
    TStreamOptions o = options(dir.path() / "A", TStreamMode::Write, TSpanning::Span);
    // Every request answers AW_ABORT, which must end the write with EUB_UserAbortion and its
    // message; each expected exception sets one bit of code.
    o.askForDisk = [](int, TReaction &r) {
      r = TReaction::AW_ABORT;
      return true;
    };
    try {
      TExtBackupStatistic stats;
      TArchiveStream s(o, &stats);
      s.Write(data.data(), data.size());
      s.Close();
    } catch (const EUB_UserAbortion &e) {
      code |= std::string(e.what()) == "Terminated by user during disk change" ? 1 : 0;
    } catch (...) {
    }
    // Without anyone to change the disk, a full disk is a full disk.
    TStreamOptions q = options(dir.path() / "B", TStreamMode::Write, TSpanning::Span);
    try {
      TExtBackupStatistic stats;
      TArchiveStream s(q, &stats);
      s.Write(data.data(), data.size());
      s.Close();
    } catch (const EUB_DiskFullError &e) {
      code |= std::string(e.what()) == "Disk full during write of archive" ? 2 : 0;
    } catch (...) {
    }
    // The exit status is 0 only when both bits are set, and otherwise 10 plus the bits that were
    // set.
    _exit(code == 3 ? 0 : 10 + code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ArchiveStream, ErasingTheTargetRemovesOnlyThisArchivesVolumes) {
  TempDir dir("erase");
  // Names that only start like the archive, have a non-numeric extension or a two-digit number are
  // not its volumes and must stay.
  for (const char *name : {"keep.txt", "Backupx", "Backup.tar", "Backup.05"})
    test::writeFile(dir.path() / name, "mine");
  for (const char *name : {"Backup.001", "Backup.007", "Backup"}) test::writeFile(dir.path() / name, "stale");
  fs::create_directories(dir.path() / "Backup.002"); // a folder is never touched
  // A 32,768-byte maximum puts one block in each volume, so 70,000 bytes would need three; the
  // erase must remove Backup.007 and the plain Backup.
  TStreamOptions o = options(dir.path() / "Backup", TStreamMode::Write, TSpanning::Span, 32768);
  o.eraseTargetDir = TEraseTarget::EraseOwnVolumes;
  const std::string data = test::randomBytes(70000, 1);
  TempDir sink("sink");
  (void)sink;
  // Volume 2 is a folder here, so writing stops there; volume 1 must survive the erase.
  TExtBackupStatistic stats;
  {
    TArchiveStream s(o, &stats);
    EXPECT_THROW(s.Write(data.data(), data.size()), EUB_CreateStreamError);
  }
  for (const char *name : {"keep.txt", "Backupx", "Backup.tar", "Backup.05"})
    EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
  EXPECT_FALSE(fs::exists(dir.path() / "Backup.007"));
  EXPECT_FALSE(fs::exists(dir.path() / "Backup"));
  // Volume 1 holds one freshly written block; the erase did not take it away.
  EXPECT_EQ(fs::file_size(dir.path() / "Backup.001"), 32768u);
  EXPECT_TRUE(fs::is_directory(dir.path() / "Backup.002"));
}
