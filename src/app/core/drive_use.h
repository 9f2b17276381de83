#pragma once
// Which drive is in use by which job. A job (data burn, image burn, erase, audio burn or
// erase, disc copy) claims its drive for as long as it runs; every command a window sends on
// its own (disc check, eject, load, listing a disc) asks first and waits or refuses while the
// drive is claimed, so it never interleaves with a write. Main thread only.

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>

namespace vantor::app {

class DriveUse final : public QObject {
  Q_OBJECT
public:
  static DriveUse& instance();

  // Held by a job for the length of its work; releases the drive when destroyed.
  class Claim {
  public:
    ~Claim();
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    const QString& drive() const { return drive_; }

  private:
    friend class DriveUse;
    explicit Claim(QString drive) : drive_(std::move(drive)) {}
    QString drive_;
  };

  // nullptr when the drive is already claimed (by the job named in holder()). cancel asks the
  // job to stop (its engine's abort); the claim ends when the job has really finished.
  std::unique_ptr<Claim> claim(const QString& drive, const QString& job, std::function<void()> cancel = {});
  bool inUse(const QString& drive) const;
  QString holder(const QString& drive) const; // the job's name, empty when free
  bool anyInUse() const { return !holders_.empty(); }
  QString describe() const; // "sr0: Burn, vsr1: Erase"
  // Asks every job to stop, then lets events run until all drives are free or timeoutMs has
  // passed; true when all are free. For quitting: never waits inside an engine call.
  bool cancelAllAndWait(int timeoutMs);

signals:
  void changed(const QString& drive);

private:
  DriveUse() = default;
  void release(const QString& drive);
  struct Holder {
    QString job;
    std::function<void()> cancel;
  };
  std::map<QString, Holder> holders_;
};

} // namespace vantor::app
