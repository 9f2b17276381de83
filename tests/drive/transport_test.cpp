// The transport choice, the built-in drive table and the built-in ASPI answers.

#include "drive/builtin_transport.h"
#include "drive/fake_sg_platform.h"
#include "drive/scsi_device.h"
#include "drive/transport.h"

#include <gtest/gtest.h>
#include <scsi/sg.h>

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace vantor::drive;
using vantor::drive::testing::FakeDrive;
using vantor::drive::testing::FakeSgPlatform;

namespace {

// Same setup as the device tests: the fake platform is installed, and the default library name
// points at a file that doesn't exist.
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
  // The highest port is 2, so the adapter count is 3; SS_COMP is in byte 1 and the count in byte
  // 0.
  EXPECT_EQ(GetASPI32SupportInfo(), (uint32_t{SS_COMP} << 8) | 3u) << "adapter count is highest port + 1";
  // A second call keeps the active transport.
  ASSERT_TRUE(InitializeASPI(false, FAKE_ASPI_PATH));
  EXPECT_EQ(TransportName(), "KSASPI32");
}

TEST_F(TransportTest, FallsBackToTheLibraryAndThenToNothing) {
  // The fake has no drives, so the built-in transport is skipped and the library at the given path
  // is loaded.
  ASSERT_TRUE(InitializeASPI(true, FAKE_ASPI_PATH)) << "no drive: the library given by path";
  EXPECT_EQ(TransportName(), "libfakeaspi.so");
  ShutdownASPI();

  // After shutdown, with no drive and only the missing library name, initialization fails and the
  // transport name is empty.
  EXPECT_FALSE(InitializeASPI(true, "")) << "neither drive nor library";
  EXPECT_FALSE(ASPIInitialized());
  EXPECT_EQ(TransportName(), "");
}

TEST_F(TransportTest, DefaultSearchFindsTheShippedLibrary) {
  // With the name reset the default search holds only absolute paths. An absolute argument is
  // tried first, while a relative one is not used as given. No drive exists, so the shipped
  // library is loaded.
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
  // The library is tried first and lacks its entry point; initialization fails even though the
  // platform has a drive.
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
  // sr3 is left out because it can't be opened, and sr4 because its probe fails, leaving three
  // drives.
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
  // The highest real port is 1, so unaddressed drives go to adapter 2 on targets 0 and 1 in list
  // order, and the count becomes 3.
  EXPECT_EQ(addr(t.drives()[0]), "2:0:0");
  EXPECT_EQ(addr(t.drives()[1]), "1:0:0");
  EXPECT_EQ(addr(t.drives()[2]), "2:1:0");
  EXPECT_EQ(t.adapterCount(), 3);
  EXPECT_EQ(fake.openHandles, 0) << "probe handles are closed";
}

TEST_F(TransportTest, InquiryIsAnsweredFromTheKeptIdentityAndOtherCommandsUseAFixedTimeout) {
  fake.drives = {FakeDrive::make("sr0", ScsiAddress{0, 0, 0, 0}, 0x05, "FIRST")};
  // Byte 36, one past the kept 36 bytes, is marked so that any longer copy would show.
  fake.drives[0].inquiry[36] = 'Z';
  ASSERT_TRUE(InitializeASPI(true, ""));
  // The drive is replaced by another under the same name: INQUIRY still reports the first.
  fake.drives[0] = FakeDrive::make("sr0", ScsiAddress{0, 0, 0, 0}, 0x05, "SECOND");
  size_t sentBefore = fake.sent.size();

  TSCSIDevice dev;
  // The address is set directly, without a device line or SelectDevice.
  dev.HostAdapter = dev.TargetId = dev.Lun = 0;
  ASSERT_TRUE(dev.Inquiry());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dev.InquiryData.data()) + 8, 5), "FIRST");
  EXPECT_EQ(dev.InquiryData[36], ' ') << "36 bytes are copied, no more";
  EXPECT_EQ(fake.sent.size(), sentBefore + 0) << "INQUIRY never reaches the drive";

  // A 5-minute caller time-out still gives the pass-through 120 seconds.
  TCommandRequest r{};
  r.SRB_CDBLen = 10;
  r.CDBByte[0] = 0x35;
  // 0x35 is SYNCHRONIZE CACHE(10). The caller's 300,000 ms becomes 120,000 ms on the pass-through.
  dev.ExecuteCommand(r, 300000);
  ASSERT_EQ(r.SRB_Status, SS_COMP);
  ASSERT_EQ(fake.sent.size(), sentBefore + 1);
  EXPECT_EQ(fake.sent.back().timeoutMs, 120000u);
  EXPECT_EQ(fake.openHandles, 1) << "the handle stays open between commands";
  // With close-after-command on, the handle is closed after the next command, bringing the count
  // to 0.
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
  // Every command fails with CHECK CONDITION, key 2, ASC 0x3A and ASCQ 0x01. LastErrorText is
  // built from these codes, while LastSense keeps the raw bytes.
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

