// The transport choice, the built-in drive table and the built-in ASPI answers.

#include "drive/builtin_transport.h"
#include "drive/fake_sg_platform.h"
#include "drive/scsi_device.h"
#include "drive/transport.h"

#include <gtest/gtest.h>
#include <scsi/sg.h>

using namespace vantor::drive;
using vantor::drive::testing::FakeDrive;
using vantor::drive::testing::FakeSgPlatform;

namespace {

class TransportTest : public ::testing::Test {
protected:
  FakeSgPlatform fake;
  void SetUp() override {
    SetSgPlatform(&fake);
    SetLibraryFileName("libvantor-no-such-library.so");
  }
  void TearDown() override {
    SetSgPlatform(nullptr);
    SetLibraryFileName("");
  }
};

} // namespace

TEST_F(TransportTest, ChoosesBuiltinWhenItFindsADrive) {
  fake.drives = {FakeDrive::make("sr0", ScsiAddress{2, 0, 1, 0})};
  ASSERT_TRUE(InitializeASPI(true, ""));
  EXPECT_TRUE(ASPIInitialized());
  EXPECT_EQ(TransportName(), "KSASPI32");
  EXPECT_EQ(GetASPI32SupportInfo(), (uint32_t{SS_COMP} << 8) | 3u) << "adapter count is highest port + 1";
  // A second call keeps the active transport.
  ASSERT_TRUE(InitializeASPI(false, FAKE_ASPI_PATH));
  EXPECT_EQ(TransportName(), "KSASPI32");
}

TEST_F(TransportTest, FallsBackToTheLibraryAndThenToNothing) {
  ASSERT_TRUE(InitializeASPI(true, FAKE_ASPI_PATH)) << "no drive: the library given by path";
  EXPECT_EQ(TransportName(), "libfakeaspi.so");
  ShutdownASPI();

  EXPECT_FALSE(InitializeASPI(true, "")) << "neither drive nor library";
  EXPECT_FALSE(ASPIInitialized());
  EXPECT_EQ(TransportName(), "");
}

TEST_F(TransportTest, DefaultSearchFindsTheShippedLibrary) {
  SetLibraryFileName("");
  for (const auto& file : LibrarySearchOrder(""))
    EXPECT_EQ(file.front(), '/') << "only absolute paths: " << file;
  EXPECT_EQ(LibrarySearchOrder("/x/y.so").front(), "/x/y.so");
  EXPECT_NE(LibrarySearchOrder("y.so").front(), "y.so") << "a relative path is refused";
  ASSERT_TRUE(InitializeASPI(true, ""));
  EXPECT_EQ(TransportName(), "libvantoraspi.so");
}

TEST_F(TransportTest, LibraryWithoutAnEntryPointFailsWithoutTryingTheBuiltinFallback) {
  fake.drives = {FakeDrive::make("sr0", ScsiAddress{0, 0, 0, 0})};
  EXPECT_FALSE(InitializeASPI(false, FAKE_ASPI_BROKEN_PATH));
  EXPECT_FALSE(ASPIInitialized());
}

TEST_F(TransportTest, DriveTableNumbersAddressedAndUnaddressedDrives) {
  fake.drives = {
      FakeDrive::make("sr0", std::nullopt, 0x05, "NOADDR"),
      FakeDrive::make("sr1", ScsiAddress{1, 0, 0, 0}, 0x05, "ADDR"),
      FakeDrive::make("sr2", std::nullopt, 0x05, "NOADDR2"),
      FakeDrive::make("sr3", ScsiAddress{0, 0, 0, 0}),
      FakeDrive::make("sr4", ScsiAddress{0, 0, 1, 0}),
  };
  fake.drives[3].opens = false;       // left out: cannot be opened
  fake.drives[4].inquiryFails = true; // left out: the probe fails
  BuiltinTransport t(fake);
  ASSERT_EQ(t.buildDriveTable(), 3);
  EXPECT_EQ(t.buildDriveTable(), 0) << "the table is built once";
  ASSERT_EQ(t.drives().size(), 3u);
  auto addr = [](const TSptiDrive& d) {
    return std::to_string(d.HostAdapter) + ":" + std::to_string(d.TargetId) + ":" + std::to_string(d.Lun);
  };
  // Unaddressed drives go to one virtual adapter after the highest port, numbered in order.
  EXPECT_EQ(t.drives()[0].Name, "sr0");
  EXPECT_EQ(addr(t.drives()[0]), "2:0:0");
  EXPECT_EQ(addr(t.drives()[1]), "1:0:0");
  EXPECT_EQ(addr(t.drives()[2]), "2:1:0");
  EXPECT_EQ(t.adapterCount(), 3);
  EXPECT_EQ(fake.openHandles, 0) << "probe handles are closed";
}

