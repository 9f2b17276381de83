// The engine's worker thread under a real main loop: events on the main thread, the
// jobs, and destroying the engine (or its job) while an operation runs or asks.

#include "backup/backup_jobs.h"
#include "backup/folder_target.h"
#include "backup/zidiz_ovu.h"
#include "platform/dispatcher.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "backup/test_util.h"

using namespace vantor::backup;
using vantor::platform::JobOutcome;
using vantor::platform::JobResult;
using vantor::platform::MainLoop;
namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

namespace {

// A MainLoop installed as the process's dispatcher for one test.
struct LoopScope {
  MainLoop loop;
  LoopScope() { vantor::platform::setDispatcher(&loop); }
  ~LoopScope() { vantor::platform::setDispatcher(nullptr); }
};

void configure(TZIdizOvu &z, const TempDir &src, const TempDir &dest) {
  z.setIncludeNames({src.str() + "/*.* /S"});
  z.setBackupDestination(dest.str());
  z.setArchiveBaseName("Backup");
}

// Random contents, so volumes fill at the rate the files are read.
void makeFiles(const TempDir &src, int count, std::size_t size) {
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d.bin", i);
    writeFile(src.path() / name, test::randomBytes(size, static_cast<unsigned>(i + 1)));
  }
}

std::vector<std::string> namesIn(const fs::path &dir) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

} // namespace

// A split backup whose disk prompt answers on the main thread is destroyed right after
// the third prompt, while its worker writes on: no deadlock, no event afterwards, and
// what it leaves reads as an archive cut short, never as a complete one.
TEST(EngineThreads, DestroyingARunningBackupStopsItAndLeavesACutArchive) {
  TempDir src("src"), dest("dest"), out("out");
  makeFiles(src, 40, 100000);
  LoopScope scope;
  auto z = std::make_unique<TZIdizOvu>();
  configure(*z, src, dest);
  z->setSpanDisks(true);
  z->setMaxSplitSize(256 * 1024);
  int events = 0;
  bool destroyNow = false;
  z->OnNextDisk = [&](int disk, TReaction &r) {
    ++events;
    r = TReaction::AW_IGNORE;
    if (disk == 3) destroyNow = true;
  };
  z->OnNextBlock = [&](const std::string &, int, int) { ++events; };
  z->OnStatistic = [&](const TBackupStatistic &, bool &) { ++events; };
  bool finished = false;
  z->Start(TOperation::Backup, [&](int) { finished = true; });
  scope.loop.runUntil([&] { return destroyNow; });
  const int before = events;
  z.reset();
  scope.loop.processMessages(); // whatever was still queued
  EXPECT_EQ(events, before);
  EXPECT_FALSE(finished);

  // Whole blocks in every volume, and nothing but the volumes.
  const auto names = namesIn(dest.path());
  ASSERT_GE(names.size(), 3u);
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(names[i], volumeName("Backup", static_cast<int>(i + 1)));
    EXPECT_EQ(fs::file_size(dest.path() / names[i]) % 32768, 0u) << names[i];
  }
  // The catalog is whole; a restore brings back the files written before the cut,
  // each one whole, and then reports the damage instead of success.
  TZIdizOvu reader;
  configure(reader, src, dest);
  reader.setSpanDisks(true);
  ASSERT_EQ(reader.Catalog(), 0);
  EXPECT_EQ(reader.FileList().size(), 40u);
  reader.setRedirectRestore(true);
  reader.setFlatRestore(true);
  reader.setRestoreTo(out.str());
  reader.setIncludeNames({"*"});
  EXPECT_NE(reader.Restore(), 0);
  const auto restored = namesIn(out.path());
  EXPECT_GT(restored.size(), 0u);
  EXPECT_LT(restored.size(), 40u);
  for (const auto &name : restored)
    EXPECT_EQ(readFile(out.path() / name), readFile(src.path() / name)) << name;
}

