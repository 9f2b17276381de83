/*
 * Runs each drive operation as a task on a DriveTaskRunner, under the holder name kHolder and the
 * drive name of the last selection. A task has an optional start step, a work step that sends
 * commands through the single device_ object, and a follow-up step that copies the results into
 * the service's fields and emits the matching signal. The two steps share their results through
 * shared_ptr captures, so the results live until both steps have run. The public methods are only
 * ever called to queue work; listDrives must have started the transport before a selection can
 * succeed.
 */
#include "app/settings/drive_services.h"

#include "drive/drive_choice.h"
#include "drive/media_events.h"
#include "drive/transport.h"

namespace vantor::app {

namespace {

// The SCSI sense key UNIT ATTENTION, the only failure that discReady retries.
constexpr uint8_t kUnitAttention = 0x06;

// TEST UNIT READY that looks past the unit attention a changed disc raises once.
bool discReady(drive::TSCSIDevice& device) {
  // Two tries: a changed disc makes the first TEST UNIT READY fail once with UNIT ATTENTION, and
  // the second gives the real answer. Any other sense key ends at once with false, and two UNIT
  // ATTENTIONs in a row also give false.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (device.TestUnitReady(5000)) {
      return true;
    }
    if (device.LastSenseCodes().key != kUnitAttention) {
      return false;
    }
  }
  return false;
}

// A disc counts as present only when GetDiscInfo reports one and the unit then answers ready;
// otherwise the figures keep their defaults. SetCloseAfterCommand(true) runs on every path,
// whether or not a disc was found.
DiscReport readDisc(drive::TSCSIDevice& device) {
  DiscReport r;
  drive::TDisc disc;
  device.GetDiscInfo(disc);
  // Short-circuit: TEST UNIT READY is sent only when GetDiscInfo saw a disc.
  r.present = disc.DiscPresent && discReady(device);
  if (r.present) {
    r.figures = device.ReadDiscFigures();
  }
  drive::SetCloseAfterCommand(true);
  return r;
}

} // namespace

// The colon is searched only after the comma, so the H:T:L colons are skipped. A line without a
// comma gives an empty name, and so does "0:1:0,?: ..." because the name "?" counts as none.
QString driveNameOfLine(const QString& line) {
  const int comma = line.indexOf(u',');
  const int colon = line.indexOf(u':', comma + 1);
  if (comma < 0 || colon < 0) {
    return {};
  }
  // Worked example for "2:0:0,sr1: X": comma is 5 and colon is 9, so mid(6, 3) gives "sr1".
  const QString name = line.mid(comma + 1, colon - comma - 1);
  return name == QLatin1String("?") ? QString() : name;
}

DriveServices::DriveServices(QObject* parent) : QObject(parent) {
  // The runner's deferred signal leaves unchanged as this object's own deferred signal.
  connect(&runner_, &DriveTaskRunner::deferred, this, &DriveServices::deferred);
}

DriveServices::~DriveServices() = default;

void DriveServices::listDrives() {
  auto lines = std::make_shared<std::vector<std::string>>();
  auto error = std::make_shared<std::string>();
  runner_.enqueue({{},
                   kHolder,
                   {},
                   [this, lines, error] {
                     // The device is made on the runner's thread by the first listing, so only
                     // that thread ever touches it.
                     if (!device_) {
                       device_ = std::make_unique<drive::TSCSIDevice>();
                     }
                     // A transport that ran already is asked again: drives may have come or gone.
                     const bool running = device_->ASPIInitialized();
                     // On failure lines stays empty, and the follow-up step sets transportReady_
                     // from whether the error text is empty.
                     if (!drive::StartTransport(*device_, *error)) {
                       return;
                     }
                     // A transport that was just started with a non-empty list keeps that list;
                     // otherwise the adapter is asked again and the devices are rescanned.
                     if (running || device_->DeviceList.empty()) {
                       device_->HostAdapterInquiry(0);
                       device_->ScanDevices();
                     }
                     *lines = device_->DeviceList;
                   },
                   [this, lines, error] {
                     transportReady_ = error->empty();
                     lines_.clear();
                     for (const std::string& l : *lines) {
                       lines_ << QString::fromStdString(l);
                     }
                     emit drivesListed(lines_, QString::fromStdString(*error));
                   },
                   QStringLiteral("list")});
}

