// The command layer: the CDB of every command operation, waiting and aborting, and the
// error texts.

#include "drive/error_text.h"
#include "drive/scsi_device.h"
#include "drive/transport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <functional>
#include <vector>

using namespace vantor::drive;

namespace {

// The test opens the same fake ASPI library that InitializeASPI loads, and calls its control
// functions by name to steer answers and read back the last command sent.
struct FakeAspi {
  void* lib = dlopen(FAKE_ASPI_PATH, RTLD_NOW);
  // Mode 0 completes at once; the wait test uses mode 1 to complete after delay milliseconds and
  // mode 2 never to complete.
  void configure(int adapters, int mode, int delay) {
    reinterpret_cast<void (*)(int, int, int)>(dlsym(lib, "FakeAspiConfigure"))(adapters, mode, delay);
  }
  void sense(int key, int asc, int ascq) {
    reinterpret_cast<void (*)(int, int, int)>(dlsym(lib, "FakeAspiSetSense"))(key, asc, ascq);
  }
  int aborts() { return reinterpret_cast<int (*)()>(dlsym(lib, "FakeAspiAborts"))(); }
  // The library reports how many bytes it copied, at most the 256 offered, and that count becomes
  // the vector's length.
  std::vector<uint8_t> lastDataOut() {
    uint8_t data[256];
    int n = reinterpret_cast<int (*)(uint8_t*, int)>(dlsym(lib, "FakeAspiLastDataOut"))(data, sizeof data);
    return std::vector<uint8_t>(data, data + n);
  }
  // Returns the CDB bytes of the last command, and reports its SRB flags and buffer length through
  // the references.
  std::vector<uint8_t> lastCdb(int& flags, uint32_t& bufLen) {
    uint8_t cdb[16];
    int n = reinterpret_cast<int (*)(uint8_t*, int*, uint32_t*)>(dlsym(lib, "FakeAspiLastCdb"))(cdb, &flags,
                                                                                                &bufLen);
    return std::vector<uint8_t>(cdb, cdb + n);
  }
  ~FakeAspi() { dlclose(lib); }
};

// ShutdownASPI comes first, so state from an earlier test is dropped before the fake is loaded
// again with one adapter that answers at once; the device is addressed at 0:0:0 on that adapter.
class CommandTest : public ::testing::Test {
protected:
  FakeAspi fake;
  TSCSIDevice dev;
  void SetUp() override {
    ShutdownASPI();
    ASSERT_TRUE(InitializeASPI(false, FAKE_ASPI_PATH));
    fake.configure(1, 0, 0);
    dev.HostAdapter = dev.TargetId = dev.Lun = 0;
  }
  void TearDown() override { ShutdownASPI(); }
};

} // namespace

