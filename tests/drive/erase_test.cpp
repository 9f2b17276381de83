// Erasing on the virtual bus under a real main loop: the erase thread belongs to the
// device, which stops its waits and joins it; the end is posted to the main thread, and
// nothing is delivered once the device is being destroyed.

#include "drive/scsi_device.h"
#include "drive/transport.h"
#include "platform/dispatcher.h"
#include "vbus/bus_config.h"
#include "vbus/medium_admin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

using namespace vantor;
using namespace vantor::drive;
namespace fs = std::filesystem;

namespace {

class EraseOnBus : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vantor-erase-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    // After its BLANK the drive stays busy for a minute: the erase thread keeps polling.
    vbus::BusConfig config;
    vbus::DeviceConfig w = vbus::defaultWriter();
    w.set("blank-ms", "60000");
    w.set("blank-full-ms", "60000");
    config.devices.push_back(w);
    vbus::saveBusConfig(dir_, config);
    vbus::InsertOptions disc;
    disc.kind = vbus::MediumKind::CdRw80;
    vbus::insertMedium(vbus::deviceStateDir(dir_, vbus::Address{}), disc);
    setenv("VANTOR_VBUS_DIR", dir_.c_str(), 1);
    ShutdownASPI();
    ASSERT_TRUE(InitializeASPI(false, VBUS_LIBRARY_PATH));
    platform::setDispatcher(&loop_);
  }
  void TearDown() override {
    platform::setDispatcher(nullptr);
    ShutdownASPI();
    unsetenv("VANTOR_VBUS_DIR");
    fs::remove_all(dir_);
  }

  // A device on the bus's writer with a full erase running.
  std::unique_ptr<TSCSIDevice> erasing(std::atomic<int>& events, std::atomic<bool>& withError) {
    auto dev = std::make_unique<TSCSIDevice>();
    EXPECT_FALSE(dev->DeviceList.empty());
    if (dev->DeviceList.empty()) return nullptr;
    dev->SelectDevice(dev->DeviceList.front());
    dev->OnEraseDone = [&events, &withError](TSCSIDevice*, bool error) {
      withError = error;
      ++events;
    };
    EXPECT_TRUE(dev->Erase(0)) << dev->LastErrorText;
    EXPECT_TRUE(dev->Erasing());
    return dev;
  }

  // Runs the main loop for a while (no event is expected to end it).
  void runFor(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    loop_.runUntil([&] { return std::chrono::steady_clock::now() >= end; }, 20);
  }

  fs::path dir_;
  platform::MainLoop loop_;
};

} // namespace

TEST_F(EraseOnBus, DeviceDestroyedMidEraseJoinsItsThreadAndDeliversNothing) {
  std::atomic<int> events{0};
  std::atomic<bool> withError{false};
  auto dev = erasing(events, withError);
  ASSERT_TRUE(dev);
  runFor(std::chrono::milliseconds(300)); // the thread is waiting for the busy drive
  dev.reset();
  runFor(std::chrono::milliseconds(300));
  EXPECT_EQ(events, 0) << "no event after the device is gone";

  // The drive finished nothing for us, but it is still there for the next device.
  TSCSIDevice next;
  ASSERT_FALSE(next.DeviceList.empty());
  next.SelectDevice(next.DeviceList.front());
  EXPECT_EQ(next.DiscType(), TDiscType::CdRw);
}

TEST_F(EraseOnBus, AbandonedEraseReportsOnTheMainThread) {
  std::atomic<int> events{0};
  std::atomic<bool> withError{false};
  auto dev = erasing(events, withError);
  ASSERT_TRUE(dev);
  runFor(std::chrono::milliseconds(200));
  dev->AbandonErase();
  EXPECT_FALSE(dev->Erasing());
  EXPECT_EQ(dev->EraseProgress(), 0);
  EXPECT_EQ(events, 0) << "posted, not run on the erase thread";
  loop_.runUntil([&] { return events > 0; }, 20);
  EXPECT_EQ(events, 1);
  EXPECT_TRUE(withError) << "an abandoned erase is not a finished one";
}
