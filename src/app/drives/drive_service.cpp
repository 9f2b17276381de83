/*
 * Serializes all work for one drive. Requests and jobs wait in queue_. pump claims the drive
 * through DriveUse and hands one request at a time to a single worker thread, which posts the
 * result back through events_ to finished. A job is a queue entry that, after its optional
 * preparation, keeps the drive under jobTicket_ until release; meanwhile pump only reports
 * deferred. next_, working_ and stopping_ are shared with the worker under mutex_. Disc checks and
 * probes are ordinary keyed requests whose done callbacks publish a DiscStatus.
 */
#include "app/drives/drive_service.h"

#include "drive/drive_choice.h"
#include "drive/media_events.h"
#include "drive/transport.h"

#include <exception>
#include <stdexcept>

namespace vantor::app {

namespace {

constexpr uint8_t kUnitAttention = 0x06;
const QString kCheckHolder = QStringLiteral("Disc check");

// An exception with an empty what(), or one not derived from std::exception, becomes "unknown
// failure". A failed request therefore never reports the empty text that done callbacks read as
// success.
QString errorText(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    const QString text = QString::fromStdString(x.what());
    return text.isEmpty() ? QStringLiteral("unknown failure") : text;
  } catch (...) {
    return QStringLiteral("unknown failure");
  }
}

} // namespace

bool discReady(drive::TSCSIDevice& device) {
  // A disc just put in answers UNIT ATTENTION once before it is ready: one more try.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (device.TestUnitReady(5000)) {
      return true;
    }
    // Any other sense key, or a second UNIT ATTENTION, ends in false.
    if (device.LastSenseCodes().key != kUnitAttention) {
      return false;
    }
  }
  return false;
}

DiscStatus readDiscStatus(drive::TSCSIDevice& device, const QString& driveName) {
  DiscStatus s;
  s.drive = driveName;
  drive::TDisc disc;
  device.GetDiscInfo(disc);
  // A disc that reports present but fails discReady counts as Empty, and the device's last error
  // text is kept.
  const bool present = disc.DiscPresent && discReady(device);
  s.presence = present ? DiscStatus::Presence::Present : DiscStatus::Presence::Empty;
  if (!present) {
    s.lastError = QString::fromStdString(device.LastErrorText);
    // The empty name maps to picture 15, the unknown disc.
    s.imageIndex = discImageIndex(QString());
    return s;
  }
  setDiscFigures(s, device.ReadDiscFigures());
  return s;
}

DriveService::DriveService(QString drive, QObject* parent)
    : QObject(parent), drive_(std::move(drive)), device_(std::make_unique<drive::TSCSIDevice>()) {
  status_.drive = drive_;
  // Queued: a claim or release of our own must not start the next request from inside itself.
  connect(&DriveUse::instance(), &DriveUse::changed, this, &DriveService::pump, Qt::QueuedConnection);
  // Started last, after every member the loop uses has been set up.
  worker_ = std::thread([this] { workerLoop(); });
}

DriveService::~DriveService() {
  // The queue is cleared first so nothing new reaches the worker; once stopping_ is set,
  // workerLoop returns after any function it is running.
  queue_.clear();
  // Closing first lets a worker waiting in an engine's send go, so the join cannot hang.
  events_.close();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

void DriveService::workerLoop() {
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock lock(mutex_);
      // Wakes for a new function or for a stop. A function handed over before the stop still runs,
      // because the loop returns only when next_ is empty.
      wake_.wait(lock, [this] { return stopping_ || next_; });
      if (!next_) {
        return;
      }
      fn = std::move(next_);
      next_ = nullptr;
      // working_ lets cancelWork wait until both the hand-over and the run are over.
      working_ = true;
    }
    fn();
    {
      std::lock_guard lock(mutex_);
      working_ = false;
    }
    // Notified outside the lock; cancelWork checks its condition again when it wakes.
    rested_.notify_all();
  }
}

void DriveService::cancelWork(const QObject* owner, bool waitForRunning) {
  // Queued requests of that owner are removed, but jobs are kept.
  std::erase_if(queue_, [owner](const Entry& e) { return !e.job && e.request.owner == owner; });
  if (queue_.empty()) {
    waiting_ = false;
  }
  if (waitForRunning && running_ && current_.request.owner == owner) {
    std::unique_lock lock(mutex_);
    // Waits only for the worker. The posted finished still comes later, and it skips done when the
    // owner is gone.
    rested_.wait(lock, [this] { return !working_ && !next_; });
  }
}

void DriveService::runOnWorker(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    // pump calls this only while running_ is false, so a function still waiting in next_ is not
    // replaced.
    next_ = std::move(fn);
  }
  wake_.notify_one();
}

quint64 DriveService::submit(Request request) {
  // A keyed request is dropped with 0 when one with the same key is already queued; for example, a
  // second "probe" while one waits. A running request with that key has left the queue and does
  // not count.
  if (!request.key.isEmpty()) {
    for (const Entry& e : queue_) {
      if (!e.job && e.request.key == request.key) {
        return 0;
      }
    }
  }
  Entry e;
  e.id = nextId_++;
  // Remembered so that finished can tell an owner that was deleted from a request that never had
  // one.
  e.hadOwner = !request.owner.isNull();
  e.request = std::move(request);
  queue_.push_back(std::move(e));
  const quint64 id = queue_.back().id;
  waiting_ = false; // a new request that has to wait says so too
  pump();
  return id;
}

