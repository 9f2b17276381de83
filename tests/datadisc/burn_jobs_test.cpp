// The thread contract of the data burner and the job interface, on the virtual bus in
// this process under a real main loop (platform::MainLoop on the test's thread): a burner
// destroyed mid-burn (also while its worker waits for an answer), an erase job closed
// mid-erase, every event on the main thread, two jobs at once, and the progress maximum
// of an image burn.

#include "paced_bus.h"
#include "test_support.h"

#include "datadisc/burn_jobs.h"
#include "datadisc/kes_burner.h"
#include "drive/erase_job.h"
#include "platform/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace vantor::datadisc::test {
namespace {

using namespace std::chrono_literals;
using platform::JobOutcome;
using platform::JobResult;

class BurnJobs : public ::testing::Test {
protected:
  // One bus for the program (the transport is loaded once per process), with two writers.
  // They record at 4X CD / 1X DVD, so a burn of 1.5 MB takes a moment; a blank takes 1.5 s.
  static const fs::path& busDir() {
    static TempDir dir;
    static bool made = [] {
      makePacedBus(dir.path(), 2, {{"blank-ms", "1500"}, {"blank-full-ms", "1500"}, {"format-ms", "0"}});
      return true;
    }();
    (void)made;
    return dir.path();
  }
  static fs::path device(uint8_t target = 0) {
    vbus::Address a{};
    a.target = target;
    return vbus::deviceStateDir(busDir(), a);
  }
  static std::string disc(uint8_t target = 0) { return vbus::describeMedium(device(target)); }

  void SetUp() override {
    ::setenv("VANTOR_VBUS_DIR", busDir().c_str(), 1);
    lib_ = aspiLibraryPath();
    src_ = tmp_ / "src";
    writeFile(src_ / "one.bin", randomBytes(1500 * 1024, 5));
    writeFile(src_ / "two.txt", "two\n");
    mainId_ = std::this_thread::get_id();
  }
  void TearDown() override { platform::setDispatcher(nullptr); }

  // A burner on the writer at 0:target:0.
  std::unique_ptr<TKesBurner> burner(uint8_t target = 0) {
    auto b = std::make_unique<TKesBurner>();
    EXPECT_TRUE(b->InitializeASPI(false, lib_));
    for (const auto& line : b->DeviceList)
      if (line.rfind("0:" + std::to_string(target) + ":0", 0) == 0) b->SelectDevice(line);
    EXPECT_NE(b->HostAdapter, drive::kNoAddress);
    b->Sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 100))); };
    return b;
  }

  static void insert(vbus::MediumKind kind, uint8_t target = 0, std::optional<fs::path> image = {}) {
    insertDisc(device(target), kind, std::move(image));
  }

  void compile(TKesBurner& b) {
    b.ClearCompilation(1000, 100);
    b.AddFolder("\\", src_.string(), false, false, true);
  }

  // Runs the loop until pred holds (or the time is up).
  bool runUntil(platform::MainLoop& loop, const std::function<bool()>& pred,
                std::chrono::seconds limit = 60s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    loop.runUntil([&] { return pred() || std::chrono::steady_clock::now() > end; }, 10);
    return pred();
  }

  bool onMain() const { return std::this_thread::get_id() == mainId_; }

  TempDir tmp_;
  fs::path src_;
  std::string lib_;
  std::thread::id mainId_;
};

TEST_F(BurnJobs, DestroyingTheBurnerMidBurnAbortsWaitsAndDeliversNothing) {
  insert(vbus::MediumKind::CdR80);
  platform::MainLoop loop;
  platform::setDispatcher(&loop);
  auto b = burner();
  std::atomic<int> events{0};
  b->OnWriteDone = [&](const std::string&) { ++events; };
  b->OnDebugMessage = [&](drive::TSCSIDevice*, const std::string&, uint8_t) { ++events; };
  b->OnFinalizingTrack = [&] { ++events; };
  compile(*b);
  ASSERT_TRUE(b->BurnCompilation());
  EXPECT_EQ(b->Phase() == TBurnPhase::Idle, false);
  // Hold the main thread's loop going until the burn is well under way, as a window would.
  ASSERT_TRUE(runUntil(loop, [&] { return b->BytesWritten() > 300 * 1024; }));
  EXPECT_TRUE(b->WritingActive());
  events = 0;
  b.reset(); // the window closes: no deadlock, and nothing arrives afterwards
  loop.processMessages();
  std::this_thread::sleep_for(100ms);
  loop.processMessages();
  EXPECT_EQ(events.load(), 0);
  // The disc holds no session, and the drive answers a new burner.
  EXPECT_NE(disc().find("0 closed sessions"), std::string::npos) << disc();
  auto again = burner();
  EXPECT_TRUE(again->TestUnitReady(5000) || again->TestUnitReady(5000)) << again->LastErrorText;
}

