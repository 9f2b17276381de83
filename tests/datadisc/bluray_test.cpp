// Blu-ray discs on the virtual writer through vantor-cli: the figures a real drive reports,
// a BD-R in sessions, a BD-RE formatted, erased and written again, and a compilation of
// more than 10 GB with a 5 GiB file (sparse files, so it costs little disk).

#include "burn_support.h"

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace vantor::datadisc::test {
namespace {

class BluRay : public BurnBus {
protected:
  std::string infoLine(const std::string& key) {
    EXPECT_EQ(cli("info"), 0) << out_;
    std::istringstream in(out_);
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(key, 0) == 0) return line.substr(line.find_first_not_of(' ', key.size()));
    ADD_FAILURE() << "no " << key << " in\n" << out_;
    return {};
  }
  // The file names `vantor-cli ls` lists for the last session.
  bool listed(const std::string& name) {
    EXPECT_EQ(cli("ls"), 0) << out_;
    return out_.find(name) != std::string::npos;
  }
};

TEST_F(BluRay, InfoAndSpeedsOfEachKind) {
  struct Case {
    const char* kind;
    const char* disc;
    const char* total;
    const char* erasable;
  };
  // Unformatted and blank: the whole user data zone of one or two 25 GB layers.
  const Case cases[] = {
      {"bd-r", "BD-R (BD-R Sequential Recording)", "12,219,392 blocks", "no"},
      {"bd-r-dl", "BD-R DL (BD-R Sequential Recording)", "24,438,784 blocks", "no"},
      {"bd-re", "BD-RE", "12,219,392 blocks", "yes"},
      {"bd-re-dl", "BD-RE DL (BD-RE)", "24,438,784 blocks", "yes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    insert(c.kind);
    EXPECT_EQ(infoLine("Disc:"), c.disc);
    EXPECT_EQ(infoLine("Total:").rfind(c.total, 0), 0u) << out_;
    EXPECT_EQ(infoLine("Free:").rfind(c.total, 0), 0u) << out_;
    EXPECT_EQ(infoLine("Used:").rfind("0 blocks", 0), 0u) << out_;
    EXPECT_EQ(infoLine("Erasable:"), c.erasable);
    EXPECT_NE(infoLine("Writes:").find("BD-R, BD-RE"), std::string::npos) << out_;
    // 1X is 4,495 KB/s; the drive offers 12X down to 1X.
    ASSERT_EQ(cli("speeds"), 0) << out_;
    EXPECT_NE(out_.find("Max\n12.0X (53,940 KB/s)\n8.0X (35,960 KB/s)\n"), std::string::npos) << out_;
    EXPECT_NE(out_.find("1.0X (4,495 KB/s)"), std::string::npos) << out_;
  }
}

TEST_F(BluRay, BdrTakesTwoSessionsThenCloses) {
  insert("bd-r");
  const fs::path s1 = makeSource("s1", sampleFiles(1)), s2 = makeSource("s2", sampleFiles(2));
  ASSERT_EQ(cli("burn --verify " + quote(s1)), 0) << out_;
  EXPECT_EQ(infoLine("State:"), "Disc is Open");
  ASSERT_EQ(cli("burn --verify " + quote(s2)), 0) << out_;
  const auto starts = sessionStarts();
  ASSERT_EQ(starts.size(), 2u) << out_;
  EXPECT_EQ(starts[1] % 32, 0u) << "a BD-R session starts on a cluster";
  EXPECT_EQ(infoLine("Sessions:"), "2");
  // The second session holds the first one's files too, at their old blocks.
  expectFilesOnImage(exportDisc(), {s1, s2}, starts[1]);
  ASSERT_EQ(cli("extract sub1/deep/x.bin " + quote(tmp_ / "x.out")), 0) << out_;
  EXPECT_TRUE(readFile(tmp_ / "x.out") == readFile(s1 / "sub1/deep/x.bin"));

  // A third session that closes the disc; nothing goes on after it.
  const fs::path s3 = makeSource("s3", sampleFiles(3));
  ASSERT_EQ(cli("burn --close " + quote(s3)), 0) << out_;
  EXPECT_EQ(infoLine("State:"), "Disc Closed/Finalized");
  // Closed, the disc has no next writable address: used and total are its recorded end.
  const std::string used = infoLine("Used:");
  EXPECT_EQ(used.rfind("0 blocks", 0), std::string::npos) << out_;
  EXPECT_EQ(infoLine("Total:"), used);
  EXPECT_EQ(infoLine("Free:").rfind("0 blocks", 0), 0u) << out_;
  EXPECT_NE(cli("burn " + quote(s1)), 0) << out_;
  expectFilesOnImage(exportDisc(), {s1, s2, s3}, sessionStarts().back());
}

TEST_F(BluRay, SpeedsAbove14XAreListedAndSetInThirtyTwoBits) {
  // 16X is 71,920 KB/s, beyond the 16 bits of SET CD SPEED and page 2Ah.
  makeWriter("--set close-ms=0 --set bd-write-speeds=71920,53940,35960,17980");
  insert("bd-r");
  const fs::path log = tmp_ / "commands.log";
  ::setenv("VANTOR_VBUS_LOG", log.c_str(), 1);
  ASSERT_EQ(cli("speeds"), 0) << out_;
  EXPECT_NE(out_.find("Max\n16.0X (71,920 KB/s)\n12.0X (53,940 KB/s)\n8.0X (35,960 KB/s)\n"),
            std::string::npos)
      << out_;
  fs::remove(log);
  const fs::path s1 = makeSource("s1", sampleFiles(1));
  const int burned = cli("burn --speed 16 --verify " + quote(s1));
  ::unsetenv("VANTOR_VBUS_LOG");
  ASSERT_EQ(burned, 0) << out_;
  EXPECT_NE(out_.find("16.0X (71,920 KB/s)"), std::string::npos) << out_;
  // The speed went out as SET STREAMING's performance descriptor over the whole disc, never
  // cut to 16 bits by SET CD SPEED.
  const std::string commands = readFile(log);
  EXPECT_NE(commands.find(" b6 start=0 end=12219391 read="), std::string::npos) << commands;
  EXPECT_NE(commands.find(" write=71920/1000\n"), std::string::npos) << commands;
  EXPECT_EQ(commands.find(" write=6384"), std::string::npos) << "71,920 cut to 16 bits\n" << commands;
  expectFilesOnImage(exportDisc(), {s1});
}

TEST_F(BluRay, BdrFormattedWhereTheDriveWantsSpareAreas) {
  makeWriter("--set close-ms=0 --set format-ms=0 --set bd-r-needs-format=1");
  insert("bd-r");
  const fs::path s1 = makeSource("s1", sampleFiles(1));
  ASSERT_EQ(cli("burn --verify " + quote(s1)), 0) << out_;
  expectFilesOnImage(exportDisc(), {s1});
  EXPECT_EQ(infoLine("Total:").rfind("11,826,176 blocks", 0), 0u) << "the default spare areas\n" << out_;
}

class BluRayRewritable : public BluRay, public ::testing::WithParamInterface<const char*> {};

TEST_P(BluRayRewritable, FormattedBurnedErasedAndBurnedAgain) {
  insert(GetParam()); // new and unformatted: the first burn formats it
  const fs::path s1 = makeSource("s1", sampleFiles(1)), s2 = makeSource("s2", sampleFiles(2));
  ASSERT_EQ(cli("burn --verify " + quote(s1)), 0) << out_;
  expectFilesOnImage(exportDisc(), {s1});
  // Formatted with the drive's default spare areas: 12,288 clusters a layer.
  const bool dual = std::string(GetParam()).ends_with("-dl");
  EXPECT_EQ(infoLine("Total:").rfind(dual ? "23,652,352 blocks" : "11,826,176 blocks", 0), 0u) << out_;

  ASSERT_EQ(cli("erase --quick"), 0) << out_;
  EXPECT_EQ(infoLine("Used:").rfind("0 blocks", 0), 0u) << out_;
  ASSERT_EQ(cli("burn --verify " + quote(s2)), 0) << out_;
  expectFilesOnImage(exportDisc(), {s2});
  EXPECT_FALSE(listed("big1.bin")) << "the erased volume came back:\n" << out_;

  // A full erase certifies every block: the disc reads as new.
  ASSERT_EQ(cli("erase --full"), 0) << out_;
  EXPECT_EQ(infoLine("Used:").rfind("0 blocks", 0), 0u) << out_;
  ASSERT_EQ(cli("burn " + quote(s1)), 0) << out_;
  expectFilesOnImage(exportDisc(), {s1});
  EXPECT_FALSE(listed("big2.bin")) << out_;
}

INSTANTIATE_TEST_SUITE_P(Kinds, BluRayRewritable, ::testing::Values("bd-re", "bd-re-dl"),
                         [](const auto& info) {
                           std::string n = info.param;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

// A sparse file of `size` bytes with a few marked stretches, so that a misplaced extent
// shows: at the start, across the 4 GiB boundary where an ISO 9660 file section ends, in
// the middle and at the end.
void writeSparse(const fs::path& path, uint64_t size, unsigned seed) {
  fs::create_directories(path.parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  const std::string mark = randomBytes(4096 + 3, seed);
  std::vector<uint64_t> at{0, size / 2 + 1001, size - mark.size()};
  if (size > (uint64_t{4} << 30)) at.push_back((uint64_t{4} << 30) - 2000);
  for (uint64_t a : at)
    ASSERT_EQ(::pwrite(fd, mark.data(), mark.size(), static_cast<off_t>(a)),
              static_cast<ssize_t>(mark.size()));
  ::close(fd);
}

// Two sparse files are equal where either holds data (SEEK_DATA to SEEK_HOLE), and zeros
// elsewhere: the gigabytes of holes in between cost nothing to compare.
void expectSameSparse(const fs::path& source, const fs::path& copy) {
  ASSERT_EQ(fs::file_size(copy), fs::file_size(source));
  const int fds[2] = {::open(source.c_str(), O_RDONLY), ::open(copy.c_str(), O_RDONLY)};
  ASSERT_GE(fds[0], 0);
  ASSERT_GE(fds[1], 0);
  for (int scan : fds)
    for (off_t at = ::lseek(scan, 0, SEEK_DATA); at >= 0; at = ::lseek(scan, at, SEEK_DATA)) {
      const off_t hole = ::lseek(scan, at, SEEK_HOLE);
      std::string x(static_cast<size_t>(hole - at), '\0'), y(x.size(), '\0');
      ASSERT_EQ(::pread(fds[0], x.data(), x.size(), at), static_cast<ssize_t>(x.size()));
      ASSERT_EQ(::pread(fds[1], y.data(), y.size(), at), static_cast<ssize_t>(y.size()));
      EXPECT_TRUE(x == y) << "bytes " << at << " to " << hole << " differ";
      at = hole;
    }
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST_F(BluRay, TenGigabyteCompilationWithAFiveGibFile) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "10 GB through the burner find nothing under a sanitizer that the small burns miss";
#endif
  insert("bd-r");
  const fs::path src = tmp_ / "big";
  constexpr uint64_t GiB = uint64_t{1} << 30;
  writeSparse(src / "five.bin", 5 * GiB, 1);
  for (unsigned i = 0; i < 5; ++i)
    writeSparse(src / ("part" + std::to_string(i) + ".bin"), GiB - 4096 * i, i + 2);
  ASSERT_EQ(cli("burn " + quote(src)), 0) << out_;
  EXPECT_NE(out_.find("BURN PROCESS DONE"), std::string::npos) << out_;
  // Read back whole by xorriso, the stretches of zeros made holes again on extraction.
  ASSERT_TRUE(vantor::test::peer("xorriso"));
  const fs::path image = exportDisc(), out = tmp_ / "out";
  std::string log;
  ASSERT_EQ(run("xorriso -indev " + quote(image) + " -osirrox on:sparse=64k -extract / " + quote(out) +
                    " 2>&1",
                &log),
            0)
      << log;
  for (const auto& e : fs::directory_iterator(src)) {
    SCOPED_TRACE(e.path().filename());
    expectSameSparse(e.path(), out / e.path().filename());
  }
}

} // namespace
} // namespace vantor::datadisc::test
