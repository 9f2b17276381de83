// The music window's burn and erase: the checks before a burn, the jobs on the burner (and
// the image burner's for a CUE/BIN image), the progress texts of TimerAudio and the result texts.

#include "app/audiodisc/frm_audio_burn.h"

#include "app/audiodisc/track_figures.h"
#include "app/audiodisc/track_list.h"
#include "app/dialogs/dialogs.h"
#include "app/drives/drive_services.h"
#include "app/drives/drive_use.h"
#include "app/drives/job_watcher.h"
#include "app/language/language.h"
#include "app/widgets/file_browser.h"
#include "audiodisc/audio_burn_jobs.h"
#include "audiodisc/audio_burner.h"
#include "audiodisc/cue_image_job.h"
#include "platform/job.h"
#include "platform/speech.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>

namespace vantor::app {

using audiodisc::TKesAudioCDBurner;

// The checks that need no drive: the list, the track count and the capacity against the
// disc status last published. Shows why and returns true when the burn must not start.
bool TfrmAudioBurn::refuseBurn() {
  if (list_->count() == 0) {
    message(rt("rt.noFiles"));
    return true;
  }
  if (measuring()) {
    message(rt("rt.stillMeasuring"));
    return true;
  }
  const BurnCheck c = checkBurn(list_->allSectors(), pauseFrames(), disc_);
  switch (c.refusal) {
  case BurnRefusal::None:
    break;
  case BurnRefusal::NoTracks:
    message(rt("rt.noFiles"));
    return true;
  case BurnRefusal::TooManyTracks:
    message(rt("rt.tooManyTracks").arg(list_->count()).arg(audiodisc::kMaxCdTracks));
    return true;
  case BurnRefusal::NoDisc:
    message(rt("rt.insertDisc"));
    return true;
  case BurnRefusal::NotWritable:
    message(rt("rt.notWritable"));
    return true;
  case BurnRefusal::TooLong:
    message(rt("rt.tooLong").arg(cdTimeText(c.needed), cdTimeText(c.available)));
    return true;
  }
  return refuseDrive();
}

// The drive must have answered this window and be free of other work.
bool TfrmAudioBurn::refuseDrive() {
  if (driveName_.isEmpty() || !driveWork_.idle()) {
    message(rt("rt.driveNotReady"));
    return true;
  }
  if (DriveUse::instance().inUse(driveName_)) {
    message(rt("rt.driveInUse").arg(driveName_, DriveUse::instance().holder(driveName_)));
    return true;
  }
  return false;
}

void TfrmAudioBurn::ToolButton1Click() {
  if (busy() || refuseBurn()) {
    return;
  }
  const uint16_t pause = pauseFrames();
  kesab_->ClearTracks();
  for (int row = 0; row < list_->count(); ++row) {
    const QString path = list_->path(row);
    if (path.trimmed().isEmpty()) {
      break;
    }
    if (!kesab_->AddTrack(path.toStdString(), list_->sectors(row), pause)) {
      setStatus(path + rt("rt.failed"));
      kesab_->ClearTracks();
      return;
    }
  }
  // What the window shows is what is written: its texts replace the tags' (the composer the
  // tags give stays). Track at once writes none, so none is given.
  const bool dao = writeMode() == WriteMode::DiscAtOnce;
  kesab_->WriteMode = dao ? TKesAudioCDBurner::wmDiscAtOnce : TKesAudioCDBurner::wmTrackAtOnce;
  kesab_->AlbumText = {};
  if (dao) {
    kesab_->AlbumText.Title = edtAlbumTitle_->text().toStdString();
    kesab_->AlbumText.Performer = edtAlbumPerformer_->text().toStdString();
  }
  for (int row = 0; row < static_cast<int>(kesab_->Tracks().size()); ++row) {
    audiodisc::TCdTextEntry text;
    if (dao) {
      text = kesab_->Tracks()[static_cast<size_t>(row)].Text;
      text.Title = list_->title(row).toStdString();
      text.Performer = list_->performer(row).toStdString();
    }
    kesab_->SetTrackInfo(row, 0, {}, text);
  }
  const int cacheMiB = peers_.values ? std::clamp(peers_.values().sCacheSize, 2, 64) : 8;
  kesab_->SetCacheSize(static_cast<uint64_t>(cacheMiB) * 1048576);
  kesab_->Verify = chkVerify_->isChecked();
  lblData_->setText(QString());
  startJob(std::make_unique<audiodisc::TAudioBurnJob>(*kesab_), Work::Burning);
}

void TfrmAudioBurn::ToolButton6Click() {
  if (busy()) {
    return;
  }
  const QString sheet = dialogs().openFile(this, rt("rt.cueCaption"), browser_->currentFolder(),
                                           rt("rt.cueFilter") + QStringLiteral(" (*.cue *.CUE);;*"));
  if (!sheet.isEmpty()) {
    burnCueImage(sheet);
  }
}

// The image is written as it stands, disc at once and closed, onto a blank or open CD: its
// sheet is read on the job's thread, so a sheet that does not load ends the job with the
// loader's reason before anything is sent. The burner's device is already on this drive.
void TfrmAudioBurn::burnCueImage(const QString& sheet) {
  if (busy()) {
    return;
  }
  if (!disc_.present()) {
    message(rt("rt.insertDisc"));
    return;
  }
  if (!drive::isWritableCD(disc_.type) || !disc_.appendable()) {
    message(rt("rt.notWritable"));
    return;
  }
  if (refuseDrive()) {
    return;
  }
  pb_->setRange(0, 100);
  pb_->setValue(0);
  lblData_->setText(QString());
  setStatus(rt("rt.imageStarting").arg(QFileInfo(sheet).fileName()));
  startJob(std::make_unique<audiodisc::TCueImageBurnJob>(kesab_->Device(), sheet.toStdString(), true),
           Work::BurningImage);
}

void TfrmAudioBurn::ToolButton5Click() {
  if (busy()) {
    return;
  }
  if (driveName_.isEmpty() || !driveWork_.idle()) {
    message(rt("rt.driveNotReady"));
    return;
  }
  if (!dialogs().askYesNo(this, rt("rt.eraseCaption"), rt("rt.eraseWarning"))) {
    return;
  }
  startJob(std::make_unique<audiodisc::TAudioEraseJob>(*kesab_, true), Work::Erasing);
}

void TfrmAudioBurn::startJob(std::unique_ptr<platform::Job> job, Work work) {
  watcher_.reset();
  job_ = std::move(job);
  watcher_ = std::make_unique<JobWatcher>(*job_, driveName_);
  connect(watcher_.get(), &JobWatcher::finished, this, [this, work](const platform::JobResult& r) {
    if (work == Work::Burning) {
      kesabWriteDone(r);
    } else if (work == Work::BurningImage) {
      imageBurnDone(r);
    } else {
      kesabEraseDone(r);
    }
  });
  if (work == Work::BurningImage) {
    // What the image burner did otherwise than the sheet says (texts with "?") goes to the status.
    connect(watcher_.get(), &JobWatcher::message, this,
            [this](const platform::JobMessage& m) { setStatus(QString::fromStdString(m.text)); });
  }
  work_ = work;
  resultShown_ = false;
  timerAudio_->start();
  Timer1Timer();
  if (work != Work::Erasing) {
    setWindowTitle(windowTitle() + rt("rt.burningSuffix"));
  } else {
    setStatus(rt("rt.erasing"));
  }
  if (!watcher_->start() && !watcher_->busy()) {
    // The drive was taken meanwhile: nothing started and no completion follows.
    message(rt("rt.driveInUse").arg(driveName_, DriveUse::instance().holder(driveName_)));
    endWork();
    applyLanguage();
  }
}

void TfrmAudioBurn::TimerAudioTimer() {
  if (work_ == Work::BurningImage) {
    showImageProgress();
    return;
  }
  const TKesAudioCDBurner& b = *kesab_;
  const uint8_t state = b.ActivityState();
  switch (state) {
  case audiodisc::aaWriting:
    setStatus(rt("rt.state1"));
    lblData_->setText(cdTimeText(b.WrittenSectors()) + rt("rt.writingTrack") +
                      QString::number(b.CurrentTrack()));
    break;
  case audiodisc::aaBlanking:
    setStatus(rt("rt.state2"));
    break;
  case audiodisc::aaBackgroundFormat:
    setStatus(rt("rt.state3"));
    break;
  case audiodisc::aaNewTrack:
    setStatus(rt("rt.state4") + QString::number(b.CurrentTrack()));
    break;
  case audiodisc::aaClosingSession:
    setStatus(rt("rt.state5"));
    break;
  case audiodisc::aaVerifying:
    setStatus(rt("rt.stateVerifying"));
    break;
  case audiodisc::aaErrorClosing:
    setStatus(rt("rt.state9"));
    break;
  default:
    break;
  }
  if (work_ == Work::Burning) {
    const uint32_t total = b.TotalSectors();
    pb_->setRange(0, static_cast<int>(std::min<uint32_t>(std::max<uint32_t>(total, 1), 0x7fffffff)));
    pb_->setValue(static_cast<int>(std::min(b.WrittenSectors(), std::max<uint32_t>(total, 1))));
  } else {
    pb_->setRange(0, 0); // an erase says nothing of how far it is
  }
}

void TfrmAudioBurn::kesabWriteDone(const platform::JobResult& r) {
  timerAudio_->stop();
  TimerAudioTimer();
  setWindowTitle(rt("rt.captionAfter"));
  // A failure is spoken as one: "Burning Done." would tell a listener the disc is good.
  speak(r.ok() ? "Burning Done." : "Burning failed.");
  // What the burn did otherwise than asked (track at once after all, texts with "?") stays
  // in the status history and in the result's tip.
  QStringList notes;
  for (const std::string& n : kesab_->Notes()) {
    notes << QString::fromStdString(n);
    setStatus(notes.last());
  }
  if (r.ok()) {
    setStatus(rt("rt.writeDone"));
  } else {
    setStatus(rt("rt.writeFailed").arg(QString::fromStdString(r.error)));
  }
  if (!notes.isEmpty()) {
    lblInf_->setToolTip(lblInf_->text() + QStringLiteral("\n") + notes.join(QLatin1Char('\n')));
  }
  // The read-back's result, when it ran; else the progress line shows how far the burn got.
  const auto checks = kesab_->VerifyResults();
  if (!checks.empty()) {
    const auto same = std::count_if(checks.begin(), checks.end(), [](const auto& v) { return v.Identical; });
    lblData_->setText(rt("rt.verified").arg(same).arg(checks.size()));
  }
  resultShown_ = true;
  kesab_->ClearTracks(); // the rows stay
  endWork();
  ejectAfterBurn();
}

// The image job counts bytes of the image, 2,352 to a sector: shown as CD time like a burn.
void TfrmAudioBurn::showImageProgress() {
  if (!job_) {
    return;
  }
  const platform::JobProgress p = job_->progress();
  if (p.total == 0) {
    return; // still reading the sheet
  }
  const uint64_t total = p.total / audiodisc::TCueImageBurnJob::kSectorBytes;
  const uint64_t done = std::min(p.done / audiodisc::TCueImageBurnJob::kSectorBytes, total);
  const QString writing = rt("rt.imageWriting");
  if (work_ == Work::BurningImage && lblInf_->text() != writing) {
    setStatus(writing);
  }
  pb_->setRange(0, static_cast<int>(std::clamp<uint64_t>(total, 1, 0x7fffffff)));
  pb_->setValue(static_cast<int>(std::min<uint64_t>(done, 0x7fffffff)));
  lblData_->setText(rt("rt.imageProgress").arg(cdTimeText(done), cdTimeText(total)));
}

void TfrmAudioBurn::imageBurnDone(const platform::JobResult& r) {
  timerAudio_->stop();
  // A sheet that did not load sent nothing: the disc stays in the drive, blank as it was.
  const bool wrote = job_ && job_->progress().total > 0;
  showImageProgress();
  setWindowTitle(rt("rt.captionAfter"));
  speak(r.ok() ? "Burning Done." : "Burning failed.");
  if (r.ok()) {
    setStatus(rt("rt.writeDone"));
  } else {
    setStatus(rt("rt.writeFailed").arg(QString::fromStdString(r.error)));
  }
  resultShown_ = true;
  endWork();
  if (wrote) {
    ejectAfterBurn();
  } else {
    askDiscStatus();
  }
}

void TfrmAudioBurn::ejectAfterBurn() {
  // The burner's own commands after a burn, on the runner: flush the drive, open the tray.
  audiodisc::TKesAudioCDBurner* burner = kesab_.get();
  driveWork_.enqueue({driveName_,
                      QStringLiteral("Eject"),
                      {},
                      [burner] {
                        burner->FlushCache();
                        burner->EjectDisc(true);
                      },
                      [this] { askDiscStatus(); },
                      QStringLiteral("eject")});
}

void TfrmAudioBurn::kesabEraseDone(const platform::JobResult& r) {
  timerAudio_->stop();
  if (r.ok()) {
    setStatus(rt("rt.eraseDone"));
  } else {
    setStatus(rt("rt.eraseFailed").arg(QString::fromStdString(r.error)));
  }
  pb_->setRange(0, 100);
  pb_->setValue(r.ok() ? 100 : 0);
  resultShown_ = true;
  endWork();
  askDiscStatus();
}

void TfrmAudioBurn::endWork() {
  work_ = Work::None;
  Timer1Timer();
  emit workEnded();
  if (closeWhenIdle_) {
    closeWhenIdle_ = false;
    QTimer::singleShot(0, this, &QWidget::close);
  }
}

} // namespace vantor::app
