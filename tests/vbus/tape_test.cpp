// The virtual tape drive against SSC: fixed and variable blocks, filemarks, spacing, the
// residues in the sense data, early warning and the physical end, write protect, loading,
// cartridges kept between processes, faults.

#include "vbus/tape_admin.h"
#include "vbus_fixture.h"

namespace vantor::vbus::test {
namespace {

// SetUp saves a bus config with one default tape device and inserts a cartridge with default
// options before constructing the Bus on the folder, so the first commands of each test meet no
// unit attention (see the first WRITE and the first TEST UNIT READY in the tests below).
class TapeTest : public ::testing::Test {
protected:
  void SetUp() override {
    BusConfig config;
    DeviceConfig t = defaultTape();
    config.devices.push_back(t);
    saveBusConfig(dir_.path(), config);
    insert({});
    bus_ = std::make_unique<Bus>(dir_.path());
  }

  // The state folder of the device at the default Address; insert, ejectTape, removeTape,
  // describeTape and writeTapeFaults all act on this folder.
  fs::path deviceDir() const { return deviceStateDir(dir_.path(), Address{}); }
  void insert(TapeInsertOptions o) { insertTape(deviceDir(), o); }

  Result cmd(std::initializer_list<uint8_t> cdb, size_t in = 0) { return sendCdb(*bus_, cdb, in); }
  Result cmdOut(std::initializer_list<uint8_t> cdb, const std::vector<uint8_t>& data) {
    return sendCdb(*bus_, cdb, 0, &data);
  }
  // b2, b1 and b0 take bits 23-16, 15-8 and 7-0, the three big-endian bytes of a 6-byte CDB's
  // count field; 512 = 0x000200 gives 0, 2, 0, and bits above 23 are dropped.
  static uint8_t b2(uint32_t n) { return static_cast<uint8_t>(n >> 16); }
  static uint8_t b1(uint32_t n) { return static_cast<uint8_t>(n >> 8); }
  static uint8_t b0(uint32_t n) { return static_cast<uint8_t>(n); }

