// vantor-cli info, erase, eject and load against the virtual writer's discs.

#include "cli/run_cli.h"
#include "peer_tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using vantor::testing::runCli;

namespace {

// Each test gets its own bus folder, named through VANTOR_VBUS_DIR in env. Because env is prefixed
// to every runCli call, all commands in a test see the same bus and the same writer at 0:0:0.
class DiscCliTest : public ::testing::Test {
protected:
  fs::path dir = fs::temp_directory_path() / ("vantor-disc-cli-" + std::to_string(getpid()));
  std::string env;
  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir);
    env = "VANTOR_VBUS_DIR=" + (dir / "bus").string();
    // A quick drive: blanking takes a tenth of a second.
    ASSERT_EQ(runCli("vbus remove 0:0:0", env).exitCode, 0);
    ASSERT_EQ(
        runCli("vbus add-writer --address 0:0:0 --set blank-ms=100 --set blank-full-ms=200", env).exitCode,
        0);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Returns the text after the first occurrence of label up to the end of its line, with leading
  // spaces dropped; for example, "Sessions:   1\n" gives "1". It returns "" when the label is
  // absent, and takes the rest of the output when no newline follows.
  std::string line(const std::string& out, const std::string& label) {
    auto at = out.find(label);
    if (at == std::string::npos) return "";
    auto end = out.find('\n', at);
    std::string l = out.substr(at + label.size(), end - at - label.size());
    return l.substr(l.find_first_not_of(' '));
  }

  // A small ISO image made by a real peer.
  fs::path image() {
    fs::path src = dir / "src";
    fs::create_directories(src);
    std::ofstream(src / "hello.txt") << "hello from the virtual disc\n";
    fs::path iso = dir / "small.iso";
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return void and cannot be used in a
    // function returning a path; a failure is recorded and the test goes on.
    EXPECT_TRUE(vantor::test::peer("xorriso"));
    std::string cmd =
        "xorriso -as mkisofs -quiet -J -o " + iso.string() + " " + src.string() + " 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return iso;
  }
};

} // namespace

