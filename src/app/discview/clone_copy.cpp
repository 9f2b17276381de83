// The copy window's copy: the checks before it, the job through the target's service, the
// phases and figures while it runs, the blank disc of a one-drive copy, and the end.

#include "app/discview/frm_clone.h"

#include "app/dialogs/dialogs.h"
#include "app/drives/drive_services.h"
#include "app/drives/drive_use.h"
#include "app/drives/job_watcher.h"
#include "app/language/language.h"
#include "disccopy/copy_texts.h"
#include "disccopy/disc_copy_job.h"
#include "disccopy/work_folder.h"
#include "platform/job.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>

namespace vantor::app {

namespace {

int clampInt(uint64_t v) { return static_cast<int>(std::min<uint64_t>(v, 0x7fffffff)); }

QString megabytes(uint64_t bytes) {
  return QLocale().toString(static_cast<double>(bytes) / 1048576.0, 'f', 2);
}

// A count of the job's unit in bytes.
uint64_t bytesOf(const platform::JobProgress& p, uint64_t count) {
  if (p.unit == "sectors") return count * 2352;
  if (p.unit == "blocks") return count * 2048;
  return count;
}

} // namespace

// The checks that need no drive command. Shows why and returns true when the copy must not start.
bool TfrmClone::refuseCopy(Mode mode) {
  const QString target = targetDrive();
  const QString source = sourceDrive();
  const QString folder = sourceFolder();
  if (target.isEmpty()) {
    message(rt("rt.noTarget"));
    return true;
  }
  if (source.isEmpty() && folder.isEmpty()) {
    message(rt("rt.noSource"));
    return true;
  }
  // Reading and writing one disc at once cannot be done: the same drive (or a disc mounted
  // from it) copies through an image, with a blank disc asked for in between.
  const bool oneDrive =
      source == target ||
      (!folder.isEmpty() && QString::fromStdString(disccopy::OpticalDriveOf(folder.toStdString())) == target);
  if (oneDrive && mode == Mode::Direct) {
    message(rt("rt.directOneDrive").arg(target));
    return true;
  }
  // A disc check ends by itself (the copy waits for it); a job holds its drive to its end.
  for (const QString& drive : {target, source}) {
    const QString holder = DriveUse::instance().holder(drive);
    if (!drive.isEmpty() && !holder.isEmpty() && holder != DriveServices::kHolder) {
      message(rt("rt.driveInUse").arg(drive, DriveUse::instance().holder(drive)));
      return true;
    }
  }
  return false;
}

void TfrmClone::ToolButton1Click() {
  const Mode m = mode();
  if (busy() || m == Mode::None || refuseCopy(m)) {
    return; // with neither way chosen there is nothing to do
  }
  startCopy(m);
}

void TfrmClone::startCopy(Mode m) {
  disccopy::TCopyRequest request;
  request.TargetDrive = targetDrive().toStdString();
  if (!sourceDrive().isEmpty()) {
    request.SourceDrive = sourceDrive().toStdString();
  } else {
    request.SourceFolder = sourceFolder().toStdString();
  }
  request.Mode = m == Mode::Direct     ? disccopy::TCopyMode::Direct
                 : m == Mode::ViaImage ? disccopy::TCopyMode::ViaImage
                                       : disccopy::TCopyMode::Exact;
  request.Verify = chkVerify_->isChecked();
  if (peers_.values) {
    request.TempFolder = peers_.values().dirTempISO; // empty: the per-user cache folder
  }
  request.BlankWaitSeconds = 0; // the user cancels the wait here

  watcher_.reset();
  job_ = std::make_unique<disccopy::TDiscCopyJob>(request);
  job_->OnBlankDiscNeeded = [this](const std::string& drive) {
    blankDiscNeeded(QString::fromStdString(drive));
  };
  watcher_ = std::make_unique<JobWatcher>(*job_, targetDrive());
  connect(watcher_.get(), &JobWatcher::progressChanged, this, &TfrmClone::jobProgress);
  connect(watcher_.get(), &JobWatcher::message, this, &TfrmClone::jobMessage);
  connect(watcher_.get(), &JobWatcher::finished, this, &TfrmClone::copyDone);
  // The source drive is held as well while the copy reads it.
  if (!sourceDrive().isEmpty() && sourceDrive() != targetDrive()) {
    auto* job = job_.get();
    sourceClaim_ =
        DriveUse::instance().claim(sourceDrive(), QStringLiteral("Copy"), [job] { job->cancel(); });
  }
  running_ = m;
  phase_.clear();
  edit1_->setText(m == Mode::Direct ? QStringLiteral("0") : QStringLiteral("1"));
  if (peers_.copyRunning) {
    peers_.copyRunning(true);
  }
  resetBars();
  setWindowTitle(designText(QString::fromLatin1("TfrmClone"), objectName()) + rt("rt.working"));
  setStatus(m == Mode::Direct     ? rt("rt.startingBurn")
            : m == Mode::ViaImage ? rt("rt.creatingIso")
                                  : rt("rt.readingDisc"));
  if (!watcher_->start() && !watcher_->busy()) {
    // The drive was taken meanwhile: nothing started and no completion follows.
    message(rt("rt.driveInUse").arg(targetDrive(), DriveUse::instance().holder(targetDrive())));
    running_ = Mode::None;
    sourceClaim_.reset();
    edit1_->setText(QStringLiteral("0"));
    if (peers_.copyRunning) {
      peers_.copyRunning(false);
    }
    applyLanguage();
  }
  updateActions();
}

void TfrmClone::jobProgress(const platform::JobProgress& p) {
  if (!job_) {
    return;
  }
  namespace T = disccopy::texts;
  const QString phase = QString::fromStdString(p.phase);
  const bool changed = phase != phase_;
  const QString sizes =
      p.total ? QStringLiteral("%1/%2 MB").arg(megabytes(bytesOf(p, p.done)), megabytes(bytesOf(p, p.total)))
              : QString();
  if (p.phase == T::kPhaseReading) {
    setStatus((running_ == Mode::Exact ? rt("rt.readingDisc") : rt("rt.preparingFiles")) + QLatin1Char(' ') +
              sizes);
  } else if (p.phase == T::kPhaseBuilding) {
    setStatus(rt("rt.creatingIso") + QLatin1Char(' ') + sizes);
  } else if (p.phase == T::kPhaseWaiting) {
    setStatus(rt("rt.waitingBlank").arg(targetDrive()));
  } else if (p.phase == "Preparing") {
    if (changed) {
      edit1_->setText(QStringLiteral("0")); // the image is made: its burn begins
      setStatus(running_ == Mode::Direct ? rt("rt.startingBurn") : rt("rt.preparingBurn"));
    }
  } else if (p.phase == T::kPhaseWriting) {
    edit1_->setText(QStringLiteral("0"));
    QString text = sizes;
    if (!p.item.empty()) {
      text += rt("rt.activeFile") + QString::fromStdString(p.item).section(QLatin1Char('/'), -1);
    }
    setStatus(text);
  } else if (p.phase == T::kPhaseVerifying) {
    setStatus(rt("rt.verifying") + QLatin1Char(' ') + sizes);
  } else if (!p.phase.empty() && changed) {
    setStatus(rt("rt.finalizing")); // closing the track or the session
  }
  phase_ = phase;
  // The blocks of the current phase, the drive's buffer in use, the program's read-ahead.
  const uint64_t unitBytes = p.unit == "bytes" ? 2048 : 1;
  adv1_->setRange(0, std::max(1, clampInt(p.total / unitBytes)));
  adv1_->setValue(clampInt(std::min(p.done, p.total) / unitBytes));
  const disccopy::TDiscCopyJob::TBuffers b = job_->Buffers();
  adv2_->setRange(0, std::max(1, clampInt(b.DriveSize)));
  adv2_->setValue(b.DriveSize >= b.DriveFree ? clampInt(b.DriveSize - b.DriveFree) : 0);
  adv3_->setValue(std::clamp(b.CachePercent, 0, 100));
}

void TfrmClone::jobMessage(const platform::JobMessage& m) {
  if (m.severity != platform::Severity::Debug) {
    setStatus(QString::fromStdString(m.text));
  }
}

// One drive: the source is read and its tray open. The job finds the blank disc by itself;
// this only tells the user, and a Cancel stops the copy.
void TfrmClone::blankDiscNeeded(const QString& drive) {
  setStatus(rt("rt.waitingBlank").arg(drive));
  const auto answer =
      dialogs().message(this, Dialogs::Kind::Information, windowTitle(), rt("rt.insertBlank").arg(drive),
                        QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
  if (answer == QMessageBox::Cancel && watcher_ && watcher_->busy()) {
    watcher_->cancel();
  }
}

void TfrmClone::copyDone(const platform::JobResult& r) {
  const Mode m = running_;
  running_ = Mode::None;
  sourceClaim_.reset();
  edit1_->setText(QStringLiteral("0"));
  if (peers_.copyRunning) {
    peers_.copyRunning(false);
  }
  resetBars();
  // The result is told once the copy has ended, never as it begins.
  if (r.ok()) {
    setStatus(rt("rt.finished"));
    if (m != Mode::Direct) {
      setStatus(rt("rt.burningDoneIdle"));
    }
    speak("Burning Done.");
  } else if (r.outcome == platform::JobOutcome::Cancelled) {
    setStatus(rt("rt.aborted"));
    speak("Aborted.");
  } else {
    const QString why = QString::fromStdString(r.error);
    setStatus(rt("rt.copyFailed").arg(why));
    speak("Copy failed.");
    if (!closeWhenIdle_) {
      dialogs().message(this, Dialogs::Kind::Warning, windowTitle(), rt("rt.copyFailed").arg(why));
    }
  }
  // The watcher goes once this signal has returned; the job with it.
  QTimer::singleShot(0, this, [this] {
    if (!busy()) {
      watcher_.reset();
      job_.reset();
    }
  });
  applyLanguage(); // the caption without "(WORKING)"
  updateActions();
  emit workEnded();
  if (DriveServices* d = drives(); d && d->currentDrive() == targetDrive()) {
    d->checkDisc();
  }
  if (closeWhenIdle_) {
    closeWhenIdle_ = false;
    QTimer::singleShot(0, this, &QWidget::close);
  }
}

void TfrmClone::btnAbortClick() {
  if (busy()) {
    watcher_->cancel();
    setStatus(rt("rt.aborting"));
  }
}

void TfrmClone::resetBars() {
  for (QProgressBar* p : {adv1_, adv2_, adv3_}) {
    p->setRange(0, 100);
    p->setValue(0);
  }
}

// The screenshots show the window as a copy looks while it writes and once it is done.
void TfrmClone::showScreenshotState(bool runningNow) {
  if (runningNow) {
    setWindowTitle(designText(QString::fromLatin1("TfrmClone"), objectName()) + rt("rt.working"));
    setStatus(QStringLiteral("%1/%2 MB").arg(megabytes(212860928), megabytes(524288000)) +
              rt("rt.activeFile") + QStringLiteral("setup.exe"));
    adv1_->setRange(0, 256000);
    adv1_->setValue(103936);
    adv2_->setValue(87);
    adv3_->setValue(64);
    for (const char* name : {"actStart", "actEject", "actSetup"}) {
      action(name)->setEnabled(false);
    }
    action("actAbort")->setEnabled(true);
  } else {
    applyLanguage();
    resetBars();
    setStatus(rt("rt.burningDoneIdle"));
    updateActions();
  }
}

} // namespace vantor::app
