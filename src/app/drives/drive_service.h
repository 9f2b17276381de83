#pragma once
// One drive's service: every command for the drive runs here, on the service's own worker,
// one request at a time and in the order asked, while the drive is held under the request's
// name (DriveUse shows the holder to every window). A long engine job starts through the
// service too and holds the drive until its completion, so a disc check asked meanwhile
// waits for the job and a job asked during a check starts once the check is done.
// Every request's follow-up runs on the main thread, also when the work threw (then with
// the error text). The service publishes what it knows of the disc as a DiscStatus after
// every check, arrival, removal and job end.
//
// Main thread only, except the work functions, which run on the worker. Destroying the
// service drops what is queued, waits for the request under way (a drive command ends at
// its time-out at the latest) and delivers nothing afterwards.

#include "app/drives/disc_status.h"
#include "app/drives/drive_use.h"
#include "drive/scsi_device.h"
#include "platform/dispatcher.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace vantor::platform {
class Job;
}

namespace vantor::app {

class DriveService final : public QObject {
  Q_OBJECT
public:
  // drive: the kernel name ("sr0", "vsr0"); empty for the bus itself (scans), which is
  // never shown as held.
  explicit DriveService(QString drive, QObject* parent = nullptr);
  ~DriveService() override;

  const QString& drive() const { return drive_; }
  // The drive list line this service's device selects before its first command.
  void setLine(const QString& line) { line_ = line; }
  const QString& line() const { return line_; }

  using Work = std::function<void(drive::TSCSIDevice& device)>;
  struct Request {
    QString holder;                           // "Disc check", shown while it runs
    Work work;                                // on the worker; the service's own device
    std::function<void(const QString&)> done; // on the main thread; the error text of a throw
    std::function<void()> started;            // on the main thread, as the work begins
    QString key;                              // a queued request of the same key is not queued twice
    QPointer<QObject> owner;                  // when set: done only while it lives
  };
  // Queues a request; returns its id (0 when one of the same key waits already).
  quint64 submit(Request request);
  // Drops a queued request (its done never runs): true. One under way runs to its end: false.
  bool withdraw(quint64 id);
  // Drops the queued requests of a holder ("Disc check"): moot once another drive is chosen.
  void dropQueued(const QString& holder);
  // Drops every queued request and asks a running job to stop.
  void cancel();
  // For an owner that goes: drops its queued requests and waits for its request under way,
  // whose work may use the owner's objects (a drive command ends at its time-out at the latest).
  void cancelWork(const QObject* owner, bool waitForRunning = true);

  // A long job: prepare runs on the worker (the write speed, the tray), then start on the
  // main thread; the drive stays held until release(ticket). cancel asks the job to stop.
  // Returns the ticket, or 0 when another job holds the drive or waits for it.
  quint64 startJob(const QString& holder, Work prepare, std::function<void()> start,
                   std::function<void()> cancel = {});
  void release(quint64 ticket);

  // Who holds the drive now ("Disc check", "Burn"); empty when free.
  QString holder() const;
  bool jobRunning() const { return jobTicket_ != 0; }
  bool jobWaiting() const;
  bool idle() const { return !running_ && queue_.empty() && jobTicket_ == 0; }
  int pending() const { return static_cast<int>(queue_.size()); }

  // The disc: the check reads it and publishes; arrival and removal come from probeMedia.
  const DiscStatus& status() const { return status_; }
  void checkDisc();
  void ejectOrLoad(bool eject, std::function<void(bool ok)> done = {});
  // Asks an idle drive whether a disc came or went; skipped while the drive is held or work waits.
  void probeMedia();
  // Whether the last check or probe found a disc (nullopt before the first).
  std::optional<bool> discPresent() const { return lastPresent_; }

signals:
  void statusChanged(const vantor::app::DiscStatus& status);
  void checkStarted();
  void checked(const vantor::app::DiscStatus& status); // after statusChanged, for a check
  void discArrived();
  void discRemoved();
  // The holder changed (empty: the drive is free again).
  void busyChanged(const QString& holder);
  // The first queued request waits because a job holds the drive.
  void deferred(const QString& drive, const QString& holder);
  void idleAgain();

private:
  struct Entry {
    quint64 id = 0;
    Request request;
    bool job = false;
    bool hadOwner = false;
    std::function<void()> start;
    std::function<void()> cancel;
  };
  void pump();
  void runOnWorker(std::function<void()> fn);
  void finished(const QString& error);
  void workerLoop();
  void publish(DiscStatus status);
  bool selectOnWorker(drive::TSCSIDevice& device, std::string& error);

  QString drive_;
  QString line_;
  std::string selectedLine_; // the line the device selected (worker only)
  std::unique_ptr<drive::TSCSIDevice> device_;

  std::deque<Entry> queue_;
  quint64 nextId_ = 1;
  bool running_ = false;
  bool waiting_ = false;
  Entry current_;
  std::unique_ptr<DriveUse::Claim> claim_;
  quint64 jobTicket_ = 0;
  std::function<void()> jobCancel_;

  DiscStatus status_;
  std::optional<bool> lastPresent_;

  // The worker: one thread for the service's life, fed one function at a time.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::function<void()> next_;
  bool stopping_ = false;
  bool working_ = false; // the worker runs a function
  std::condition_variable rested_;
  platform::EventGate events_;
  std::thread worker_;
};

// The disc check: a disc present and ready (past the unit attention a changed disc raises
// once), and its figures. One retry after UNIT ATTENTION, for every caller.
bool discReady(drive::TSCSIDevice& device);
DiscStatus readDiscStatus(drive::TSCSIDevice& device, const QString& driveName);
// An Eject button's command: writes the drive's cache out, allows removal (a locked tray
// refuses to open) and opens the tray. True when the drive accepted the eject itself: with
// no disc the cache and the lock may fail while the tray still opens.
bool ejectMedium(drive::TSCSIDevice& device);

} // namespace vantor::app
