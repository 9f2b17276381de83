// The drive list and drive selection of TSCSIDevice.

#include "drive/fake_sg_platform.h"
#include "drive/scsi_device.h"
#include "drive/transport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <unistd.h>

using namespace vantor::drive;
using vantor::drive::testing::FakeDrive;
using vantor::drive::testing::FakeSgPlatform;

namespace {

// Every test here runs with the fake platform installed and with a library file name that cannot
// be found, so the built-in transport is the only one that can start unless a test passes a
// library path itself.
class DeviceTest : public ::testing::Test {
protected:
  FakeSgPlatform fake;
  // Each debug message with its type byte, in arrival order; filled only for device objects passed
  // to listen.
  std::vector<std::pair<std::string, int>> messages;

  void SetUp() override {
    SetSgPlatform(&fake);
    SetLibraryFileName("libvantor-no-such-library.so");
  }
  // Both settings are global, so they are reset here to keep later tests from inheriting the fake
  // platform or the missing-library name.
  void TearDown() override {
    SetSgPlatform(nullptr);
    SetLibraryFileName("");
  }
  void listen(TSCSIDevice& d) {
    d.OnDebugMessage = [this](TSCSIDevice*, const std::string& m, uint8_t t) { messages.emplace_back(m, t); };
  }
};

// The parts are joined as given; callers pad them to 8, 16 and 4 characters so the result matches
// the fixed-width identity fields of a device line.
std::string identity(const char* vendor8, const char* product16, const char* rev4) {
  return std::string(vendor8) + product16 + rev4;
}

} // namespace

// Device types 0x05 and 0x04 are listed and 0x00 is dropped; a line reads
// "adapter:target:lun,name: identity", and the write-once drive gets " (not supported)" appended.
TEST_F(DeviceTest, ScanListsCdAndWriteOnceDevicesButNeverDisks) {
  fake.drives = {
      FakeDrive::make("sr4", ScsiAddress{1, 0, 0, 0}, 0x05, "PLEXTOR", "DVDR   PX-760A", "1.07"),
      FakeDrive::make("sr5", ScsiAddress{1, 0, 0, 1}, 0x04, "OLDCO", "WORM"),
      FakeDrive::make("sr6", ScsiAddress{1, 0, 0, 2}, 0x00, "DISKCO", "DISK"),
  };
  TSCSIDevice dev;
  dev.DoDebug = true;
  listen(dev);
  ASSERT_TRUE(dev.InitializeASPI(true, ""));
  ASSERT_EQ(dev.DeviceList.size(), 2u);
  EXPECT_EQ(dev.DeviceList[0], "1:0:0,sr4: " + identity("PLEXTOR ", "DVDR   PX-760A  ", "1.07"));
  EXPECT_EQ(dev.DeviceList[1],
            "1:0:1,sr5: " + identity("OLDCO   ", "WORM            ", "1.0 ") + " (not supported)");
  // The first message is the transport banner with type 1, then one "SPTI n" message for each
  // listed drive, numbered from 0.
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages[0], std::make_pair(std::string(">>> KSASPI32"), 1));
  EXPECT_EQ(messages[1].first, ">>> VANTOR KSASPI32  (SPTI 0)");
  EXPECT_EQ(messages[2].first, ">>> VANTOR KSASPI32  (SPTI 1)");
  // Scanning only fills DeviceList; the address fields stay at kNoAddress until SelectDevice is
  // called.
  EXPECT_EQ(dev.HostAdapter, kNoAddress) << "the scan keeps the selection";
  EXPECT_TRUE(dev.LastErrorText.empty());

  // A device object created while the transport is active scans at once.
  TSCSIDevice later;
  EXPECT_EQ(later.DeviceList, dev.DeviceList);
}