TEST_F(TransportTest, InquiryIsAnsweredFromTheKeptIdentityAndOtherCommandsUseAFixedTimeout) {
  fake.drives = {FakeDrive::make("sr0", ScsiAddress{0, 0, 0, 0}, 0x05, "FIRST")};
  fake.drives[0].inquiry[36] = 'Z';
  ASSERT_TRUE(InitializeASPI(true, ""));
  // The drive is replaced by another under the same name: INQUIRY still reports the first.
  fake.drives[0] = FakeDrive::make("sr0", ScsiAddress{0, 0, 0, 0}, 0x05, "SECOND");
  size_t sentBefore = fake.sent.size();

  TSCSIDevice dev;
  dev.HostAdapter = dev.TargetId = dev.Lun = 0;
  ASSERT_TRUE(dev.Inquiry());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dev.InquiryData.data()) + 8, 5), "FIRST");
  EXPECT_EQ(dev.InquiryData[36], ' ') << "36 bytes are copied, no more";
  EXPECT_EQ(fake.sent.size(), sentBefore + 0) << "INQUIRY never reaches the drive";

  // A 5-minute caller time-out still gives the pass-through 120 seconds.
  TCommandRequest r{};
  r.SRB_CDBLen = 10;
  r.CDBByte[0] = 0x35;
  dev.ExecuteCommand(r, 300000);
  ASSERT_EQ(r.SRB_Status, SS_COMP);
  ASSERT_EQ(fake.sent.size(), sentBefore + 1);
  EXPECT_EQ(fake.sent.back().timeoutMs, 120000u);
  EXPECT_EQ(fake.openHandles, 1) << "the handle stays open between commands";
  SetCloseAfterCommand(true);
  dev.ExecuteCommand(r, 1000);
  SetCloseAfterCommand(false);
  EXPECT_EQ(fake.openHandles, 0);

  // After a restart the new drive's identity is read.
  ASSERT_TRUE(ReinitializeASPI());
  ASSERT_TRUE(dev.Inquiry());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dev.InquiryData.data()) + 8, 6), "SECOND");
}

TEST_F(TransportTest, FailedPassThroughReportsSenseAndStatus) {
  fake.drives = {FakeDrive::make("sr0", ScsiAddress{0, 0, 0, 0})};
  fake.answer = [](const std::string&, PassThroughRequest& r) {
    r.scsiStatus = 0x02;
    uint8_t sense[18] = {0x70, 0, 0x02, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x3A, 0x01};
    std::memcpy(r.sense, sense, std::min<size_t>(r.senseLength, sizeof sense));
  };
  ASSERT_TRUE(InitializeASPI(true, ""));
  TSCSIDevice dev;
  dev.HostAdapter = dev.TargetId = dev.Lun = 0;
  EXPECT_FALSE(dev.TestUnitReady(5000));
  EXPECT_EQ(dev.LastErrorText, "NOT READY (MEDIUM NOT PRESENT - TRAY CLOSED)");
  EXPECT_EQ(dev.LastSense[12], 0x3A);
}

TEST(SgIoHeader, CarriesTheRequest) {
  uint8_t cdb[10] = {0x28, 0, 0, 0, 0, 16, 0, 0, 1, 0};
  uint8_t data[2048], sense[32];
  PassThroughRequest r;
  r.cdb = cdb;
  r.direction = DataDirection::In;
  r.data = data;
  r.length = sizeof data;
  r.sense = sense;
  r.senseLength = 24;
  r.timeoutMs = 120000;
  sg_io_hdr h;
  buildSgIoHeader(r, h);
  EXPECT_EQ(h.interface_id, 'S');
  EXPECT_EQ(h.cmd_len, 10);
  EXPECT_EQ(h.cmdp, cdb);
  EXPECT_EQ(h.dxfer_direction, SG_DXFER_FROM_DEV);
  EXPECT_EQ(h.dxfer_len, 2048u);
  EXPECT_EQ(h.mx_sb_len, 24);
  EXPECT_EQ(h.timeout, 120000u);
  r.direction = DataDirection::Out;
  buildSgIoHeader(r, h);
  EXPECT_EQ(h.dxfer_direction, SG_DXFER_TO_DEV);
  r.direction = DataDirection::None;
  r.length = 0;
  buildSgIoHeader(r, h);
  EXPECT_EQ(h.dxfer_direction, SG_DXFER_NONE);
}