void DriveServices::selectDrive(const QString& line) {
  // Work queued for the drive before is moot now, and must not keep the new one waiting
  // while a job holds the old one.
  pendingName_ = driveNameOfLine(line);
  // pendingName_ is set first, so currentDrive() and every task queued from now on name the new
  // drive.
  runner_.dropOtherDrives(pendingName_);
  auto snapshot = std::make_shared<DriveSnapshot>();
  auto error = std::make_shared<std::string>();
  const std::string wanted = line.toStdString();
  runner_.enqueue({pendingName_,
                   kHolder,
                   {},
                   [this, snapshot, error, wanted] {
                     // A selection made before any listing has started the transport fails with
                     // this text.
                     if (!device_ || !device_->ASPIInitialized()) {
                       *error = "no drive transport";
                       return;
                     }
                     // The line is recorded even when the selection fails; name is filled only on
                     // success, so a failed selection leaves drive_ with an empty name.
                     snapshot->line = QString::fromStdString(wanted);
                     if (!drive::SelectDriveLine(*device_, wanted, *error)) {
                       return;
                     }
                     snapshot->name = QString::fromStdString(device_->DriveLetter());
                     snapshot->deviceLine = QString::fromStdString(device_->DeviceLine);
                     snapshot->capabilities = device_->DeviceCapabilities;
                     snapshot->maxWriteSpeed = device_->DeviceMaxWriteSpeed;
                     snapshot->maxReadSpeed = device_->DeviceMaxReadSpeed;
                   },
                   [this, snapshot, error] {
                     drive_ = *snapshot;
                     // Forgetting the presence makes probeMedia report nothing until the new
                     // drive's first check.
                     lastPresent_.reset();
                     emit driveSelected(drive_, QString::fromStdString(*error));
                   },
                   {}});
}

void DriveServices::checkDisc() {
  auto report = std::make_shared<DiscReport>();
  // checkStarted comes from the start step, before any command; the settings window relies on this
  // order to decide which waiting steps belong to this check.
  runner_.enqueue({currentDrive(), kHolder, [this] { emit checkStarted(); },
                   [this, report] {
                     // Without a device, because no listing has run yet, the report stays "no
                     // disc".
                     if (device_) {
                       *report = readDisc(*device_);
                     }
                   },
                   [this, report] {
                     lastPresent_ = report->present;
                     emit discChecked(*report);
                   },
                   QStringLiteral("check")});
}

// ok starts false, so trayDone reports failure when there is no device.
void DriveServices::ejectOrLoad(bool eject) {
  auto ok = std::make_shared<bool>(false);
  runner_.enqueue({currentDrive(),
                   kHolder,
                   {},
                   [this, ok, eject] {
                     if (device_) {
                       *ok = device_->Eject(eject);
                     }
                   },
                   [this, ok, eject] { emit trayDone(eject, *ok); },
                   {}});
}

void DriveServices::probeMedia() {
  const QString drive = currentDrive();
  // A probe is dropped rather than queued behind other work, for a drive that is not chosen yet,
  // or for a drive that DriveUse marks in use.
  if (!runner_.idle() || drive.isEmpty() || DriveUse::instance().inUse(drive)) {
    return;
  }
  struct Probe {
    drive::TMediaEvent event = drive::TMediaEvent::None;
    bool present = false;
  };
  auto probe = std::make_shared<Probe>();
  runner_.enqueue({drive,
                   kHolder,
                   {},
                   [this, probe] {
                     if (!device_) {
                       return;
                     }
                     const drive::TMediaStatus s = drive::GetMediaStatus(*device_);
                     probe->event = s.Event;
                     // When the event status command gets no answer, presence falls back to TEST
                     // UNIT READY.
                     probe->present = s.Answered ? s.Present : discReady(*device_);
                   },
                   [this, probe] {
                     const std::optional<bool> before = lastPresent_;
                     if (!before) {
                       return; // nothing to compare with before the first check
                     }
                     lastPresent_ = probe->present;
                     // Worked cases: before true, present true and NewMedia means a disc swap, so
                     // mediaArrived. Before true, present true and no event give nothing. Before
                     // true and present false give mediaRemoved. Before false, present false and
                     // MediaRemoval give mediaRemoved.
                     if (probe->present && (probe->event == drive::TMediaEvent::NewMedia || !*before)) {
                       emit mediaArrived();
                     } else if (!probe->present &&
                                (probe->event == drive::TMediaEvent::MediaRemoval || *before)) {
                       emit mediaRemoved();
                     }
                   },
                   QStringLiteral("probe")});
}

void DriveServices::readSessions() {
  auto report = std::make_shared<SessionReport>();
  runner_.enqueue({currentDrive(),
                   kHolder,
                   {},
                   [this, report] {
                     if (!device_) {
                       return;
                     }
                     // Reuses the disc check but leaves lastPresent_ as it was. The session table
                     // is read only for a present disc, with the session count taken from the
                     // disc's figures.
                     const DiscReport disc = readDisc(*device_);
                     report->present = disc.present;
                     report->figures = disc.figures;
                     if (disc.present) {
                       report->sessions = drive::ReadSessionTable(*device_, disc.figures.Sessions);
                     }
                   },
                   [this, report] { emit sessionsRead(*report); },
                   {}});
}

} // namespace vantor::app
