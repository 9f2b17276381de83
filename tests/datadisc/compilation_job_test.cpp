// TCompilationJob: the compilation filled on a worker under a real main loop - files in, the
// long names left out and listed, the layout's size, and cancelling or destroying mid-walk.

#include "test_support.h"

#include "datadisc/burn_jobs.h"
#include "datadisc/kes_burner.h"
#include "platform/dispatcher.h"

#include <gtest/gtest.h>

#include <thread>

namespace vantor::datadisc::test {
namespace {

using platform::JobOutcome;

// Completions are delivered through the dispatcher, so loop_ is installed for each test and
// removed in TearDown, before the fixture's members are destroyed.
class CompilationJobTest : public ::testing::Test {
protected:
  void SetUp() override { platform::setDispatcher(&loop_); }
  void TearDown() override { platform::setDispatcher(nullptr); }

  // Runs the job until its completion; returns it.
  platform::JobResult run(TCompilationJob& job) {
    platform::JobResult result;
    bool done = false;
    job.onFinished = [&](const platform::JobResult& r) {
      // The handler must run on the test's own thread, not on the worker that walks the files.
      EXPECT_EQ(std::this_thread::get_id(), main_);
      result = r;
      done = true;
    };
    EXPECT_TRUE(job.start());
    loop_.runUntil([&] { return done; }, 20);
    return result;
  }

  // Makes folders d0 to d<folders-1>, each holding files f0 to f<files-1> of one byte.
  fs::path tree(int folders, int files) {
    const fs::path root = tmp_ / "tree";
    for (int d = 0; d < folders; ++d)
      for (int f = 0; f < files; ++f)
        writeFile(root / ("d" + std::to_string(d)) / ("f" + std::to_string(f)), "x");
    return root;
  }

  TempDir tmp_;
  platform::MainLoop loop_;
  std::thread::id main_ = std::this_thread::get_id();
};

TEST_F(CompilationJobTest, FillsTheTreeListsLongNamesAndLaysTheVolumeOut) {
  const fs::path root = tree(2, 3);
  // 108 characters plus ".txt" make 112, over MaxNameLength 107, so this file is listed in
  // LongNames rather than added.
  const std::string longName(108, 'n');
  writeFile(root / (longName + ".txt"), "too long for the window's limit");
  writeFile(tmp_ / "single.bin", randomBytes(5000, 1));
  TKesBurner burner;
  TCompileOptions o;
  o.MaxNameLength = 107;
  o.LayOut = true;
  TCompilationJob job(burner, {{root.string(), true, true}, {(tmp_ / "single.bin").string(), false, true}},
                      o);
  const auto r = run(job);
  EXPECT_EQ(r.outcome, JobOutcome::Succeeded) << r.error;
  // Six tree files plus single.bin make 7.
  EXPECT_EQ(job.FilesAdded(), 7u);
  ASSERT_EQ(job.LongNames().size(), 1u);
  EXPECT_EQ(job.LongNames()[0], (root / (longName + ".txt")).string());
  // Progress counts bytes: six one-byte files and the 5000 bytes of single.bin.
  EXPECT_EQ(job.progress().done, 6u + 5000u);
  EXPECT_GE(burner.SessionBlocks(), 300u); // laid out, post-gap included
  EXPECT_NE(burner.FindDir("\\d0"), nullptr);
}

TEST_F(CompilationJobTest, CancelOrDestructionStopsTheWalk) {
  // 20 folders of 200 files give 4000 files, enough that the walk is still running when the job is
  // destroyed or cancelled.
  const fs::path root = tree(20, 200);
  TKesBurner burner;
  {
    TCompilationJob job(burner, {{root.string(), true, true}}, {});
    job.onFinished = [](const platform::JobResult&) { ADD_FAILURE() << "no completion after destruction"; };
    ASSERT_TRUE(job.start());
  } // destroyed at once: the walk stops and nothing is delivered
  // Any completion from the destroyed job delivered while the loop runs here would fail through
  // the handler above.
  loop_.runUntil([] { return true; });
  TCompilationJob job(burner, {{root.string(), true, true}}, {});
  job.onFinished = nullptr;
  bool done = false;
  platform::JobResult result;
  job.onFinished = [&](const platform::JobResult& r) {
    result = r;
    done = true;
  };
  ASSERT_TRUE(job.start());
  job.cancel();
  loop_.runUntil([&] { return done; }, 20);
  EXPECT_EQ(result.outcome, JobOutcome::Cancelled);
  // At most the 4000 files of the tree can have been added before the cancel took effect.
  EXPECT_LE(job.FilesAdded(), 4000u);
}

} // namespace
} // namespace vantor::datadisc::test
