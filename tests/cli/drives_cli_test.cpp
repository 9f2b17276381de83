// vantor-cli end to end: the drive list on the virtual bus, the bus commands and the
// errors a user meets.

#include "cli/run_cli.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;
using vantor::testing::runCli;

namespace {
// Nothing is created in SetUp. The first CLI call builds a fresh bus in dir, holding one virtual
// writer at 0:0:0.
class CliTest : public ::testing::Test {
protected:
  fs::path dir = fs::temp_directory_path() / ("vantor-cli-" + std::to_string(getpid()));
  std::string env;
  void SetUp() override {
    fs::remove_all(dir);
    env = "VANTOR_VBUS_DIR=" + dir.string();
  }
  void TearDown() override { fs::remove_all(dir); }
};
} // namespace

TEST_F(CliTest, DrivesListsTheVirtualWriterOfAFreshBus) {
  auto r = runCli("drives", env);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out, "0:0:0,vsr0: VANTOR  VIRTUAL WRITER  1.00\n");

  // --debug first names the loaded library and the bus. The path is canonicalised so that symlinks
  // in the build folder still compare equal.
  r = runCli("drives --debug", env);
  EXPECT_EQ(r.out, ">>> libvantoraspi.so (" +
                       fs::canonical(VANTOR_BUILD_DIR "/lib/libvantoraspi.so").string() +
                       ")\n>>> VANTOR VBUS      (VBUS 0)\n0:0:0,vsr0: VANTOR  VIRTUAL WRITER  1.00\n");
}

TEST_F(CliTest, BusDevicesAppearInTheDriveList) {
  EXPECT_EQ(runCli("vbus add-tape", env).exitCode, 0);
  auto r = runCli("vbus add-writer --address 1:2:0 --vendor ACME --product \"DVD RW 9\" --revision 2.1", env);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  r = runCli("drives", env);
  // Columns are padded to fixed widths: vendor to 8 characters ("ACME" plus 4 spaces), product to
  // 16 ("DVD RW 9" plus 8 spaces) and revision to 4 ("2.1 ").
  EXPECT_EQ(r.out, "0:0:0,vsr0: VANTOR  VIRTUAL WRITER  1.00\n"
                   "1:2:0,vsr2: ACME    DVD RW 9        2.1 \n")
      << "tapes are not drives";
  EXPECT_EQ(runCli("vbus remove 1:2:0", env).exitCode, 0);
  EXPECT_EQ(runCli("drives", env).out, "0:0:0,vsr0: VANTOR  VIRTUAL WRITER  1.00\n");
}

// Usage mistakes (no command, unknown command or option, over-long vendor, malformed address) exit
// with 2. Requests that clash with the bus's state (address taken, no device, no such drive) exit
// with 1.
TEST_F(CliTest, BadInputGetsAMessageAndAnExitCode) {
  struct Case {
    const char* args;
    int exitCode;
    const char* says;
  } cases[] = {
      {"", 2, "Usage: vantor-cli COMMAND"},
      {"frobnicate", 2, "unknown command \"frobnicate\""},
      {"drives --bogus", 2, "unknown option --bogus"},
      {"vbus add-writer --vendor TOOLONGVENDOR", 2, "--vendor takes at most 8 characters"},
      {"vbus add-writer --address 0:0:0", 1, "address 0:0:0 is already in use"},
      {"vbus add-writer --address 0:9:0", 2, "bad address \"0:9:0\""},
      {"vbus remove 3:3:3", 1, "no device at 3:3:3"},
      {"info -d sr9", 1, "no drive \"sr9\"; the drives are:\n  0:0:0,vsr0:"},
  };
  for (const auto& c : cases) {
    auto r = runCli(c.args, env);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r.out;
    // A match anywhere in the merged stdout and stderr is enough.
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
  }
  auto r = runCli("--version", env);
  EXPECT_EQ(r.exitCode, 0);
  // rfind(..., 0) == 0 checks that the output starts with the program name.
  EXPECT_EQ(r.out.rfind("vantor-cli ", 0), 0u);
  r = runCli("--help", env);
  EXPECT_NE(r.out.find("drives"), std::string::npos);
}
