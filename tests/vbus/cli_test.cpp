// vantor-cli vbus as a person uses it: insert, list, export, fault, eject.

#include "peer_tools.h"
#include "vbus_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>

namespace vantor::vbus::test {
namespace {

// Exit code and the merged stdout and stderr of one vantor-cli run; code stays -1 when the process
// could not be started or did not exit normally.
struct CliRun {
  int code = -1;
  std::string output;
};

class VbusCli : public ::testing::Test {
protected:
  // Runs `vantor-cli vbus <args>` through the shell with VANTOR_VBUS_DIR pointing at a bus folder
  // inside this test's temporary directory, so every run in one test shares one bus; args is
  // pasted into the command line as is, so callers quote paths themselves.
  CliRun run(const std::string& args) {
    const char* build = VANTOR_BUILD_DIR;
    std::string cmd = "VANTOR_VBUS_DIR='" + dir_.path().string() + "/bus' '" +
                      std::string(build ? build : ".") + "/src/cli/vantor-cli' vbus " + args + " 2>&1";
    CliRun r;
    FILE* p = ::popen(cmd.c_str(), "r");
    // popen failure leaves code -1 and the output empty.
    if (!p) return r;
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) r.output.append(buf, n);
    int status = ::pclose(p);
    // A process ended by a signal reports -1, never a code a test could expect.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }
  TempDir dir_;
};

TEST_F(VbusCli, InsertListExportEject) {
  const char* build = VANTOR_BUILD_DIR;
  // Without the built binary the whole test is skipped rather than failed.
  if (!build || !fs::exists(fs::path(build) / "src" / "cli" / "vantor-cli"))
    GTEST_SKIP() << "vantor-cli is not part of this build";
  EXPECT_NE(run("list").output.find("no disc"), std::string::npos);
  ASSERT_TRUE(vantor::test::peer("xorriso"));
  fs::path src = dir_.path() / "src";
  fs::create_directories(src);
  std::ofstream(src / "a.txt") << "first session\n";
  fs::path iso = dir_.path() / "one.iso";
  // Builds a one-session ISO image that the insert below burns onto the disc and the export must
  // reproduce byte for byte.
  ASSERT_EQ(std::system(("xorriso -as mkisofs -quiet -V ONE -o '" + iso.string() + "' '" + src.string() +
                         "' >/dev/null 2>&1")
                            .c_str()),
            0);

  auto ins = run("insert --kind cd-r80 --from '" + iso.string() + "'");
  EXPECT_EQ(ins.code, 0) << ins.output;
  EXPECT_NE(ins.output.find("cd-r80, open, 1 closed session, 1 track"), std::string::npos) << ins.output;
  EXPECT_NE(run("list").output.find("cd-r80, open"), std::string::npos);

  fs::path out = dir_.path() / "out.iso";
  auto ex = run("export --session 1 -o '" + out.string() + "'");
  EXPECT_EQ(ex.code, 0) << ex.output;
  EXPECT_EQ(std::system(("cmp -s '" + iso.string() + "' '" + out.string() + "'").c_str()), 0);
  // The disc holds one session, so asking for a second one is an error with exit code 1.
  EXPECT_EQ(run("export --session 2 -o '" + out.string() + "'").code, 1);

  auto f = run("fault --fail-write 2:3/0C/00 --stall 2A");
  EXPECT_EQ(f.code, 0) << f.output;
  EXPECT_NE(f.output.find("WRITE #2 fails 3/0C/00"), std::string::npos) << f.output;
  EXPECT_NE(f.output.find("stall of opcode 2Ah"), std::string::npos) << f.output;
  // Malformed option values exit with 2, which sets them apart from the exit code 1 of a valid
  // request that cannot be carried out.
  EXPECT_EQ(run("fault --not-ready many").code, 2);
  EXPECT_EQ(run("fault --fail-write 1:3/0C").code, 2);
  EXPECT_EQ(run("fault --clear").output.find("fault"), std::string::npos);

  auto ro = run("insert --kind dvd-rw-ro");
  EXPECT_NE(ro.output.find("dvd-rw (restricted overwrite), formatted"), std::string::npos) << ro.output;
  EXPECT_NE(run("insert --kind cd-r90")
                .output.find("cd-r90, blank, 0 closed sessions, 0 tracks, 0 of 409,473 blocks"),
            std::string::npos);
  // An open disc without --from is refused with 1, while an unknown kind below is a usage error
  // with 2.
  EXPECT_EQ(run("insert --kind cd-r80 --state open").code, 1);
  EXPECT_EQ(run("insert --kind cd-r99").code, 2);
  EXPECT_EQ(run("eject").code, 0);
  auto again = run("eject");
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.output.find("no disc"), std::string::npos);
  // Nothing sits at 0:5:0 until the add-writer call below puts a writer there, after which the
  // same insert succeeds.
  EXPECT_EQ(run("insert -d 0:5:0 --kind cd-r80").code, 1) << "no device there";
  EXPECT_EQ(run("add-writer --set media=cd-r80,floppy").code, 2);
  EXPECT_EQ(run("add-writer --set blank-ms=soon").code, 2);
  auto added = run("add-writer --address 0:5:0 --set media=cd-r80,dvd+rw --set realtime=1");
  EXPECT_EQ(added.code, 0) << added.output;
  EXPECT_EQ(run("insert -d 0:5:0 --kind dvd+rw").code, 0);
}

} // namespace
} // namespace vantor::vbus::test