// The worker waits for an answer to its disk prompt when the engine or its job goes:
// destroyed from inside the prompt's handler, or while the prompt still waits in the
// main thread's queue. The worker gives up at once, nothing is delivered afterwards, and
// an engine whose job went runs the next operation as usual.
TEST(EngineThreads, DestroyingWhileADiskPromptIsPending) {
  TempDir src("src");
  makeFiles(src, 4, 100000);
  enum class What { Engine, Job };
  enum class When { InTheHandler, WhileQueued };
  for (What what : {What::Engine, What::Job}) {
    for (When when : {When::InTheHandler, When::WhileQueued}) {
      SCOPED_TRACE(std::string(what == What::Engine ? "engine" : "job") +
                   (when == When::InTheHandler ? " in the handler" : " while queued"));
      TempDir dest("dest");
      LoopScope scope;
      auto z = std::make_unique<TZIdizOvu>();
      auto job = std::make_unique<BackupJob>(*z);
      configure(*z, src, dest);
      z->setSpanDisks(true);
      z->setMaxSplitSize(64 * 1024);
      int prompts = 0, events = 0;
      bool gone = false;
      auto destroy = [&] {
        if (what == What::Engine) {
          job.reset();
          z.reset();
        } else {
          job.reset();
        }
        gone = true;
      };
      z->OnNextDisk = [&](int, TReaction &r) {
        ++prompts;
        r = TReaction::AW_IGNORE;
        destroy();
      };
      z->OnStatistic = [&](const TBackupStatistic &, bool &) { ++events; };
      job->onMessage = [&](const vantor::platform::JobMessage &) { ++events; };
      job->onFinished = [&](const JobResult &) { ++events; };
      ASSERT_TRUE(job->start());
      if (when == When::InTheHandler) {
        scope.loop.runUntil([&] { return gone; });
        EXPECT_EQ(prompts, 1);
      } else {
        // The worker is at the prompt once it says so; the loop has not run yet.
        while (z->Progress().waitingForDisk == 0) std::this_thread::yield();
        EXPECT_EQ(z->Progress().waitingForDisk, 2);
        destroy();
      }
      const int before = events;
      scope.loop.processMessages();
      EXPECT_EQ(events, before);
      EXPECT_EQ(prompts, when == When::InTheHandler ? 1 : 0) << "a prompt left in the queue is not shown";
      if (z) {
        EXPECT_FALSE(z->Busy());
        z->OnNextDisk = nullptr;
        z->setSpanDisks(false);
        EXPECT_EQ(z->Backup(), 0);
        EXPECT_EQ(z->FileList().size(), 4u);
      }
    }
  }
}

// Every event kind reaches its handler on the thread that runs the main loop.
TEST(EngineThreads, EveryEventArrivesOnTheMainThread) {
  TempDir src("src"), dest("dest"), out("out");
  makeFiles(src, 3, 50000);
  writeFile(src.path() / "sub/gone.txt", "removed before it is stored");
  writeFile(src.path() / "sub/unreadable.txt", "becomes a folder");
  LoopScope scope;
  const auto mainThread = std::this_thread::get_id();
  std::map<std::string, int> seen;
  std::set<std::string> elsewhere;
  auto note = [&](const char *event) {
    ++seen[event];
    if (std::this_thread::get_id() != mainThread) elsewhere.insert(event);
  };
  TZIdizOvu z;
  configure(z, src, dest);
  z.setIncludeNames({src.str() + "/*.* /S", src.str() + "/missing/*.*"});
  z.setLogFileMode(TLogFileMode::LFM_CreateNew);
  z.setLogFileName((out.path() / "log").string());
  z.setSpanDisks(true);
  z.setMaxSplitSize(64 * 1024);
  z.OnWarning = [&](TWarningType, const std::string &, TReaction &) { note("OnWarning"); };
  z.OnStatistic = [&](const TBackupStatistic &, bool &) { note("OnStatistic"); };
  z.OnExtStatistic = [&](const TExtBackupStatistic &, bool &) { note("OnExtStatistic"); };
  // A handler may add to the log while the worker writes its own lines.
  z.OnNextBlock = [&](const std::string &, int, int) {
    if (!seen.count("OnNextBlock")) z.WriteLog("a line from the main thread");
    note("OnNextBlock");
  };
  z.OnNextDisk = [&](int, TReaction &r) {
    note("OnNextDisk");
    r = TReaction::AW_IGNORE;
  };
  z.OnResetAttributes = [&](const TExtBackupStatistic &, bool &) { note("OnResetAttributes"); };
  z.OnCantOpenFile = [&](const std::string &, TReaction &r) {
    note("OnCantOpenFile");
    r = TReaction::AW_IGNORE;
  };
  z.OnCantReadFromFile = [&](const std::string &, TReaction &r) {
    note("OnCantReadFromFile");
    r = TReaction::AW_IGNORE;
  };
  z.OnStartFileScan = [&](const std::string &, TReaction &) { note("OnStartFileScan"); };
  z.OnScanNextDir = [&](const std::string &, TReaction &) { note("OnScanNextDir"); };
  z.OnScanNextFile = [&](const std::string &, TReaction &) { note("OnScanNextFile"); };
  z.OnEndFileScan = [&](const std::string &, TReaction &) {
    note("OnEndFileScan");
    // One file vanishes and one can be opened but not read (a folder in its place).
    fs::remove(src.path() / "sub/gone.txt");
    fs::remove(src.path() / "sub/unreadable.txt");
    fs::create_directory(src.path() / "sub/unreadable.txt");
  };
  std::optional<int> result;
  auto run = [&](TOperation op) {
    result.reset();
    z.Start(op, [&](int r) {
      note("completion");
      result = r;
    });
    scope.loop.runUntil([&] { return result.has_value(); });
    return *result;
  };
  ASSERT_EQ(run(TOperation::Backup), 0);
  EXPECT_EQ(z.FileErrors().size(), 2u);
  EXPECT_NE(readFile(out.path() / "log").find("a line from the main thread\r\n"), std::string::npos);
  z.setUseExtStatistic(true);
  z.setIncludeNames({"*"});
  z.setRedirectRestore(true);
  z.setRestoreTo(out.str());
  EXPECT_EQ(run(TOperation::Restore), 0);
  for (const char *event : {"OnWarning", "OnStatistic", "OnExtStatistic", "OnNextBlock", "OnNextDisk",
                            "OnResetAttributes", "OnCantOpenFile", "OnCantReadFromFile", "OnStartFileScan",
                            "OnScanNextDir", "OnScanNextFile", "OnEndFileScan", "completion"})
    EXPECT_GT(seen[event], 0) << event;
  EXPECT_TRUE(elsewhere.empty()) << *elsewhere.begin();
}