  // MODE SELECT(6) with PF set and a 12-byte list: a 4-byte header whose byte 3 gives a block
  // descriptor length of 8, then that descriptor with the block length in its last three bytes.
  Result setBlockLength(uint32_t n) {
    return cmdOut({0x15, 0x10, 0, 0, 12, 0}, {0, 0, 0x10, 8, 0, 0, 0, 0, 0, b2(n), b1(n), b0(n)});
  }
  // The Fixed bit (byte 1 bit 0) makes the count a number of blocks; size_t keeps blocks *
  // blockLength from wrapping in 32 bits.
  Result writeFixed(uint32_t blocks, uint32_t blockLength, uint8_t fill) {
    return cmdOut({0x0A, 0x01, b2(blocks), b1(blocks), b0(blocks), 0},
                  std::vector<uint8_t>(size_t{blocks} * blockLength, fill));
  }
  // With Fixed clear, the count is the byte length of the single block written.
  Result writeVariable(uint32_t length, uint8_t fill) {
    return cmdOut({0x0A, 0x00, b2(length), b1(length), b0(length), 0}, std::vector<uint8_t>(length, fill));
  }
  Result readFixed(uint32_t blocks, uint32_t blockLength) {
    return cmd({0x08, 0x01, b2(blocks), b1(blocks), b0(blocks), 0}, size_t{blocks} * blockLength);
  }
  // SILI is byte 1 bit 1; with it clear, any block whose length differs from the request reports
  // ILI.
  Result readVariable(uint32_t length, bool sili = false) {
    return cmd({0x08, static_cast<uint8_t>(sili ? 0x02 : 0x00), b2(length), b1(length), b0(length), 0},
               length);
  }
  Result filemarks(uint32_t n) { return cmd({0x10, 0x00, b2(n), b1(n), b0(n), 0}); }
  // The signed count goes into the 24-bit field as two's complement: -1 becomes 0xFFFFFF and -5
  // becomes 0xFFFFFB. Code 0 spaces blocks, 1 filemarks and 3 to end of data.
  Result space(uint8_t code, int32_t count) {
    auto n = static_cast<uint32_t>(count);
    return cmd({0x11, code, b2(n), b1(n), b0(n), 0});
  }
  Result rewind() { return cmd({0x01, 0, 0, 0, 0, 0}); }
  // READ POSITION, short form; bytes 4-7 count objects, each block and each filemark being one
  // (three blocks, a filemark and a block give 5).
  uint32_t position() { return cmd({0x34, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 20).u32(4); }

  // Byte 2 of fixed-format sense: bit 7 Filemark, bit 6 EOM, bit 5 ILI.
  static bool fm(const Result& r) { return r.sense.at(2) & 0x80; }
  static bool eom(const Result& r) { return r.sense.at(2) & 0x40; }
  static bool ili(const Result& r) { return r.sense.at(2) & 0x20; }
  // The Information field is meaningful only when VALID (byte 0 bit 7) is set; it is read as
  // signed so that negative residues such as -100 come back intact.
  static int32_t info(const Result& r) {
    EXPECT_TRUE(r.sense.at(0) & 0x80) << "information field valid";
    return static_cast<int32_t>(uint32_t{r.sense[3]} << 24 | uint32_t{r.sense[4]} << 16 |
                                uint32_t{r.sense[5]} << 8 | r.sense[6]);
  }

  // dir_ is declared before bus_, so bus_ is destroyed first and the Bus is gone before TempDir
  // removes the folder.
  TempDir dir_;
  std::unique_ptr<Bus> bus_;
};

TEST_F(TapeTest, FixedBlocksAndFilemarks) {
  // No block length has been set yet, so a fixed-mode WRITE is refused as an invalid field in the
  // CDB.
  EXPECT_EQ(senseText(writeFixed(1, 512, 1)), "5/24/00") << "fixed blocks need a block length";
  ASSERT_TRUE(setBlockLength(512).ok());
  // MODE SENSE(6): header byte 3 is the block descriptor length and descriptor bytes 9-11 hold the
  // block length.
  auto sense = cmd({0x1A, 0, 0, 0, 12, 0}, 12);
  EXPECT_EQ(sense.data[3], 8);
  EXPECT_EQ(sense.data[10] << 8 | sense.data[11], 512) << "the block descriptor shows the length";
  ASSERT_TRUE(writeFixed(3, 512, 0xA1).ok());
  ASSERT_TRUE(filemarks(1).ok());
  ASSERT_TRUE(writeFixed(1, 512, 0xB2).ok());
  // Objects 0-2 are blocks, 3 is the filemark and 4 the block after it, so the position is 5.
  EXPECT_EQ(position(), 5u);
  ASSERT_TRUE(rewind().ok());
  EXPECT_EQ(position(), 0u);

  auto two = readFixed(2, 512);
  ASSERT_TRUE(two.ok());
  // Byte 1023 is the last byte of the second block.
  EXPECT_EQ(two.data[1023], 0xA1);
  // Two asked, one there before the filemark: the residue counts the one not read.
  auto atMark = readFixed(2, 512);
  // One block was read before the filemark, so the residue is 2 - 1 = 1; the position is now past
  // the filemark.
  EXPECT_EQ(senseText(atMark), "0/00/01");
  EXPECT_TRUE(fm(atMark));
  EXPECT_EQ(info(atMark), 1);
  EXPECT_EQ(atMark.data[511], 0xA1);
  auto after = readFixed(1, 512);
  ASSERT_TRUE(after.ok()) << "the filemark was passed";
  EXPECT_EQ(after.data[0], 0xB2);
  // Only object 4 was left, and it was read above, so nothing transfers: residue 3 and BLANK
  // CHECK, end of data.
  auto end = readFixed(3, 512);
  EXPECT_EQ(senseText(end), "8/00/05") << "end of data";
  EXPECT_EQ(info(end), 3);

  // A block of another length read in fixed mode: incorrect length, the block is passed.
  ASSERT_TRUE(writeVariable(100, 0xC3).ok());
  // The 100-byte block became object 5; spacing back one block puts it next.
  ASSERT_TRUE(space(0, -1).ok());
  auto wrong = readFixed(1, 512);
  EXPECT_TRUE(ili(wrong));
  EXPECT_EQ(info(wrong), 1);
  // The wrongly sized block counts as not read (residue 1), yet the position moved past it to 6.
  EXPECT_EQ(position(), 6u);
}

TEST_F(TapeTest, VariableBlocksAndTheLengthRules) {
  ASSERT_TRUE(writeVariable(100, 0x11).ok());
  ASSERT_TRUE(writeVariable(300, 0x22).ok());
  ASSERT_TRUE(writeVariable(200, 0x33).ok());
  ASSERT_TRUE(rewind().ok());
  // Longer than asked for: positive residue of the bytes missing, unless SILI.
  auto shortBlock = readVariable(150);
  EXPECT_TRUE(ili(shortBlock));
  // The 100-byte block against a request of 150 gives a residue of 150 - 100 = 50; bytes from 100
  // on keep sendCdb's 0xCC fill.
  EXPECT_EQ(info(shortBlock), 50);
  EXPECT_EQ(shortBlock.data[99], 0x11);
  EXPECT_EQ(shortBlock.data[100], 0xCC) << "nothing beyond the block";
  // Longer block than asked: negative residue even with SILI, the block is passed whole.
  auto longBlock = readVariable(200, true);
  EXPECT_TRUE(ili(longBlock));
  // 200 - 300 = -100.
  EXPECT_EQ(info(longBlock), -100);
  // The next read gets the 200-byte block, which shows the 300-byte one was passed; with SILI set,
  // the shorter block completes GOOD.
  auto sili = readVariable(250, true);
  EXPECT_TRUE(sili.ok()) << "a shorter block with SILI set";
  EXPECT_EQ(sili.data[199], 0x33);
  EXPECT_EQ(senseText(readVariable(10)), "8/00/05");
  // Byte 1 value 0x03 sets both Fixed and SILI, a combination refused as an invalid field.
  EXPECT_EQ(senseText(cmd({0x08, 0x03, 0, 0, 1, 0}, 512)), "5/24/00") << "SILI with fixed";
}

TEST_F(TapeTest, SpaceOverBlocksFilemarksAndToEndOfData) {
  // B B F B F B: objects 0-5.
  ASSERT_TRUE(writeVariable(10, 1).ok());
  ASSERT_TRUE(writeVariable(10, 2).ok());
  ASSERT_TRUE(filemarks(1).ok());
  ASSERT_TRUE(writeVariable(10, 3).ok());
  ASSERT_TRUE(filemarks(1).ok());
  ASSERT_TRUE(writeVariable(10, 4).ok());
  // Each case gives a start position, a space code, a signed count, the expected sense ("" for
  // GOOD), the end position and the expected residue. For example, from 0, four blocks pass
  // objects 0 and 1, meet the filemark at 2 and stop after it at 3, with residue 4 - 2 = 2.
  struct Case {
    uint32_t from;
    uint8_t code;
    int32_t count;
    const char* sense; // "" for GOOD
    uint32_t to;
    int32_t residue;
  } cases[] = {
      {0, 0, 2, "", 2, 0},         // two blocks
      {0, 0, 4, "0/00/01", 3, 2},  // stops after the filemark it meets
      {0, 1, 2, "", 5, 0},         // two filemarks
      {0, 1, 3, "8/00/05", 6, 1},  // end of data before the third
      {6, 1, -1, "", 4, 0},        // backwards: before the filemark
      {6, 0, -2, "0/00/01", 4, 1}, // backwards over blocks stops before a filemark
      {2, 0, -5, "0/00/04", 0, 3}, // the beginning of the tape
      {1, 3, 0, "", 6, 0},         // end of data
      {3, 1, 0, "", 3, 0},         // nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("from " + std::to_string(c.from) + " code " + std::to_string(c.code) + " count " +
                 std::to_string(c.count));
    ASSERT_TRUE(rewind().ok());
    // Each one-block SPACE moves exactly one object, whether it passes a block or stops after a
    // filemark with a check condition, so the results are ignored and c.from calls reach position
    // c.from.
    for (uint32_t i = 0; i < c.from; ++i) cmd({0x11, 0, 0, 0, 1, 0});
    ASSERT_EQ(position(), c.from);
    auto r = space(c.code, c.count);
    // The residue is checked only when a sense is expected.
    if (*c.sense) {
      EXPECT_EQ(senseText(r), c.sense);
      EXPECT_EQ(info(r), c.residue);
    } else {
      EXPECT_TRUE(r.ok()) << senseText(r);
    }
    EXPECT_EQ(position(), c.to);
  }
  // Code 2 is refused as an invalid field.
  EXPECT_EQ(senseText(space(2, 1)), "5/24/00") << "sequential filemarks are not supported";
}

TEST_F(TapeTest, WritingInTheMiddleEndsTheData) {
  for (uint8_t i = 1; i <= 4; ++i) ASSERT_TRUE(writeVariable(10, i).ok());
  ASSERT_TRUE(rewind().ok());
  ASSERT_TRUE(space(0, 2).ok());
  // Writing at position 2 replaces block 2 and drops blocks 3 onward, so spacing one block further
  // runs into end of data.
  ASSERT_TRUE(writeVariable(20, 9).ok());
  ASSERT_TRUE(space(0, 1).ok() == false);
  ASSERT_TRUE(rewind().ok());
  ASSERT_TRUE(space(3, 0).ok());
  EXPECT_EQ(position(), 3u) << "two old blocks and the new one";
}

TEST_F(TapeTest, EarlyWarningThenVolumeOverflow) {
  // 100,000 bytes: the warning comes 10,000 bytes before the end.
  ASSERT_TRUE(cmd({0x00, 0, 0, 0, 0, 0}).ok());
  insert({"small", 100000, true, false});
  ASSERT_EQ(senseText(cmd({0x00, 0, 0, 0, 0, 0})), "6/28/00") << "a new cartridge is announced";
  int warned = 0;
  bool overflow = false;
  // At most twelve 8000-byte blocks fit in 100,000 bytes, so the overflow comes well within the 20
  // tries.
  for (int i = 0; i < 20 && !overflow; ++i) {
    auto r = writeVariable(8000, static_cast<uint8_t>(i));
    if (r.ok()) {
      // Once warned, no write may complete GOOD; the next one has to be the overflow.
      EXPECT_EQ(warned, 0) << "the warning is repeated while in the zone";
      continue;
    }
    // Key 0 with EOM is the early warning, and the block was written. Anything else has to be
    // VOLUME OVERFLOW, with the whole 8000 bytes as residue.
    if (r.key == 0 && eom(r)) {
      EXPECT_EQ(senseText(r), "0/00/02");
      EXPECT_EQ(info(r), 0) << "the block was written";
      ++warned;
      EXPECT_TRUE(cmd({0x34, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 20).data[0] & 0x40) << "READ POSITION: EOP";
    } else {
      EXPECT_EQ(senseText(r), "D/00/02");
      EXPECT_TRUE(eom(r));
      EXPECT_EQ(info(r), 8000) << "nothing of the block was written";
      overflow = true;
    }
  }
  EXPECT_EQ(warned, 1);
  ASSERT_TRUE(overflow);
  // The position after the refused write has to equal end of data.
  uint32_t end = position();
  ASSERT_TRUE(space(3, 0).ok());
  EXPECT_EQ(position(), end) << "the refused block is not on the tape";
}

TEST_F(TapeTest, WriteProtectAndLoading) {
  ASSERT_TRUE(writeVariable(10, 1).ok());
  // The same name "tape" as the default cartridge, so the recorded block is still there; the last
  // flag sets write protect.
  insert({"tape", std::nullopt, false, true});
  ASSERT_EQ(senseText(cmd({0x00, 0, 0, 0, 0, 0})), "6/28/00");
  // Bit 7 of the device-specific byte in the mode header is WP.
  EXPECT_TRUE(cmd({0x1A, 0, 0, 0, 12, 0}, 12).data[2] & 0x80) << "WP in the mode header";
  EXPECT_EQ(senseText(writeVariable(10, 2)), "7/27/00");
  EXPECT_EQ(senseText(filemarks(1)), "7/27/00");
  // A count of 0 is accepted on a protected cartridge because it writes nothing.
  EXPECT_TRUE(filemarks(0).ok()) << "a flush writes nothing";
  EXPECT_TRUE(readVariable(10).ok()) << "the cartridge kept its block";

  // LOAD UNLOAD, with byte 4 = 0 to unload and 0x01 to load; loading returns the tape to position
  // 0.
  ASSERT_TRUE(cmd({0x1B, 0, 0, 0, 0x00, 0}).ok());
  EXPECT_EQ(senseText(cmd({0x00, 0, 0, 0, 0, 0})), "2/04/02") << "unloaded: LOAD needed";
  EXPECT_TRUE(cmd({0x1A, 0, 0, 0, 12, 0}, 12).ok()) << "MODE SENSE without a loaded tape";
  ASSERT_TRUE(cmd({0x1B, 0, 0, 0, 0x01, 0}).ok());
  EXPECT_TRUE(cmd({0x00, 0, 0, 0, 0, 0}).ok());
  EXPECT_EQ(position(), 0u);
  // With the cartridge ejected, both TEST UNIT READY and LOAD report medium not present.
  ejectTape(deviceDir());
  EXPECT_EQ(senseText(cmd({0x00, 0, 0, 0, 0, 0})), "2/3A/00");
  EXPECT_EQ(senseText(cmd({0x1B, 0, 0, 0, 0x01, 0})), "2/3A/00");
}

TEST_F(TapeTest, CartridgesKeepTheirDataAcrossProcesses) {
  ASSERT_TRUE(setBlockLength(1024).ok());
  ASSERT_TRUE(writeFixed(2, 1024, 0x5A).ok());
  ASSERT_TRUE(filemarks(1).ok());
  // Another process: a bus of its own on the same folder.
  Bus other(dir_.path());
  auto r = sendCdb(other, {0x11, 0x03, 0, 0, 0, 0});
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(sendCdb(other, {0x34, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 20).u32(4), 3u);
  // Another cartridge, then the first one again with its recording.
  insert({"second", std::nullopt, false, false});
  EXPECT_EQ(senseText(cmd({0x00, 0, 0, 0, 0, 0})), "6/28/00");
  EXPECT_EQ(senseText(readFixed(1, 1024)), "8/00/05") << "the new cartridge is blank";
  insert({});
  EXPECT_EQ(senseText(cmd({0x00, 0, 0, 0, 0, 0})), "6/28/00");
  auto back = readFixed(2, 1024);
  ASSERT_TRUE(back.ok()) << senseText(back);
  EXPECT_EQ(back.data[2047], 0x5A);
  // rfind with position 0 matches only at the start, so this is a prefix check.
  EXPECT_EQ(describeTape(deviceDir()).rfind("cartridge \"tape\"", 0), 0u) << describeTape(deviceDir());
}

TEST_F(TapeTest, Faults) {
  Faults f;
  // failWrite = 2 makes the second WRITE fail with writeSense; notReady = 1 makes the first
  // command report 2/04/01.
  f.failWrite = 2;
  f.writeSense = Sense{SenseKey::IllegalRequest, 0x24, 0x00};
  f.notReady = 1;
  writeTapeFaults(deviceDir(), f);
  EXPECT_EQ(senseText(cmd({0x00, 0, 0, 0, 0, 0})), "2/04/01");
  EXPECT_TRUE(writeVariable(10, 1).ok());
  EXPECT_EQ(senseText(writeVariable(10, 2)), "5/24/00") << "the second WRITE fails";
  EXPECT_TRUE(writeVariable(10, 3).ok());
  ASSERT_TRUE(rewind().ok());
  ASSERT_TRUE(space(3, 0).ok());
  // Only the first and third writes recorded a block, so end of data is at 2.
  EXPECT_EQ(position(), 2u) << "the failed WRITE recorded nothing";
  removeTape(deviceDir());
  EXPECT_EQ(senseText(cmd({0x00, 0, 0, 0, 0, 0})), "2/3A/00");
}

} // namespace
} // namespace vantor::vbus::test
