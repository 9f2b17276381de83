// The data window's flows: burning the compilation, erasing the disc, building an ISO image
// and burning one, and what the window shows when each ends. Each flow asks the drive and
// fills the compilation off the window thread, then runs its engine job.

#include "app/datadisc/data_burn_flow.h"

#include "app/core/exception_barrier.h"
#include "app/datadisc/compilation_model.h"
#include "app/datadisc/form4.h"
#include "app/datadisc/frm_select.h"
#include "app/dialogs/dialogs.h"
#include "app/drives/burner_work.h"
#include "app/drives/disc_texts.h"
#include "app/drives/drive_services.h"
#include "app/drives/job_watcher.h"
#include "app/language/language.h"
#include "audiodisc/audio_device.h"
#include "audiodisc/cue_image_job.h"
#include "datadisc/burn_jobs.h"
#include "datadisc/kes_burner.h"
#include "drive/capabilities.h"
#include "drive/erase_job.h"
#include "drive/incomplete_track.h"
#include "platform/format_number.h"
#include "platform/speech.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <stdexcept>

namespace vantor::app {

using platform::JobOutcome;
using platform::JobResult;

namespace {

SettingsValues settingsOf(const DataBurnPeers& peers) {
  return peers.values ? peers.values() : SettingsValues{};
}

QString now() { return QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss")); }

QString megabytesOf(uint64_t bytes) {
  return QString::fromStdString(platform::formatNumber(static_cast<double>(bytes) / 1048576.0, 2));
}

} // namespace

DataBurnFlow::DataBurnFlow(DataBurnView& view, CompilationModel& compilation, QObject* parent)
    : QObject(parent), view_(view), compilation_(compilation),
      kesb_(std::make_unique<datadisc::TKesBurner>()) {
  setObjectName(QStringLiteral("DataBurnFlow"));
  // The design values of the burner.
  kesb_->UnderrunProtection = true;
  kesb_->PerformOPC = true;
  kesb_->WritePostGap = true;
  kesb_->FinalizeDisc = false;
  kesb_->TestWrite = false;
  kesb_->SetReplaceFile(false);
  kesb_->SetCacheSize(8392704);
  isoFileName_ = QDir::home().filePath(QStringLiteral("abc.iso"));
  kesb_->OnDebugMessage = [this](drive::TSCSIDevice*, const std::string& text, uint8_t) {
    QString line = QString::fromStdString(text);
    // The scan lines of the built-in transport: "- (SPTI n)".
    const auto spti = line.indexOf(QLatin1String("(SPTI "));
    if (line.startsWith(QLatin1String(">>> ")) && spti >= 0) {
      line = QStringLiteral("- ") + line.mid(spti, 8);
    }
    view_.setStatusLine(line);
  };
  kesb_->OnBeep = [] { platform::beep(); };

  timer3_ = new QTimer(this);
  timer3_->setObjectName(QStringLiteral("Timer3"));
  timer3_->setInterval(1000);
  connect(timer3_, &QTimer::timeout, this, [this] { showImageBlocks(); });
}

DataBurnFlow::~DataBurnFlow() {
  // The job first: it stops the burner's work and gives its handlers back.
  watcher_.reset();
  job_.reset();
  // Work of ours queued on a drive's service uses the burner: it goes, and the piece under
  // way ends before the burner does.
  if (DriveServices* d = drives()) {
    for (const QString& name : {drive_, QString()}) {
      d->service(name)->cancelWork(this);
    }
  }
  kesb_->AbortAndWait();
}

SettingsValues DataBurnFlow::values() const { return settingsOf(peers_); }

QString DataBurnFlow::rt(const char* key) const {
  return runtimeText(QStringLiteral("TfrmDataBurn"), QString::fromLatin1(key));
}

void DataBurnFlow::setWork(Work work) {
  work_ = work;
  emit workChanged();
}

// ---- The drive ------------------------------------------------------------------------------

DriveServices* DataBurnFlow::drives() const {
  return peers_.drives ? peers_.drives : DriveServices::current();
}

DriveService* DataBurnFlow::service() const {
  DriveServices* d = drives();
  return d && !drive_.isEmpty() ? d->service(drive_) : nullptr;
}

void DataBurnFlow::selectDrive(const QString& line) {
  // What the flows queued for the drive they leave is moot (the piece under way ends).
  if (DriveService* old = service()) {
    old->cancelWork(this, false);
  }
  drive_ = driveNameOfLine(line);
  // The burner selects its drive on the drive's worker: selection asks the drive.
  if (DriveService* s = service()) {
    // The window follows this drive's status and holder from now on.
    disconnect(statusLink_);
    disconnect(busyLink_);
    statusLink_ = connect(s, &DriveService::statusChanged, this, &DataBurnFlow::showStatus);
    busyLink_ = connect(s, &DriveService::busyChanged, this, &DataBurnFlow::driveBusyChanged);
    datadisc::TKesBurner* kesb = kesb_.get();
    const std::string wanted = line.toStdString();
    s->submit({QStringLiteral("Select"),
               [kesb, wanted](drive::TSCSIDevice&) { selectBurner(*kesb, wanted); },
               [this](const QString&) { emit driveSelected(); },
               {},
               {},
               this});
    if (s->status().presence != DiscStatus::Presence::Unknown) {
      showStatus(s->status());
    }
  }
  refreshDisc();
}

void DataBurnFlow::refreshDisc() {
  // A drive held by a job keeps what the window shows; the job's end checks it again.
  DriveService* s = service();
  if (busy() || !s || s->jobRunning()) {
    return;
  }
  s->checkDisc();
}

void DataBurnFlow::checkDisc() {
  if (busy()) {
    return;
  }
  queryDisc(false, [this](const DiscState& s) {
    showDisc(s);
    view_.setStatusLine(s.ready ? QStringLiteral("- DRIVE IS READY")
                                : QStringLiteral("- DRIVE IS NOT READY "));
  });
}

void DataBurnFlow::closeTrack() {
  DriveService* service = this->service();
  if (busy() || !service) {
    return;
  }
  view_.setStatusLine(QStringLiteral("- CLOSING THE INCOMPLETE TRACK"));
  service->submit({QStringLiteral("Close track"),
                   [](drive::TSCSIDevice& device) {
                     const std::string error = drive::CloseIncompleteTrack(device);
                     if (!error.empty()) {
                       throw std::runtime_error(error);
                     }
                   },
                   [this](const QString& error) {
                     view_.setStatusLine(error.isEmpty() ? QStringLiteral("- INCOMPLETE TRACK CLOSED")
                                                         : QStringLiteral("- ") + error);
                     if (DriveService* s = this->service()) {
                       s->checkDisc();
                     }
                   },
                   {},
                   {},
                   this});
}

void DataBurnFlow::queryDisc(bool speeds, std::function<void(const DiscState&)> then) {
  DriveService* service = this->service();
  if (!service) {
    then(DiscState{});
    return;
  }
  datadisc::TKesBurner* kesb = kesb_.get();
  const int chosen = view_.speedIndex();
  auto s = std::make_shared<DiscState>();
  // The burner asks on the drive's worker, in turn with every other command for the drive.
  service->submit(
      {QStringLiteral("Disc check"),
       [kesb, speeds, chosen, s](drive::TSCSIDevice&) { *s = queryBurner(*kesb, speeds, chosen); },
       [s, then](const QString& error) {
         if (!error.isEmpty()) {
           s->ready = false;
         }
         then(*s);
       },
       {},
       {},
       this});
}

void DataBurnFlow::showDisc(const DiscState& s) {
  canWrite_ = (s.capabilities & (drive::capWriteCDR | drive::capWriteDVDR | drive::capWriteDVDRAM |
                                 drive::capWriteBDR | drive::capWriteBDRE)) != 0;
  const auto& f = s.figures;
  DiscStatus st;
  st.drive = drive_;
  const bool present = s.ready && f.Type != drive::TDiscType::Unknown;
  st.presence = present ? DiscStatus::Presence::Present : DiscStatus::Presence::Empty;
  if (present) {
    setDiscFigures(st, f);
  }
  showStatus(st);
}

void DataBurnFlow::showStatus(const DiscStatus& st) {
  if (st.presence == DiscStatus::Presence::Unknown) {
    return;
  }
  status_ = st;
  disc_.reset();
  if (st.present() && st.type != drive::TDiscType::Unknown) {
    disc_ = discFigures(st);
  }
  emit statusShown(st);
}

bool DataBurnFlow::readSpeeds(int selected, std::function<void(const std::vector<std::string>&, int)> done) {
  DriveService* s = service();
  if (busy() || !s || s->jobRunning()) {
    return false;
  }
  // The list takes the drive many commands: it is read on the drive's worker.
  auto list = std::make_shared<std::vector<std::string>>();
  auto chosen = std::make_shared<int>(selected);
  datadisc::TKesBurner* kesb = kesb_.get();
  s->submit({QStringLiteral("Speeds"),
             [kesb, list, chosen](drive::TSCSIDevice&) { *list = speedsForBox(*kesb, *chosen); },
             [list, chosen, done = std::move(done)](const QString&) { done(*list, *chosen); },
             {},
             QStringLiteral("speeds"),
             this});
  return true;
}

uint32_t DataBurnFlow::chosenSpeed() const {
  return drive::TSCSIDevice::SpeedOfEntry(view_.speedText().toStdString());
}

void DataBurnFlow::clearCompilation() {
  kesb_->ClearCompilation(65535, 8191);
  refreshDisc();
}

// ---- Progress -------------------------------------------------------------------------------

void DataBurnFlow::showProgress() {
  if (!job_) {
    return;
  }
  const platform::JobProgress p = job_->progress();
  emit ticked();
  switch (work_) {
  case Work::Erasing:
    emit percentDone(static_cast<int>(std::min<uint64_t>(p.done, 100)));
    return;
  case Work::Compiling:
    view_.setWorkPanel(rt("rt.addingFiles") + QStringLiteral(" ") + megabytesOf(p.done) +
                       QStringLiteral(" MB"));
    emit activeItem(QString::fromStdString(p.item));
    return;
  case Work::Burning:
  case Work::BurningIso:
  case Work::BuildingIso: {
    const QString file = QFileInfo(QString::fromStdString(p.item)).fileName();
    const QString panel = megabytesOf(p.done) + u'/' + megabytesOf(p.total) + QStringLiteral(" MB") +
                          QStringLiteral(" - Active file: ") + file;
    view_.setWorkPanel(panel);
    emit activeItem(panel);
    // A CD's X counts 150 KiB of user data a second; DVD and BD count 1,000-byte kilobytes.
    const double perX = disc_ && !drive::isCD(disc_->Type) ? drive::speed1X(disc_->Type) * 1000 : 153600.0;
    emit writeProgress(p, kesb_->CacheFillPercent(), kesb_->DriveBufferSize(), kesb_->DriveBufferFree(),
                       perX);
    if (!p.phase.empty() && p.phase != "Writing") {
      view_.setWorkPanel(QString::fromStdString(p.phase) + QStringLiteral("..."));
    }
    return;
  }
  default:
    return;
  }
}

void DataBurnFlow::showImageBlocks() {
  if (work_ != Work::BuildingIso || !job_) {
    return;
  }
  const platform::JobProgress p = job_->progress();
  // The layout runs on the job's thread: the size comes from the job's progress.
  const uint64_t blocks = p.total / 2048;
  const uint64_t written = p.done / 2048;
  emit blocksDone(written, blocks);
  view_.setWorkPanel(QString::number(written) + QStringLiteral(" kb. of ") + QString::number(blocks) +
                     QStringLiteral(" written"));
  view_.setStatusText(rt("rt.buildingIso"));
}

// ---- The opening step of every flow that writes -------------------------------------------

bool DataBurnFlow::openFlow(bool speeds, std::function<void(const DiscState&)> then) {
  // Busy first: nothing is sent to a drive that is being written.
  DriveService* s = service();
  if (busy() || (s && s->jobRunning())) {
    view_.message(rt("rt.burningActive"));
    return false;
  }
  setWork(Work::Checking);
  queryDisc(speeds, [this, then = std::move(then)](const DiscState& state) {
    setWork(Work::None);
    showDisc(state);
    guarded(view_.dialogParent(), [&] { then(state); });
  });
  return true;
}

// ---- Burning the compilation ------------------------------------------------------------

void DataBurnFlow::burn() {
  // A large drop still going in is waited for: the burn takes every row that was dropped.
  if (compilation_.adding()) {
    QTimer::singleShot(20, this, guardedSlot(view_.dialogParent(), [this] { burn(); }));
    return;
  }
  if (compilation_.rowCount() == 0) {
    view_.message(rt("rt.noFilesBurn"));
    return;
  }
  openFlow(true, [this](const DiscState& s) {
    if (!s.ready) {
      view_.message(rt("rt.insertMedia"));
      return;
    }
    if (!s.speeds.empty()) {
      view_.showSpeeds(s.speeds, s.speedIndex);
    }
    emit driveBufferKnown(s.bufferSize);
    if (!view_.askOptions()) {
      return;
    }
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
    guarded(view_.dialogParent(), [this] { startCompile(Purpose::Burn); });
  });
}

void DataBurnFlow::applyBurnOptions() {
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
  b.Bootable = v.cBootable && !v.lblBootable.empty();
  b.BootImagePath = b.Bootable ? v.lblBootable : std::string();
  // The session to list besides the new files is imported once, by the burn itself.
  b.ImportSessionNumber = 0;
  datadisc::TImportRequest import;
  import.mode = datadisc::TImportRequest::Mode::None;
  if (v.cImportSession) {
    const int n = peers_.sessionToImport ? peers_.sessionToImport() : -1;
    import.mode = n > 0 ? datadisc::TImportRequest::Mode::Number : datadisc::TImportRequest::Mode::Auto;
    import.number = n > 0 ? n : 0;
  }
  b.ImportChoice = import;
  b.IdVolume = (volumeLabel_.isEmpty() ? QStringLiteral("My Volume") : volumeLabel_).toStdString();
  b.SetCacheSize(static_cast<uint64_t>(std::clamp(v.sCacheSize, 2, 64)) * 1048576);
  b.DateCreation = b.DateModification = std::chrono::system_clock::now();
  testWrite_ = v.cTestWrite;
  archiveOnly_ = v.cArchiveOnly;
}

void DataBurnFlow::startCompile(Purpose purpose) {
  const SettingsValues v = settingsOf(peers_);
  purpose_ = purpose;
  applyBurnOptions();
  std::vector<datadisc::TCompileSource> sources;
  for (const auto& row : compilation_.rows()) {
    sources.push_back({row.path.toStdString(), row.folder, row.recurse});
  }
  datadisc::TCompileOptions o;
  o.ArchiveOnly = v.cArchiveOnly;
  o.KeepPath = v.cPathInfo == TriState::Grayed    ? datadisc::TKeepPath::LastFolder
               : v.cPathInfo == TriState::Checked ? datadisc::TKeepPath::Full
                                                  : datadisc::TKeepPath::None;
  o.RemoveEmptyDirs = v.chkRemoveEmpty;
  o.MaxNameLength = 107;
  o.LayOut = purpose == Purpose::Burn;
  if (peers_.statistics) {
    peers_.statistics->setField(QStringLiteral("LResult"), QString());
  }
  view_.setStatusLine(rt("rt.addingRows"));
  view_.setWorkPanel(purpose == Purpose::Burn ? rt("rt.addingToCd") : rt("rt.addingRows"));
  runJob(std::make_unique<datadisc::TCompilationJob>(*kesb_, std::move(sources), o), Work::Compiling,
         QString());
}

void DataBurnFlow::compileDone(Purpose purpose, const JobResult& r) {
  auto* job = static_cast<datadisc::TCompilationJob*>(job_.get());
  for (const std::string& path : job->Unreadable()) {
    view_.setStatusLine(QStringLiteral("- SKIPING; FILE IS IN USE ") + QString::fromStdString(path));
    if (peers_.statistics) {
      peers_.statistics->addUnreadable(QString::fromStdString(path));
    }
  }
  for (const std::string& path : job->LongNames()) {
    view_.setStatusLine(QStringLiteral("- SKIPING; FILE NAME LENGTH > 107 ") + QString::fromStdString(path));
    if (peers_.statistics) {
      peers_.statistics->addLongName(QString::fromStdString(path));
    }
  }
  view_.setStatusLine(rt("rt.addingFinished"));
  if (!r.ok()) {
    view_.setStatusLine(QStringLiteral("- ") + QString::fromStdString(r.error));
    kesb_->ClearCompilation(600000, 20000);
    endWork();
    return;
  }
  if (peers_.statistics) {
    peers_.statistics->setField(QStringLiteral("LFiles"), QString::number(job->FilesAdded()));
    peers_.statistics->setField(QStringLiteral("LDirs"), QString::number(kesb_->DirCount()));
  }
  if (kesb_->FileCount() == 0 && kesb_->DirCount() == 0) {
    view_.setStatusLine(QStringLiteral("- NOTHING TO BURN, ABORTING ..."));
    endWork();
    return;
  }
  if (purpose == Purpose::BuildIso) {
    startIsoBuild();
    return;
  }
  view_.setStatusLine(QStringLiteral("- ADD FILES/DIRS TO CD DONE."));
  view_.setWorkPanel(QStringLiteral("- ADD FILES/DIRS TO CD DONE."));
  // Nothing is written while the preview and the question are open: no progress, no Abort.
  setWork(Work::Asking);
  const SettingsValues v = settingsOf(peers_);
  if (v.cShowFiles && !view_.previewCompilation(*kesb_->Tree().Root())) {
    kesb_->ClearCompilation(600000, 20000);
    endWork();
    return;
  }
  // The capacity is enforced, not only shown: a session larger than the disc's free space
  // would fail near its end and leave a write-once disc spoilt.
  const uint64_t blocks = kesb_->SessionBlocks();
  if (disc_ && blocks > disc_->FreeBlocks) {
    const uint64_t unit = drive::isCD(disc_->Type) ? 1 : 10;
    view_.message(rt("rt.wontFit") + QStringLiteral("\nAvailable = ") +
                  CompilationModel::groupedNumber(uint64_t{disc_->FreeBlocks} * 2048 / unit) +
                  QStringLiteral(" - Used = ") + CompilationModel::groupedNumber(blocks * 2048 / unit));
    view_.setStatusLine(rt("rt.wontFit"));
    kesb_->ClearCompilation(600000, 20000);
    endWork();
    return;
  }
  const QString question =
      QStringLiteral("Start Writing ") + megabytesOf(blocks * 2048) + QStringLiteral(" MB");
  if (dialogs().message(view_.dialogParent(), Dialogs::Kind::Question, rt("rt.startCaption"), question,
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

void DataBurnFlow::startBurn() {
  if (TForm4* f = peers_.statistics) {
    // The statistics have captions of their own: the values go without the window's.
    f->setField(QStringLiteral("LStarted"), now());
    f->setField(QStringLiteral("LStopped"), QString());
    f->setField(QStringLiteral("LType"), disc_ ? status_.typeName : QString());
    f->setField(QStringLiteral("LMsize"), disc_ ? megabytesText(disc_->TotalBlocks) : QString());
    f->setField(QStringLiteral("LMaxWrite"), view_.speedText());
    f->setField(QStringLiteral("LBootable"), kesb_->Bootable ? rt("rt.yes") : rt("rt.no"));
    f->setField(QStringLiteral("LClosed"), closeDisc_ ? rt("rt.yes") : rt("rt.no"));
  }
  view_.setStatusLine(QStringLiteral("- STARTING BURNCD ON ") + QString::fromStdString(kesb_->DeviceLine));
  runJob(std::make_unique<datadisc::TBurnJob>(*kesb_), Work::Burning, drive_, true);
}

void DataBurnFlow::abort() {
  if (!watcher_ || !watcher_->busy()) {
    return;
  }
  // The window stays busy until the engine reports the end.
  view_.setStatusLine(rt("rt.aborting"));
  watcher_->cancel();
}

// ---- Running a job ------------------------------------------------------------------------

void DataBurnFlow::runJob(std::unique_ptr<platform::Job> job, Work work, const QString& drive, bool setSpeed,
                          std::function<void(drive::TSCSIDevice&)> prepare) {
  watcher_.reset();
  job_ = std::move(job);
  watcher_ = std::make_unique<JobWatcher>(*job_, drive, this);
  if (setSpeed || prepare) {
    // The write speed is set on the drive's worker, with the drive already held for the job.
    datadisc::TKesBurner* kesb = kesb_.get();
    const uint32_t speed = chosenSpeed();
    watcher_->setPrepare([kesb, speed, setSpeed, prepare = std::move(prepare)](drive::TSCSIDevice& device) {
      if (prepare) {
        prepare(device);
      }
      if (setSpeed) {
        setBurnerSpeed(*kesb, speed);
      }
    });
  }
  connect(watcher_.get(), &JobWatcher::progressChanged, this, [this] { showProgress(); });
  connect(watcher_.get(), &JobWatcher::message, this,
          [this](const platform::JobMessage& m) { jobMessage(m); });
  // The completion is handled once the job's own call has returned: the handler may start
  // the next job, which replaces this one.
  connect(watcher_.get(), &JobWatcher::finished, this, [this](const JobResult& r) {
    QTimer::singleShot(0, this, [this, r] {
      guarded(view_.dialogParent(), [this, &r] {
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
  emit jobStarted();
  setWork(work);
  if (!watcher_->start() && !watcher_->busy()) {
    // Another job holds the drive: nothing started and no completion follows.
    setWork(Work::None);
    view_.message(rt("rt.burningActive"));
  }
}

void DataBurnFlow::jobMessage(const platform::JobMessage& m) {
  QString line = QString::fromStdString(m.text);
  if (line.isEmpty()) {
    return;
  }
  view_.setStatusLine(line);
}

void DataBurnFlow::endWork() {
  timer3_->stop();
  view_.setWorkPanel(rt("rt.idle"));
  setWork(Work::None);
  emit workEnded();
}

void DataBurnFlow::writeDone(const JobResult& r) {
  const Work work = work_;
  showProgress();
  timer3_->stop();
  const QString error = QString::fromStdString(r.error);
  // A verify that found differences comes after a complete write: it gets its own line.
  const bool verifyFailed = error.startsWith(QLatin1String("VERIFY FAILED"));
  const bool written = r.ok() || verifyFailed;
  QString resultLine;
  switch (work) {
  case Work::BuildingIso:
    resultLine = r.ok() ? QStringLiteral("- ISO CREATED DONE")
                        : QStringLiteral("- ISO CREATION DONE WITH ERROR - ") + error;
    if (r.ok()) {
      emit isoBuilt();
    }
    break;
  case Work::BurningIso:
    resultLine = written ? QStringLiteral("- ISO WRITE/BURN PROCESS DONE")
                         : QStringLiteral("- ISO WRITE/BURN PROCESS DONE WITH ERROR - ") + error;
    break;
  default:
    resultLine = !written     ? QStringLiteral("- BURNING FINISHED WITH ERROR - ") + error
                 : testWrite_ ? rt("rt.testWriteDone")
                              : QStringLiteral("- BURNING FINISHED");
    break;
  }
  view_.setStatusLine(resultLine);
  QString finalLine = resultLine;
  if (work != Work::BuildingIso && verify_ && written && !testWrite_) {
    finalLine = verifyFailed ? QStringLiteral("- VERIFY FAILED - ") + error : rt("rt.verifyDone");
    view_.setStatusLine(finalLine);
  }
  // Archive bits mark what still needs a backup: cleared only once the files are on the
  // disc for real (written, and verified when asked).
  // Both walk the whole compilation: on the worker, the archive bits before the list goes.
  const bool clearBits = work == Work::Burning && r.ok() && archiveOnly_ && !testWrite_;
  if (DriveService* drive = service()) {
    datadisc::TKesBurner* kesb = kesb_.get();
    auto failed = std::make_shared<size_t>(0);
    drive->submit(
        {QStringLiteral("Archive bits"),
         [kesb, clearBits, failed](drive::TSCSIDevice&) { *failed = finishCompilation(*kesb, clearBits); },
         [this, failed](const QString&) {
           if (*failed > 0) {
             view_.setStatusLine(rt("rt.archiveNotCleared").arg(*failed));
           }
         },
         {},
         {},
         this});
  } else {
    kesb_->ClearCompilation(600000, 20000);
  }
  platform::beep();
  if (work == Work::BuildingIso && r.ok()) {
    view_.setStatusLine(QStringLiteral("- BUILDING ISO FINISHED"));
  }
  if (r.ok()) {
    view_.speak(work == Work::BuildingIso ? "File created." : "Burning Done.");
  } else {
    view_.speak(work == Work::BuildingIso ? "File creation failed."
                : verifyFailed            ? "Verify failed."
                                          : "Burning failed.");
  }
  const bool ok = r.ok();
  if (TForm4* f = peers_.statistics) {
    f->setField(QStringLiteral("LStopped"), now());
    f->setField(QStringLiteral("LResult"), finalLine.mid(2));
  }
  const bool ejectNow = ok && eject_ && work != Work::BuildingIso;
  endWork();
  if (!ok && r.outcome != JobOutcome::Cancelled) {
    dialogs().error(view_.dialogParent(), view_.dialogParent()->windowTitle(), finalLine.mid(2));
  }
  if (work == Work::BuildingIso) {
    showStatistics();
    return;
  }
  view_.setWorkPanel(rt("rt.updating"));
  queryDisc(false, [this, ejectNow](const DiscState& s) {
    showDisc(s);
    if (TForm4* f = peers_.statistics) {
      const auto mb = [](uint32_t blocks) {
        return QString::fromStdString(platform::formatMegabytes(blocks));
      };
      f->setField(QStringLiteral("LFree"), mb(s.figures.FreeBlocks));
      f->setField(QStringLiteral("LUsed"), mb(s.figures.UsedBlocks));
    }
    view_.setWorkPanel(rt("rt.idle"));
    if (ejectNow) {
      if (DriveService* drive = service()) {
        drive->ejectOrLoad(true);
      }
    }
    showStatistics();
  });
}

void DataBurnFlow::showStatistics() {
  if (peers_.statistics && view_.dialogParent()->isVisible()) {
    peers_.statistics->show();
    peers_.statistics->raise();
  }
}

// ---- Erasing ------------------------------------------------------------------------------

void DataBurnFlow::erase() {
  openFlow(false, [this](const DiscState& s) {
    if (!s.ready || !s.figures.Erasable) {
      view_.message(rt("rt.notErasable"));
      return;
    }
    if (dialogs().message(view_.dialogParent(), Dialogs::Kind::Warning, rt("rt.eraseCaption"),
                          rt("rt.eraseWarning"), QMessageBox::Yes | QMessageBox::No,
                          QMessageBox::No) != QMessageBox::Yes) {
      return;
    }
    const bool quick = settingsOf(peers_).chkEraseQuick;
    runJob(std::make_unique<drive::TEraseJob>(*kesb_, quick ? 1 : 0), Work::Erasing, drive_, true);
  });
}

void DataBurnFlow::eraseDone(const JobResult& r) {
  view_.setStatusLine(r.ok() ? QStringLiteral("- ERASE PROCESS DONE")
                             : QStringLiteral("- ERASE PROCESS DONE WITH ERROR"));
  if (!r.ok() && !r.error.empty()) {
    view_.setStatusLine(QStringLiteral("- ") + QString::fromStdString(r.error));
  }
  emit writtenReset();
  platform::beep();
  endWork();
  if (r.ok()) {
    compilation_.clear();
  }
  view_.setStatusLine(QStringLiteral("UPDATING DISC INFORMATION, PLEASE WAIT..."));
  queryDisc(false, [this](const DiscState& s) {
    showDisc(s);
    view_.setStatusLine(QStringLiteral("IDLE..."));
  });
}

// ---- ISO mode -------------------------------------------------------------------------------

void DataBurnFlow::buildIso() {
  if (compilation_.adding()) {
    QTimer::singleShot(20, this, guardedSlot(view_.dialogParent(), [this] { buildIso(); }));
    return;
  }
  if (compilation_.rowCount() == 0) {
    view_.message(rt("rt.noFilesIso"));
    return;
  }
  if (busy()) {
    view_.message(rt("rt.burningActive"));
    return;
  }
  const QString chosen =
      dialogs().saveFileCallerAsks(view_.dialogParent(), rt("rt.buildIsoCaption"),
                                   QDir::home().absoluteFilePath(isoFileName_),
                                   QStringLiteral("ISO images (*.iso *.ISO);;All files (*)"));
  if (chosen.trimmed().isEmpty()) {
    return;
  }
  const QString path = QDir::cleanPath(QDir::home().absoluteFilePath(chosen.trimmed()));
  const QFileInfo info(path);
  if (info.isDir()) {
    view_.message(rt("rt.isoIsFolder") + path);
    return;
  }
  overwriteAsked_ = false;
  if (info.exists()) {
    if (!dialogs().askYesNo(view_.dialogParent(), rt("rt.buildIsoCaption"), rt("rt.overwrite"),
                            QMessageBox::No)) {
      return;
    }
    overwriteAsked_ = true;
  }
  isoFileName_ = path;
  kesb_->ISOFileName = path.toStdString();
  // Never put the image into itself when it lies in a listed folder.
  kesb_->SetExcludedFile(path.toStdString());
  volumeLabel_ = peers_.select ? peers_.select->label() : QString();
  closeDisc_ = false;
  verify_ = false;
  eject_ = false;
  startCompile(Purpose::BuildIso);
}

void DataBurnFlow::startIsoBuild() {
  view_.setStatusLine(overwriteAsked_ ? QStringLiteral("- ADD FILES/DIRS TO .ISO DONE.")
                                      : QStringLiteral("- ADD FILES/FOLDERS TO ISO DONE."));
  view_.setStatusLine(QStringLiteral("- START BUILDING .ISO FILE"));
  testWrite_ = false;
  runJob(std::make_unique<datadisc::TImageBuildJob>(*kesb_, isoFileName_.toStdString()), Work::BuildingIso,
         QString());
  if (work_ == Work::BuildingIso) {
    timer3_->start(); // the image's size comes with the job's progress once it is laid out
  }
}

void DataBurnFlow::burnIso() {
  if (busy() || (service() && service()->jobRunning())) {
    view_.message(rt("rt.burningActive"));
    return;
  }
  const QString image =
      dialogs().openFile(view_.dialogParent(), rt("rt.openIsoCaption"), QFileInfo(isoFileName_).path(),
                         QStringLiteral("Disc images (*.iso *.ISO *.cue *.CUE);;ISO images (*.iso *.ISO);;"
                                        "CUE sheets (*.cue *.CUE);;All files (*)"));
  if (image.isEmpty()) {
    return;
  }
  openFlow(true, [this, image](const DiscState& s) {
    // An image is burnt only by a drive that reported it can write.
    if (!canWrite_) {
      view_.message(rt("rt.cannotWrite"));
      return;
    }
    if (!s.ready) {
      view_.message(rt("rt.insertMedia"));
      return;
    }
    emit driveBufferKnown(s.bufferSize);
    if (image.endsWith(QLatin1String(".cue"), Qt::CaseInsensitive)) {
      startCueBurn(image);
    } else {
      startIsoBurn(image);
    }
  });
}

// A CUE/BIN image (a CD's tracks, audio, data or both) is written disc at once by the image
// burner, on a device object of its own selected on the drive's worker. The disc is closed;
// nothing is read back (the image burner has no verify) and there is no test write.
void DataBurnFlow::startCueBurn(const QString& sheet) {
  eject_ = peers_.select ? peers_.select->eject() : false;
  verify_ = false;
  testWrite_ = false;
  archiveOnly_ = false;
  closeDisc_ = true;
  view_.setStatusLine(QStringLiteral("- STARTING BURN .CUE IMAGE ON ") +
                      QString::fromStdString(kesb_->DeviceLine));
  if (TForm4* f = peers_.statistics) {
    f->setField(QStringLiteral("LStarted"), now());
    f->setField(QStringLiteral("LFiles"), QString());
    f->setField(QStringLiteral("LDirs"), QString());
    f->setField(QStringLiteral("LResult"), QString());
  }
  // The last job may still refer to the last device: both go before a new device is made.
  watcher_.reset();
  job_.reset();
  cueDevice_ = std::make_unique<audiodisc::TAudioDevice>();
  audiodisc::TAudioDevice* device = cueDevice_.get();
  const std::string name = drive_.toStdString();
  runJob(std::make_unique<audiodisc::TCueImageBurnJob>(*device, sheet.toStdString(), true), Work::BurningIso,
         drive_, true, [device, name](drive::TSCSIDevice&) { selectAudioDevice(*device, name); });
}

void DataBurnFlow::startIsoBurn(const QString& image) {
  const SettingsValues v = settingsOf(peers_);
  datadisc::TKesBurner& b = *kesb_;
  b.FinalizeDisc = true;
  b.JolietFileSystem = v.cJoliet;
  b.UnderrunProtection = v.cUnderrunProtection;
  b.TestWrite = v.cTestWrite;
  b.PerformOPC = v.cOPC;
  verify_ = peers_.select ? peers_.select->verify() : false;
  eject_ = peers_.select ? peers_.select->eject() : false;
  b.Verify = verify_;
  b.IdVolume = (peers_.select ? peers_.select->label() : QStringLiteral("My Volume")).toStdString();
  b.SetCacheSize(static_cast<uint64_t>(std::clamp(v.sCacheSize, 2, 64)) * 1048576);
  b.DateCreation = std::chrono::system_clock::now();
  testWrite_ = v.cTestWrite;
  archiveOnly_ = false;
  closeDisc_ = true;
  view_.setStatusLine(QStringLiteral("- STARTING BURN .ISO IMAGE ON ") +
                      QString::fromStdString(b.DeviceLine));
  if (TForm4* f = peers_.statistics) {
    f->setField(QStringLiteral("LStarted"), now());
    f->setField(QStringLiteral("LFiles"), QString());
    f->setField(QStringLiteral("LDirs"), QString());
    f->setField(QStringLiteral("LResult"), QString());
  }
  runJob(std::make_unique<datadisc::TImageBurnJob>(b, image.toStdString()), Work::BurningIso, drive_, true);
  if (work_ == Work::BurningIso) {
    // The image is written block for block: its size is known before the drive is asked.
    const uint64_t blocks = static_cast<uint64_t>(std::max<qint64>(QFileInfo(image).size(), 0)) / 2048;
    emit blocksToWrite(blocks);
  }
}

} // namespace vantor::app
