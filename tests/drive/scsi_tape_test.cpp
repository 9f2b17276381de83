// A system tape drive behind the SG_IO interface: which node is opened, the CDBs of the
// tape operations as they go out, and how each condition the drive reports is turned into
// an exception with its text (fixed and descriptor sense).

#include "drive/scsi_tape.h"
#include "drive/transport.h"
#include "fake_sg_platform.h"

#include <gtest/gtest.h>

namespace vantor::drive::testing {
namespace {

// Each tape node pairs a tape device name with the generic node that its commands are sent to.
class TapePlatform : public FakeSgPlatform {
public:
  std::vector<TapeNode> tapes;
  std::vector<TapeNode> tapeDrives() override { return tapes; }
};

class SystemTape : public ::testing::Test {
protected:
  void SetUp() override {
    platform_.tapes = {{"st0", "sg3"}};
    platform_.drives = {FakeDrive::make("sg3", ScsiAddress{2, 0, 5, 0}, 0x01)};
    // Every data-out buffer is recorded. When failWith_ is not empty the command ends with CHECK
    // CONDITION (status 0x02), and as much of failWith_ as fits the sense buffer is copied, with
    // that count stored in senseWritten.
    platform_.answer = [this](const std::string&, PassThroughRequest& r) {
      if (r.direction == DataDirection::Out) lastOut_.assign(r.data, r.data + r.length);
      if (failWith_.empty()) return;
      r.scsiStatus = 0x02;
      std::memcpy(r.sense, failWith_.data(), std::min<size_t>(failWith_.size(), r.senseLength));
      r.senseWritten = static_cast<uint8_t>(std::min<size_t>(failWith_.size(), r.senseLength));
    };
    SetSgPlatform(&platform_);
  }
  void TearDown() override { SetSgPlatform(nullptr); }

  // Needs at least one command already sent, since back() is called on the list of sent commands.
  std::vector<uint8_t> lastCdb() const { return platform_.sent.back().cdb; }
  // Builds 18-byte fixed-format sense: response code 0x70, additional length 10, byte 2 with the
  // sense key in its low four bits and flag bits above them, and ASC and ASCQ in bytes 12 and 13.
  static std::vector<uint8_t> fixedSense(uint8_t byte2, uint8_t asc = 0, uint8_t ascq = 0) {
    std::vector<uint8_t> s(18, 0);
    s[0] = 0x70;
    s[2] = byte2;
    s[7] = 10;
    s[12] = asc;
    s[13] = ascq;
    return s;
  }