TEST_F(BurnJobs, DestroyingTheBurnerWhileItsWorkerWaitsForAnAnswerDoesNotDeadlock) {
  // A disc with one session: the next burn imports it, and its worker asks OnAddFile on
  // the main thread for every imported file. The main thread never runs its loop here.
  insert(vbus::MediumKind::CdR80);
  {
    auto first = burner();
    compile(*first);
    std::string result = "none";
    first->OnWriteDone = [&](const std::string& e) { result = e; };
    ASSERT_TRUE(first->BurnCompilation());
    first->WaitForWrite(); // the inline dispatcher: OnWriteDone ran on the worker
    ASSERT_EQ(result, "") << disc();
  }
  platform::MainLoop loop;
  platform::setDispatcher(&loop);
  auto b = burner();
  std::atomic<int> asked{0};
  b->OnAddFile = [&](std::string_view, std::string&, std::string&, TDateTime&, uint32_t, uint64_t, bool&) {
    ++asked;
  };
  b->ClearCompilation(1000, 100);
  b->AddFile("\\", (src_ / "two.txt").string(), false);
  asked = 0;
  b->ImportChoice = TImportRequest{};
  ASSERT_TRUE(b->BurnCompilation());
  std::this_thread::sleep_for(500ms); // the worker is in the import, waiting for the main thread
  b.reset();                          // closes its event gate first, so the waiting worker is let go

  loop.processMessages();
  EXPECT_EQ(asked.load(), 0) << "nothing ran after the burner went";
  EXPECT_NE(disc().find("1 closed session"), std::string::npos) << disc();
}

TEST_F(BurnJobs, EveryEventArrivesOnTheMainThread) {
  // A first session, so that the burn imports it on its worker (OnAddFile from there).
  insert(vbus::MediumKind::CdR80);
  {
    auto first = burner();
    compile(*first);
    ASSERT_TRUE(first->BurnCompilation());
    first->WaitForWrite();
  }
  platform::MainLoop loop;
  platform::setDispatcher(&loop);
  auto b = burner();
  std::atomic<int> offMain{0};
  int done = 0, finalizing = 0, debug = 0, beep = 0, addFile = 0, addDir = 0, importedFiles = 0;
  const auto check = [&] {
    if (!onMain()) ++offMain;
  };
  b->OnWriteDone = [&](const std::string&) { check(), ++done; };
  b->OnFinalizingTrack = [&] { check(), ++finalizing; };
  b->OnDebugMessage = [&](drive::TSCSIDevice*, const std::string&, uint8_t) { check(), ++debug; };
  b->OnBeep = [&] { check(), ++beep; };
  b->OnAddFile = [&](std::string_view path, std::string&, std::string&, TDateTime&, uint32_t, uint64_t,
                     bool&) {
    check(), ++addFile;
    if (path.empty()) ++importedFiles;
  };
  b->OnAddDir = [&](std::string&, std::string&, bool&) { check(), ++addDir; };
  writeFile(tmp_ / "more" / "Installer" / "setup.txt", "beep\n");
  b->ClearCompilation(1000, 100);
  b->AddFolder("\\", (tmp_ / "more").string(), false, false, true);
  b->ImportChoice = TImportRequest{};
  b->Verify = true;

  int messages = 0, finished = 0;
  JobResult result;
  {
    TBurnJob job(*b);
    job.onMessage = [&](const platform::JobMessage&) { check(), ++messages; };
    job.onFinished = [&](const JobResult& r) {
      check(), ++finished;
      result = r;
    };
    ASSERT_TRUE(job.start());
    ASSERT_TRUE(runUntil(loop, [&] { return finished > 0; }));
    EXPECT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(offMain.load(), 0);
    EXPECT_GT(importedFiles, 0) << "the import asked OnAddFile from the worker";
    EXPECT_EQ(beep, 1);
    EXPECT_EQ(finalizing, 0) << "the job holds OnFinalizingTrack while it runs";
    EXPECT_GT(messages, 1) << "the debug lines of the burn (import, start, verify) became messages";
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(job.progress().done, job.progress().total);
    EXPECT_GT(job.progress().total, 0u);
  }

  // Without a job, the burner's own handlers get the worker's events, again on the main thread.
  b->ClearCompilation(1000, 100);
  b->AddFile("\\", (src_ / "two.txt").string(), false);
  done = finalizing = debug = 0;
  ASSERT_TRUE(b->BurnCompilation());
  ASSERT_TRUE(runUntil(loop, [&] { return done > 0; }));
  EXPECT_EQ(finalizing, 1);
  EXPECT_GT(debug, 0);
  EXPECT_EQ(offMain.load(), 0);
  EXPECT_NE(disc().find("3 closed sessions"), std::string::npos) << disc();
}