// Only DVD-RAM reports one session on a blank disc. On the CD kinds Free is 150 blocks below Total
// (359,999 − 359,849), while on the DVD kinds the two match.
TEST_F(DiscCliTest, InfoOfEachBlankKind) {
  struct Case {
    const char* kind;
    const char* disc;
    const char* sessions;
    const char* free;
    const char* total;
  } cases[] = {
      {"cd-r80", "CD-R", "0", "359,849 blocks (702.83 MB)", "359,999 blocks (703.12 MB)"},
      {"cd-r74", "CD-R", "0", "332,850 blocks (650.10 MB)", "333,000 blocks (650.39 MB)"},
      {"cd-rw80", "CD-RW", "0", "359,849 blocks (702.83 MB)", "359,999 blocks (703.12 MB)"},
      {"dvd-r", "DVD-R", "0", "2,298,496 blocks (4,489.25 MB)", "2,298,496 blocks (4,489.25 MB)"},
      {"dvd+r", "DVD+R", "0", "2,295,104 blocks (4,482.63 MB)", "2,295,104 blocks (4,482.63 MB)"},
      {"dvd+rw", "DVD+RW", "0", "2,295,104 blocks (4,482.63 MB)", "2,295,104 blocks (4,482.63 MB)"},
      {"dvd+r-dl", "DVD+R DL", "0", "4,173,824 blocks (8,152.00 MB)", "4,173,824 blocks (8,152.00 MB)"},
      {"dvd-ram", "DVD-RAM", "1", "2,236,704 blocks (4,368.56 MB)", "2,236,704 blocks (4,368.56 MB)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    ASSERT_EQ(runCli(std::string("vbus insert --kind ") + c.kind, env).exitCode, 0);
    auto r = runCli("info", env);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(line(r.out, "Disc:"), c.disc);
    EXPECT_EQ(line(r.out, "State:"), "Disc is Open");
    EXPECT_EQ(line(r.out, "Sessions:"), c.sessions);
    EXPECT_EQ(line(r.out, "Used:"), "0 blocks (0.00 MB)");
    EXPECT_EQ(line(r.out, "Free:"), c.free);
    EXPECT_EQ(line(r.out, "Total:"), c.total);
  }
}

TEST_F(DiscCliTest, WrittenDiscsAndTheirErase) {
  fs::path iso = image();
  // ISO images are made of 2048-byte sectors, so this integer division gives the image's block
  // count.
  const auto blocks = fs::file_size(iso) / 2048;

  // A DVD-ROM built from the image reads as closed with no free space.
  ASSERT_EQ(runCli("vbus insert --kind dvd-rom --from " + iso.string(), env).exitCode, 0);
  auto r = runCli("info", env);
  EXPECT_EQ(line(r.out, "Disc:"), "DVD-ROM");
  EXPECT_EQ(line(r.out, "State:"), "Disc Closed/Finalized");
  EXPECT_EQ(line(r.out, "Free:"), "0 blocks (0.00 MB)");

  // --state closed turns the written CD-RW into one finalized session, so Used is nonzero and Free
  // is zero.
  ASSERT_EQ(runCli("vbus insert --kind cd-rw80 --from " + iso.string() + " --state closed", env).exitCode, 0);
  r = runCli("info", env);
  EXPECT_EQ(line(r.out, "State:"), "Disc Closed/Finalized");
  EXPECT_EQ(line(r.out, "Sessions:"), "1");
  EXPECT_EQ(line(r.out, "Free:"), "0 blocks (0.00 MB)");
  EXPECT_NE(line(r.out, "Used:"), "0 blocks (0.00 MB)");

  // The erase makes the written CD-RW blank again and leaves the tray free.
  r = runCli("erase --quick", env);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // The exact banner, drive speed included, is part of the expected output.
  EXPECT_NE(r.out.find(">>> STARTING ERASE PROCESS ON CD-RW AT 48X(8,467 KB/s)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ERASE PROCESS DONE"), std::string::npos);
  r = runCli("info", env);
  EXPECT_EQ(line(r.out, "State:"), "Disc is Open");
  EXPECT_EQ(line(r.out, "Sessions:"), "0");
  EXPECT_EQ(line(r.out, "Used:"), "0 blocks (0.00 MB)");
  EXPECT_EQ(runCli("vbus eject", env).exitCode, 0);

  // A written DVD+RW: used is the ISO volume; an erase formats it and overwrites the volume.
  ASSERT_EQ(runCli("vbus insert --kind dvd+rw --from " + iso.string(), env).exitCode, 0);
  r = runCli("info", env);
  // Only the leading digits of Used are compared. This relies on the image staying under 1,000
  // blocks, since the CLI groups digits with commas and std::to_string does not.
  EXPECT_EQ(line(r.out, "Used:").substr(0, std::to_string(blocks).size()), std::to_string(blocks));
  r = runCli("erase --quick", env);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  r = runCli("info", env);
  EXPECT_EQ(line(r.out, "Used:"), "0 blocks (0.00 MB)") << "no volume left";
}

TEST_F(DiscCliTest, ClosedDiscsShowTheirRecordedSizeAsUsedAndTotal) {
  // A closed disc has no next writable address; its figures come from its last track.
  fs::path iso = image();
  const auto blocks = fs::file_size(iso) / 2048;
  // Rounds blocks up to a multiple of unit; for example, blocks = 180 and unit = 16 give (180 +
  // 15) / 16 * 16 = 192.
  const auto roundUp = [&](std::uintmax_t unit) { return (blocks + unit - 1) / unit * unit; };
  const struct {
    const char* kind;
    std::uintmax_t recorded; // the track as written: CD run-out blocks, DVD ECC blocks, BD clusters
  } cases[] = {{"cd-r80", blocks + 2}, {"dvd-r", roundUp(16)}, {"dvd+r", roundUp(16)}, {"bd-r", roundUp(32)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string insert =
        std::string("vbus insert --kind ") + c.kind + " --from " + iso.string() + " --state closed --force";
    ASSERT_EQ(runCli(insert, env).exitCode, 0);
    auto r = runCli("info", env);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(line(r.out, "State:"), "Disc Closed/Finalized");
    // rfind(..., 0) == 0 is a starts-with test. Like the check above, it only matches while the
    // figure needs no thousands separator.
    EXPECT_EQ(line(r.out, "Used:").rfind(std::to_string(c.recorded) + " blocks", 0), 0u) << r.out;
    // On a closed disc Total is expected to repeat Used exactly, MB figure included.
    EXPECT_EQ(line(r.out, "Total:"), line(r.out, "Used:")) << r.out;
    EXPECT_EQ(line(r.out, "Free:"), "0 blocks (0.00 MB)");
  }
}

TEST_F(DiscCliTest, ClearMessagesForWhatCannotBeDone) {
  // The image is written to a CD-R, which is write-once, so erase must refuse with exit code 1.
  ASSERT_EQ(runCli("vbus insert --kind cd-r80 --from " + image().string(), env).exitCode, 0);
  auto r = runCli("erase", env);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("the CD-R disc in the drive is not erasable"), std::string::npos) << r.out;

  // The CLI's own eject opens the tray. After it, info still succeeds and reports no medium, while
  // erase fails with exit code 1.
  ASSERT_EQ(runCli("eject", env).exitCode, 0);
  r = runCli("info", env);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(line(r.out, "Disc:"), "none (NOT READY (MEDIUM NOT PRESENT - TRAY OPEN))") << r.out;
  r = runCli("erase", env);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("no disc in 0:0:0,vsr0:"), std::string::npos) << r.out;
  // load closes the tray, and the same CD-R is reported again.
  r = runCli("load", env);
  EXPECT_EQ(r.out, "LOAD MEDIUM COMMAND DONE.\n");
  EXPECT_EQ(line(runCli("info", env).out, "Disc:"), "CD-R") << "the disc comes back in";
}

