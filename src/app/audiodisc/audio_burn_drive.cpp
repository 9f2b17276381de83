// The music window's drive: the drive box, the selection of the burner's device (on the drive
// task runner, never on the window thread) and the disc status it shows.

#include "app/audiodisc/frm_audio_burn.h"

#include "app/audiodisc/track_figures.h"
#include "app/drives/disc_texts.h"
#include "app/drives/drive_services.h"
#include "app/language/language.h"
#include "audiodisc/audio_burner.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QShowEvent>

namespace vantor::app {

void TfrmAudioBurn::listDrives() {
  auto ok = std::make_shared<bool>(false);
  audiodisc::TKesAudioCDBurner* burner = kesab_.get();
  driveWork_.enqueue({{},
                      QStringLiteral("Drive list"),
                      {},
                      [burner, ok] { *ok = burner->InitializeDevices(); },
                      [this, ok] { drivesFound(*ok); },
                      QStringLiteral("list")});
}

void TfrmAudioBurn::drivesFound(bool ok) {
  drivesListed_ = true;
  devicesOk_ = ok;
  cbDrives_->clear();
  for (int i = 0; i < kesab_->DeviceCount(); ++i) {
    cbDrives_->addItem(QString::fromStdString(kesab_->DeviceDescription(i)));
  }
  if (isVisible()) {
    // The window was shown while the list was being read: finish what showing does.
    QShowEvent show;
    showEvent(&show);
  }
}

void TfrmAudioBurn::selectDrive(const QString& name) {
  // The drive is found by its name, not by the first characters of its line.
  int index = -1;
  for (int i = 0; i < cbDrives_->count(); ++i) {
    if (driveNameOfLine(cbDrives_->itemText(i)) == name) {
      index = i;
    }
  }
  if (index < 0) {
    index = cbDrives_->count() > 0 ? std::max(cbDrives_->currentIndex(), 0) : -1;
  }
  if (index < 0) {
    return;
  }
  cbDrives_->setCurrentIndex(index);
  if (driveNameOfLine(cbDrives_->currentText()) != driveName_) {
    cbDrivesChange();
  } else {
    askDiscStatus();
  }
}

void TfrmAudioBurn::cbDrivesChange() {
  const int index = cbDrives_->currentIndex();
  if (busy() || index < 0) {
    return;
  }
  // Another drive: the last burn's result and progress belong to the one left.
  resultShown_ = false;
  pb_->setRange(0, 100);
  pb_->setValue(0);
  lblData_->setText(QStringLiteral("N/A"));
  setStatus(rt("rt.changingDrive"));
  setCursor(Qt::WaitCursor);
  const QString line = cbDrives_->currentText();
  const QString name = driveNameOfLine(line);
  auto ok = std::make_shared<bool>(false);
  audiodisc::TKesAudioCDBurner* burner = kesab_.get();
  driveWork_.enqueue({name,
                      QStringLiteral("Drive selection"),
                      {},
                      [burner, index, ok] { *ok = burner->SelectDeviceIndex(index); },
                      [this, line, name, ok] {
                        unsetCursor();
                        cbDrives_->setToolTip(line);
                        if (!*ok) {
                          driveName_.clear();
                          showDiscStatus(DiscStatus{});
                          setStatus(rt("rt.driveFailed"));
                          return;
                        }
                        driveName_ = name;
                        // The new drive is asked at its first disc status; the last one's
                        // answer is not its own.
                        daoAskedFor_.clear();
                        if (!daoOffered_) {
                          daoOffered_ = true;
                          if (!userChoseTao_) {
                            cbWriteMode_->setCurrentIndex(0);
                          }
                          applyWriteModeLook();
                        }
                        speak("Burner selected");
                        setStatus(rt("rt.driveChanged"));
                        askDiscStatus();
                      },
                      QStringLiteral("select")});
}

// The program's selected writer follows this window's choice, and its disc check reports
// back through showDiscStatus.
void TfrmAudioBurn::askDiscStatus() {
  if (!peers_.drives || driveName_.isEmpty()) {
    return;
  }
  DriveServices& services = *peers_.drives;
  if (services.currentDrive() == driveName_) {
    services.checkDisc();
    return;
  }
  const QStringList& lines = services.lines();
  for (int i = 0; i < lines.size(); ++i) {
    if (driveNameOfLine(lines[i]) == driveName_ && peers_.selectDriveIndex) {
      peers_.selectDriveIndex(i); // the settings window's box follows, and selects
      break;
    }
  }
  if (services.currentDrive() == driveName_) {
    return;
  }
  // Not selected by that (the box was already there, or the list lacks the drive): directly.
  services.selectDrive(cbDrives_->currentText());
  services.checkDisc();
}

void TfrmAudioBurn::connectDiscStatus() {
  disconnect(discConnection_);
  if (!peers_.drives) {
    return;
  }
  // The selected writer's disc; showDiscStatus keeps to this window's drive.
  discConnection_ = connect(peers_.drives, &DriveServices::statusChanged, this,
                            [this](const DiscStatus& status) { showDiscStatus(status); });
}

void TfrmAudioBurn::showDiscStatus(const DiscStatus& status) {
  // Until this window has chosen a drive it shows the program's writer.
  if (!driveName_.isEmpty() && !status.drive.isEmpty() && status.drive != driveName_) {
    return; // another drive's disc
  }
  disc_ = status;
  // The result of the last burn or erase stays readable over the disc check that follows it
  // (a burn ends with the tray open); the next action of the user takes the line again.
  const bool keepLine = busy() || resultShown_;
  if (status.present()) {
    lblDiscType_->setText(status.typeName.isEmpty() ? QStringLiteral("N/A") : status.typeName);
    lblFreeSpace_->setText(drive::isWritableCD(status.type) && status.appendable()
                               ? cdTimeText(status.freeBlocks)
                               : QStringLiteral("N/A"));
    if (!keepLine) {
      setStatus(discStateText(status.state));
    }
  } else {
    lblDiscType_->setText(QStringLiteral("N/A"));
    lblFreeSpace_->setText(QStringLiteral("N/A"));
    if (!keepLine && status.presence == DiscStatus::Presence::Empty) {
      setStatus(rt("rt.noDisc"));
    }
  }
  // An empty drive is said plainly; other failures with the drive's own words.
  if (!status.lastError.isEmpty() && !keepLine && status.presence != DiscStatus::Presence::Empty) {
    setStatus(status.lastError);
  }
  updateUsedSpace();
  askDiscAtOnce();
}

// Whether the drive writes the disc in it at once is its own answer for that disc (its feature
// list and write parameters page): asked on the drive's worker for each writable disc it
// publishes, never during a burn or an erase.
void TfrmAudioBurn::askDiscAtOnce() {
  if (driveName_.isEmpty() || busy() || !disc_.present() || !drive::isWritableCD(disc_.type) ||
      !disc_.appendable() || (!disc_.drive.isEmpty() && disc_.drive != driveName_)) {
    return;
  }
  const QString disc = driveName_ + QLatin1Char('|') + disc_.typeName + QLatin1Char('|') +
                       QString::number(disc_.state) + QLatin1Char('|') + QString::number(disc_.usedBlocks);
  if (disc == daoAskedFor_) {
    return;
  }
  daoAskedFor_ = disc;
  daoAsking_ = true;
  auto offered = std::make_shared<bool>(false);
  audiodisc::TKesAudioCDBurner* burner = kesab_.get();
  driveWork_.enqueue({driveName_,
                      QStringLiteral("Write mode"),
                      {},
                      [burner, offered] { *offered = burner->OffersDiscAtOnce(); },
                      [this, offered] { discAtOnceAnswered(*offered); },
                      QStringLiteral("write mode")});
}

} // namespace vantor::app
