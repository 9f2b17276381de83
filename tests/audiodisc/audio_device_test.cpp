// The audio writer's device context against a drive whose answers the test writes down
// (behind the built-in transport): the CDBs it sends, the media type and its fallbacks,
// the write parameters page of a burn.

#include "drive/scripted_drive.h"

#include "audiodisc/audio_burner.h"
#include "drive/transport.h"

#include <gtest/gtest.h>

namespace vantor::audiodisc {
namespace {

using drive::testing::Answer;
using drive::testing::put16;
using drive::testing::ScriptedDrive;
using Cdb = std::vector<uint8_t>;

// Builds a MODE SENSE(10) answer: an 8-byte header with no block descriptor, then the page with
// its code put into byte 0. The mode data length in the first two bytes counts everything after
// itself, hence size - 2. For example, the 52-byte page 05h gives 60 bytes and a length of 58.
std::vector<uint8_t> modeAnswer(uint8_t page, std::vector<uint8_t> bytes) {
  std::vector<uint8_t> a(8, 0);
  bytes[0] = page;
  a.insert(a.end(), bytes.begin(), bytes.end());
  put16(a, 0, static_cast<uint16_t>(a.size() - 2));
  return a;
}

class AudioDevice : public ::testing::Test {
protected:
  void SetUp() override {
    drive::SetSgPlatform(&drive_.platform);
    drive_.on(0x00, Answer{});
    // The drive's page is filled with 0xEE so the write-parameters test can tell bytes the burner
    // overwrote from bytes it kept; byte 1 is the page length 0x32, so the page is 2 + 50 = 52
    // bytes.
    std::vector<uint8_t> page05(52, 0xEE); // the drive's page, to be overwritten field by field
    page05[1] = 0x32;
    // The page code is in the low six bits of CDB byte 2, because the top two bits select current,
    // changeable or default values. Page 2Ah reports 0x1B90 = 7,056 kB/s for both read and write.
    // Any other page fails with ILLEGAL REQUEST, INVALID FIELD IN CDB (5/24/00).
    drive_.on(0x5A, [page05](const Cdb& cdb, const uint8_t*, uint32_t) {
      const uint8_t page = cdb[2] & 0x3F;
      if (page == 0x05) return Answer{modeAnswer(0x05, page05)};
      std::vector<uint8_t> caps(32, 0);
      caps[1] = 30;
      caps[8] = 0x1B, caps[9] = 0x90;   // 7,056 kB/s read: 40X
      caps[18] = 0x1B, caps[19] = 0x90; // and write
      return page == 0x2A ? Answer{modeAnswer(0x2A, caps)} : Answer::fail(5, 0x24, 0);
    });
    // The other commands the burner issues succeed with no data. These include START STOP UNIT,
    // PREVENT ALLOW MEDIUM REMOVAL, SYNCHRONIZE CACHE, MODE SELECT(10), CLOSE TRACK/SESSION, BLANK
    // and SET CD SPEED.
    for (uint8_t op : {0x01, 0x1B, 0x1E, 0x35, 0x55, 0x5B, 0xA1, 0xBB}) drive_.on(op, Answer{});
    ASSERT_TRUE(burner_.InitializeDevices());
    // The scripted platform offers one drive, so index 0 is the only valid selection.
    ASSERT_EQ(burner_.DeviceCount(), 1);
    ASSERT_TRUE(burner_.SelectDeviceIndex(0));
  }
  // The platform pointer is cleared before drive_ is destroyed, so nothing afterwards reaches a
  // dead script.
  void TearDown() override { drive::SetSgPlatform(nullptr); }

  // The last CDB sent with an operation code (the platform sees every one, INQUIRY too).
  Cdb last(uint8_t opcode) const {
    // Searches from the newest command backwards, so a repeated opcode yields its latest CDB.
    for (auto it = drive_.platform.sent.rbegin(); it != drive_.platform.sent.rend(); ++it)
      if (!it->cdb.empty() && it->cdb[0] == opcode) return it->cdb;
    // The failure is recorded and an empty CDB is returned, so the comparison that follows also
    // fails.
    ADD_FAILURE() << "no command " << int{opcode};
    return {};
  }