TEST_F(DiscCliTest, CtrlCStopsABurnInsteadOfKillingTheProgram) {
  // A slow drive (1x) and a 16 MB image: the burn would take minutes.
  ASSERT_EQ(runCli("vbus remove 0:0:0", env).exitCode, 0);
  ASSERT_EQ(
      runCli("vbus add-writer --address 0:0:0 --set realtime=1 --set cd-write-speeds=176", env).exitCode, 0);
  ASSERT_EQ(runCli("vbus insert --kind cd-r80", env).exitCode, 0);
  const fs::path big = dir / "big.iso";
  // The comma expression first creates an empty file through a temporary ofstream and then yields
  // big. resize_file extends it with zeros to 16 << 20 = 16,777,216 bytes.
  fs::resize_file((std::ofstream(big), big), 16 << 20);
  // The shell waits until the program catches SIGINT (SigCgt bit 2), then sends it once.
  const std::string script = env + " " VANTOR_BUILD_DIR "/src/cli/vantor-cli burn-image " + big.string() +
                             " & pid=$!; while kill -0 $pid 2>/dev/null; do "
                             "m=$(sed -n 's/^SigCgt:\\t//p' /proc/$pid/status); "
                             "[ $(( 0x${m:-0} & 2 )) -ne 0 ] && break; sleep 0.05; done; "
                             "kill -INT $pid; wait $pid; echo \"exit=$?\"";
  // The whole script runs as one group with stderr merged, so both the CLI's messages and the
  // echoed exit status are captured.
  FILE* p = popen(("{ " + script + "; } 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  EXPECT_NE(out.find("interrupted: stopping"), std::string::npos) << out;
  EXPECT_NE(out.find("OPERATION ABORTED BY USER"), std::string::npos) << out;
  // A process killed by SIGINT would make wait report 130 (128 + 2). exit=1 shows the program
  // caught the signal and failed through its own error path.
  EXPECT_NE(out.find("exit=1"), std::string::npos) << "a clean failure, not death by the signal: " << out;
}

TEST_F(DiscCliTest, ADriveThatStopsAnsweringIsReportedOnce) {
  ASSERT_EQ(runCli("vbus insert --kind cd-r80", env).exitCode, 0);
  // With the stall fault set on the drive, info must fail with exit code 1 and name the timeout.
  ASSERT_EQ(runCli("vbus fault --stall 00", env).exitCode, 0);
  auto r = runCli("info", env);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("does not answer (COMMAND TIMEOUT)"), std::string::npos) << r.out;
}
