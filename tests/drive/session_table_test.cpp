// Sessions and media events of a disc in the virtual writer: a session of two tracks starts
// at its first track, not at the track of its own number, and a disc that comes or goes is
// reported once by GET EVENT STATUS NOTIFICATION.

#include "drive/media_events.h"
#include "drive/session_table.h"
#include "drive/transport.h"
#include "vbus/bus_config.h"
#include "vbus/medium_admin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <vector>

using namespace vantor;
using namespace vantor::drive;
namespace fs = std::filesystem;

namespace {

// Each test gets a fresh bus folder holding the default writer with close-ms set to 0 and a blank
// 80-minute CD-R, and the first drive is selected. ShutdownASPI first drops any transport still
// active, so the library rereads this folder.
class SessionsOnBus : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vantor-sessions-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    vbus::BusConfig config;
    vbus::DeviceConfig w = vbus::defaultWriter();
    w.set("close-ms", "0");
    config.devices.push_back(w);
    vbus::saveBusConfig(dir_, config);
    vbus::InsertOptions disc;
    disc.kind = vbus::MediumKind::CdR80;
    vbus::insertMedium(vbus::deviceStateDir(dir_, vbus::Address{}), disc);
    setenv("VANTOR_VBUS_DIR", dir_.c_str(), 1);
    ShutdownASPI();
    ASSERT_TRUE(InitializeASPI(false, VBUS_LIBRARY_PATH));
    dev_ = std::make_unique<TSCSIDevice>();
    ASSERT_FALSE(dev_->DeviceList.empty());
    dev_->SelectDevice(dev_->DeviceList.front());
    // At most three tries clear the unit attention raised by the insert; the loop stops at the
    // first ready answer.
    for (int i = 0; i < 3 && !dev_->TestUnitReady(5000); ++i) {
      // the inserted disc's unit attention, once
    }
  }
  // The device object goes before the transport shuts down, and the variable is cleared before the
  // folder is removed.
  void TearDown() override {
    dev_.reset();
    ShutdownASPI();
    unsetenv("VANTOR_VBUS_DIR");
    fs::remove_all(dir_);
  }

  // One track-at-once data track of `blocks` blocks at the next writable address.
  void writeTrack(uint16_t blocks) {
    ASSERT_TRUE(dev_->SetWriteParameters(false, true, TDiscType::CdR, false)) << dev_->LastErrorText;
    // Track 0xFF asks for the incomplete track, whose NextWritable is where the data goes.
    ASSERT_TRUE(dev_->ReadTrackInfo(0xFF)) << dev_->LastErrorText;
    std::vector<uint8_t> data(blocks * 2048u, 0x5A);
    ASSERT_TRUE(dev_->Write10(dev_->TrackInfo.NextWritable, blocks, SRB_DIR_OUT,
                              static_cast<uint32_t>(data.size()), data.data()))
        << dev_->LastErrorText;
    ASSERT_TRUE(dev_->SynchronizeCache(60000, false)) << dev_->LastErrorText;
  }
  void closeSession() {
    ASSERT_TRUE(dev_->CloseByFunction(false, CloseFunction::Session, 0)) << dev_->LastErrorText;
  }

  fs::path dir_;
  std::unique_ptr<TSCSIDevice> dev_;
};

} // namespace

// Tracks 1 and 2 make session 1 and track 3 makes session 2. Session 1's length must be the sum of
// its tracks' sizes, and session 2 must start at track 3, not at track 2.
TEST_F(SessionsOnBus, ASessionOfTwoTracksStartsAtItsFirstTrack) {
  writeTrack(64);
  writeTrack(32);
  closeSession();
  writeTrack(48);
  closeSession();
  ASSERT_EQ(dev_->SessionCount(), 2);

  const auto sessions = ReadSessionTable(*dev_, dev_->SessionCount());
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0].Number, 1);
  EXPECT_EQ(sessions[0].Tracks, 2);
  EXPECT_EQ(sessions[0].Start, 0u);
  ASSERT_TRUE(dev_->ReadTrackInfo(1));
  const uint32_t first = dev_->TrackInfo.TrackSize;
  ASSERT_TRUE(dev_->ReadTrackInfo(2));
  EXPECT_EQ(sessions[0].Blocks, first + dev_->TrackInfo.TrackSize);
  const uint32_t secondTrackStart = dev_->TrackInfo.TrackStart;

  EXPECT_EQ(sessions[1].Number, 2);
  EXPECT_EQ(sessions[1].Tracks, 1);
  ASSERT_TRUE(dev_->ReadTrackInfo(3));
  EXPECT_EQ(sessions[1].Start, dev_->TrackInfo.TrackStart);
  EXPECT_NE(sessions[1].Start, secondTrackStart) << "track 2 belongs to session 1";
}

TEST_F(SessionsOnBus, MediaEventsAreReportedOnce) {
  TMediaStatus s = GetMediaStatus(*dev_);
  ASSERT_TRUE(s.Answered);
  EXPECT_TRUE(s.Present);

  // Removal is forced; the next query must report MediaRemoval once, and the one after must report
  // None.
  vbus::ejectMedium(vbus::deviceStateDir(dir_, vbus::Address{}), vbus::Removal::Force);
  s = GetMediaStatus(*dev_);
  EXPECT_EQ(s.Event, TMediaEvent::MediaRemoval);
  EXPECT_FALSE(s.Present);
  EXPECT_EQ(GetMediaStatus(*dev_).Event, TMediaEvent::None);

  vbus::InsertOptions disc;
  disc.kind = vbus::MediumKind::DvdR;
  // A different medium kind is inserted; NewMedia is reported once, then None.
  vbus::insertMedium(vbus::deviceStateDir(dir_, vbus::Address{}), disc);
  s = GetMediaStatus(*dev_);
  EXPECT_EQ(s.Event, TMediaEvent::NewMedia);
  EXPECT_TRUE(s.Present);
  EXPECT_EQ(GetMediaStatus(*dev_).Event, TMediaEvent::None);
}

TEST(MediaStatusAnswer, HeaderWithoutMediaClassOrTooShortIsNoAnswer) {
  // Byte 2 with 0x80 set (no event available) and no media class counts as no answer, and so does
  // a bare 4-byte header. The 8-byte answer has event code 2 (new media) and media status 0x02
  // (present, tray bit clear).
  const uint8_t noEvent[8] = {0, 2, 0x80, 0x10, 0, 0, 0, 0};
  EXPECT_FALSE(ParseMediaStatus(noEvent, sizeof noEvent).Answered);
  const uint8_t shortAnswer[4] = {0, 6, 0x04, 0x10};
  EXPECT_FALSE(ParseMediaStatus(shortAnswer, sizeof shortAnswer).Answered);
  const uint8_t newMedia[8] = {0, 6, 0x04, 0x10, 0x02, 0x02, 0, 0};
  const TMediaStatus s = ParseMediaStatus(newMedia, sizeof newMedia);
  EXPECT_TRUE(s.Answered);
  EXPECT_EQ(s.Event, TMediaEvent::NewMedia);
  EXPECT_TRUE(s.Present);
  EXPECT_FALSE(s.TrayOpen);
}