namespace {

// Descriptors as the kernel hands them out: a new number per open, and a command on a
// descriptor that is closed under it, or shared with a command still running, is a fault.
class ThreadedSgPlatform : public FakeSgPlatform {
public:
  int open(const std::string& name, OpenMode mode) override {
    std::lock_guard lock(m);
    // The base open returns the fake's index, which is mapped to a new descriptor number counting
    // up from 1000.
    const int index = FakeSgPlatform::open(name, mode);
    if (index < 0) return -1;
    const int fd = nextFd++;
    openFds.insert(fd);
    driveOf[fd] = index;
    return fd;
  }
  std::optional<ScsiAddress> address(int fd) override {
    std::lock_guard lock(m);
    // at() throws for a descriptor that was never handed out.
    return FakeSgPlatform::address(driveOf.at(fd));
  }
  void close(int fd) override {
    std::lock_guard lock(m);
    // Closing a descriptor with a command in flight is counted. openHandles is decremented here
    // because the base close is not called.
    if (busyFds.count(fd)) ++closedWhileBusy;
    openFds.erase(fd);
    --openHandles;
  }
  bool execute(int fd, PassThroughRequest& r) override {
    {
      std::lock_guard lock(m);
      if (!openFds.count(fd)) ++usedClosed;
      // The lock is dropped for the sleep, so a second command on the same descriptor would fail
      // to insert and be counted as overlapping. The open check is repeated after the sleep to
      // catch a close made meanwhile.
      if (!busyFds.insert(fd).second) ++overlapping;
      ++commands;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    std::lock_guard lock(m);
    if (!openFds.count(fd)) ++usedClosed;
    busyFds.erase(fd);
    r.scsiStatus = 0;
    return true;
  }
  std::mutex m;
  std::set<int> openFds, busyFds;
  std::map<int, int> driveOf; // descriptor -> the fake's own handle
  int nextFd = 1000, closedWhileBusy = 0, usedClosed = 0, overlapping = 0, commands = 0;
};

} // namespace

TEST(BuiltinTransportThreads, CommandsOnOneDriveTakeTurnsAndNeverLoseTheirDescriptor) {
  ThreadedSgPlatform fake;
  fake.drives = {FakeDrive::make("sr0", ScsiAddress{0, 0, 0, 0}),
                 FakeDrive::make("sr1", ScsiAddress{0, 0, 1, 0})};
  BuiltinTransport t(fake);
  ASSERT_EQ(t.buildDriveTable(), 2);
  // Probe commands sent while the table was built are excluded from the later count.
  const int probes = fake.commands;
  constexpr int kEach = 150;
  auto run = [&t](uint8_t target, bool closing) {
    for (int i = 0; i < kEach; ++i) {
      // A disc check closes the descriptor after each command while a burn keeps it open.
      if (closing) t.setCloseAfterCommand(i % 2 == 0);
      SRB_ExecSCSICmd srb{};
      srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
      srb.SRB_Target = target;
      srb.SRB_CDBLen = 6;
      srb.CDBByte[0] = 0x00; // TEST UNIT READY
      srb.SRB_SenseLen = ASPI_SENSE_LEN;
      EXPECT_EQ(t.send(&srb), SS_COMP);
    }
  };
  // Threads a and b share target 0, a switching close-after-command on and off each turn, while c
  // works on target 1. That is 450 commands in all.
  std::thread a(run, 0, true), b(run, 0, false), c(run, 1, false);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(fake.commands - probes, 3 * kEach);
  EXPECT_EQ(fake.overlapping, 0) << "two commands ran on one descriptor at once";
  EXPECT_EQ(fake.closedWhileBusy, 0) << "a descriptor was closed under a running command";
  EXPECT_EQ(fake.usedClosed, 0);
  // Shutdown must close the descriptor that b or c left open.
  t.shutdown();
  EXPECT_EQ(fake.openHandles, 0) << "shutdown closes what is left open";
}

TEST(SgIoHeader, CarriesTheRequest) {
  uint8_t cdb[10] = {0x28, 0, 0, 0, 0, 16, 0, 0, 1, 0};
  uint8_t data[2048], sense[32];
  // A 10-byte READ(10) CDB reading into a 2048-byte buffer.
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
  // mx_sb_len follows senseLength (24), not the 32-byte sense buffer.
  EXPECT_EQ(h.mx_sb_len, 24);
  EXPECT_EQ(h.timeout, 120000u);
  r.direction = DataDirection::Out;
  buildSgIoHeader(r, h);
  EXPECT_EQ(h.dxfer_direction, SG_DXFER_TO_DEV);
  // No direction with zero length maps to SG_DXFER_NONE.
  r.direction = DataDirection::None;
  r.length = 0;
  buildSgIoHeader(r, h);
  EXPECT_EQ(h.dxfer_direction, SG_DXFER_NONE);
}