TEST_F(BurnJobs, AnImageBuildAndABurnRunAtOnce) {
  insert(vbus::MediumKind::DvdPlusR, 1);
  platform::MainLoop loop;
  platform::setDispatcher(&loop);
  auto builder = std::make_unique<TKesBurner>();
  writeFile(tmp_ / "img" / "big.bin", randomBytes(3 << 20, 11));
  builder->AddFolder("\\", (tmp_ / "img").string(), false, false, true);
  auto writer = burner(1);
  compile(*writer);

  TImageBuildJob build(*builder, (tmp_ / "out.iso").string());
  TBurnJob burn(*writer);
  JobResult buildResult, burnResult;
  int buildDone = 0, burnDone = 0, buildMessages = 0, burnMessages = 0;
  uint64_t buildMaxDone = 0, burnMaxDone = 0;
  build.onFinished = [&](const JobResult& r) { buildResult = r, ++buildDone; };
  burn.onFinished = [&](const JobResult& r) { burnResult = r, ++burnDone; };
  build.onMessage = [&](const platform::JobMessage&) { ++buildMessages; };
  burn.onMessage = [&](const platform::JobMessage&) { ++burnMessages; };
  ASSERT_TRUE(burn.start());
  ASSERT_TRUE(build.start());
  ASSERT_TRUE(runUntil(loop, [&] {
    const auto a = build.progress(), c = burn.progress();
    buildMaxDone = std::max(buildMaxDone, a.done);
    burnMaxDone = std::max(burnMaxDone, c.done);
    return buildDone && burnDone;
  }));
  EXPECT_TRUE(buildResult.ok()) << buildResult.error;
  EXPECT_TRUE(burnResult.ok()) << burnResult.error;
  EXPECT_EQ(buildDone, 1);
  EXPECT_EQ(burnDone, 1);
  // Each with its own progress: the image's blocks and the session's.
  const auto a = build.progress(), c = burn.progress();
  EXPECT_EQ(a.total, builder->SessionBlocks() * 2048);
  EXPECT_EQ(c.total, writer->SessionBlocks() * 2048);
  EXPECT_NE(a.total, c.total);
  EXPECT_EQ(a.done, a.total);
  EXPECT_EQ(c.done, c.total);
  EXPECT_EQ(fs::file_size(tmp_ / "out.iso"), a.total);
  EXPECT_EQ(buildMaxDone, a.total) << "progress never passes its maximum";
  EXPECT_EQ(burnMaxDone, c.total);
  EXPECT_EQ(buildMessages, 0);
  EXPECT_GT(burnMessages, 0) << "the burn's own lines, not the build's";
  EXPECT_NE(disc(1).find("1 closed session"), std::string::npos) << disc(1);
}

