// vantor-cli on a read-only drive (the virtual writer with read-only=1): it refuses READ
// TRACK INFORMATION and the recording commands, has no default values of its mode pages
// and reads the READ TOC format from byte 9 alone, as the CD-ROM and DVD-ROM drives of a
// real kernel do. Sessions, files and disc figures then come from the TOC.

#include "cli/run_cli.h"
#include "peer_tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;
using vantor::testing::runCli;

namespace {

class ReadOnlyDriveTest : public ::testing::Test {
protected:
  fs::path dir = fs::temp_directory_path() / ("vantor-read-only-" + std::to_string(getpid()));
  std::string env;

  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir / "one");
    fs::create_directories(dir / "two" / "sub");
    env = "VANTOR_TRANSPORT=library VANTOR_VBUS_DIR=" + (dir / "bus").string();
    std::ofstream(dir / "one" / "first.txt") << "the first session\n";
    std::ofstream out(dir / "two" / "sub" / "second.bin", std::ios::binary);
    for (int i = 0; i < 70000; ++i) out.put(static_cast<char>(i * 7 + i / 251));
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string run(const std::string& args) {
    auto r = runCli(args, env);
    EXPECT_EQ(r.exitCode, 0) << args << "\n" << r.out;
    return r.out;
  }

  // Two sessions burnt by our own pipeline onto a CD-R, left open.
  void burnTwoSessions() {
    run("vbus insert --kind cd-r80");
    run("burn --volume ONE " + (dir / "one").string());
    run("burn --volume TWO " + (dir / "two").string());
  }

  // The writer becomes a read-only drive; its disc stays in.
  void makeReadOnly() {
    const fs::path conf = dir / "bus" / "bus.conf";
    std::ifstream in(conf);
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    const auto at = s.find("kind = writer\n");
    ASSERT_NE(at, std::string::npos) << s;
    s.insert(at + 14, "read-only = 1\n");
    std::ofstream(conf) << s;
  }

  static std::string line(const std::string& out, const std::string& label) {
    auto at = out.find(label);
    if (at == std::string::npos) return "";
    auto end = out.find('\n', at);
    std::string l = out.substr(at + label.size(), end - at - label.size());
    return l.substr(l.find_first_not_of(' '));
  }
};

} // namespace

// The session list and the trees of both sessions read through the TOC match what the
// writer's own track information gives.
TEST_F(ReadOnlyDriveTest, SessionsAndFilesOfAMultisessionDisc) {
  burnTwoSessions();
  const std::string sessions = run("sessions");
  const std::string first = run("ls --session 1");
  const std::string last = run("ls sub");
  makeReadOnly();

  auto refused = runCli("burn " + (dir / "one").string(), env);
  EXPECT_NE(refused.exitCode, 0) << refused.out;

  const std::string sessionsByToc = run("sessions");
  EXPECT_EQ(sessionsByToc.substr(sessionsByToc.find(" Number")), sessions.substr(sessions.find(" Number")));
  EXPECT_NE(sessionsByToc.find("  002 "), std::string::npos) << sessionsByToc;
  EXPECT_EQ(run("ls --session 1"), first);
  EXPECT_EQ(run("ls sub"), last);
  EXPECT_NE(first.find("first.txt"), std::string::npos) << first;
  EXPECT_NE(last.find("second.bin"), std::string::npos) << last;

  run("extract sub/second.bin " + (dir / "copy.bin").string());
  EXPECT_EQ(fs::file_size(dir / "copy.bin"), 70000u);
  EXPECT_EQ(std::system(("cmp -s " + (dir / "copy.bin").string() + " " +
                         (dir / "two" / "sub" / "second.bin").string())
                            .c_str()),
            0);
}

// Capabilities come from the current values of page 2Ah; used and total blocks end at the
// last session's lead-out, where no ATIP or track information can say more.
TEST_F(ReadOnlyDriveTest, InfoOfAPressedAndOfABurntDisc) {
  ASSERT_TRUE(vantor::test::peer("xorriso"));
  const fs::path iso = dir / "pressed.iso";
  ASSERT_EQ(std::system(("xorriso -as mkisofs -quiet -J -o " + iso.string() + " " + (dir / "two").string() +
                         " 2>/dev/null")
                            .c_str()),
            0);
  const auto blocks = std::to_string(fs::file_size(iso) / 2048);
  burnTwoSessions();
  makeReadOnly();
  std::string info = run("info");
  EXPECT_NE(line(info, "Reads:"), "none") << info;
  EXPECT_EQ(line(info, "Sessions:"), "2") << info;
  EXPECT_EQ(line(info, "Used:"), line(info, "Total:")) << info;
  EXPECT_NE(line(info, "Total:").rfind("0 blocks", 0), 0u) << info;

  run("vbus eject");
  run("vbus insert --kind cd-rom --from " + iso.string());
  info = run("info");
  EXPECT_EQ(line(info, "Disc:"), "CD-ROM") << info;
  EXPECT_EQ(line(info, "Sessions:"), "1") << info;
  EXPECT_EQ(line(info, "Used:").substr(0, blocks.size() + 7), blocks + " blocks") << info;
  EXPECT_EQ(line(info, "Total:").substr(0, blocks.size() + 7), blocks + " blocks") << info;
  EXPECT_NE(run("ls").find("sub/"), std::string::npos);

  run("vbus eject");
  run("vbus insert --kind dvd-rom --from " + iso.string());
  info = run("info");
  EXPECT_EQ(line(info, "Disc:"), "DVD-ROM") << info;
  EXPECT_EQ(line(info, "Used:"), line(info, "Total:")) << info;
  EXPECT_NE(line(info, "Total:").rfind("0 blocks", 0), 0u) << info;
  EXPECT_NE(run("ls").find("sub/"), std::string::npos);
}
