// The data window's flows: burning the compilation, erasing the disc, building an ISO image
// and burning one, and what the window shows when each ends. Each flow asks the drive and
// fills the compilation off the window thread, then runs its engine job.

#include "app/core/exception_barrier.h"
#include "app/datadisc/compilation_model.h"
#include "app/datadisc/form4.h"
#include "app/datadisc/frm_data_burn.h"
#include "app/datadisc/frm_select.h"
#include "app/dialogs/dialogs.h"
#include "app/drives/burner_work.h"
#include "app/drives/disc_texts.h"
#include "app/drives/drive_services.h"
#include "app/drives/job_watcher.h"
#include "app/language/language.h"
#include "datadisc/burn_jobs.h"
#include "datadisc/kes_burner.h"
#include "drive/erase_job.h"
#include "platform/format_number.h"
#include "platform/speech.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>

namespace vantor::app {

using platform::JobOutcome;
using platform::JobResult;

namespace {

// Returns default-constructed values when no values callback is set, so every flow can read its
// options without checking the peer first.
SettingsValues settingsOf(const DataBurnPeers& peers) {
  return peers.values ? peers.values() : SettingsValues{};
}

// Wall-clock time as hours, minutes and seconds, used for the statistics' start and stop fields.
QString now() { return QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss")); }

// Divides by 1,048,576 and formats with two decimals, so 3,145,728 bytes gives the value 3 with
// two places.
QString megabytesOf(uint64_t bytes) {
  return QString::fromStdString(platform::formatNumber(static_cast<double>(bytes) / 1048576.0, 2));
}

} // namespace

// ---- The opening step of every flow that writes -------------------------------------------

bool TfrmDataBurn::openFlow(bool speeds, std::function<void(const DiscState&)> then) {
  // Busy first: nothing is sent to a drive that is being written.
  DriveService* s = service();
  // Both the window's own work and a job on the selected drive's service block a new flow, and
  // both are checked before any drive query is sent.
  if (busy() || (s && s->jobRunning())) {
    message(rt("rt.burningActive"));
    return false;
  }
  // Checking keeps the window busy while the disc query is out, so a second click meets the check
  // above and is refused.
  work_ = Work::Checking;
  updateActions();
  // The continuation is moved into the query's callback and runs only when the answer arrives,
  // after work_ is back to None, so it may itself start a job and set new work.
  queryDisc(speeds, [this, then = std::move(then)](const DiscState& state) {
    work_ = Work::None;
    updateActions();
    showDisc(state);
    guarded(this, [&] { then(state); });
  });
  // True only means the query was sent; the continuation can still stop on the disc's state.
  return true;
}

// ---- Burning the compilation ------------------------------------------------------------

void TfrmDataBurn::btnBurnClick() {
  // A large drop still going in is waited for: the burn takes every row that was dropped.
  if (compilation_->adding()) {
    // Retries every 20 ms until the model stops adding; each retry re-enters from the top and
    // repeats the empty and busy checks.
    QTimer::singleShot(20, this, guardedSlot(this, [this] { btnBurnClick(); }));
    return;
  }
  if (compilation_->rowCount() == 0) {
    message(rt("rt.noFilesBurn"));
    return;
  }
  openFlow(true, [this](const DiscState& s) {
    if (!s.ready) {
      message(rt("rt.insertMedia"));
      return;
    }
    // An empty speed list leaves the box's earlier entries and choice as they were.
    if (!s.speeds.empty()) {
      cbSpeed_->clear();
      for (const auto& entry : s.speeds) {
        cbSpeed_->addItem(QString::fromStdString(entry));
      }
      // Keeps the reported index inside the new list: with 5 entries an index of 7 becomes 4 and
      // -1 becomes 0.
      cbSpeed_->setCurrentIndex(std::clamp(s.speedIndex, 0, cbSpeed_->count() - 1));
    }
    if (s.bufferSize > 0) {
      // The buffer bar's maximum is the drive's buffer size, capped at the largest int because the
      // bar's range is int.
      phBuf_->setRange(0, static_cast<int>(std::min<uint32_t>(s.bufferSize, 0x7fffffff)));
    }
    // A missing options callback counts as Cancel: nothing is compiled.
    if (!askBurnOptions || !askBurnOptions()) {
      return;
    }
    // The dialog's choices go into members that applyBurnOptions and writeDone read later; without
    // a select peer the previous values stay.
    if (peers_.select) {
      volumeLabel_ = peers_.select->label();
      closeDisc_ = peers_.select->closeDisc();
      eject_ = peers_.select->eject();
      verify_ = peers_.select->verify();
      rockRidge_ = peers_.select->rockRidge();
    }
    if (peers_.statistics) {
      peers_.statistics->setField(QStringLiteral("LLabel"), volumeLabel_);
    }
    guarded(this, [this] { startCompile(Purpose::Burn); });
  });
}

// Runs before every compile, so the burner always carries the current settings and dialog choices,
// never those of an earlier flow.
void TfrmDataBurn::applyBurnOptions() {
  const SettingsValues v = settingsOf(peers_);
  datadisc::TKesBurner& b = *kesb_;
  // Every option follows its check box, both ways: a test write or a closed disc must not
  // carry over into the next burn.
  b.JolietFileSystem = v.cJoliet;
  b.SetRockRidge(rockRidge_);
  b.Udf = peers_.select ? peers_.select->udf() : datadisc::TUdfRevision::None;
  b.UnderrunProtection = v.cUnderrunProtection;
  b.TestWrite = v.cTestWrite;
  b.PerformOPC = v.cOPC;
  b.FinalizeDisc = closeDisc_;
  b.Verify = verify_;
  // Booting needs both the check and a non-empty image path; otherwise the path is cleared too.
  b.Bootable = v.cBootable && !v.lblBootable.empty();
  b.BootImagePath = b.Bootable ? v.lblBootable : std::string();
  // The session to list besides the new files is imported once, by the burn itself.
  b.ImportSessionNumber = 0;
  datadisc::TImportRequest import;
  import.mode = datadisc::TImportRequest::Mode::None;
  // With import on, a positive session from the peer selects Number mode with that number; zero,
  // negative or a missing callback (-1) gives Auto with number 0.
  if (v.cImportSession) {
    const int n = peers_.sessionToImport ? peers_.sessionToImport() : -1;
    import.mode = n > 0 ? datadisc::TImportRequest::Mode::Number : datadisc::TImportRequest::Mode::Auto;
    import.number = n > 0 ? n : 0;
  }
  b.ImportChoice = import;
  // An empty label becomes "My Volume".
  b.IdVolume = (volumeLabel_.isEmpty() ? QStringLiteral("My Volume") : volumeLabel_).toStdString();
  // Megabytes clamped to 2..64 and then made bytes, the cast coming before the multiply: a setting
  // of 100 gives 64 × 1,048,576 = 67,108,864.
  b.SetCacheSize(static_cast<uint64_t>(std::clamp(v.sCacheSize, 2, 64)) * 1048576);
  b.DateCreation = b.DateModification = std::chrono::system_clock::now();
  // Snapshots of the options this burn ran with; writeDone judges the result by these, not by
  // settings changed in the meantime.
  testWrite_ = v.cTestWrite;
  archiveOnly_ = v.cArchiveOnly;
}

// Shared by the burn and the image build; purpose_ is kept because the finished handler hands it
// back to compileDone.
void TfrmDataBurn::startCompile(Purpose purpose) {
  const SettingsValues v = settingsOf(peers_);
  purpose_ = purpose;
  applyBurnOptions();
  std::vector<datadisc::TCompileSource> sources;
  // Each row becomes a source carrying its path and its folder and recurse flags.
  for (const auto& row : compilation_->rows()) {
    sources.push_back({row.path.toStdString(), row.folder, row.recurse});
  }
  datadisc::TCompileOptions o;
  o.ArchiveOnly = v.cArchiveOnly;
  // Grayed keeps the last folder, checked the full path, unchecked none.
  o.KeepPath = v.cPathInfo == TriState::Grayed    ? datadisc::TKeepPath::LastFolder
               : v.cPathInfo == TriState::Checked ? datadisc::TKeepPath::Full
                                                  : datadisc::TKeepPath::None;
  o.RemoveEmptyDirs = v.chkRemoveEmpty;
  // Names longer than this come back in LongNames and are reported in compileDone.
  o.MaxNameLength = 107;
  o.LayOut = purpose == Purpose::Burn;
  if (peers_.statistics) {
    peers_.statistics->setField(QStringLiteral("LResult"), QString());
  }
  setStatusLine(rt("rt.addingRows"));
  setPanel(1, purpose == Purpose::Burn ? rt("rt.addingToCd") : rt("rt.addingRows"));
  // No drive name is passed, unlike the writing jobs, which pass driveName().
  runJob(std::make_unique<datadisc::TCompilationJob>(*kesb_, std::move(sources), o), Work::Compiling,
         QString());
}

void TfrmDataBurn::compileDone(Purpose purpose, const JobResult& r) {
  // The cast holds because only startCompile runs Work::Compiling, always with a TCompilationJob,
  // and the finished handler calls compileDone only for that work.
  auto* job = static_cast<datadisc::TCompilationJob*>(job_.get());
  // Skipped files are reported before the result is checked, so they are listed even when the
  // compile failed.
  for (const std::string& path : job->Unreadable()) {
    setStatusLine(QStringLiteral("- SKIPING; FILE IS IN USE ") + QString::fromStdString(path));
    if (peers_.statistics) {
      peers_.statistics->addUnreadable(QString::fromStdString(path));
    }
  }
  for (const std::string& path : job->LongNames()) {
    setStatusLine(QStringLiteral("- SKIPING; FILE NAME LENGTH > 107 ") + QString::fromStdString(path));
    if (peers_.statistics) {
      peers_.statistics->addLongName(QString::fromStdString(path));
    }
  }
  setStatusLine(rt("rt.addingFinished"));
  // On failure the burner's compilation is cleared and the window goes idle; nothing is asked or
  // written.
  if (!r.ok()) {
    setStatusLine(QStringLiteral("- ") + QString::fromStdString(r.error));
    kesb_->ClearCompilation(600000, 20000);
    endWork();
    return;
  }
  if (peers_.statistics) {
    peers_.statistics->setField(QStringLiteral("LFiles"), QString::number(job->FilesAdded()));
    peers_.statistics->setField(QStringLiteral("LDirs"), QString::number(kesb_->DirCount()));
  }
  // Every row may have been skipped; then there is nothing to lay out.
  if (kesb_->FileCount() == 0 && kesb_->DirCount() == 0) {
    setStatusLine(QStringLiteral("- NOTHING TO BURN, ABORTING ..."));
    endWork();
    return;
  }
  // An image build skips the preview, the capacity check and the question, and goes straight to
  // writing the file.
  if (purpose == Purpose::BuildIso) {
    startIsoBuild();
    return;
  }
  setStatusLine(QStringLiteral("- ADD FILES/DIRS TO CD DONE."));
  setPanel(1, QStringLiteral("- ADD FILES/DIRS TO CD DONE."));
  // Nothing is written while the preview and the question are open: no progress, no Abort.
  work_ = Work::Asking;
  updateActions();
  const SettingsValues v = settingsOf(peers_);
  // The preview runs only with cShowFiles on and a preview callback set; declining it clears the
  // compilation.
  if (v.cShowFiles && preview && !preview(*kesb_->Tree().Root())) {
    kesb_->ClearCompilation(600000, 20000);
    endWork();
    return;
  }
  // The capacity is enforced, not only shown: a session larger than the disc's free space
  // would fail near its end and leave a write-once disc spoilt.
  const uint64_t blocks = kesb_->SessionBlocks();
  // Without figures from a disc read there is nothing to compare with, and the burn goes on.
  if (disc_ && blocks > disc_->FreeBlocks) {
    // On a CD the figures are bytes (blocks × 2048); otherwise that byte count over 10, so 1,000
    // free blocks show 2,048,000 on a CD and 204,800 on other discs.
    const uint64_t unit = drive::isCD(disc_->Type) ? 1 : 10;
    message(rt("rt.wontFit") + QStringLiteral("\nAvailable = ") +
            CompilationModel::groupedNumber(uint64_t{disc_->FreeBlocks} * 2048 / unit) +
            QStringLiteral(" - Used = ") + CompilationModel::groupedNumber(blocks * 2048 / unit));
    setStatusLine(rt("rt.wontFit"));
    kesb_->ClearCompilation(600000, 20000);
    endWork();
    return;
  }
  // For example, 1,000 blocks make 2,048,000 bytes, shown as 1.95 MB.
  const QString question =
      QStringLiteral("Start Writing ") + megabytesOf(blocks * 2048) + QStringLiteral(" MB");
  // Yes is the default; any other answer, closing the box included, clears the compilation and
  // ends the work.
  if (dialogs().message(this, Dialogs::Kind::Question, rt("rt.startCaption"), question,
                        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes) {
    kesb_->ClearCompilation(600000, 20000);
    endWork();
    return;
  }
  if (peers_.statistics) {
    peers_.statistics->setField(QStringLiteral("LSize"), megabytesOf(blocks * 2048) + QStringLiteral(" MB"));
  }
  startBurn();
}

void TfrmDataBurn::startBurn() {
  if (TForm4* f = peers_.statistics) {
    // The statistics have captions of their own: the values go without the window's.
    f->setField(QStringLiteral("LStarted"), now());
    f->setField(QStringLiteral("LStopped"), QString());
    // Disc type and size are filled only when a disc was read; otherwise they are blanked.
    f->setField(QStringLiteral("LType"), disc_ ? status_.typeName : QString());
    f->setField(QStringLiteral("LMsize"), disc_ ? megabytesText(disc_->TotalBlocks) : QString());
    f->setField(QStringLiteral("LMaxWrite"), cbSpeed_->currentText());
    f->setField(QStringLiteral("LBootable"), kesb_->Bootable ? rt("rt.yes") : rt("rt.no"));
    f->setField(QStringLiteral("LClosed"), closeDisc_ ? rt("rt.yes") : rt("rt.no"));
  }
  setStatusLine(QStringLiteral("- STARTING BURNCD ON ") + QString::fromStdString(kesb_->DeviceLine));
  // setSpeed makes the watcher set the chosen write speed on the drive's worker before the burn
  // starts.
  runJob(std::make_unique<datadisc::TBurnJob>(*kesb_), Work::Burning, driveName(), true);
}

void TfrmDataBurn::btnAbortClick() {
  // Does nothing unless a watcher is running a job.
  if (!watcher_ || !watcher_->busy()) {
    return;
  }
  // The window stays busy until the engine reports the end.
  setStatusLine(rt("rt.aborting"));
  // The job later finishes with a Cancelled outcome, which writeDone uses to skip the error box.
  watcher_->cancel();
}

// ---- Running a job ------------------------------------------------------------------------

void TfrmDataBurn::runJob(std::unique_ptr<platform::Job> job, Work work, const QString& drive,
                          bool setSpeed) {
  // The old watcher refers to the current job, so it is destroyed before job_ is replaced and
  // never outlives its job.
  watcher_.reset();
  job_ = std::move(job);
  watcher_ = std::make_unique<JobWatcher>(*job_, drive, this);
  if (setSpeed) {
    // The write speed is set on the drive's worker, with the drive already held for the job.
    datadisc::TKesBurner* kesb = kesb_.get();
    // The speed is read here on the window thread; the lambda captures only the burner pointer and
    // this number.
    const uint32_t speed = chosenSpeed();
    watcher_->setPrepare([kesb, speed](drive::TSCSIDevice&) { setBurnerSpeed(*kesb, speed); });
  }
  connect(watcher_.get(), &JobWatcher::progressChanged, this, [this] { Timer1Timer(); });
  connect(watcher_.get(), &JobWatcher::message, this,
          [this](const platform::JobMessage& m) { jobMessage(m); });
  // The completion is handled once the job's own call has returned: the handler may start
  // the next job, which replaces this one.
  connect(watcher_.get(), &JobWatcher::finished, this, [this](const JobResult& r) {
    // The result is copied into the deferred call so it outlives the signal's argument.
    QTimer::singleShot(0, this, [this, r] {
      guarded(this, [this, &r] {
        // Dispatch by the work at completion time: Compiling and Erasing have their own handlers;
        // Burning, BuildingIso and BurningIso all go to writeDone.
        switch (work_) {
        case Work::Compiling:
          compileDone(purpose_, r);
          break;
        case Work::Erasing:
          eraseDone(r);
          break;
        default:
          writeDone(r);
          break;
        }
      });
    });
  });
  // Set before the start so updateActions already shows the busy state.
  work_ = work;
  elapsed_.start();
  // The main bar starts at 0..100; startIsoBurn changes its range to the image's blocks after this
  // returns.
  pcd_->setRange(0, 100);
  pcd_->setValue(0);
  pBuf_->setValue(0);
  phBuf_->setValue(0);
  lblSpeed_->clear();
  lblActive_->clear();
  updateActions();
  if (!watcher_->start() && !watcher_->busy()) {
    // Another job holds the drive: nothing started and no completion follows.
    work_ = Work::None;
    message(rt("rt.burningActive"));
    updateActions();
  }
}

void TfrmDataBurn::jobMessage(const platform::JobMessage& m) {
  QString line = QString::fromStdString(m.text);
  // Empty messages leave the status line unchanged.
  if (line.isEmpty()) {
    return;
  }
  setStatusLine(line);
}

void TfrmDataBurn::endWork() {
  // Stopped on every way out, so the image-size timer never outlives its build.
  timer3_->stop();
  work_ = Work::None;
  setPanel(1, rt("rt.idle"));
  updateActions();
  emit workEnded();
  // The flag is cleared before close, so a close postponed until idle happens exactly once.
  if (closeWhenIdle_) {
    closeWhenIdle_ = false;
    close();
  }
}

void TfrmDataBurn::writeDone(const JobResult& r) {
  // Saved because endWork sets work_ to None, while the lines, speech, eject and statistics below
  // depend on which job ended.
  const Work work = work_;
  // One more progress pass, so the bars show the job's final state.
  Timer1Timer();
  timer3_->stop();
  const QString error = QString::fromStdString(r.error);
  // A verify that found differences comes after a complete write: it gets its own line.
  const bool verifyFailed = error.startsWith(QLatin1String("VERIFY FAILED"));
  // A failed verify counts as written for the result line, but r.ok() stays false, so speech and
  // the error box still report failure.
  const bool written = r.ok() || verifyFailed;
  QString resultLine;
  switch (work) {
  case Work::BuildingIso:
    resultLine = r.ok() ? QStringLiteral("- ISO CREATED DONE")
                        : QStringLiteral("- ISO CREATION DONE WITH ERROR - ") + error;
    if (r.ok()) {
      btnISOBuild_->show();
    }
    break;
  case Work::BurningIso:
    resultLine = written ? QStringLiteral("- ISO WRITE/BURN PROCESS DONE")
                         : QStringLiteral("- ISO WRITE/BURN PROCESS DONE WITH ERROR - ") + error;
    break;
  default:
    // Failed: the error line; written as a test: the test line; otherwise the plain finish line.
    resultLine = !written     ? QStringLiteral("- BURNING FINISHED WITH ERROR - ") + error
                 : testWrite_ ? rt("rt.testWriteDone")
                              : QStringLiteral("- BURNING FINISHED");
    break;
  }
  setStatusLine(resultLine);
  QString finalLine = resultLine;
  // When a verify was asked and something was really written, its line replaces the result in the
  // statistics and the error box.
  if (work != Work::BuildingIso && verify_ && written && !testWrite_) {
    finalLine = verifyFailed ? QStringLiteral("- VERIFY FAILED - ") + error : rt("rt.verifyDone");
    setStatusLine(finalLine);
  }
  // Archive bits mark what still needs a backup: cleared only once the files are on the
  // disc for real (written, and verified when asked).
  // Both walk the whole compilation: on the worker, the archive bits before the list goes.
  const bool clearBits = work == Work::Burning && r.ok() && archiveOnly_ && !testWrite_;
  if (DriveService* drive = service()) {
    datadisc::TKesBurner* kesb = kesb_.get();
    // Shared so the worker can write the count and the completion callback on the window thread
    // can read it.
    auto failed = std::make_shared<size_t>(0);
    drive->submit(
        {QStringLiteral("Archive bits"),
         [kesb, clearBits, failed](drive::TSCSIDevice&) { *failed = finishCompilation(*kesb, clearBits); },
         [this, failed](const QString&) {
           if (*failed > 0) {
             setStatusLine(rt("rt.archiveNotCleared").arg(*failed));
           }
         },
         {},
         {},
         this});
  } else {
    // Without a service the list is cleared here and no archive bit is touched.
    kesb_->ClearCompilation(600000, 20000);
  }
  platform::beep();
  if (work == Work::BuildingIso && r.ok()) {
    setStatusLine(QStringLiteral("- BUILDING ISO FINISHED"));
  }
  if (r.ok()) {
    speak(work == Work::BuildingIso ? "File created." : "Burning Done.");
  } else {
    speak(work == Work::BuildingIso ? "File creation failed."
          : verifyFailed            ? "Verify failed."
                                    : "Burning failed.");
  }
  const bool ok = r.ok();
  if (TForm4* f = peers_.statistics) {
    f->setField(QStringLiteral("LStopped"), now());
    // mid(2) drops the leading "- ".
    f->setField(QStringLiteral("LResult"), finalLine.mid(2));
  }
  // Worked out before endWork; an image build never ejects.
  const bool ejectNow = ok && eject_ && work != Work::BuildingIso;
  endWork();
  // A cancelled job gets no error box, only its status line.
  if (!ok && r.outcome != JobOutcome::Cancelled) {
    dialogs().error(this, windowTitle(), finalLine.mid(2));
  }
  if (work == Work::BuildingIso) {
    showStatistics();
    return;
  }
  setPanel(1, rt("rt.updating"));
  // The disc is read again and the statistics get the new free and used sizes; the eject waits
  // until this read has answered.
  queryDisc(false, [this, ejectNow](const DiscState& s) {
    showDisc(s);
    if (TForm4* f = peers_.statistics) {
      const auto mb = [](uint32_t blocks) {
        return QString::fromStdString(platform::formatMegabytes(blocks));
      };
      f->setField(QStringLiteral("LFree"), mb(s.figures.FreeBlocks));
      f->setField(QStringLiteral("LUsed"), mb(s.figures.UsedBlocks));
    }
    setPanel(1, rt("rt.idle"));
    if (ejectNow) {
      if (DriveService* drive = service()) {
        drive->ejectOrLoad(true);
      }
    }
    showStatistics();
  });
}

void TfrmDataBurn::showStatistics() {
  // The statistics appear only while this window is visible.
  if (peers_.statistics && isVisible()) {
    peers_.statistics->show();
    peers_.statistics->raise();
  }
}

// ---- Erasing ------------------------------------------------------------------------------

void TfrmDataBurn::btnEraseClick() {
  // An erase asks for no speed list.
  openFlow(false, [this](const DiscState& s) {
    if (!s.ready || !s.figures.Erasable) {
      message(rt("rt.notErasable"));
      return;
    }
    if (dialogs().message(this, Dialogs::Kind::Warning, rt("rt.eraseCaption"), rt("rt.eraseWarning"),
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
      return;
    }
    // With no speed chosen, the first entry of the box is taken.
    if (cbSpeed_->currentIndex() < 0) {
      cbSpeed_->setCurrentIndex(0);
    }
    const bool quick = settingsOf(peers_).chkEraseQuick;
    // Quick erase passes 1 to the erase job, a full erase 0.
    runJob(std::make_unique<drive::TEraseJob>(*kesb_, quick ? 1 : 0), Work::Erasing, driveName(), true);
  });
}

void TfrmDataBurn::eraseDone(const JobResult& r) {
  // 100 marks success briefly; the bar is reset to 0 just below either way.
  pcd_->setValue(r.ok() ? 100 : pcd_->value());
  setStatusLine(r.ok() ? QStringLiteral("- ERASE PROCESS DONE")
                       : QStringLiteral("- ERASE PROCESS DONE WITH ERROR"));
  if (!r.ok() && !r.error.empty()) {
    setStatusLine(QStringLiteral("- ") + QString::fromStdString(r.error));
  }
  pcd_->setValue(0);
  platform::beep();
  endWork();
  // A blank disc makes the listed files unwritten again, so the model is emptied, only on success
  // and only after the window is idle.
  if (r.ok()) {
    compilation_->clear();
  }
  setStatusLine(QStringLiteral("UPDATING DISC INFORMATION, PLEASE WAIT..."));
  queryDisc(false, [this](const DiscState& s) {
    showDisc(s);
    setStatusLine(QStringLiteral("IDLE..."));
  });
}

// ---- ISO mode -------------------------------------------------------------------------------

void TfrmDataBurn::btnISOBuildClick() {
  if (compilation_->adding()) {
    QTimer::singleShot(20, this, guardedSlot(this, [this] { btnISOBuildClick(); }));
    return;
  }
  if (compilation_->rowCount() == 0) {
    message(rt("rt.noFilesIso"));
    return;
  }
  // Only the window's own work is checked here: the build writes a file and runs with no drive
  // name.
  if (busy()) {
    message(rt("rt.burningActive"));
    return;
  }
  const QString chosen =
      dialogs().saveFileCallerAsks(this, rt("rt.buildIsoCaption"),
                                   QDir::home().absoluteFilePath(isoFileName_),
                                   QStringLiteral("ISO images (*.iso *.ISO);;All files (*)"));
  // A blank or whitespace-only answer cancels.
  if (chosen.trimmed().isEmpty()) {
    return;
  }
  // A relative name is resolved against the home folder and cleaned.
  const QString path = QDir::cleanPath(QDir::home().absoluteFilePath(chosen.trimmed()));
  const QFileInfo info(path);
  if (info.isDir()) {
    message(rt("rt.isoIsFolder") + path);
    return;
  }
  // Reset on each build; it only picks which done line startIsoBuild prints.
  overwriteAsked_ = false;
  if (info.exists()) {
    if (!dialogs().askYesNo(this, rt("rt.buildIsoCaption"), rt("rt.overwrite"), QMessageBox::No)) {
      return;
    }
    overwriteAsked_ = true;
  }
  isoFileName_ = path;
  kesb_->ISOFileName = path.toStdString();
  // Never put the image into itself when it lies in a listed folder.
  kesb_->SetExcludedFile(path.toStdString());
  volumeLabel_ = peers_.select ? peers_.select->label() : QString();
  // Cleared so that writeDone neither verifies nor ejects after an image build.
  closeDisc_ = false;
  verify_ = false;
  eject_ = false;
  startCompile(Purpose::BuildIso);
}

void TfrmDataBurn::startIsoBuild() {
  setStatusLine(overwriteAsked_ ? QStringLiteral("- ADD FILES/DIRS TO .ISO DONE.")
                                : QStringLiteral("- ADD FILES/FOLDERS TO ISO DONE."));
  setStatusLine(QStringLiteral("- START BUILDING .ISO FILE"));
  testWrite_ = false;
  runJob(std::make_unique<datadisc::TImageBuildJob>(*kesb_, isoFileName_.toStdString()), Work::BuildingIso,
         QString());
  // runJob may refuse to start; the timer runs only when the build really began.
  if (work_ == Work::BuildingIso) {
    timer3_->start(); // the image's size comes with the job's progress once it is laid out
  }
}

void TfrmDataBurn::btnISOBurnClick() {
  // Checked before the file dialog, so no image is picked for a flow that cannot start; openFlow
  // checks again afterwards.
  if (busy() || (service() && service()->jobRunning())) {
    message(rt("rt.burningActive"));
    return;
  }
  const QString image = dialogs().openFile(this, rt("rt.openIsoCaption"), QFileInfo(isoFileName_).path(),
                                           QStringLiteral("ISO images (*.iso *.ISO);;All files (*)"));
  if (image.isEmpty()) {
    return;
  }
  openFlow(true, [this, image](const DiscState& s) {
    // An image is burnt only by a drive that reported it can write.
    if (!canWrite_) {
      message(rt("rt.cannotWrite"));
      return;
    }
    if (!s.ready) {
      message(rt("rt.insertMedia"));
      return;
    }
    if (s.bufferSize > 0) {
      phBuf_->setRange(0, static_cast<int>(std::min<uint32_t>(s.bufferSize, 0x7fffffff)));
    }
    startIsoBurn(image);
  });
}

void TfrmDataBurn::startIsoBurn(const QString& image) {
  const SettingsValues v = settingsOf(peers_);
  datadisc::TKesBurner& b = *kesb_;
  // An image burn always closes the disc, and closeDisc_ follows for the statistics.
  b.FinalizeDisc = true;
  b.JolietFileSystem = v.cJoliet;
  b.UnderrunProtection = v.cUnderrunProtection;
  b.TestWrite = v.cTestWrite;
  b.PerformOPC = v.cOPC;
  verify_ = peers_.select ? peers_.select->verify() : false;
  eject_ = peers_.select ? peers_.select->eject() : false;
  b.Verify = verify_;
  // Without a select peer the label is "My Volume"; an empty label from the dialog stays empty
  // here.
  b.IdVolume = (peers_.select ? peers_.select->label() : QStringLiteral("My Volume")).toStdString();
  b.SetCacheSize(static_cast<uint64_t>(std::clamp(v.sCacheSize, 2, 64)) * 1048576);
  b.DateCreation = std::chrono::system_clock::now();
  testWrite_ = v.cTestWrite;
  // Keeps writeDone from clearing archive bits after an image burn.
  archiveOnly_ = false;
  closeDisc_ = true;
  setStatusLine(QStringLiteral("- STARTING BURN .ISO IMAGE ON ") + QString::fromStdString(b.DeviceLine));
  if (TForm4* f = peers_.statistics) {
    f->setField(QStringLiteral("LStarted"), now());
    f->setField(QStringLiteral("LFiles"), QString());
    f->setField(QStringLiteral("LDirs"), QString());
    f->setField(QStringLiteral("LResult"), QString());
  }
  runJob(std::make_unique<datadisc::TImageBurnJob>(b, image.toStdString()), Work::BurningIso, driveName(),
         true);
  if (work_ == Work::BurningIso) {
    // The image is written block for block: its size is known before the drive is asked.
    const uint64_t blocks = static_cast<uint64_t>(std::max<qint64>(QFileInfo(image).size(), 0)) / 2048;
    pcd_->setRange(0, static_cast<int>(std::min<uint64_t>(std::max<uint64_t>(blocks, 1), 0x7fffffff)));
  }
}

} // namespace vantor::app
