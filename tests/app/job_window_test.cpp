// A window over a job, the way every workflow window runs long work: the job on its worker
// thread, progress polled by the window's timer, Abort through the job, the completion on
// the main thread, and the window closable at any moment.

#include "app/app_test.h"
#include "app/drives/drive_use.h"
#include "app/drives/job_watcher.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <thread>

using namespace vantor;
using vantor::app::DriveUse;
using vantor::app::JobWatcher;

namespace {

// Counts to `steps`, one step per millisecond, until cancelled; steps 0 runs until cancelled.
class CountingJob final : public platform::Job {
public:
  explicit CountingJob(uint64_t steps) : steps_(steps) {}
  ~CountingJob() override {
    silence();
    stop_ = true;
    if (worker_.joinable()) {
      worker_.join();
    }
  }
  std::string name() const override { return "Count"; }
  bool start() override {
    markStarted();
    setPhase("Counting", "steps", steps_);
    worker_ = std::thread([this] {
      for (uint64_t i = 1; steps_ == 0 || i <= steps_; ++i) {
        if (stop_ || cancelRequested()) {
          finish({platform::JobOutcome::Cancelled, "cancelled"});
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        setProgress(i, steps_);
      }
      report(platform::Severity::Info, "counted");
      finish({});
    });
    return true;
  }
  void cancel() override { markCancelRequested(); }

private:
  uint64_t steps_;
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

class JobWindow : public QWidget {
public:
  explicit JobWindow(uint64_t steps) : job(steps), watcher(job, QStringLiteral("vsr0"), this) {
    auto* layout = new QVBoxLayout(this);
    bar = new QProgressBar(this);
    abort = new QPushButton(QStringLiteral("Abort"), this);
    status = new QLabel(this);
    layout->addWidget(bar);
    layout->addWidget(abort);
    layout->addWidget(status);
    watcher.timer()->setInterval(5);
    connect(abort, &QPushButton::clicked, &watcher, &JobWatcher::cancel);
    connect(&watcher, &JobWatcher::progressChanged, this,
            [this](const platform::JobProgress& p) { bar->setValue(p.percent()); });
    connect(&watcher, &JobWatcher::message, this,
            [this](const platform::JobMessage& m) { messages << QString::fromStdString(m.text); });
    connect(&watcher, &JobWatcher::finished, this, [this](const platform::JobResult& r) {
      outcome = r.outcome;
      finishedOnMain = QThread::currentThread() == QCoreApplication::instance()->thread();
      ++completions;
      status->setText(r.ok() ? QStringLiteral("Done") : QString::fromStdString(r.error));
    });
  }

  CountingJob job;
  JobWatcher watcher;
  QProgressBar* bar = nullptr;
  QPushButton* abort = nullptr;
  QLabel* status = nullptr;
  QStringList messages;
  platform::JobOutcome outcome = platform::JobOutcome::Failed;
  bool finishedOnMain = false;
  int completions = 0;
};

using JobWindowTest = vantor::test::AppTest;

TEST_F(JobWindowTest, ProgressIsPolledAndTheCompletionArrivesOnTheMainThread) {
  JobWindow window(300);
  window.show();
  ASSERT_TRUE(window.watcher.start());
  EXPECT_TRUE(window.watcher.busy());
  EXPECT_TRUE(DriveUse::instance().inUse("vsr0"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.bar->value() > 0; }, 10000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.completions == 1; }, 10000));
  EXPECT_TRUE(window.finishedOnMain);
  EXPECT_EQ(window.outcome, platform::JobOutcome::Succeeded);
  EXPECT_EQ(window.bar->value(), 100);
  EXPECT_EQ(window.messages, QStringList{"counted"});
  EXPECT_FALSE(window.watcher.busy());
  EXPECT_FALSE(DriveUse::instance().inUse("vsr0"));
}

// Abort goes through the job; the window stays busy (and the drive held) until the
// completion arrives.
TEST_F(JobWindowTest, AbortIsHonouredAndTheWindowStaysBusyUntilTheCompletion) {
  JobWindow window(0);
  ASSERT_TRUE(window.watcher.start());
  EXPECT_FALSE(JobWatcher(window.job, "vsr0").start()); // a second job on the same drive is refused
  QTest::mouseClick(window.abort, Qt::LeftButton);
  EXPECT_TRUE(window.watcher.busy());
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.completions == 1; }, 10000));
  EXPECT_EQ(window.outcome, platform::JobOutcome::Cancelled);
  EXPECT_FALSE(window.watcher.busy());
  EXPECT_FALSE(DriveUse::instance().anyInUse());
}

// Closing a window that deletes itself mid-job stops the job and delivers nothing afterwards.
TEST_F(JobWindowTest, ClosingTheWindowMidJobNeitherHangsNorDeliversLater) {
  auto* window = new JobWindow(0);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
  ASSERT_TRUE(window->watcher.start());
  EXPECT_TRUE(QTest::qWaitFor([&] { return window->job.progress().done > 0; }, 10000));
  bool destroyed = false;
  QObject::connect(window, &QObject::destroyed, [&] { destroyed = true; });
  window->close();
  EXPECT_TRUE(QTest::qWaitFor([&] { return destroyed; }, 10000));
  QTest::qWait(20); // a late completion, if any were posted, would run now and touch freed memory
  EXPECT_FALSE(DriveUse::instance().anyInUse());
}

} // namespace
