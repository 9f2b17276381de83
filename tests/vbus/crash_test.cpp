// The disc after the process writing it dies: a burning vantor-cli killed mid-track leaves an
// open incomplete track with everything it wrote, which the next erase and burn handle; a
// progress record torn by the crash falls back to the one before it.

#include "vbus_fixture.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantor::vbus::test {
namespace {

// A track grows by progress records; the newest one is torn: the older one counts, and the
// next WRITE goes where that one says.
TEST_F(WriterTest, TornProgressRecordFallsBackToTheOlderOne) {
  insert(MediumKind::DvdPlusR);
  ASSERT_TRUE(write(0, pattern(16, 1)).ok());  // starts the track: state.txt
  ASSERT_TRUE(write(16, pattern(16, 2)).ok()); // progress: 32
  ASSERT_TRUE(write(32, pattern(16, 3)).ok()); // progress: 48
  EXPECT_EQ(trackInfo(1, 1).u32(12), 48u);

  // Tear the newer record (the higher sequence number at byte 4).
  const fs::path file = deviceDir() / "progress";
  std::vector<uint8_t> bytes(64);
  {
    std::ifstream in(file, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), 64);
    ASSERT_EQ(in.gcount(), 64);
  }
  auto seq = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + at + 4, 4);
    return v;
  };
  size_t newer = seq(0) > seq(32) ? 0 : 32;
  bytes[newer + 20] ^= 0x5A; // its count of written blocks
  {
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.write(reinterpret_cast<const char*>(bytes.data()), 64);
  }

  Bus other(dir_.path()); // another process opening the disc
  auto ti = sendCdb(other, {0x52, 0x01, 0, 0, 0, 1, 0, 0, 48, 0}, 48);
  ASSERT_TRUE(ti.ok());
  EXPECT_EQ(ti.u32(12), 32u) << "the last whole record";
  auto l = be(32, 4);
  auto data = pattern(16, 4);
  EXPECT_TRUE(sendCdb(other, {0x2A, 0, l[0], l[1], l[2], l[3], 0, 0, 16, 0}, 0, &data).ok());
  EXPECT_EQ(read(32, 16).data, data) << "this bus sees the other's write";
  EXPECT_EQ(trackInfo(1, 1).u32(12), 48u);

  // A rewritten state.txt supersedes every earlier record.
  ASSERT_TRUE(closeTrack().ok());
  Bus third(dir_.path());
  auto closed = sendCdb(third, {0x52, 0x01, 0, 0, 0, 1, 0, 0, 48, 0}, 48);
  EXPECT_EQ(closed.data[7] & 0x01, 0) << "closed: no next writable address";
  EXPECT_EQ(closed.u32(24), 48u) << "track size";
}

class KilledBurn : public ::testing::Test {
protected:
  void SetUp() override {
    cli_ = fs::path(VANTOR_BUILD_DIR) / "src" / "cli" / "vantor-cli";
    if (!fs::exists(cli_)) GTEST_SKIP() << "vantor-cli is not part of this build";
    bus_ = dir_.path() / "bus";
    ::setenv("VANTOR_VBUS_DIR", bus_.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("VANTOR_VBUS_DIR"); }

  // Runs vantor-cli and returns its exit code; out_ holds its output.
  int cli(const std::string& args) {
    out_.clear();
    FILE* p = ::popen(("'" + cli_.string() + "' " + args + " 2>&1 </dev/null").c_str(), "r");
    if (!p) return -1;
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out_.append(buf, n);
    int status = ::pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Blocks used on the disc, from `vbus list` ("N of M blocks used").
  uint32_t blocksUsed() {
    EXPECT_EQ(cli("vbus list"), 0) << out_;
    auto at = out_.find(" of ");
    if (at == std::string::npos) return 0;
    auto start = out_.rfind(", ", at);
    std::string n = out_.substr(start + 2, at - start - 2);
    std::erase(n, ',');
    return static_cast<uint32_t>(std::stoul(n));
  }

  TempDir dir_;
  fs::path cli_, bus_;
  std::string out_;
};

TEST_F(KilledBurn, DiscStaysConsistentAndTheNextEraseAndBurnWork) {
  ASSERT_EQ(cli("vbus list"), 0) << out_;
  ASSERT_EQ(cli("vbus remove 0:0:0"), 0) << out_;
  // 4X CD with a small buffer: 3 MB take some seconds to record.
  ASSERT_EQ(cli("vbus add-writer --address 0:0:0 --set close-ms=0 --set blank-ms=0 --set realtime=1 "
                "--set cd-write-speeds=706 --set buffer-kb=256"),
            0)
      << out_;
  ASSERT_EQ(cli("vbus insert --kind cd-rw80"), 0) << out_;
  const fs::path src = dir_.path() / "src";
  fs::create_directories(src);
  {
    std::ofstream big(src / "big.bin", std::ios::binary);
    std::mt19937 rnd(7);
    for (int i = 0; i < 3000 * 1024 / 4; ++i) {
      uint32_t v = rnd();
      big.write(reinterpret_cast<const char*>(&v), 4);
    }
  }
  std::ofstream(src / "small.txt") << "small\n";

  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(cli_.c_str(), cli_.c_str(), "burn", "--no-import", src.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Kill it once part of the track is on the disc.
  uint32_t seen = 0;
  for (int i = 0; i < 3000 && seen < 300; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    seen = blocksUsed();
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the burn ended before it was killed";
  ASSERT_GE(seen, 300u);

  // As a drive leaves it: the session open, its one track incomplete, everything written kept.
  uint32_t used = blocksUsed();
  EXPECT_NE(out_.find("cd-rw80, open, 0 closed sessions, 1 track"), std::string::npos) << out_;
  EXPECT_GE(used, seen);
  EXPECT_LT(used, 1600u) << "less than the whole burn";
  {
    Bus bus(bus_);
    sendCdb(bus, {0x00, 0, 0, 0, 0, 0});
    auto ti = sendCdb(bus, {0x52, 0x01, 0, 0, 0, 1, 0, 0, 48, 0}, 48);
    ASSERT_TRUE(ti.ok()) << senseText(ti);
    EXPECT_EQ(ti.data[7] & 0x01, 1) << "next writable address valid";
    EXPECT_EQ(ti.u32(12), used);
    auto pvd = sendCdb(bus, {0x28, 0, 0, 0, 0, 16, 0, 0, 1, 0}, 2048);
    ASSERT_TRUE(pvd.ok()) << senseText(pvd);
    EXPECT_EQ(std::string(pvd.data.begin() + 1, pvd.data.begin() + 6), "CD001")
        << "the volume written before the kill";
  }
  EXPECT_EQ(cli("sessions"), 0) << out_;

  ASSERT_EQ(cli("erase"), 0) << out_;
  EXPECT_EQ(blocksUsed(), 0u) << out_;
  ASSERT_EQ(cli("burn --no-import '" + src.string() + "'"), 0) << out_;
  EXPECT_EQ(cli("vbus list"), 0);
  EXPECT_NE(out_.find("1 closed session"), std::string::npos) << out_;
}

} // namespace
} // namespace vantor::vbus::test
