// The burner engine against the virtual bus in this process: faults while a paced burn
// runs (abort, a drive busy for a while, a disc taken out), each ending with the right
// result and without a close.

#include "burn_support.h"

#include "datadisc/kes_burner.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace vantor::datadisc::test {
namespace {

// One bus for the whole program: the transport is loaded once per process.
class BurnEngine : public BurnBus {
protected:
  static void SetUpTestSuite() {}

  void SetUp() override {
    static TempDir shared;
    bus_ = shared / "bus";
    ::setenv("VANTOR_VBUS_DIR", bus_.c_str(), 1);
    if (!fs::exists(bus_))
      // A drive writing at 4X with a small buffer: a burn of 1.5 MB takes a moment.
      makeWriter("--set close-ms=0 --set realtime=1 --set cd-write-speeds=706 --set dvd-write-speeds=1385 "
                 "--set buffer-kb=256");
    cli("vbus eject --force");
    cli("vbus fault --clear");
    const fs::path lib = fs::path(cliPath()).parent_path().parent_path().parent_path() / "lib" / ASPI_LIBRARY_NAME;
    ASSERT_TRUE(burner_.InitializeASPI(false, lib.string()));
    ASSERT_FALSE(burner_.DeviceList.empty());
    burner_.SelectDevice(burner_.DeviceList.front());
    burner_.OnWriteDone = [this](const std::string&) { done_ = true; };
    src_ = makeSource("src", {{"one.bin", randomBytes(1500 * 1024, 5)}, {"two.txt", "two\n"}});
  }

  void TearDown() override { cli("vbus fault --clear"); }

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

  TKesBurner burner_;
  fs::path src_;
  std::atomic<bool> done_{false};
};

TEST_F(BurnEngine, AbortEndsWithoutClose) {
  insert("cd-r80");
  startBurn();
  burner_.AbortWrite();
  EXPECT_EQ(finish(), "OPERATION ABORTED BY USER");
  ASSERT_EQ(cli("vbus list"), 0);
  EXPECT_NE(out_.find("0 closed sessions"), std::string::npos) << out_;
}

TEST_F(BurnEngine, NotReadyWritesAreRetriedWithoutLoss) {
  insert("dvd+r");
  startBurn();
  ASSERT_EQ(cli("vbus fault --not-ready 4"), 0) << out_;
  EXPECT_EQ(finish(), "") << "verified after the retries";
  expectFilesOnImage(exportDisc(), {src_});
}

TEST_F(BurnEngine, DiscTakenOutEndsWithAnError) {
  insert("cd-r80");
  startBurn();
  ASSERT_EQ(cli("vbus fault --remove-medium"), 0) << out_;
  const std::string result = finish();
  EXPECT_EQ(result.rfind("WRITER ERROR [", 0), 0u) << result;
}

TEST_F(BurnEngine, VerifyReportsAFileThatDiffers) {
  insert("dvd+r");
  // The source changes after it was written: the disc no longer matches it.
  burner_.OnFinalizingTrack = [this] { writeFile(src_ / "two.txt", "TWO\n"); };
  startBurn();
  const std::string result = finish();
  EXPECT_EQ(result.rfind("VERIFY FAILED: 1 OF 2 FILES DIFFER", 0), 0u) << result;
  EXPECT_NE(result.find("two.txt"), std::string::npos) << result;
}

TEST_F(BurnEngine, UnreadableSourceStopsBeforeWriting) {
  insert("cd-r80");
  burner_.ClearCompilation(1000, 100);
  burner_.AddFolder("\\", src_.string(), false, false, true);
  fs::remove(src_ / "one.bin");
  EXPECT_FALSE(burner_.BurnCompilation());
  EXPECT_NE(burner_.LastResult().find("CAN'T OPEN FILE"), std::string::npos) << burner_.LastResult();
  ASSERT_EQ(cli("vbus list"), 0);
  EXPECT_NE(out_.find("blank"), std::string::npos) << out_;
}

} // namespace
} // namespace vantor::datadisc::test