bool DriveService::withdraw(quint64 id) {
  // Removes any entry with that id, job or not; a running request is no longer in the queue and is
  // not affected.
  const auto removed = std::erase_if(queue_, [id](const Entry& e) { return e.id == id; });
  if (queue_.empty()) {
    waiting_ = false;
  }
  return removed != 0;
}

void DriveService::dropQueued(const QString& holder) {
  std::erase_if(queue_, [&holder](const Entry& e) { return !e.job && e.request.holder == holder; });
  if (queue_.empty()) {
    waiting_ = false;
  }
  // When dropping leaves the service idle, idleAgain is emitted at once.
  if (idle()) {
    emit idleAgain();
  }
}

void DriveService::cancel() {
  // Everything queued goes, jobs included. A running request is left to finish, and a job holding
  // the drive is asked to stop through its own cancel.
  queue_.clear();
  waiting_ = false;
  if (jobTicket_ != 0 && jobCancel_) {
    jobCancel_();
  }
}

bool DriveService::jobWaiting() const {
  for (const Entry& e : queue_) {
    if (e.job) {
      return true;
    }
  }
  return false;
}

quint64 DriveService::startJob(const QString& holder, Work prepare, std::function<void()> start,
                               std::function<void()> cancel) {
  // One job at a time: a start while a job holds the drive or waits in the queue returns 0.
  if (jobTicket_ != 0 || jobWaiting()) {
    return 0;
  }
  Entry e;
  e.id = nextId_++;
  e.job = true;
  e.request.holder = holder;
  e.request.work = std::move(prepare);
  e.start = std::move(start);
  e.cancel = std::move(cancel);
  queue_.push_back(std::move(e));
  const quint64 id = queue_.back().id;
  pump();
  return id;
}

void DriveService::release(quint64 ticket) {
  // A ticket of 0, or one that does not hold the drive, is treated as the id of a queued job.
  if (ticket == 0 || ticket != jobTicket_) {
    // A job that never reached the drive gives its place up.
    withdraw(ticket);
    return;
  }
  jobTicket_ = 0;
  jobCancel_ = nullptr;
  // Dropping claim_ lets the drive's other users in.
  claim_.reset();
  emit busyChanged(QString());
  // What the job did to the disc is published: the check follows the job. Queued, so that
  // a job being torn down in this same turn has let go of the drive first.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // With no drive name there is nothing to check.
        if (!drive_.isEmpty()) {
          checkDisc();
        }
        pump();
        if (idle()) {
          emit idleAgain();
        }
      },
      Qt::QueuedConnection);
}

QString DriveService::holder() const {
  // During a job, current_ keeps only the holder, set when the job took the drive.
  if (running_ || jobTicket_ != 0) {
    return current_.request.holder;
  }
  return {};
}

void DriveService::pump() {
  // Called again from submit, finished, release and DriveUse::changed; it does nothing while a
  // request runs or the queue is empty.
  if (running_ || queue_.empty()) {
    return;
  }
  if (jobTicket_ != 0) {
    // deferred is sent once per wait, not on every pump.
    if (!waiting_) {
      waiting_ = true;
      emit deferred(drive_, holder());
    }
    return; // the job's release brings us back
  }
  if (!drive_.isEmpty()) {
    // A claim made outside the services (a test's, a tool's) is waited for as well.
    claim_ = DriveUse::instance().claim(drive_, queue_.front().request.holder, queue_.front().cancel);
    if (!claim_) {
      if (!waiting_) {
        waiting_ = true;
        emit deferred(drive_, DriveUse::instance().holder(drive_));
      }
      return; // DriveUse::changed brings us back
    }
  }
  waiting_ = false;
  current_ = std::move(queue_.front());
  queue_.pop_front();
  if (current_.job && !current_.request.work) {
    // Nothing to prepare on the drive: the job starts now, holding the drive.
    Entry job = std::move(current_);
    jobTicket_ = job.id;
    jobCancel_ = std::move(job.cancel);
    current_ = Entry{};
    current_.request.holder = job.request.holder;
    emit busyChanged(job.request.holder);
    if (job.start) {
      job.start();
    }
    return;
  }
  running_ = true;
  emit busyChanged(current_.request.holder);
  // started runs before the work is handed to the worker.
  if (current_.request.started) {
    current_.request.started();
  }
  Work work = std::move(current_.request.work);
  drive::TSCSIDevice* device = device_.get();
  runOnWorker([this, work = std::move(work), device] {
    QString error;
    try {
      std::string selectError;
      // A false result with no error text means no line is set; the work then still runs on the
      // device as it is.
      if (!selectOnWorker(*device, selectError) && !selectError.empty()) {
        throw std::runtime_error(selectError);
      }
      if (work) {
        work(*device);
      }
    } catch (...) {
      error = errorText(std::current_exception());
    }
    // Exactly one finished is posted for each handed-over function, with an empty error on
    // success.
    events_.post([this, error] { finished(error); });
  });
}

