/*
 * Implements DriveServices, which keeps one DriveService per drive name in a map, made on first
 * use by service(). Each service's signals are passed on only while that service's name matches
 * pendingName_, apart from busyChanged, which is passed on for every drive, and idleAgain, which
 * is passed on only once all services are idle. listDrives runs on the bus service (empty name)
 * and hands each listed line to its drive's service. selectDrive records the new name at once,
 * drops other drives' queued checks, then reads the drive's figures on its worker. The newest live
 * instance is reached through current(), and destroying it restores the one made before it.
 */
#include "app/drives/drive_services.h"

#include "drive/drive_choice.h"
#include "drive/transport.h"

namespace vantor::app {

namespace {
// Works as a stack of instances: each constructor makes itself current and keeps the one it
// replaced in previous_.
DriveServices* g_current = nullptr;
} // namespace

// Example: "1:0:0,sr0: x" has its comma at 5 and the next colon at 9, giving mid(6, 3) = "sr0". A
// line with no comma returns empty even when it has a colon, and a name of "?" counts as none.
QString driveNameOfLine(const QString& line) {
  const int comma = line.indexOf(u',');
  const int colon = line.indexOf(u':', comma + 1);
  if (comma < 0 || colon < 0) {
    return {};
  }
  const QString name = line.mid(comma + 1, colon - comma - 1);
  return name == QLatin1String("?") ? QString() : name;
}

DriveServices::DriveServices(QObject* parent) : QObject(parent) {
  // previous_ is a QPointer, so if the earlier instance is destroyed first, current() later falls
  // back to nullptr rather than to a dead object.
  previous_ = g_current;
  g_current = this;
}

DriveServices::~DriveServices() {
  // Only the current instance restores its predecessor; an older one destroyed out of order leaves
  // g_current alone.
  if (g_current == this) {
    g_current = previous_.data();
  }
  // Each service ends its worker; the bus's last, since it started the transport.
  services_.clear();
}

DriveServices* DriveServices::current() { return g_current; }

DriveService* DriveServices::service(const QString& name) {
  // operator[] inserts an empty slot for an unknown name, so every call here ends with a service
  // for that name; the empty name makes the bus service.
  auto& slot = services_[name];
  if (!slot) {
    slot = std::make_unique<DriveService>(name);
    DriveService* s = slot.get();
    // A service made after a listing takes its line from the cached list at once.
    for (const QString& line : lines_) {
      if (driveNameOfLine(line) == name) {
        s->setLine(line);
      }
    }
    // isSelected is checked when the signal arrives, so a drive that stops being selected goes
    // quiet without being disconnected.
    connect(s, &DriveService::statusChanged, this, [this, s](const DiscStatus& status) {
      if (isSelected(s)) {
        emit statusChanged(status);
      }
    });
    connect(s, &DriveService::checked, this, [this, s](const DiscStatus& status) {
      if (isSelected(s)) {
        emit discChecked(status);
      }
    });
    connect(s, &DriveService::checkStarted, this, [this, s] {
      if (isSelected(s)) {
        emit checkStarted();
      }
    });
    connect(s, &DriveService::discArrived, this, [this, s] {
      if (isSelected(s)) {
        emit mediaArrived();
      }
    });
    connect(s, &DriveService::discRemoved, this, [this, s] {
      if (isSelected(s)) {
        emit mediaRemoved();
      }
    });
    connect(s, &DriveService::busyChanged, this,
            [this, s](const QString& holder) { emit busyChanged(s->drive(), holder); });
    connect(s, &DriveService::deferred, this, [this, s](const QString& drive, const QString& holder) {
      if (isSelected(s)) {
        emit deferred(drive, holder);
      }
    });
    // One service going idle is passed on only when every other service is idle too.
    connect(s, &DriveService::idleAgain, this, [this] {
      if (idle()) {
        emit idleAgain();
      }
    });
  }
  return slot.get();
}

// Unlike status() and discPresent(), which only look up, this creates the selected drive's service
// if it does not exist yet.
DriveService* DriveServices::selected() { return pendingName_.isEmpty() ? nullptr : service(pendingName_); }

DiscStatus DriveServices::status() const {
  const auto it = services_.find(pendingName_);
  if (pendingName_.isEmpty() || it == services_.end()) {
    return {};
  }
  return it->second->status();
}

bool DriveServices::idle() const {
  // With no services made yet, the answer is true.
  for (const auto& [name, s] : services_) {
    if (!s->idle()) {
      return false;
    }
  }
  return true;
}

std::optional<bool> DriveServices::discPresent() const {
  const auto it = services_.find(pendingName_);
  return it == services_.end() ? std::nullopt : it->second->discPresent();
}

void DriveServices::listDrives() {
  // Shared so the worker-side work can fill the results and the main-thread follow-up can read
  // them afterwards.
  auto lines = std::make_shared<std::vector<std::string>>();
  auto error = std::make_shared<std::string>();
  // The key "list" stops a second listing from being queued while one waits.
  service(QString())->submit({kHolder,
                              [lines, error](drive::TSCSIDevice& device) {
                                // A transport that ran already is asked again: drives may have come or gone.
                                const bool running = device.ASPIInitialized();
                                // When the start fails, its text stays in *error and lines stay
                                // empty, so drivesListed reports an empty list with that text.
                                if (!drive::StartTransport(device, *error)) {
                                  return;
                                }
                                // The bus is scanned again only when the transport was already
                                // running or the start found no devices.
                                if (running || device.DeviceList.empty()) {
                                  device.HostAdapterInquiry(0);
                                  device.ScanDevices();
                                }
                                *lines = device.DeviceList;
                              },
                              [this, lines, error](const QString& thrown) {
                                // The transport counts as ready only when the start reported
                                // nothing and the work did not throw.
                                transportReady_ = error->empty() && thrown.isEmpty();
                                lines_.clear();
                                for (const std::string& l : *lines) {
                                  lines_ << QString::fromStdString(l);
                                }
                                for (const QString& line : lines_) {
                                  service(driveNameOfLine(line))->setLine(line);
                                }
                                // A thrown error's text takes precedence over the start's error
                                // text.
                                emit drivesListed(lines_,
                                                  thrown.isEmpty() ? QString::fromStdString(*error) : thrown);
                              },
                              {},
                              QStringLiteral("list"),
                              nullptr});
}

void DriveServices::selectDrive(const QString& line) {
  // Set first, so the old drive's signals stop being passed on even before the new drive answers.
  pendingName_ = driveNameOfLine(line);
  // Checks queued for the drive left are moot, and must not keep it busy while a job holds it.
  for (auto& [name, other] : services_) {
    // The bus and the newly chosen drive keep their queues.
    if (!name.isEmpty() && name != pendingName_) {
      other->dropQueued(kHolder);
    }
  }
  DriveService* s = service(pendingName_);
  s->setLine(line);
  auto snapshot = std::make_shared<DriveSnapshot>();
  snapshot->line = line;
  s->submit({kHolder,
             [snapshot](drive::TSCSIDevice& device) {
               // The service selected the line before this runs (or threw).
               snapshot->name = QString::fromStdString(device.DriveLetter());
               snapshot->deviceLine = QString::fromStdString(device.DeviceLine);
               snapshot->capabilities = device.DeviceCapabilities;
               snapshot->maxWriteSpeed = device.DeviceMaxWriteSpeed;
               snapshot->maxReadSpeed = device.DeviceMaxReadSpeed;
             },
             [this, snapshot, s](const QString& error) {
               if (!isSelected(s)) {
                 return; // another drive was chosen meanwhile
               }
               QString failure = error;
               // A drive that gives no name without throwing still fails, with "cannot select "
               // followed by the line.
               if (failure.isEmpty() && snapshot->name.isEmpty()) {
                 failure = QStringLiteral("cannot select ") + snapshot->line;
               }
               // On failure only the line is kept; the empty name marks that no drive is selected.
               drive_ = failure.isEmpty() ? *snapshot : DriveSnapshot{snapshot->line, {}, {}, 0, 0, 0};
               emit driveSelected(drive_, failure);
               // Repeats the new drive's last published status so subscribers see its disc at
               // once, without waiting for a check.
               emit statusChanged(s->status());
             },
             {},
             {},
             nullptr});
}

void DriveServices::checkDisc() {
  DriveService* s = selected();
  if (!s) {
    return;
  }
  s->checkDisc();
}

void DriveServices::ejectOrLoad(bool eject) {
  if (DriveService* s = selected()) {
    // trayDone is emitted even if another drive was chosen meanwhile.
    s->ejectOrLoad(eject, [this, eject](bool ok) { emit trayDone(eject, ok); });
  }
}

void DriveServices::probeMedia() {
  if (DriveService* s = selected()) {
    s->probeMedia();
  }
}

void DriveServices::readSessions() {
  DriveService* s = selected();
  if (!s) {
    return;
  }
  auto report = std::make_shared<SessionReport>();
  // Copied, since pendingName_ may change before the work runs.
  const QString name = pendingName_;
  // sessionsRead is emitted even when the work threw; the error text is ignored, so the report
  // holds whatever was filled before the throw.
  s->submit({kHolder,
             [report, name](drive::TSCSIDevice& device) {
               const DiscStatus disc = readDiscStatus(device, name);
               report->present = disc.present();
               report->figures = discFigures(disc);
               // Without a disc, the report keeps present false and an empty session list.
               if (disc.present()) {
                 report->sessions = drive::ReadSessionTable(device, disc.sessions);
               }
             },
             [this, report](const QString&) { emit sessionsRead(*report); },
             {},
             {},
             nullptr});
}

} // namespace vantor::app
