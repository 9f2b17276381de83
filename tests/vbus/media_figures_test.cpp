// What each kind of disc reports when it is blank: profile, disc information, the track
// information of its first (invisible) track, capacities.

#include "vbus_fixture.h"

namespace vantor::vbus::test {
namespace {

struct BlankCase {
  MediumKind kind;
  bool restricted;
  uint16_t profile;
  uint8_t discStatus; // READ DISC INFORMATION byte 2, bits 1-0
  bool erasable;
  uint32_t freeBlocks;   // of track 1 (0 when the disc is not sequential)
  uint32_t formatBlocks; // READ FORMAT CAPACITIES current/maximum descriptor
  uint8_t formatType;    // its descriptor type (1 unformatted, 2 formatted)
};

// Capacities: CD-R/RW free blocks are the ATIP lead-out start less the 150-block pre-gap
// offset (79:59:74 = 359,999 frames -> LBA 359,849; 74:00:00 -> 332,850; 91:01:48 = 409,623
// frames -> 409,473 on a 90-minute disc); DVDs use the user
// data zone of each format's physical standard.
const BlankCase kBlank[] = {
    {MediumKind::CdR80, false, 0x0009, 0, false, 359849, 359849, 1},
    {MediumKind::CdR74, false, 0x0009, 0, false, 332850, 332850, 1},
    {MediumKind::CdR90, false, 0x0009, 0, false, 409473, 409473, 1},
    {MediumKind::CdRw80, false, 0x000A, 0, true, 359849, 359849, 1},
    {MediumKind::CdRw74, false, 0x000A, 0, true, 332850, 332850, 1},
    {MediumKind::DvdR, false, 0x0011, 0, false, 2298496, 2298496, 1},
    {MediumKind::DvdRw, false, 0x0014, 0, true, 2298496, 2298496, 1},
    {MediumKind::DvdRw, true, 0x0013, 2, true, 0, 2298496, 2},
    {MediumKind::DvdPlusR, false, 0x001B, 0, false, 2295104, 2295104, 1},
    {MediumKind::DvdPlusRDl, false, 0x002B, 0, false, 4173824, 4173824, 1},
    {MediumKind::DvdPlusRw, false, 0x001A, 0, true, 2295104, 2295104, 1},
    {MediumKind::DvdRam, false, 0x0012, 3, true, 0, 2236704, 2},
    // Blu-ray: one or two 25 GB layers; a new BD-RE is unformatted, one blank track.
    {MediumKind::BdR, false, 0x0041, 0, false, 12219392, 12219392, 1},
    {MediumKind::BdRDl, false, 0x0041, 0, false, 24438784, 24438784, 1},
    {MediumKind::BdRe, false, 0x0043, 0, true, 12219392, 12219392, 1},
    {MediumKind::BdReDl, false, 0x0043, 0, true, 24438784, 24438784, 1},
};

TEST_F(WriterTest, BlankMediaReportTheirStandardFigures) {
  for (const auto& c : kBlank) {
    SCOPED_TRACE(std::string(kindInfo(c.kind).name) + (c.restricted ? " (restricted overwrite)" : ""));
    insert(c.kind, std::nullopt, std::nullopt, c.restricted);
    ASSERT_TRUE(tur().ok());

    auto conf = cmd({0x46, 0x02, 0, 0, 0, 0, 0, 0, 8, 0}, 8);
    ASSERT_TRUE(conf.ok());
    EXPECT_EQ(conf.u16(6), c.profile);

    auto di = discInfo();
    ASSERT_TRUE(di.ok()) << senseText(di);
    EXPECT_EQ(di.data[2] & 0x03, c.discStatus);
    EXPECT_EQ((di.data[2] & 0x10) != 0, c.erasable);
    EXPECT_EQ(di.data[4], 1) << "sessions (the empty one counts)";
    EXPECT_EQ(di.data[5], 1);
    EXPECT_EQ(di.data[6], 1);

    auto ti = trackInfo(1, 1);
    ASSERT_TRUE(ti.ok()) << senseText(ti);
    EXPECT_EQ(ti.u32(8), 0u) << "track start";
    if (c.freeBlocks) {
      EXPECT_EQ(ti.data[6] & 0x40, 0x40) << "blank";
      EXPECT_EQ(ti.data[7] & 0x01, 0x01) << "NWA valid";
      EXPECT_EQ(ti.u32(12), 0u);
      EXPECT_EQ(ti.u32(16), c.freeBlocks);
    } else {
      EXPECT_EQ(ti.u32(24), c.formatBlocks) << "a formatted disc is one track";
    }

    auto fc = formatCapacities();
    ASSERT_TRUE(fc.ok());
    EXPECT_EQ(fc.u32(4), c.formatBlocks);
    EXPECT_EQ(fc.data[8] & 0x03, c.formatType);

    // A blank sequential disc has no table of contents.
    if (c.freeBlocks) {
      EXPECT_EQ(senseText(toc(0, false)), "5/24/00");
    }
  }
}

TEST_F(WriterTest, AtipOfCdRecordables) {
  struct AtipCase {
    MediumKind kind;
    uint8_t leadOut[3];
    bool rewritable;
  };
  const AtipCase cases[] = {{MediumKind::CdR80, {79, 59, 74}, false},
                            {MediumKind::CdR90, {91, 1, 48}, false},
                            {MediumKind::CdRw74, {74, 0, 0}, true}};
  for (const auto& c : cases) {
    insert(c.kind);
    auto atip = toc(4, true);
    ASSERT_TRUE(atip.ok());
    EXPECT_EQ(atip.data[6] & 0x80, 0x80);
    EXPECT_EQ((atip.data[6] & 0x40) != 0, c.rewritable);
    EXPECT_EQ(atip.data[12], c.leadOut[0]);
    EXPECT_EQ(atip.data[13], c.leadOut[1]);
    EXPECT_EQ(atip.data[14], c.leadOut[2]);
    // The last possible lead-out start of READ DISC INFORMATION is the same time.
    auto di = discInfo();
    EXPECT_EQ(di.data[21], c.leadOut[0]);
    EXPECT_EQ(di.data[22], c.leadOut[1]);
    EXPECT_EQ(di.data[23], c.leadOut[2]);
  }
  // A blank 80-minute CD-R counted from its ATIP time is 79 * 4,500 + 59 * 75 + 74 frames.
  insert(MediumKind::CdR80);
  auto atip = toc(4, true);
  EXPECT_EQ(atip.data[12] * 4500 + atip.data[13] * 75 + atip.data[14], 359999);
  // Pressed CDs and DVDs have no ATIP.
  insert(MediumKind::DvdPlusR);
  EXPECT_EQ(senseText(toc(4, true)), "5/24/00");
}

TEST_F(WriterTest, PressedCdRomFromImage) {
  auto data = pattern(300, 1);
  fs::path image = dir_.path() / "image.iso";
  {
    std::ofstream out(image, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  insert(MediumKind::CdRom, image);
  auto di = discInfo();
  EXPECT_EQ(di.data[2] & 0x03, 2) << "complete";
  EXPECT_EQ(di.data[2] & 0x10, 0) << "not erasable";

  auto t = toc(0, false);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t.data[2], 1);
  EXPECT_EQ(t.data[3], 1);
  EXPECT_EQ(t.data[5], 0x14) << "ADR 1, data track";
  EXPECT_EQ(t.u32(8), 0u);
  EXPECT_EQ(t.data[14], 0xAA);
  EXPECT_EQ(t.u32(16), 300u);
  // In M:S:F, block 0 is 00:02:00 and the lead-out 300 + 150 frames = 00:06:00.
  auto m = toc(0, true);
  EXPECT_EQ(m.data[9], 0);
  EXPECT_EQ(m.data[10], 2);
  EXPECT_EQ(m.data[11], 0);
  EXPECT_EQ(m.data[17], 0);
  EXPECT_EQ(m.data[18], 6);
  EXPECT_EQ(m.data[19], 0);

  auto cap = readCapacity();
  EXPECT_EQ(cap.u32(0), 299u);
  EXPECT_EQ(cap.u32(4), 2048u);

  auto r = read(10, 4);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(std::equal(r.data.begin(), r.data.end(), data.begin() + 10 * 2048));
  EXPECT_EQ(senseText(read(300, 1)), "5/21/00");
  EXPECT_EQ(senseText(write(0, pattern(1, 0))), "5/30/05");

  // READ CD of the whole Mode 1 sector: sync, BCD header with the sector's time, user data.
  auto raw = cmd({0xBE, 0x08, 0, 0, 0, 5, 0, 0, 1, 0xF8, 0, 0}, 2352);
  ASSERT_TRUE(raw.ok()) << senseText(raw);
  const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  EXPECT_TRUE(std::equal(sync, sync + 12, raw.data.begin()));
  EXPECT_EQ(raw.data[12], 0x00);
  EXPECT_EQ(raw.data[13], 0x02);
  EXPECT_EQ(raw.data[14], 0x05);
  EXPECT_EQ(raw.data[15], 0x01);
  EXPECT_TRUE(std::equal(raw.data.begin() + 16, raw.data.begin() + 2064, data.begin() + 5 * 2048));
}

TEST_F(WriterTest, NoDiscAndTrayOpen) {
  // Every command about the disc answers MEDIUM NOT PRESENT while the drive is empty.
  const std::vector<std::vector<uint8_t>> mediumCommands = {
      {0x00, 0, 0, 0, 0, 0},                      // TEST UNIT READY
      {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0},          // READ CAPACITY
      {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0},          // READ(10)
      {0x43, 0, 0, 0, 0, 0, 0, 0, 12, 0},         // READ TOC
      {0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0},         // READ DISC INFORMATION
      {0x52, 1, 0, 0, 0, 1, 0, 0, 48, 0},         // READ TRACK INFORMATION
      {0x53, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0},   // RESERVE TRACK
      {0x5B, 0, 2, 0, 0, 0, 0, 0, 0, 0},          // CLOSE TRACK/SESSION
      {0xA1, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, // BLANK
      {0xBE, 0, 0, 0, 0, 0, 0, 0, 1, 0x10, 0, 0}, // READ CD
  };
  for (const auto& cdb : mediumCommands) {
    SRB_ExecSCSICmd srb{};
    std::vector<uint8_t> buf(4096);
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_Flags = SRB_DIR_IN;
    srb.SRB_SenseLen = 24;
    srb.SRB_CDBLen = static_cast<uint8_t>(cdb.size());
    std::copy(cdb.begin(), cdb.end(), srb.CDBByte);
    srb.SRB_BufLen = static_cast<uint32_t>(buf.size());
    srb.SRB_BufPointer = buf.data();
    bus_->send(&srb);
    EXPECT_EQ(srb.SRB_Status, SS_ERR) << std::hex << int{cdb[0]};
    EXPECT_EQ(srb.SenseArea[2] & 0x0F, 2) << std::hex << int{cdb[0]};
    EXPECT_EQ(srb.SenseArea[12], 0x3A) << std::hex << int{cdb[0]};
  }
  auto conf = cmd({0x46, 0x00, 0, 0, 0, 0, 0, 0x01, 0x00, 0}, 256);
  ASSERT_TRUE(conf.ok());
  EXPECT_EQ(conf.u16(6), 0) << "no current profile";
  auto fc = formatCapacities();
  EXPECT_EQ(fc.data[8] & 0x03, 3) << "no medium present";
  insert(MediumKind::CdR80);
  ASSERT_TRUE(cmd({0x1B, 0, 0, 0, 0x02, 0}).ok()); // open the tray
  EXPECT_EQ(senseText(tur()), "2/3A/02");
  ASSERT_TRUE(cmd({0x1B, 0, 0, 0, 0x03, 0}).ok()); // load it again
  EXPECT_EQ(senseText(tur()), "6/28/00") << "the medium may have changed";
  EXPECT_TRUE(tur().ok());
}

} // namespace
} // namespace vantor::vbus::test

namespace vantor::vbus::test {
namespace {

struct RecordedCase {
  MediumKind kind;
  uint8_t discStatus;
  uint32_t trackSize;      // of track 1 holding a 300-block image
  uint32_t tocLeadOut;     // READ TOC format 0, LBA
  uint32_t nextTrackStart; // start of the invisible track, 0 when the disc takes no more
};

// A 300-block image as the first session. CD: two run-out blocks close a track written at
// once, the next session begins 11,400 blocks after the first lead-out. DVD: the track ends
// on a 16-block ECC boundary (304), followed by the border or session closure zone.
const RecordedCase kRecorded[] = {
    {MediumKind::CdRom, 2, 300, 300, 0},
    {MediumKind::DvdRom, 2, 300, 300, 0},
    {MediumKind::CdR80, 1, 302, 302, 302 + 11400},
    {MediumKind::CdRw74, 1, 302, 302, 302 + 11400},
    {MediumKind::DvdPlusR, 1, 304, 304, 304 + 2048},
    {MediumKind::DvdR, 1, 304, 304, 304 + 16384},
    {MediumKind::DvdPlusRw, 2, 2295104, 2295104, 0},
    {MediumKind::DvdRam, 3, 2236704, 2236704, 0},
};

TEST_F(WriterTest, DiscsWithAFirstSession) {
  auto data = pattern(300, 3);
  fs::path image = dir_.path() / "first.iso";
  std::ofstream(image, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  for (const auto& c : kRecorded) {
    SCOPED_TRACE(kindInfo(c.kind).name);
    insert(c.kind, image);
    auto di = discInfo();
    ASSERT_TRUE(di.ok());
    EXPECT_EQ(di.data[2] & 0x03, c.discStatus);
    auto t1 = trackInfo(1, 1);
    ASSERT_TRUE(t1.ok());
    EXPECT_EQ(t1.u32(8), 0u);
    EXPECT_EQ(t1.u32(24), c.trackSize);
    auto t = toc(0, false);
    ASSERT_TRUE(t.ok()) << senseText(t);
    EXPECT_EQ(t.u32(16), c.tocLeadOut);
    EXPECT_EQ(read(299, 1).data, std::vector<uint8_t>(data.end() - 2048, data.end()));
    if (c.nextTrackStart) {
      EXPECT_EQ(di.data[4], 2) << "the closed session and the empty next one";
      auto next = trackInfo(1, 2);
      ASSERT_TRUE(next.ok());
      EXPECT_EQ(next.u32(12), c.nextTrackStart);
    } else {
      EXPECT_EQ(di.data[4], 1);
      EXPECT_EQ(senseText(trackInfo(1, 2)), "5/24/00");
    }
  }
  // A closed disc takes nothing more.
  insert(MediumKind::CdR80, image, DiscState::Closed);
  EXPECT_EQ(discInfo().data[2] & 0x03, 2);
  EXPECT_EQ(senseText(trackInfo(1, 2)), "5/24/00");
}

} // namespace
} // namespace vantor::vbus::test