TEST_F(BurnJobs, AnImageBurnMeasuresItsProgressByTheImage) {
  // A compilation laid out first; then an image of another size is burned.
  TKesBurner imageMaker;
  writeFile(tmp_ / "img" / "x.bin", randomBytes(900 * 1024, 3));
  imageMaker.AddFolder("\\", (tmp_ / "img").string(), false, false, true);
  ASSERT_TRUE(imageMaker.BuildImageFile((tmp_ / "x.iso").string(), TImageBuild::Quick));
  const uint64_t imageBlocks = fs::file_size(tmp_ / "x.iso") / 2048;

  insert(vbus::MediumKind::DvdPlusR);
  platform::MainLoop loop;
  platform::setDispatcher(&loop);
  auto b = burner();
  compile(*b);
  ASSERT_TRUE(b->Prepare(true, nullptr));
  const uint64_t compilationBlocks = b->SessionBlocks();
  ASSERT_NE(compilationBlocks, imageBlocks);

  TImageBurnJob job(*b, (tmp_ / "x.iso").string());
  JobResult result;
  bool finished = false;
  job.onFinished = [&](const JobResult& r) { result = r, finished = true; };
  ASSERT_TRUE(job.start());
  EXPECT_EQ(b->SessionBlocks(), imageBlocks) << "known as soon as the burn started";
  uint64_t maxTotal = 0;
  ASSERT_TRUE(runUntil(loop, [&] {
    maxTotal = std::max(maxTotal, job.progress().total);
    return finished;
  }));
  EXPECT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(maxTotal, imageBlocks * 2048);
  EXPECT_EQ(job.progress().done, imageBlocks * 2048);
  EXPECT_EQ(b->SessionBlocks(), imageBlocks);
}

TEST_F(BurnJobs, ClosingAnEraseJobMidEraseAbandonsItAndDeliversNothing) {
  // A CD-RW with a session on it.
  TKesBurner imageMaker;
  imageMaker.AddFile("\\", (src_ / "two.txt").string(), false);
  ASSERT_TRUE(imageMaker.BuildImageFile((tmp_ / "s.iso").string(), TImageBuild::Quick));
  insert(vbus::MediumKind::CdRw80, 0, tmp_ / "s.iso");
  ASSERT_EQ(disc().find("blank"), std::string::npos) << disc();

  platform::MainLoop loop;
  platform::setDispatcher(&loop);
  auto device = burner(); // a TKesBurner is the window's device; any TSCSIDevice will do
  int deviceDone = 0;
  device->OnEraseDone = [&](drive::TSCSIDevice*, bool) { ++deviceDone; };
  int finished = 0, messages = 0;
  {
    drive::TEraseJob job(*device, 1);
    job.onFinished = [&](const JobResult&) { ++finished; };
    job.onMessage = [&](const platform::JobMessage& m) {
      EXPECT_TRUE(onMain());
      ++messages;
      (void)m;
    };
    ASSERT_TRUE(job.start());
    ASSERT_TRUE(runUntil(
        loop, [&] { return device->Erasing(); }, 30s));
    EXPECT_EQ(job.progress().phase, "Erasing");
    // The window closes mid-erase: the job stops waiting for the drive and says nothing more.
  }
  EXPECT_FALSE(device->Erasing());
  loop.processMessages();
  std::this_thread::sleep_for(100ms);
  loop.processMessages();
  EXPECT_EQ(finished, 0);
  EXPECT_EQ(deviceDone, 1) << "the device's own handler is back and gets the erase's end";
  EXPECT_NE(disc().find("blank"), std::string::npos) << disc();
}

TEST_F(BurnJobs, AnEraseJobReportsOnTheMainThread) {
  TKesBurner imageMaker;
  imageMaker.AddFile("\\", (src_ / "two.txt").string(), false);
  ASSERT_TRUE(imageMaker.BuildImageFile((tmp_ / "s.iso").string(), TImageBuild::Quick));
  insert(vbus::MediumKind::CdRw80, 0, tmp_ / "s.iso");
  platform::MainLoop loop;
  platform::setDispatcher(&loop);
  auto device = burner();
  drive::TEraseJob job(*device, 1);
  int finished = 0, info = 0, offMain = 0;
  JobResult result;
  int maxPercent = 0;
  job.onFinished = [&](const JobResult& r) {
    if (!onMain()) ++offMain;
    result = r, ++finished;
  };
  job.onMessage = [&](const platform::JobMessage& m) {
    if (!onMain()) ++offMain;
    if (m.severity == platform::Severity::Info) ++info;
  };
  ASSERT_TRUE(job.start());
  ASSERT_TRUE(runUntil(loop, [&] {
    maxPercent = std::max(maxPercent, static_cast<int>(job.progress().done));
    return finished > 0;
  }));
  EXPECT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(offMain, 0);
  EXPECT_EQ(info, 1) << "the device's start line";
  EXPECT_EQ(job.progress().done, 100u);
  EXPECT_NE(disc().find("blank"), std::string::npos) << disc();
}

} // namespace
} // namespace vantor::datadisc::test
