#include "platform/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

using vantor::platform::EventGate;

TEST(EventGate, ClosingDropsQueuedEventsAndReleasesAWaitingSender) {
  MainLoop loop;
  vantor::platform::setDispatcher(&loop);
  EventGate gate;
  int ran = 0;
  std::atomic<bool> sent{false}, answered{true};
  std::thread worker([&] {
    gate.post([&] { ++ran; });
    answered = gate.send([&] { ++ran; }); // the main thread does not run its loop
    sent = true;
  });
  // Let the worker reach its wait; closing before would end the send the same way.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  gate.close(); // the worker's send returns without an answer
  worker.join();
  EXPECT_FALSE(answered.load());
  loop.processMessages();
  EXPECT_EQ(ran, 0) << "nothing queued before the close runs after it";

  // A new generation delivers again; on the main thread at once.
  gate.reopen();
  EXPECT_TRUE(gate.send([&] { ++ran; }));
  gate.raise([&] { ++ran; });
  EXPECT_EQ(ran, 2);
  std::thread poster([&] { gate.raise([&] { ++ran; }); });
  poster.join();
  EXPECT_EQ(ran, 2);
  loop.processMessages();
  EXPECT_EQ(ran, 3);
  vantor::platform::setDispatcher(nullptr);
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