  TapePlatform platform_;
  std::vector<uint8_t> failWith_;
  std::vector<uint8_t> lastOut_;
};

TEST_F(SystemTape, FoundByAnyOfItsNamesAndDrivenThroughItsGenericNode) {
  // An empty name, the bare name, the device path and the "n" forms all resolve to st0, and its
  // commands go to sg3. Detect returns 0 on success and -3 for a name that has no tape.
  for (const char* name : {"", "st0", "/dev/st0", "/dev/nst0", "nst0"}) {
    TSCSITape tape;
    EXPECT_EQ(tape.Detect(name), 0) << name;
    EXPECT_EQ(tape.DriveName(), "st0");
    EXPECT_EQ(platform_.sent.back().drive, "sg3");
  }
  TSCSITape other;
  EXPECT_EQ(other.Detect("st1"), -3);
  EXPECT_EQ(other.Detect("sr0"), -3);
}

TEST_F(SystemTape, WithoutASystemDriveTheLibraryIsNeeded) {
  // With no system tape, Detect without a name falls back to the library and throws because the
  // library file is missing; a named system drive returns -3 without needing the library.
  platform_.tapes.clear();
  SetLibraryFileName("libvantor-no-such-library.so");
  TSCSITape tape;
  EXPECT_THROW(tape.Detect(), EASPILibraryNotFound);
  EXPECT_EQ(tape.Detect("st0"), -3) << "a system drive asked for needs no library";
  SetLibraryFileName("");
}

TEST_F(SystemTape, OperationsSendTheirCdbs) {
  std::vector<uint8_t> block(32768, 0x42);
  {
    TSCSITape tape;
    ASSERT_EQ(tape.Detect(), 0);
    // MODE SELECT parameters: byte 2 set to 0x10 selects buffered mode, byte 3 gives a descriptor
    // length of 8, and bytes 9 to 11 hold 0x002000, which is 8,192.
    EXPECT_EQ(lastOut_, (std::vector<uint8_t>{0, 0, 0x10, 8, 0, 0, 0, 0, 0, 0x00, 0x20, 0x00}))
        << "MODE SELECT: buffered mode, one descriptor of 8,192 bytes";
    tape.Rewind(true);
    EXPECT_EQ(lastCdb(), (std::vector<uint8_t>{0x01, 0, 0, 0, 0, 0}));
    tape.SetBlockLength(32768);
    // MODE SELECT(6) with a 12-byte parameter list; its block length in bytes 9 to 11 reads back
    // as 32768.
    EXPECT_EQ(lastCdb(), (std::vector<uint8_t>{0x15, 0, 0, 0, 12, 0}));
    EXPECT_EQ(lastOut_[9] << 16 | lastOut_[10] << 8 | lastOut_[11], 32768);
    EXPECT_EQ(tape.WriteBlock(block.data(), 32768), TTapeWrite::Written);
    // In fixed-block mode bit 0 of byte 1 is set and bytes 2 to 4 count blocks, so one 32,768-byte
    // block gives a count of 1.
    EXPECT_EQ(lastCdb(), (std::vector<uint8_t>{0x0A, 1, 0, 0, 1, 0}));
    EXPECT_EQ(tape.ReadBlock(block.data(), 32768), TTapeRead::Block);
    EXPECT_EQ(lastCdb(), (std::vector<uint8_t>{0x08, 1, 0, 0, 1, 0}));
    tape.WriteFilemark();
    EXPECT_EQ(lastCdb(), (std::vector<uint8_t>{0x10, 1, 0, 0, 1, 0}));
    tape.Flush();
    // Flush is WRITE FILEMARKS with a count of zero, which writes no mark.
    EXPECT_EQ(lastCdb(), (std::vector<uint8_t>{0x10, 0, 0, 0, 0, 0}));
    EXPECT_EQ(tape.SpaceFilemarks(2), 0u);
    EXPECT_EQ(lastCdb(), (std::vector<uint8_t>{0x11, 1, 0, 0, 2, 0}));
    tape.SetBlockLength(0);
    tape.WriteBlock(block.data(), 32768);
    // With block length 0 the fixed bit is clear and bytes 2 to 4 carry the byte count: 32768 is
    // 0x008000.
    EXPECT_EQ(lastCdb(), (std::vector<uint8_t>{0x0A, 0, 0x00, 0x80, 0x00, 0}))
        << "variable blocks: the length in the CDB";
    tape.Unload();
    EXPECT_EQ(lastCdb(), (std::vector<uint8_t>{0x1B, 0, 0, 0, 0, 0}));
  }
  // Leaving the scope destroys the tape object, which sends REWIND with the immediate bit set.
  EXPECT_EQ(lastCdb(), (std::vector<uint8_t>{0x01, 1, 0, 0, 0, 0})) << "rewound without waiting at the end";
}

// Each sense must raise an exception whose text names the condition and the operation. Only the
// volume-full case, 0x4D (end-of-medium flag plus key 0x0D), must arrive as TPT_TapeFull, which is
// why that handler comes first.
TEST_F(SystemTape, EveryFailingStatusRaisesWithItsText) {
  struct Case {
    std::vector<uint8_t> sense;
    const char* text;
    bool tapeFull;
  } cases[] = {
      {fixedSense(0x03, 0x0C), "Medium error during write block", false},
      {fixedSense(0x04, 0x44), "Hardware error during write block", false},
      {fixedSense(0x06, 0x28), "Unit needs attention during write block", false},
      {fixedSense(0x07, 0x27), "Write protection during write block", false},
      {fixedSense(0x4D, 0x00, 0x02), "Volume full during write block", true},
      {fixedSense(0x02, 0x04, 0x01), "Not ready during write block", false},
      {fixedSense(0x02, 0x3A), "No tape in the drive during write block", false},
      {fixedSense(0x05, 0x24), "Illegal request during write block", false},
      {fixedSense(0x0B, 0x47), "Command aborted during write block", false},
      {fixedSense(0x20), "Incorrect block length during write block", false},
      // Descriptor format: key 3 in byte 1.
      {{0x72, 0x03, 0x11, 0x00, 0, 0, 0, 0}, "Medium error during write block", false},
  };
  TSCSITape tape;
  ASSERT_EQ(tape.Detect(), 0);
  std::vector<uint8_t> block(32768);
  for (const auto& c : cases) {
    failWith_ = c.sense;
    try {
      tape.WriteBlock(block.data(), 32768);
      ADD_FAILURE() << "no exception for " << c.text;
    } catch (const TPT_TapeFull& e) {
      EXPECT_TRUE(c.tapeFull);
      EXPECT_STREQ(e.what(), c.text);
    } catch (const TP_TapeException& e) {
      EXPECT_FALSE(c.tapeFull);
      EXPECT_STREQ(e.what(), c.text);
    }
  }
  // Early warning on a WRITE: the block is written.
  failWith_ = fixedSense(0x40, 0x00, 0x02);
  EXPECT_EQ(tape.WriteBlock(block.data(), 32768), TTapeWrite::EarlyWarning);
}

TEST_F(SystemTape, ReadsPassFilemarksAndNeverHandOnAShortBlock) {
  TSCSITape tape;
  ASSERT_EQ(tape.Detect(), 0);
  std::vector<uint8_t> block(32768);
  // Descriptor sense with the stream-commands descriptor (ILI) and the information one.
  failWith_ = {0x72, 0x00, 0x00, 0x00, 0, 0, 0, 16,                   // header
               0x00, 0x0A, 0x80, 0,    0, 0, 0, 0,  0, 0, 0x03, 0xE8, // information: 1,000
               0x04, 0x02, 0x00, 0x20};                               // stream commands: ILI
  EXPECT_THROW(
      {
        try {
          tape.ReadBlock(block.data(), 32768);
        } catch (const TPT_OtherError& e) {
          EXPECT_STREQ(e.what(), "Incorrect block length during read block");
          throw;
        }
      },
      TPT_OtherError);
  // A filemark on every read: two in a row end the recording instead of reading forever.
  failWith_ = fixedSense(0x80, 0x00, 0x01);
  size_t before = platform_.sent.size();
  EXPECT_EQ(tape.ReadBlock(block.data(), 32768), TTapeRead::EndOfData);
  EXPECT_EQ(platform_.sent.size() - before, 2u);
  // Key 0x08 is BLANK CHECK, which also ends the recording.
  failWith_ = fixedSense(0x08, 0x00, 0x05);
  EXPECT_EQ(tape.ReadBlock(block.data(), 32768), TTapeRead::EndOfData);
}

} // namespace
} // namespace vantor::drive::testing