// Multi-byte fields go big-endian: Read10 puts LBA 0x01020304 into bytes 2 to 5 and count 0x0506
// into bytes 7 and 8. ReadTocPmaAtip's 300 becomes 0x01 0x2C. SetCdSpeed(1385, 7056) sends 0x0569
// and 0x1B90, while 0 sends 0xFFFF. ModeSense10's true flag sets the top bit beside page 2Ah,
// giving 0xAA. ReadTrackInformation(7) sets address type 1 with track 7 and a fixed length of
// 0x28, that is 40.
TEST_F(CommandTest, EveryOperationSendsItsCdb) {
  uint8_t buf[512] = {};
  struct Case {
    const char* name;
    std::function<bool()> send;
    std::vector<uint8_t> cdb;
    int dir;
    uint32_t len;
  } cases[] = {
      {"TestUnitReady", [&] { return dev.TestUnitReady(5000); }, {0, 0, 0, 0, 0, 0}, 0, 0},
      {"RezeroUnit", [&] { return dev.RezeroUnit(); }, {1, 0, 0, 0, 0, 0}, 0, 0},
      {"RequestSense", [&] { return dev.RequestSense(buf, 40); }, {3, 0, 0, 0, 40, 0}, SRB_DIR_IN, 40},
      {"FormatUnit", [&] { return dev.FormatUnit(0x11, buf, 12); }, {4, 0x11, 0, 0, 0, 0}, SRB_DIR_OUT, 12},
      {"Inquiry", [&] { return dev.Inquiry(); }, {0x12, 0, 0, 0, 0x80, 0}, SRB_DIR_IN, 128},
      {"ReadFormatCapacities",
       [&] { return dev.ReadFormatCapacities(buf); },
       {0x23, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0},
       SRB_DIR_IN,
       248},
      {"ReadCapacity",
       [&] { return dev.ReadCapacity(buf); },
       {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       SRB_DIR_IN,
       8},
      {"Read10",
       [&] { return dev.Read10(0x01020304, 0x0506, 2048, buf); },
       {0x28, 0, 1, 2, 3, 4, 0, 5, 6, 0},
       SRB_DIR_IN,
       2048},
      {"Write10",
       [&] { return dev.Write10(0x11223344, 32, 0x50, 65536, buf); },
       {0x2A, 0, 0x11, 0x22, 0x33, 0x44, 0, 0, 32, 0},
       SRB_DIR_OUT,
       65536},
      {"SynchronizeCache",
       [&] { return dev.SynchronizeCache(1000, true); },
       {0x35, 2, 0, 0, 0, 0, 0, 0, 0, 0},
       0,
       0},
      {"Eject", [&] { return dev.StartStopUnit(true); }, {0x1B, 0, 0, 0, 2, 0}, 0, 0},
      {"Load", [&] { return dev.StartStopUnit(false); }, {0x1B, 0, 0, 0, 3, 0}, 0, 0},
      {"Prevent", [&] { return dev.PreventAllowRemoval(true); }, {0x1E, 0, 0, 0, 1, 0}, 0, 0},
      {"Allow", [&] { return dev.PreventAllowRemoval(false); }, {0x1E, 0, 0, 0, 0, 0}, 0, 0},
      {"ReadTocPmaAtip",
       [&] { return dev.ReadTocPmaAtip(4, buf, 0x40, true, 3, 26); },
       {0x43, 2, 4, 0, 0, 0, 3, 0, 26, 0x40},
       SRB_DIR_IN,
       26},
      {"ReadTocPmaAtipLong",
       [&] { return dev.ReadTocPmaAtip(0, buf, 0, false, 1, 300); },
       {0x43, 0, 0, 0, 0, 0, 1, 0x01, 0x2C, 0},
       SRB_DIR_IN,
       300},
      {"ReadCd",
       [&] { return dev.ReadCd(0x00012345, 0x000102, 1, 0x12, buf, 500, 30000); },
       {0xBE, 0x04, 0, 0x01, 0x23, 0x45, 0, 0x01, 0x02, 0x12, 0, 0},
       SRB_DIR_IN,
       500},
      {"GetConfiguration",
       [&] { return dev.GetConfiguration(2, 0x2F, 114, buf); },
       {0x46, 2, 0, 0x2F, 0, 0, 0, 0, 114, 0},
       SRB_DIR_IN,
       114},
      {"ReadDiscInformation",
       [&] { return dev.ReadDiscInformation(buf, 56); },
       {0x51, 0, 0, 0, 0, 0, 0, 0, 56, 0},
       SRB_DIR_IN,
       56},
      {"ReadTrackInformation",
       [&] { return dev.ReadTrackInformation(7, buf); },
       {0x52, 1, 0, 0, 0, 7, 0, 0, 0x28, 0},
       SRB_DIR_IN,
       40},
      {"ReserveTrack",
       [&] { return dev.ReserveTrack(0x00ABCDEF); },
       {0x53, 0, 0, 0, 0, 0, 0xAB, 0xCD, 0xEF, 0, 0, 0},
       0,
       0},
      {"SendOpcInformation",
       [&] { return dev.SendOpcInformation(); },
       {0x54, 1, 0, 0, 0, 0, 0, 0, 0, 0},
       0,
       0},
      {"ModeSelect10",
       [&] { return dev.ModeSelect10(buf, 60); },
       {0x55, 0x10, 0, 0, 0, 0, 0, 0, 60, 0},
       SRB_DIR_OUT,
       60},
      {"ModeSense10",
       [&] { return dev.ModeSense10(0x2A, buf, true, 255, 255); },
       {0x5A, 0, 0xAA, 0, 0, 0, 0, 0, 255, 0},
       SRB_DIR_IN,
       255},
      {"CloseTrack",
       [&] { return dev.CloseLastTrackOrSession(true, true, false); },
       {0x5B, 1, 1, 0, 0, 0xFF, 0, 0, 0, 0},
       0,
       0},
      {"CloseSession",
       [&] { return dev.CloseLastTrackOrSession(false, false, false); },
       {0x5B, 0, 2, 0, 0, 0, 0, 0, 0, 0},
       0,
       0},
      {"Finalize",
       [&] { return dev.CloseLastTrackOrSession(false, false, true); },
       {0x5B, 0, 5, 0, 0, 0, 0, 0, 0, 0},
       0,
       0},
      {"CloseByFunction",
       [&] { return dev.CloseByFunction(true, CloseFunction::Session, 0xFF); },
       {0x5B, 1, 2, 0, 0, 0xFF, 0, 0, 0, 0},
       0,
       0},
      {"CloseTrackNumber",
       [&] { return dev.CloseByFunction(false, CloseFunction::Track, 0x0102); },
       {0x5B, 0, 1, 0, 1, 2, 0, 0, 0, 0},
       0,
       0},
      {"ReadBufferCapacity",
       [&] { return dev.ReadBufferCapacity(buf); },
       {0x5C, 0, 0, 0, 0, 0, 0, 0, 0x20, 0},
       SRB_DIR_IN,
       32},
      {"SendCueSheet",
       [&] { return dev.SendCueSheet(buf, 0x0123); },
       {0x5D, 0, 0, 0, 0, 0, 0, 0x01, 0x23, 0},
       SRB_DIR_OUT,
       0x123},
      {"Blank", [&] { return dev.Blank(1); }, {0xA1, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0},
      {"SetStreaming",
       [&] { return dev.SetStreaming(buf, 28); },
       {0xB6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 28, 0},
       SRB_DIR_OUT,
       28},
      {"SetCdSpeedMax",
       [&] { return dev.SetCdSpeed(0, 0); },
       {0xBB, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0},
       0,
       0},
      {"SetCdSpeed",
       [&] { return dev.SetCdSpeed(1385, 7056); },
       {0xBB, 0, 0x05, 0x69, 0x1B, 0x90, 0, 0, 0, 0, 0, 0},
       0,
       0},
      {"SendDvdStructure",
       [&] { return dev.SendDvdStructure(0x0F, buf, 22); },
       {0xBF, 0, 0, 0, 0, 0, 0, 0x0F, 0, 22, 0, 0},
       SRB_DIR_OUT,
       22},
  };
  // Only the direction bits of the flags are compared, so other flags may vary. SRB_EVENT_NOTIFY
  // must be set for each operation, and the length must match the buffer the operation passes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.send());
    int flags;
    uint32_t len;
    EXPECT_EQ(fake.lastCdb(flags, len), c.cdb);
    EXPECT_EQ(flags & (SRB_DIR_IN | SRB_DIR_OUT), c.dir);
    EXPECT_TRUE(flags & SRB_EVENT_NOTIFY);
    EXPECT_EQ(len, c.len);
  }
}

// tm_mon is zero-based, so 11 is December. tm_isdst -1 lets mktime settle daylight saving, so the
// local time reads back as 09:05:07.
TEST_F(CommandTest, TimeStampIsFourteenDigitsOfTheTime) {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 11;
  tm.tm_mday = 13;
  tm.tm_hour = 9;
  tm.tm_min = 5;
  tm.tm_sec = 7;
  tm.tm_isdst = -1;
  ASSERT_TRUE(dev.WriteTimeStamp(std::mktime(&tm)));
  int flags;
  uint32_t len;
  // The same CDB as SendDvdStructure with format 0Fh and 22 bytes: the 2 length bytes and the 20
  // they announce, which are six zero bytes and 14 digits.
  EXPECT_EQ(fake.lastCdb(flags, len), (std::vector<uint8_t>{0xBF, 0, 0, 0, 0, 0, 0, 0x0F, 0, 22, 0, 0}));
  // Data length 0014h, six zero bytes, then the local time as "yyyymmddhhnnss".
  std::vector<uint8_t> want{0x00, 0x14, 0, 0, 0, 0, 0, 0};
  // Building std::string from the literal leaves out the terminating null, so exactly 14 digit
  // bytes are appended.
  for (char c : std::string("20261213090507")) want.push_back(static_cast<uint8_t>(c));
  EXPECT_EQ(fake.lastDataOut(), want);
}

// Although the command is given 2 s, it is still waited for past the 3 s the fake takes, and no
// abort is sent.
TEST_F(CommandTest, WaitsAtLeastTenSecondsThenAborts) {
  // A command that completes after 3 s succeeds although the caller gave it 2 s.
  fake.configure(1, 1, 3000);
  EXPECT_TRUE(dev.SynchronizeCache(2000, false));
  EXPECT_EQ(fake.aborts(), 0);

  // One that never completes is aborted and reported as a time-out.
  fake.configure(1, 2, 0);
  // The request is built by hand with opcode 35h and handed to ExecuteCommand, so status, host
  // adapter status and abort count can be read straight from it and from the fake. This call takes
  // the full minimum wait before it aborts.
  TCommandRequest r{};
  r.SRB_Flags = SRB_EVENT_NOTIFY;
  r.SRB_CDBLen = 10;
  r.CDBByte[0] = 0x35;
  dev.ExecuteCommand(r, 100);
  EXPECT_EQ(r.SRB_Status, SS_ERR);
  EXPECT_EQ(r.SRB_HaStat, HASTAT_TIMEOUT);
  EXPECT_EQ(fake.aborts(), 1);
  EXPECT_EQ(dev.LastErrorText, "COMMAND TIMEOUT");
}

// ASC and ASCQ are looked up as a pair. When a pair is not known, they are printed in decimal:
// 0x80, 0x01 gives "128,1". Key 9 has no name and is reported as CHECK CONDITION. The bytes land
// at offsets 12 and 13 of LastSense.
TEST_F(CommandTest, CheckConditionBecomesSenseText) {
  struct Case {
    int key, asc, ascq;
    const char* text;
  } cases[] = {
      {5, 0x24, 0x00, "ILLEGAL REQUEST (INVALID FIELD IN CDB)"},
      {2, 0x3A, 0x01, "NOT READY (MEDIUM NOT PRESENT - TRAY CLOSED)"},
      {2, 0x04, 0x08, "NOT READY (LOGICAL UNIT NOT READY, LONG WRITE IN PROGRESS)"},
      {3, 0x73, 0x03, "MEDIUM ERROR (POWER CALIBRATION AREA ERROR)"},
      {5, 0x80, 0x01, "ILLEGAL REQUEST (128,1)"},
      {9, 0x00, 0x00, "CHECK CONDITION (NO ADDITIONAL SENSE INFORMATION)"},
  };
  for (const auto& c : cases) {
    fake.sense(c.key, c.asc, c.ascq);
    EXPECT_FALSE(dev.TestUnitReady(5000));
    EXPECT_EQ(dev.LastErrorText, c.text);
    EXPECT_EQ(dev.LastSense[12], c.asc);
    EXPECT_EQ(dev.LastSense[13], c.ascq);
  }
  // Key 0 with no ASC means no error, so the same command now succeeds.
  fake.sense(0, 0, 0);
  EXPECT_TRUE(dev.TestUnitReady(5000));
  EXPECT_TRUE(dev.LastErrorText.empty()) << "a success clears the last error";
}

// Status, host adapter status and target status are checked before the sense data. Target status
// 08h is busy and 18h is reservation conflict. Host adapter 11h is selection timeout and 0Eh is
// bus reset. With target status 2, the sense data is read: in byte 2, 0x80 is filemark, 0x40 is
// end of media, and key 0x0E is miscompare.
TEST(ErrorText, StatusAndSenseTables) {
  auto text = [](uint8_t status, uint8_t ha, uint8_t target, std::vector<uint8_t> sense) {
    SRB_ExecSCSICmd r{};
    r.SRB_Status = status;
    r.SRB_HaStat = ha;
    r.SRB_TargStat = target;
    std::copy(sense.begin(), sense.end(), r.SenseArea);
    return CommandErrorText(r);
  };
  EXPECT_EQ(text(SS_ABORTED, 0, 0, {}), "OPERATION ABORTED BY USER");
  EXPECT_EQ(text(SS_ERR, 0, 0x08, {}), "TARGET BUSY");
  EXPECT_EQ(text(SS_ERR, 0, 0x18, {}), "TARGET RESERVATION CONFLICT");
  EXPECT_EQ(text(SS_ERR, 0x11, 0, {}), "SELECTION TIMEOUT");
  EXPECT_EQ(text(SS_ERR, 0x0E, 0, {}), "BUS RESET");
  EXPECT_EQ(text(SS_NO_DEVICE, 0, 0, {}), "NO DEVICE");
  EXPECT_EQ(text(0x55, 0, 0, {}), "UNKNOWN");
  EXPECT_EQ(text(SS_ERR, 0, 2, {}), "") << "no sense data: nothing to say";
  EXPECT_EQ(text(SS_ERR, 0, 2, {0x70, 0, 0x80}), "FILEMARK");
  EXPECT_EQ(text(SS_ERR, 0, 2, {0x70, 0, 0x40}), "END OF MEDIA");
  EXPECT_EQ(text(SS_ERR, 0, 2, {0xF1, 0, 0x0E}), "MISCOMPARE") << "valid bit and deferred code";
  EXPECT_EQ(text(SS_ERR, 0, 2, {0x72, 0x05, 0x24, 0x00, 0, 0, 0, 0x08}),
            "ILLEGAL REQUEST (INVALID FIELD IN CDB)")
      << "descriptor-format sense: key, ASC and ASCQ in bytes 1 to 3";
  // Response code 7Fh is neither fixed nor descriptor format, so the sense is not interpreted.
  EXPECT_EQ(text(SS_ERR, 0, 2, {0x7F, 0, 0x05}), "UNKNOWN");
  EXPECT_EQ(AscText(0x21, 0x02), "INVALID ADDRESS FOR WRITE");
  // An unknown pair falls back to its two values in decimal, as in the sense texts above.
  EXPECT_EQ(AscText(0xFF, 0xFF), "255,255");
}