bool DriveService::selectOnWorker(drive::TSCSIDevice& device, std::string& error) {
  const std::string wanted = line_.toStdString();
  // An empty line returns false with no error; the line already selected returns true without
  // selecting again.
  if (wanted.empty() || wanted == selectedLine_) {
    return !wanted.empty();
  }
  if (!drive::StartTransport(device, error)) {
    return false;
  }
  if (!drive::SelectDriveLine(device, wanted, error)) {
    return false;
  }
  // Remembered only after success, so a failed select is tried again by the next request.
  selectedLine_ = wanted;
  return true;
}

void DriveService::finished(const QString& error) {
  running_ = false;
  // An owner that existed and is gone gets no callback; a request made without an owner always
  // gets one.
  const bool ownerGone = current_.request.owner.isNull() && current_.hadOwner;
  Entry done = std::move(current_);
  if (done.job) {
    // The job holds the drive from here until it releases it. A preparation that failed
    // (the write speed) does not stop it: the job reports its own first failure.
    jobTicket_ = done.id;
    jobCancel_ = std::move(done.cancel);
    current_ = Entry{};
    current_.request.holder = done.request.holder;
    if (done.start) {
      done.start();
    }
    return;
  }
  current_ = Entry{};
  // Released before done, so a callback that submits new work can claim the drive straight away.
  claim_.reset();
  emit busyChanged(QString());
  if (done.request.done && !ownerGone) {
    done.request.done(error);
  }
  pump();
  if (idle()) {
    emit idleAgain();
  }
}

void DriveService::publish(DiscStatus status) {
  // The drive name is always set to this service's own, whatever the caller filled in.
  status.drive = drive_;
  status_ = std::move(status);
  emit statusChanged(status_);
}

void DriveService::checkDisc() {
  auto found = std::make_shared<DiscStatus>();
  const QString name = drive_;
  // Keyed "check": a check already queued absorbs this one, and submit returns 0.
  submit({kCheckHolder,
          [found, name](drive::TSCSIDevice& device) {
            *found = readDiscStatus(device, name);
            // Other programs may use the drive between our checks.
            drive::SetCloseAfterCommand(true);
          },
          [this, found](const QString& error) {
            // A failed read publishes Empty with the error, even if a disc was present before.
            if (!error.isEmpty()) {
              found->presence = DiscStatus::Presence::Empty;
              found->lastError = error;
            }
            // lastPresent_ is the value that probeMedia compares with.
            lastPresent_ = found->present();
            publish(*found);
            emit checked(status_);
          },
          [this] { emit checkStarted(); }, QStringLiteral("check"), nullptr});
}

void DriveService::ejectOrLoad(bool eject, std::function<void(bool ok)> done) {
  auto ok = std::make_shared<bool>(false);
  submit({kCheckHolder,
          [ok, eject](drive::TSCSIDevice& device) { *ok = device.Eject(eject); },
          [ok, done = std::move(done)](const QString&) {
            if (done) {
              done(*ok);
            }
          },
          {},
          {},
          nullptr});
}

void DriveService::probeMedia() {
  // Skipped while this service is not idle or anyone holds the drive, so a probe never waits
  // behind real work.
  if (drive_.isEmpty() || !idle() || DriveUse::instance().inUse(drive_)) {
    return;
  }
  struct Probe {
    drive::TMediaEvent event = drive::TMediaEvent::None;
    bool present = false;
  };
  auto probe = std::make_shared<Probe>();
  submit({kCheckHolder,
          [probe](drive::TSCSIDevice& device) {
            const drive::TMediaStatus s = drive::GetMediaStatus(device);
            probe->event = s.Event;
            // When the media status got no answer, readiness stands in for presence.
            probe->present = s.Answered ? s.Present : discReady(device);
          },
          [this, probe](const QString& error) {
            const std::optional<bool> before = lastPresent_;
            if (!error.isEmpty() || !before) {
              return; // nothing to compare with before the first check
            }
            lastPresent_ = probe->present;
            // An arrival needs presence plus either a NEW MEDIA event or an earlier absence. A
            // disc swapped between two probes is present both times, and only the event catches
            // it.
            if (probe->present && (probe->event == drive::TMediaEvent::NewMedia || !*before)) {
              emit discArrived();
              checkDisc();
            } else if (!probe->present && (probe->event == drive::TMediaEvent::MediaRemoval || *before)) {
              DiscStatus s;
              s.presence = DiscStatus::Presence::Empty;
              // Empty is published at once, and the follow-up check then reads the drive again.
              publish(s);
              emit discRemoved();
              checkDisc();
            }
          },
          {},
          QStringLiteral("probe"),
          nullptr});
}

bool ejectMedium(drive::TSCSIDevice& device) {
  // The cache is flushed and removal is allowed before the eject is sent.
  device.SynchronizeCache(300000, false);
  device.PreventAllowRemoval(false);
  return device.Eject(true);
}

} // namespace vantor::app