namespace {
// What a job told its front end, collected on the main loop until its completion.
struct Told {
  std::vector<vantor::platform::JobMessage> messages;
  std::vector<JobResult> results;
  vantor::platform::JobProgress last;

  bool has(vantor::platform::Severity severity, const std::string &text) const {
    for (const auto &m : messages)
      if (m.severity == severity && m.text.find(text) != std::string::npos) return true;
    return false;
  }
};

Told runToEnd(OperationJob &job, MainLoop &loop) {
  Told told;
  job.onMessage = [&](const vantor::platform::JobMessage &m) { told.messages.push_back(m); };
  job.onFinished = [&](const JobResult &r) { told.results.push_back(r); };
  EXPECT_TRUE(job.start());
  loop.runUntil([&] { return !told.results.empty(); });
  loop.processMessages(); // a second completion would show here
  told.last = job.progress();
  return told;
}
} // namespace

// Each operation as a job: its phase and amounts, its per-file messages with their
// severity, and one completion with the engine's result text.
TEST(BackupJobs, EachOperationReportsProgressMessagesAndOneCompletion) {
  using vantor::platform::Severity;
  TempDir src("src"), dest("dest"), out("out");
  makeFiles(src, 5, 100000);
  writeFile(src.path() / "gone.txt", "vanishes");
  LoopScope scope;
  TZIdizOvu z;
  configure(z, src, dest);
  z.setIncludeNames({src.str() + "/*.*", src.str() + "/missing/*.*"});
  z.setLogFileMode(TLogFileMode::LFM_CreateNew);
  z.setLogFileName((out.path() / "log").string());
  z.setHandleOpenError(TReaction::AW_IGNORE);
  z.OnEndFileScan = [&](const std::string &, TReaction &) { fs::remove(src.path() / "gone.txt"); };
  {
    BackupJob job(z);
    EXPECT_EQ(job.name(), "Backup");
    const Told told = runToEnd(job, scope.loop);
    ASSERT_EQ(told.results.size(), 1u);
    EXPECT_EQ(told.results[0].outcome, JobOutcome::Succeeded);
    EXPECT_TRUE(told.has(Severity::Error, "gone.txt not backed up due to open error"));
    EXPECT_TRUE(told.has(Severity::Warning, "/missing/*.* was not found"));
    EXPECT_EQ(told.last.phase, "Clearing archive marks");
    EXPECT_EQ(told.last.done, 6u);
    EXPECT_EQ(told.last.total, 6u);
  }
  z.OnEndFileScan = nullptr;
  z.setLogFileMode(TLogFileMode::LFM_NoLog);
  z.setIncludeNames({"*"});
  z.setRedirectRestore(true);
  z.setFlatRestore(true);
  z.setRestoreTo(out.str());
  z.setNoFileCRCs(true); // gone.txt is stored empty
  {
    RestoreJob job(z);
    const Told told = runToEnd(job, scope.loop);
    ASSERT_EQ(told.results.size(), 1u);
    EXPECT_TRUE(told.results[0].ok()) << told.results[0].error;
    EXPECT_EQ(told.last.phase, "Restoring");
    EXPECT_EQ(told.last.unit, "bytes");
    EXPECT_EQ(told.last.done, 500000u + 8u);
    EXPECT_EQ(told.last.total, told.last.done);
    EXPECT_EQ(readFile(out.path() / "f004.bin"), readFile(src.path() / "f004.bin"));
  }
  writeFile(src.path() / "f002.bin", "changed");
  {
    VerifyJob job(z);
    const Told told = runToEnd(job, scope.loop);
    ASSERT_EQ(told.results.size(), 1u);
    EXPECT_EQ(told.results[0].outcome, JobOutcome::Failed);
    EXPECT_EQ(told.results[0].error, "Error during verification of files");
    EXPECT_EQ(job.resultCode(), 98);
    EXPECT_TRUE(told.has(Severity::Error, "f002.bin differs from file on backup"));
  }
  z.setIncludeNames({});
  z.setExcludeNames({"f000.bin"});
  {
    DeleteFilesJob job(z);
    const Told told = runToEnd(job, scope.loop);
    ASSERT_EQ(told.results.size(), 1u);
    EXPECT_TRUE(told.results[0].ok()) << told.results[0].error;
    EXPECT_EQ(told.last.phase, "Writing the archive back");
    EXPECT_EQ(told.last.done, told.last.total);
  }
  {
    CatalogJob job(z);
    const Told told = runToEnd(job, scope.loop);
    ASSERT_EQ(told.results.size(), 1u);
    EXPECT_TRUE(told.results[0].ok());
    EXPECT_EQ(z.FileList().size(), 5u);
    EXPECT_EQ(told.last.phase, "Reading the catalog");
  }
  z.setBackupDestination((dest.path() / "nothing").string());
  {
    CommentJob job(z);
    const Told told = runToEnd(job, scope.loop);
    ASSERT_EQ(told.results.size(), 1u);
    EXPECT_EQ(told.results[0].error, "Error creating the backup archive");
  }
}

