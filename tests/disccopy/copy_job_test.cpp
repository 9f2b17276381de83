// TDiscCopyJob as a window drives it: on one virtual writer, the blank disc asked for
// through OnBlankDiscNeeded, and the job destroyed while it waits.

#include "peer_tools.h"

#include "aspi/aspi.h"
#include "disccopy/disc_copy_job.h"
#include "drive/scsi_device.h"
#include "platform/dispatcher.h"
#include "vbus/bus_config.h"
#include "vbus/medium_admin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace vantor;

namespace {

// One bus per test program: the transport is loaded once per process.
const fs::path& root() {
  // The path is built once per process from its pid, so the suite setup and every test share one
  // folder, while two runs of the test program side by side do not collide.
  static const fs::path dir = fs::temp_directory_path() / ("vantor-copy-job-" + std::to_string(getpid()));
  return dir;
}

// The suite setup writes a bus with one default writer and initializes the transport once; each
// test then puts a freshly built closed disc into that writer and works in an emptied temp folder.
class CopyJobTest : public ::testing::Test {
protected:
  // The bus config is saved and VANTOR_VBUS_DIR is set before InitializeASPI runs, so the bus is
  // in place when the transport is initialized.
  static void SetUpTestSuite() {
    fs::remove_all(root());
    vbus::BusConfig config;
    config.devices.push_back(vbus::defaultWriter());
    vbus::saveBusConfig(root() / "bus", config);
    ::setenv("VANTOR_VBUS_DIR", (root() / "bus").c_str(), 1);
    // Static, so the device and the transport it loads outlive this function and stay loaded for
    // all tests of the program.
    static drive::TSCSIDevice transport;
    ASSERT_TRUE(transport.InitializeASPI(false, std::string(VANTOR_BUILD_DIR "/lib/") + ASPI_LIBRARY_NAME));
  }
  static void TearDownTestSuite() { fs::remove_all(root()); }

  fs::path temp = root() / "temp";
  // The state folder of the writer at the default Address; insertMedium and describeMedium act on
  // the disc through it.
  fs::path device = vbus::deviceStateDir(root() / "bus", vbus::Address{});

  // Temp is removed, so a work folder left by an earlier test cannot make the emptiness checks
  // pass or fail.
  void SetUp() override {
    ASSERT_TRUE(test::peer("xorriso"));
    fs::remove_all(temp);
    fs::create_directories(root() / "tree");
    std::ofstream(root() / "tree" / "readme.txt") << "a file to copy\n";
    const fs::path iso = root() / "source.iso";
    ASSERT_EQ(std::system(("xorriso -as mkisofs -quiet -R -J -o " + iso.string() + " " +
                           (root() / "tree").string() + " >/dev/null 2>&1")
                              .c_str()),
              0);
    vbus::InsertOptions o;
    o.image = iso;
    o.state = vbus::DiscState::Closed;
    // Force replaces whatever disc the previous test left in the writer, such as the copy it
    // wrote.
    vbus::insertMedium(device, o, vbus::Removal::Force);
  }

  // With one drive as both source and target in ViaImage mode, the job must read the whole disc
  // into an image under temp before it can ask for a blank disc in that same drive.
  std::unique_ptr<disccopy::TDiscCopyJob> oneDriveCopy() {
    disccopy::TCopyRequest request;
    request.SourceDrive = request.TargetDrive = "vsr0";
    request.Mode = disccopy::TCopyMode::ViaImage;
    request.TempFolder = temp;
    request.BlankWaitSeconds = 0; // a window waits until the user cancels
    return std::make_unique<disccopy::TDiscCopyJob>(request);
  }
};

// The callback runs while the job waits, so it can check that the image is already there and
// insert the blank disc (default InsertOptions) before the job goes on to write.
TEST_F(CopyJobTest, OneDriveAsksForTheBlankDiscThenWrites) {
  platform::MainLoop loop;
  platform::ScopedDispatcher scope(loop);
  auto job = oneDriveCopy();
  std::string asked;
  std::optional<platform::JobResult> result;
  job->OnBlankDiscNeeded = [&](const std::string& drive) {
    asked = drive;
    EXPECT_TRUE(fs::exists(job->WorkFolder() / "copy.iso")) << "the image is built before the tray opens";
    vbus::insertMedium(device, {}, vbus::Removal::Force); // the user puts in a blank CD-R
  };
  job->onFinished = [&](const platform::JobResult& r) { result = r; };
  ASSERT_TRUE(job->start());
  // The job's callbacks come through the loop installed by ScopedDispatcher, so the loop must be
  // pumped here or onFinished never sets result.
  loop.runUntil([&] { return result.has_value(); });
  EXPECT_TRUE(result->ok()) << result->error;
  EXPECT_EQ(asked, "vsr0");
  EXPECT_TRUE(job->WorkFolder().empty());
  EXPECT_TRUE(fs::is_empty(temp));
  EXPECT_NE(vbus::describeMedium(device).find("1 closed session"), std::string::npos);
}

// Temp being non-empty when the blank disc is asked for shows that the image exists; destroying
// the job then must remove it and must not report a finish.
TEST_F(CopyJobTest, DestroyedWhileWaitingLeavesNothingBehind) {
  platform::MainLoop loop;
  platform::ScopedDispatcher scope(loop);
  auto job = oneDriveCopy();
  bool asked = false, finished = false;
  job->OnBlankDiscNeeded = [&](const std::string&) { asked = true; };
  job->onFinished = [&](const platform::JobResult&) { finished = true; };
  ASSERT_TRUE(job->start());
  loop.runUntil([&] { return asked; });
  EXPECT_FALSE(fs::is_empty(temp));
  job.reset(); // a window closed mid-copy
  // Pending messages are drained after the reset, so a finish notification queued by the destroyed
  // job would show up as finished being true.
  loop.processMessages();
  EXPECT_FALSE(finished);
  EXPECT_TRUE(fs::is_empty(temp));
}

} // namespace
