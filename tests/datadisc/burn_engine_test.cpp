// The burner engine against the virtual bus in this process: faults while a paced burn
// runs (abort, a drive busy for a while, a disc taken out), each ending with the right
// result and without a close; verification of a file that differs.

#include "paced_bus.h"
#include "test_support.h"

#include "datadisc/kes_burner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace vantor::datadisc::test {
namespace {

class BurnEngine : public ::testing::Test {
protected:
  // One bus for the whole program: the transport is loaded once per process. Its writer
  // records at 4X CD / 1X DVD with a small buffer, so a burn of 1.5 MB takes a moment.
  static const fs::path& busDir() {
    static TempDir dir;
    static bool made = [] {
      makePacedBus(dir.path(), 1);
      return true;
    }();
    (void)made;
    return dir.path();
  }
  fs::path device() const { return vbus::deviceStateDir(busDir(), vbus::Address{}); }

  void SetUp() override {
    ::setenv("VANTOR_VBUS_DIR", busDir().c_str(), 1);
    vbus::writeFaults(device(), {});
    ASSERT_TRUE(burner_.InitializeASPI(false, aspiLibraryPath()));
    ASSERT_FALSE(burner_.DeviceList.empty());
    burner_.SelectDevice(burner_.DeviceList.front());
    burner_.OnWriteDone = [this](const std::string&) { done_ = true; };
    src_ = tmp_ / "src";
    writeFile(src_ / "one.bin", randomBytes(1500 * 1024, 5));
    writeFile(src_ / "two.txt", "two\n");
  }

  void TearDown() override { vbus::writeFaults(device(), {}); }

  void insert(vbus::MediumKind kind) {
    insertDisc(device(), kind);
    burner_.TestUnitReady(5000); // takes the drive's notice of the new disc
  }

  void arm(uint32_t notReady) {
    vbus::Faults f = vbus::readFaults(device());
    f.notReady = notReady;
    vbus::writeFaults(device(), f);
  }

  // Starts a burn of the source and waits until some of it is on the disc.
  void startBurn() {
    burner_.ClearCompilation(1000, 100);
    burner_.AddFolder("\\", src_.string(), false, false, true);
    burner_.Verify = true;
    ASSERT_TRUE(burner_.BurnCompilation()) << burner_.LastResult();
    for (int i = 0; i < 2000 && burner_.BytesWritten() < 400 * 1024 && burner_.WritingActive(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  std::string finish() {
    burner_.WaitForWrite();
    EXPECT_TRUE(done_.load());
    return burner_.LastResult();
  }

  std::string disc() { return vbus::describeMedium(device()); }

  TempDir tmp_;
  TKesBurner burner_;
  fs::path src_;
  std::atomic<bool> done_{false};
};

TEST_F(BurnEngine, AbortEndsWithoutClose) {
  insert(vbus::MediumKind::CdR80);
  startBurn();
  EXPECT_GT(burner_.DriveBufferSize(), 0u) << "the drive buffer is shown while writing";
  EXPECT_LE(burner_.CacheFillPercent(), 100);
  EXPECT_NE(burner_.CurrentFileName(), "");
  burner_.AbortWrite();
  EXPECT_EQ(finish(), "OPERATION ABORTED BY USER");
  EXPECT_NE(disc().find("0 closed sessions"), std::string::npos) << disc();
}

TEST_F(BurnEngine, NotReadyWritesAreRetriedWithoutLoss) {
  insert(vbus::MediumKind::DvdPlusR);
  startBurn();
  arm(4);
  EXPECT_EQ(finish(), "") << "written and verified after the retries";
  EXPECT_NE(disc().find("1 closed session"), std::string::npos) << disc();
}

TEST_F(BurnEngine, DiscTakenOutEndsWithAnError) {
  insert(vbus::MediumKind::CdR80);
  startBurn();
  vbus::removeMedium(device());
  const std::string result = finish();
  EXPECT_EQ(result.rfind("WRITER ERROR [", 0), 0u) << result;
}

TEST_F(BurnEngine, VerifyReportsAFileThatDiffers) {
  insert(vbus::MediumKind::DvdPlusR);
  // The source changes after it was written: the disc no longer matches it.
  burner_.OnFinalizingTrack = [this] { writeFile(src_ / "two.txt", "TWO\n"); };
  startBurn();
  const std::string result = finish();
  EXPECT_EQ(result.rfind("VERIFY FAILED: 1 OF 2 FILES DIFFER", 0), 0u) << result;
  EXPECT_NE(result.find("two.txt"), std::string::npos) << result;
}

TEST_F(BurnEngine, UnreadableSourceStopsBeforeWriting) {
  insert(vbus::MediumKind::CdR80);
  burner_.ClearCompilation(1000, 100);
  burner_.AddFolder("\\", src_.string(), false, false, true);
  fs::remove(src_ / "one.bin");
  // The burn starts at once; the read-ahead on its worker finds the file gone.
  EXPECT_TRUE(burner_.BurnCompilation());
  EXPECT_NE(finish().find("CAN'T OPEN FILE"), std::string::npos) << burner_.LastResult();
  EXPECT_NE(disc().find("blank"), std::string::npos) << disc();
}

} // namespace
} // namespace vantor::datadisc::test
