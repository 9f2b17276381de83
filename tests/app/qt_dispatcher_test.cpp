/*
 * Checks that QtDispatcher hands work to the Qt main thread. post queues a task and returns at
 * once. send from a worker blocks until the main thread has run the task. send on the main thread
 * runs the task inline.
 */
#include "app/core/qt_dispatcher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

using vantor::app::QtDispatcher;

namespace {

TEST(QtDispatcher, PostRunsLaterOnTheMainThread) {
  QtDispatcher dispatcher;
  std::atomic<bool> onMain{false};
  std::atomic<bool> ran{false};
  std::thread worker([&] {
    dispatcher.post([&] {
      onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
      ran = true;
    });
  });
  // Joining before the check shows that post returned without running the task. Nothing runs it
  // until qWaitFor spins the main thread's event loop.
  worker.join();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ran.load(); }, 5000));
  EXPECT_TRUE(onMain);
}

TEST(QtDispatcher, SendFromWorkerWaitsForTheMainThread) {
  QtDispatcher dispatcher;
  std::atomic<bool> onMain{false};
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    dispatcher.send([&] { onMain = QThread::currentThread() == QCoreApplication::instance()->thread(); });
    EXPECT_TRUE(onMain.load());
    returned = true;
  });
  // The main thread must spin its event loop here so the queued task can run. Joining first would
  // leave the worker blocked in send while the main thread waits in join.
  EXPECT_TRUE(QTest::qWaitFor([&] { return returned.load(); }, 5000));
  worker.join();
}

// On the main thread a blocking queued call would wait for itself: send runs at once.
TEST(QtDispatcher, SendOnTheMainThreadRunsAtOnce) {
  QtDispatcher dispatcher;
  int n = 0;
  dispatcher.send([&] { ++n; });
  EXPECT_EQ(n, 1);
}

} // namespace
