#include "platform/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using vantor::platform::MainLoop;

TEST(MainLoop, SendFromWorkerRunsOnMainThreadAndWaits) {
  MainLoop loop;
  const auto mainId = std::this_thread::get_id();
  std::atomic<bool> ranOnMain{false};
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    loop.send([&] { ranOnMain = std::this_thread::get_id() == mainId; });
    // send() returned, so the handler has run.
    EXPECT_TRUE(ranOnMain.load());
    loop.post([&] { finished = true; });
  });
  loop.runUntil([&] { return finished.load(); }, 10);
  worker.join();
  EXPECT_TRUE(ranOnMain);
}

TEST(MainLoop, SendOnMainThreadRunsAtOnce) {
  MainLoop loop;
  int n = 0;
  loop.send([&] { ++n; });
  EXPECT_EQ(n, 1);
  loop.post([&] { ++n; });
  EXPECT_EQ(n, 1);
  loop.processMessages();
  EXPECT_EQ(n, 2);
}

TEST(ScopedDispatcher, InstallsForTheScopeAndPutsThePreviousBack) {
  using vantor::platform::dispatcher;
  using vantor::platform::ScopedDispatcher;
  vantor::platform::Dispatcher* const inlineOne = &dispatcher();
  MainLoop outer, inner;
  {
    ScopedDispatcher a(outer);
    EXPECT_EQ(&dispatcher(), &outer);
    try {
      ScopedDispatcher b(inner);
      EXPECT_EQ(&dispatcher(), &inner);
      throw 1;
    } catch (int) {
    }
    EXPECT_EQ(&dispatcher(), &outer) << "left by an exception";
  }
  EXPECT_EQ(&dispatcher(), inlineOne);
}
