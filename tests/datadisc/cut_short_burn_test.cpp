// A burn killed mid-track (SIGKILL, as a power cut would stop it) on CD-R, DVD-R and DVD+R:
// the figures agree with what was written, the next burn refuses with a plain message
// instead of importing the open session, and once `close` has ended the track a new
// session is appended, verified and read back by xorriso.

#include "burn_support.h"

#include <csignal>
#include <regex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace vantor::datadisc::test {
namespace {

class CutShortBurn : public BurnBus {
protected:
  // "12,345" -> 12345
  static uint64_t number(std::string text) {
    std::erase(text, ',');
    return std::stoull(text);
  }

  // The blocks the virtual writer has recorded and its capacity, from `vbus list`.
  std::pair<uint64_t, uint64_t> recorded() {
    EXPECT_EQ(cli("vbus list"), 0) << out_;
    std::smatch m;
    const std::regex re("([0-9,]+) of ([0-9,]+) blocks used");
    if (!std::regex_search(out_, m, re)) return {0, 0};
    return {number(m[1]), number(m[2])};
  }

  // A figure of `vantor-cli info`: "Used:            12,636 blocks (24.68 MB)" -> 12636.
  uint64_t figure(const std::string& label) {
    std::smatch m;
    const std::regex re(label + R"(\s+([0-9,]+) blocks)");
    return std::regex_search(out_, m, re) ? number(m[1]) : 0;
  }

  // Starts a burn of src, waits until the writer has recorded at least `blocks` of its track
  // and kills the burn there.
  void burnAndKillAt(const fs::path& src, uint64_t blocks, const std::string& options = {}) {
    const std::string command = "exec env VANTOR_VBUS_DIR=" + quote(bus_) + " " + quote(cliPath()) +
                                " burn " + options + quote(src) + " >/dev/null 2>&1";
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    bool reached = false;
    for (int i = 0; i < 3000 && !reached; ++i) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) FAIL() << "the burn ended before block " << blocks;
      reached = recorded().first >= blocks;
      if (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(reached) << "the burn never reached block " << blocks;
  }
};

TEST_F(CutShortBurn, FiguresAgreeBurnRefusesAndCloseLetsASessionBeAppended) {
  // Paced as a drive writes, so the kill lands inside the track.
  makeWriter("--set realtime=1 --set close-ms=0 --set format-ms=0 --set blank-ms=0");
  const fs::path big = makeSource("big", {{"big.bin", randomBytes(60u << 20, 7)}});
  const fs::path more = makeSource("more", {{"second.txt", "appended after the close\n"}});
  // Early: inside the volume's first blocks; later: inside the file data.
  for (const char* kind : {"cd-r80", "dvd-r", "dvd+r", "bd-r"})
    for (const uint64_t at : {40u, 6000u}) {
      SCOPED_TRACE(std::string(kind) + " killed at block " + std::to_string(at));
      cli("vbus eject");
      insert(kind);
      // A BD writer takes the whole 12X it offers (54 MB/s): at 2X the kill still lands in
      // the track under the sanitizers, whose polling is slow.
      burnAndKillAt(big, at, std::string(kind) == "bd-r" ? "--speed 2 " : "");
      const auto [written, capacity] = recorded();

      ASSERT_EQ(cli("info"), 0) << out_;
      EXPECT_EQ(figure("Used:") + figure("Free:"), capacity) << out_;
      EXPECT_EQ(figure("Incomplete: +track 1 of session 1,"), written) << out_;
      EXPECT_NE(out_.find("nothing can be added until it is closed: vantor-cli close"), std::string::npos)
          << out_;
      ASSERT_EQ(cli("sessions"), 0) << out_;
      EXPECT_NE(out_.find("incomplete: a burn was cut short"), std::string::npos) << out_;

      EXPECT_EQ(cli("burn " + quote(more)), 1) << out_;
      EXPECT_NE(out_.find("HAS AN INCOMPLETE TRACK"), std::string::npos) << out_;
      EXPECT_EQ(out_.find("IMPORTING SESSION"), std::string::npos) << out_;

      ASSERT_EQ(cli("close"), 0) << out_;
      EXPECT_EQ(cli("close"), 1) << out_;
      EXPECT_NE(out_.find("has no incomplete track"), std::string::npos) << out_;
      ASSERT_EQ(cli("burn --verify " + quote(more)), 0) << out_;
      EXPECT_NE(out_.find("VERIFY DONE: 1 FILES"), std::string::npos) << out_;

      const std::vector<uint32_t> starts = sessionStarts();
      ASSERT_EQ(starts.size(), 2u) << out_;
      const fs::path out = tmp_ / ("second-" + std::string(kind) + std::to_string(at) + ".txt");
      std::string log;
      ASSERT_EQ(run("xorriso -load sbsector " + std::to_string(starts[1]) + " -indev " + quote(exportDisc()) +
                        " -osirrox on -extract /second.txt " + quote(out) + " 2>&1",
                    &log),
                0)
          << log;
      EXPECT_EQ(readFile(out), "appended after the close\n");
    }
}

} // namespace
} // namespace vantor::datadisc::test
