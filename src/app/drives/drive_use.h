#pragma once
// Which drive is held, by whom, program-wide: the drive services record here the job or the
// command that holds each drive (a job for its whole run, a disc check while it runs), so
// the tray, the launcher and every window can show it and quitting can ask the holders to
// stop. A service waits while a claim made elsewhere holds its drive. Main thread only.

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
  // Asks every holder that can stop to stop (an erase runs on to its end); returns at once:
  // changed() tells when each drive is free.
  void cancelAll();
  int count() const; // drives held now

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