  ScriptedDrive drive_;
  TKesAudioCDBurner burner_;
};

TEST_F(AudioDevice, SendsTheFieldsOfItsCommands) {
  TAudioDevice& d = burner_.Device();
  ASSERT_TRUE(d.Inquiry());
  EXPECT_EQ(d.Vendor, "SCRIPT  ");
  EXPECT_EQ(d.MaxWriteFactor, 40);
  d.CloseSession(true);
  // CLOSE TRACK/SESSION: byte 1 0x01 is the Immed bit and byte 2 0x02 closes the session.
  EXPECT_EQ(last(0x5B), (Cdb{0x5B, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0}));
  d.Blank(true);
  // BLANK 0xA1: byte 1 is the Immed bit 0x10 plus blanking type 1 (minimal) for Blank(true), and
  // type 0 (whole disc) for Blank(false).
  EXPECT_EQ(last(0xA1), (Cdb{0xA1, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  d.Blank(false);
  EXPECT_EQ(last(0xA1)[1], 0x10);
  d.SetCdSpeedMax();
  // SET CD SPEED with 0xFFFF for both read and write speed, which asks the drive for its fastest.
  EXPECT_EQ(last(0xBB), (Cdb{0xBB, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}));
  d.ReadTrackInformation(7);
  // READ TRACK INFORMATION: address type 1 (track number), track 7 in bytes 2-5 and an allocation
  // length of 38.
  EXPECT_EQ(last(0x52), (Cdb{0x52, 0x01, 0, 0, 0, 7, 0, 0, 38, 0}));
  uint32_t size = 0, free = 0;
  d.ReadBufferCapacity(size, free);
  EXPECT_EQ(last(0x5C)[8], 32);
  d.StartStopUnit(true, true);
  // START STOP UNIT with Immed, and byte 4 0x02 sets LoEj with Start clear, which ejects the disc.
  EXPECT_EQ(last(0x1B), (Cdb{0x1B, 0x01, 0, 0, 0x02, 0}));
  d.AllowMediumRemoval();
  EXPECT_EQ(last(0x1E), (Cdb{0x1E, 0, 0, 0, 0, 0}));
  uint8_t atip[30];
  d.ReadAtip(atip);
  // READ TOC/PMA/ATIP with the MSF bit (byte 1 0x02), format 4 (ATIP) and a 30-byte allocation.
  EXPECT_EQ(last(0x43), (Cdb{0x43, 0x02, 0x04, 0, 0, 0, 0, 0, 30, 0}));
  // rfind(prefix, 0) == 0 checks that the description starts with the address, the device name and
  // the vendor.
  EXPECT_EQ(burner_.DeviceDescription(0).rfind("0:0:0,sr0: SCRIPT  ", 0), 0u) << burner_.DeviceDescription(0);
}

TEST_F(AudioDevice, MediaTypeFallsBackToAtipDiscInformationAndReadiness) {
  TAudioDevice& d = burner_.Device();
  std::vector<uint8_t> config(114, 0);
  // Bytes 6-7 of the GET CONFIGURATION header hold the current profile: 0x000A is CD-RW and 0x0014
  // is DVD-RW sequential recording.
  config[7] = 0x0A;
  drive_.on(0x46, Answer{config});
  EXPECT_EQ(d.MediaType(), amtCdRw);
  // RT 2 asks for the header and only the feature named by the starting feature number (0).
  EXPECT_EQ(last(0x46), (Cdb{0x46, 0x02, 0, 0, 0, 0, 0, 0, 114, 0}));
  config[7] = 0x14;
  drive_.on(0x46, Answer{config});
  EXPECT_EQ(d.MediaType(), amtDvdRwSequential);

  // INVALID COMMAND OPERATION CODE (5/20/00) makes MediaType fall back to the ATIP.
  drive_.on(0x46, Answer::fail(5, 0x20, 0)); // no GET CONFIGURATION
  std::vector<uint8_t> atip(30, 0);
  atip[6] = 0xC0; // ATIP valid, disc type 1: rewritable
  drive_.on(0x43, Answer{atip});
  EXPECT_EQ(d.MediaType(), amtCdRw);
  atip[6] = 0x80;
  drive_.on(0x43, Answer{atip});
  EXPECT_EQ(d.MediaType(), amtCdR);
  atip[6] = 0x00;
  drive_.on(0x43, Answer{atip});
  EXPECT_EQ(d.MediaType(), amtCdRom);

  // With the ATIP also failing, the disc information byte 2 decides.
  drive_.on(0x43, Answer::fail(5, 0x24, 0));
  std::vector<uint8_t> info(66, 0);
  // 0x0E means last session complete (bits 3-2) and disc complete (bits 1-0); the Erasable bit is
  // 0x10, tested next.
  info[2] = 0x0E; // complete session, closed disc: not erasable
  drive_.on(0x51, Answer{info});
  EXPECT_EQ(d.MediaType(), amtCdR) << "the state of the last session is not the Erasable bit";
  info[2] = 0x10;
  drive_.on(0x51, Answer{info});
  EXPECT_EQ(d.MediaType(), amtCdRw);

  // When disc information fails but TEST UNIT READY still succeeds, the result is CD-ROM. Only a
  // failing TEST UNIT READY gives amtNone.
  drive_.on(0x51, Answer::fail(2, 0x3A, 0));
  EXPECT_EQ(d.MediaType(), amtCdRom);
  drive_.on(0x00, Answer::fail(2, 0x3A, 0));
  EXPECT_EQ(d.MediaType(), amtNone);
  // LastError holds ASC << 8 | ASCQ, so MEDIUM NOT PRESENT 3A/00 reads 0x3A00.
  EXPECT_EQ(burner_.LastError(), 0x3A00u) << "MEDIUM NOT PRESENT";
}

TEST_F(AudioDevice, WriteParametersPageCarriesTrackAtOnceAudioAndThePause) {
  std::vector<uint8_t> info(66, 0);
  // Disc information byte 6 is the last track in the last session, which names track 1 for READ
  // TRACK INFORMATION.
  info[6] = 1;
  drive_.on(0x51, Answer{info});
  std::vector<uint8_t> track(38, 0);
  track[2] = 1;
  // Track information byte 7 bit 0 is NWA_V, the next writable address valid bit.
  track[7] = 0x01;
  // Free blocks (bytes 16-19) stay zero, and the 64 returned shows that FreeSectors takes the
  // track size (bytes 24-27).
  track[27] = 0x40; // 64 free sectors... in the size field
  drive_.on(0x52, Answer{track});
  EXPECT_EQ(burner_.FreeSectors(), 64);
  // FreeSectors also sends the write parameters page, which is captured here.
  const std::vector<uint8_t> sent = drive_.lastDataOut(0x55);
  // 60 bytes: the 8-byte header plus the 2-byte page header and 0x32 page bytes.
  ASSERT_EQ(sent.size(), 8u + 0x32 + 2);
  // Byte 1 0x10 is the PF bit, and the parameter list length is 60.
  EXPECT_EQ(last(0x55), (Cdb{0x55, 0x10, 0, 0, 0, 0, 0, 0, 60, 0}));
  EXPECT_EQ(sent[0], 0) << "the mode data length is reserved in MODE SELECT";
  const uint8_t* p = sent.data() + 8;
  EXPECT_EQ(p[0], 0x05);
  EXPECT_EQ(p[1], 0x32);
  // 0x40 is the BUFE (underrun protection) bit and 1 is write type TAO.
  EXPECT_EQ(p[2], 0x41) << "underrun protection, track at once";
  EXPECT_EQ(p[3], 0x00);
  EXPECT_EQ(p[4], 0x00) << "2,352-byte audio blocks";
  EXPECT_EQ(p[8], 0x00);
  // The audio pause length is big-endian in bytes 14-15: 150 sectors is 2 s at 75 sectors per
  // second.
  EXPECT_EQ(p[14] << 8 | p[15], 150);
  // p[20] came from the drive as 0xEE, so a zero here shows the burner cleared it.
  EXPECT_EQ(p[20], 0) << "fields the page does not set are cleared";
  EXPECT_EQ(p[50], 0xEE) << "the page's last two bytes stay as the drive gave them";

  drive_.on(0x52, Answer::fail(3, 0x11, 0));
  // A failed READ TRACK INFORMATION (3/11/00) makes FreeSectors report -1.
  EXPECT_EQ(burner_.FreeSectors(), -1);
}

} // namespace
} // namespace vantor::audiodisc