// Each drive identity maps to a set of quirk flags, and each SelectDevice call must clear the
// flags the previous drive set.
TEST_F(DeviceTest, SelectDeviceSetsAndClearsQuirks) {
  fake.drives = {
      FakeDrive::make("sr0", ScsiAddress{0, 0, 0, 0}, 0x05, "TDK", "CD-W512EB"),
      FakeDrive::make("sr1", ScsiAddress{0, 0, 1, 0}, 0x05, "PIONEER", "DVD-RW  DVR-104 "),
      FakeDrive::make("sr2", ScsiAddress{0, 0, 2, 0}, 0x05, "MATSHITA", "UJDA740"),
      FakeDrive::make("sr3", ScsiAddress{0, 0, 3, 0}, 0x05, "YAMAHA", "CRX175E"),
      FakeDrive::make("sr4", ScsiAddress{0, 0, 4, 0}, 0x04, "PLAIN", "WORM"),
      FakeDrive::make("sr5", ScsiAddress{0, 0, 5, 0}, 0x05, "T", "PLAIN"),
  };
  TSCSIDevice dev;
  ASSERT_TRUE(dev.InitializeASPI(true, ""));
  ASSERT_EQ(dev.DeviceList.size(), 6u);
  int changes = 0;
  dev.OnDeviceChange = [&](TSCSIDevice*) { ++changes; };

  // The line index doubles as the expected TargetId because each drive sits on the target equal to
  // its position in the list.
  struct Case {
    size_t line;
    bool underrun, noSpin, slowReady, linkSize;
  } cases[] = {
      {0, true, false, true, false},  {1, false, true, false, false},  {2, false, false, true, false},
      {3, false, false, false, true}, {4, false, false, false, false}, {5, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(dev.DeviceList[c.line]);
    dev.SelectDevice(dev.DeviceList[c.line]);
    EXPECT_EQ(dev.TargetId, c.line);
    EXPECT_EQ(dev.DeviceLine, dev.DeviceList[c.line]);
    EXPECT_EQ(dev.QuirkForceUnderrunProtection, c.underrun);
    EXPECT_EQ(dev.QuirkNoSpinWait, c.noSpin);
    EXPECT_EQ(dev.QuirkSlowReady, c.slowReady);
    EXPECT_EQ(dev.QuirkLinkSizeValid, c.linkSize);
  }
  // OnDeviceChange fires once for each SelectDevice call, so six selections give 6.
  EXPECT_EQ(changes, 6);
  EXPECT_EQ(dev.DeviceType, 0x05);
  EXPECT_EQ(dev.DriveLetter(), "sr5");
  // A slow drive selected by one object does not slow another's drive, nor the reverse.
  TSCSIDevice other;
  // This object selects the TDK drive (slow ready in the table above), and then dev selects the
  // plain WORM drive, so each object must keep its own quirk flags.
  other.SelectDevice(other.DeviceList[0]);
  dev.SelectDevice(dev.DeviceList[4]);
  EXPECT_TRUE(other.QuirkSlowReady);
  EXPECT_FALSE(dev.QuirkSlowReady);
}

TEST_F(DeviceTest, SelectDeviceRefusesBadLinesAndDisks) {
  fake.drives = {FakeDrive::make("sr0", ScsiAddress{0, 0, 0, 0}),
                 FakeDrive::make("sr1", ScsiAddress{0, 0, 1, 0}, 0x00, "DISK")};
  TSCSIDevice dev;
  listen(dev);
  ASSERT_TRUE(dev.InitializeASPI(true, ""));
  dev.SelectDevice(dev.DeviceList.at(0));
  ASSERT_EQ(dev.HostAdapter, 0);

  // An empty line resets the address to kNoAddress and the type to kNoDeviceType without sending
  // any message.
  dev.SelectDevice("");
  EXPECT_TRUE(messages.empty()) << "an empty line is silent";
  EXPECT_EQ(dev.HostAdapter, kNoAddress);
  EXPECT_EQ(dev.DeviceType, kNoDeviceType);

  // Three ways to fail: unparsable text, a line naming the disk that the scan left out, and an
  // address with no drive behind it. Each one must give exactly one message of type 0 and clear
  // the selection.
  for (const std::string line : {"abcde", "0:1:0,sr1: DISK", "9:9:9,sr9: NOTHING"}) {
    messages.clear();
    dev.SelectDevice(line);
    ASSERT_EQ(messages.size(), 1u) << line;
    EXPECT_EQ(messages[0], std::make_pair(std::string("INVALID DEVICE ID / NOT A CD OR DVD DRIVE"), 0));
    EXPECT_EQ(dev.HostAdapter, kNoAddress);
    EXPECT_TRUE(dev.DeviceLine.empty());
  }
  // With no drive selected a command is not sent and leaves no error text.
  size_t sent = fake.sent.size();
  // With nothing selected, TestUnitReady returns false before any command reaches the platform, so
  // the sent count does not change.
  EXPECT_FALSE(dev.TestUnitReady(5000));
  EXPECT_EQ(fake.sent.size(), sent);
  EXPECT_TRUE(dev.LastErrorText.empty());
}

TEST_F(DeviceTest, TwoDigitAdapterNumbersCanBeSelected) {
  fake.drives = {FakeDrive::make("sr0", ScsiAddress{12, 0, 0, 0})};
  TSCSIDevice dev;
  ASSERT_TRUE(dev.InitializeASPI(true, ""));
  ASSERT_EQ(dev.DeviceList.size(), 1u);
  // The adapter number is read up to the colon, so two digits give 12, not 1.
  EXPECT_EQ(dev.DeviceList[0].substr(0, 12), "12:0:0,sr0: ");
  dev.SelectDevice(dev.DeviceList[0]);
  EXPECT_EQ(dev.HostAdapter, 12);
}

TEST_F(DeviceTest, ZeroAdaptersReportedStillScansSevenAdapters) {
  // Passing a path loads the fake ASPI library. A later dlopen of the same path returns the
  // already loaded instance, so the configure call and the inquiry counters act on the library the
  // transport uses.
  ASSERT_TRUE(InitializeASPI(true, FAKE_ASPI_PATH));
  void* lib = dlopen(FAKE_ASPI_PATH, RTLD_NOW);
  ASSERT_NE(lib, nullptr);
  auto configure = reinterpret_cast<void (*)(int, int, int)>(dlsym(lib, "FakeAspiConfigure"));
  auto inquiries = reinterpret_cast<int (*)(int)>(dlsym(lib, "FakeAspiHaInquiries"));
  // The library is made to report zero adapters; HostAdapterInquiry still assumes seven, and
  // ScanDevices must ask adapters 0 to 6 but not 7.
  configure(0, 0, 0);
  TSCSIDevice dev;
  dev.HostAdapterInquiry(0);
  EXPECT_EQ(dev.AdapterCount, 7);
  dev.ScanDevices();
  for (int a = 0; a < 7; ++a) EXPECT_GE(inquiries(a), 1) << "adapter " << a;
  EXPECT_EQ(inquiries(7), 0);
  // The library names its drive by the drive number it reports.
  ASSERT_EQ(dev.DeviceList.size(), 1u);
  // The drive name is "vsr" followed by the drive number the library reports, 7 here.
  EXPECT_EQ(dev.DeviceList[0], "0:0:0,vsr7: FAKE    ASPI DEVICE     0001");
  dlclose(lib);
}

TEST_F(DeviceTest, ScansTheVirtualBusThroughTheLibraryTransport) {
  namespace fs = std::filesystem;
  // A per-process folder, emptied first, makes the virtual bus start from its default
  // configuration with a single writer.
  fs::path dir = fs::temp_directory_path() / ("vantor-vbus-scan-" + std::to_string(getpid()));
  fs::remove_all(dir);
  setenv("VANTOR_VBUS_DIR", dir.c_str(), 1);
  TSCSIDevice dev;
  ASSERT_TRUE(dev.InitializeASPI(true, VBUS_LIBRARY_PATH));
  EXPECT_EQ(TransportName(), "libvantoraspi.so");
  ASSERT_EQ(dev.DeviceList.size(), 1u) << "a new bus folder starts with one writer";
  EXPECT_EQ(dev.DeviceList[0], "0:0:0,vsr0: VANTOR  VIRTUAL WRITER  1.00");
  dev.SelectDevice(dev.DeviceList[0]);
  EXPECT_EQ(dev.DeviceType, 0x05);
  // An unsupported command gets the drive's own ILLEGAL REQUEST.
  TCommandRequest r{};
  r.SRB_CDBLen = 6;
  r.CDBByte[0] = 0xFF;
  dev.ExecuteCommand(r, 1000);
  EXPECT_EQ(dev.LastErrorText, "ILLEGAL REQUEST (INVALID COMMAND OPERATION CODE)");
  unsetenv("VANTOR_VBUS_DIR");
  fs::remove_all(dir);
}

TEST_F(DeviceTest, LibraryDrivesAreNamedByTheLibraryEvenWhereARealDriveSharesTheAddress) {
  fake.drives = {FakeDrive::make("sr0", ScsiAddress{0, 0, 0, 0})};
  TSCSIDevice dev;
  // With false as the first argument the library is tried before the built-in table, so 0:0:0
  // carries the library's name vsr7 even though the fake platform also has sr0 at that address.
  ASSERT_TRUE(dev.InitializeASPI(false, FAKE_ASPI_PATH)) << "the library first";
  ASSERT_EQ(dev.DeviceList.size(), 1u);
  EXPECT_EQ(dev.DeviceList[0].substr(0, 12), "0:0:0,vsr7: ");
}