// Cancel ends a job as cancelled; a second operation on a busy engine is refused with a
// clear reason while the first goes on.
TEST(BackupJobs, CancelAndOneOperationAtATime) {
  TempDir src("src"), dest("dest");
  makeFiles(src, 3, 100000);
  LoopScope scope;
  TZIdizOvu z;
  configure(z, src, dest);
  BackupJob job(z);
  z.OnEndFileScan = [&](const std::string &, TReaction &) { job.cancel(); };
  Told told = runToEnd(job, scope.loop);
  ASSERT_EQ(told.results.size(), 1u);
  EXPECT_EQ(told.results[0].outcome, JobOutcome::Cancelled);
  EXPECT_EQ(told.results[0].error, "Abortion by the calling application / user");
  EXPECT_FALSE(fs::exists(dest.path() / "Backup"));

  z.OnEndFileScan = nullptr;
  VerifyJob second(z);
  std::vector<JobResult> refused;
  second.onFinished = [&](const JobResult &r) { refused.push_back(r); };
  std::optional<JobResult> first;
  job.onFinished = [&](const JobResult &r) { first = r; };
  ASSERT_TRUE(job.start());
  EXPECT_FALSE(second.start());
  EXPECT_THROW(z.Start(TOperation::Catalog), std::logic_error);
  EXPECT_THROW(z.Catalog(), std::logic_error);
  scope.loop.runUntil([&] { return first.has_value() && !refused.empty(); });
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].outcome, JobOutcome::Failed);
  EXPECT_NE(refused[0].error.find("one operation at a time"), std::string::npos);
  EXPECT_TRUE(first->ok()) << first->error;
}
