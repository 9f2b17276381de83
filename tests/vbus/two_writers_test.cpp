// Two virtual writers on one bus: a command that keeps one of them busy (held back by a
// stall, or a long BLANK) holds up nothing on the other, which answers and burns meanwhile.

#include "vbus_fixture.h"

#include "datadisc/kes_burner.h"

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vantor::vbus::test {
namespace {

constexpr Address kFirst{0, 0, 0};
constexpr Address kSecond{0, 1, 0};

struct Event {
  ASPI_EVENT base{};
  std::atomic<int> count{0};
  Event() {
    base.Set = [](ASPI_EVENT* self) { reinterpret_cast<Event*>(self)->count.fetch_add(1); };
  }
};

class TwoWriters : public ::testing::Test {
protected:
  void SetUp() override {
    BusConfig config;
    for (Address a : {kFirst, kSecond}) {
      DeviceConfig w = defaultWriter();
      w.address = a;
      w.set("close-ms", "0");
      w.set("blank-ms", "0");
      w.set("blank-full-ms", "600000"); // a full blank takes ten minutes
      config.devices.push_back(w);
    }
    saveBusConfig(dir_.path(), config);
  }

  fs::path device(Address a) const { return deviceStateDir(dir_.path(), a); }

  void insert(Address a, MediumKind kind) {
    InsertOptions o;
    o.kind = kind;
    insertMedium(device(a), o);
  }

  TempDir dir_;
};

// The engine burns on the second writer while the first holds a command pending.
TEST_F(TwoWriters, StalledCommandOnOneHoldsUpNoBurnOnTheOther) {
  ::setenv("VANTOR_VBUS_DIR", dir_.path().c_str(), 1);
  insert(kFirst, MediumKind::CdR80);
  insert(kSecond, MediumKind::DvdPlusR);
  const std::string lib = (fs::path(VANTOR_BUILD_DIR) / "lib" / ASPI_LIBRARY_NAME).string();
  void* handle = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << ::dlerror();
  auto send = reinterpret_cast<SendASPI32CommandFn>(::dlsym(handle, ASPI_SEND_COMMAND_NAME));
  ASSERT_NE(send, nullptr);

  // The engine finds its drives first: a drive that hangs keeps a scan waiting too.
  datadisc::TKesBurner burner;
  ASSERT_TRUE(burner.InitializeASPI(false, lib));
  std::string second;
  for (const auto& line : burner.DeviceList)
    if (line.rfind("0:1:0,", 0) == 0) second = line;
  ASSERT_NE(second, "") << "the second writer is listed";
  burner.SelectDevice(second);

  Faults stall;
  stall.stallOpcode = 0x00; // TEST UNIT READY, until aborted
  writeFaults(device(kFirst), stall);
  Event event;
  SRB_ExecSCSICmd held{};
  held.SRB_Cmd = SC_EXEC_SCSI_CMD;
  held.SRB_Flags = SRB_EVENT_NOTIFY;
  held.SRB_SenseLen = 24;
  held.SRB_CDBLen = 6;
  held.SRB_PostProc = &event.base;
  ASSERT_EQ(send(&held), static_cast<uint32_t>(SS_PENDING));

  const fs::path src = dir_.path() / "src";
  fs::create_directories(src / "sub");
  std::ofstream(src / "a.txt") << "two writers\n";
  std::ofstream(src / "sub" / "b.bin", std::ios::binary) << std::string(700 * 1024, 'x');
  burner.TestUnitReady(5000); // the new disc's unit attention
  burner.ClearCompilation(1000, 100);
  burner.AddFolder("\\", src.string(), false, false, true);
  burner.Verify = true;
  ASSERT_TRUE(burner.BurnCompilation()) << burner.LastResult();
  burner.WaitForWrite();
  EXPECT_EQ(burner.LastResult(), "");
  EXPECT_NE(describeMedium(device(kSecond)).find("1 closed session"), std::string::npos)
      << describeMedium(device(kSecond));

  EXPECT_EQ(held.SRB_Status, SS_PENDING) << "still held back";
  EXPECT_EQ(event.count.load(), 0);
  SRB_Abort abort{};
  abort.SRB_Cmd = SC_ABORT_SRB;
  abort.SRB_ToAbort = &held;
  EXPECT_EQ(send(&abort), static_cast<uint32_t>(SS_COMP));
  EXPECT_EQ(held.SRB_Status, SS_ABORTED);
  EXPECT_EQ(event.count.load(), 1);
  // The first writer is free again: the disc change it has not reported yet, then ready.
  SRB_ExecSCSICmd tur{};
  tur.SRB_Cmd = SC_EXEC_SCSI_CMD;
  tur.SRB_SenseLen = 24;
  tur.SRB_CDBLen = 6;
  send(&tur);
  EXPECT_EQ(send(&tur), static_cast<uint32_t>(SS_COMP));
  ::dlclose(handle);
  ::unsetenv("VANTOR_VBUS_DIR");
}

// A BLANK without the immediate bit keeps the first writer busy for ten minutes; the second
// answers and records meanwhile, and closing the bus cuts the blank short.
TEST_F(TwoWriters, LongBlankOnOneLeavesTheOtherAnswering) {
  insert(kFirst, MediumKind::CdRw80);
  insert(kSecond, MediumKind::DvdPlusR);
  auto bus = std::make_unique<Bus>(dir_.path());
  sendCdb(*bus, {0x00, 0, 0, 0, 0, 0}, 0, nullptr, kFirst);
  sendCdb(*bus, {0x00, 0, 0, 0, 0, 0}, 0, nullptr, kSecond);

  std::atomic<bool> blankDone{false};
  Result blank;
  std::thread first([&] {
    blank = sendCdb(*bus, {0xA1, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, nullptr, kFirst);
    blankDone = true;
  });
  // The first writer holds its state folder's lock while the blank runs.
  int fd = ::open((device(kFirst) / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < 20000; ++i) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) break;
    ::flock(fd, LOCK_UN);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::close(fd);

  EXPECT_TRUE(sendCdb(*bus, {0x00, 0, 0, 0, 0, 0}, 0, nullptr, kSecond).ok());
  EXPECT_TRUE(sendCdb(*bus, {0x12, 0, 0, 0, 36, 0}, 36, nullptr, kSecond).ok());
  auto data = WriterTest::pattern(32, 3);
  EXPECT_TRUE(sendCdb(*bus, {0x2A, 0, 0, 0, 0, 0, 0, 0, 32, 0}, 0, &data, kSecond).ok());
  auto read = sendCdb(*bus, {0x28, 0, 0, 0, 0, 0, 0, 0, 32, 0}, 32 * 2048, nullptr, kSecond);
  EXPECT_TRUE(read.ok());
  EXPECT_EQ(read.data, data);
  EXPECT_FALSE(blankDone.load()) << "the blank was still running";

  bus.reset();
  first.join();
  EXPECT_TRUE(blank.ok()) << senseText(blank);
}

} // namespace
} // namespace vantor::vbus::test
