// The backup window's operations: reading a catalog, starting a backup, restore or verify
// as a job, the engine's events on the status page, the completion, and backup sets.

#include "app/backup/backup_figures.h"
#include "app/backup/frm_backup_burn.h"
#include "app/backup/restore_tree.h"
#include "app/backup/view_log_form.h"
#include "app/core/exception_barrier.h"
#include "app/core/named_controls.h"
#include "app/core/wait_cursor.h"
#include "app/dialogs/dialogs.h"
#include "app/drives/job_watcher.h"
#include "app/language/language.h"
#include "backup/file_time.h"
#include "drive/drive_choice.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>


namespace vantor::app {

namespace {

// The runtime text section shared with backupResultText, so every rt() key lives under the same
// section.
const QString kSection = QStringLiteral("TfrmBackupBurn");

QString rt(const char* key) { return runtimeText(kSection, QLatin1String(key)); }

std::string str(const QString& s) { return s.toStdString(); }

// Only top-level items and their first column, in the tree's order.
backup::TStrings treeTexts(const QTreeWidget* tree) {
  backup::TStrings out;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    out.push_back(str(tree->topLevelItem(i)->text(0)));
  }
  return out;
}

// The engine's day count (days since 1899-12-30, local time) of a date's start.
double dayCount(const QDate& date) { return static_cast<double>(QDate(1899, 12, 30).daysTo(date)); }

// Inverse of dayCount; the cast drops any fraction of a day, so 2.75 becomes two days after the
// base date.
QDate dateOfDayCount(double days) { return QDate(1899, 12, 30).addDays(static_cast<qint64>(days)); }

} // namespace

// A catalog read and an operation use the same watcher_ and job_, so either one makes the window
// busy.
bool TfrmBackupBurn::busy() const { return catalogRunning_ || operationRunning_; }

// ---- Sources of a restore or verify --------------------------------------------------------

TfrmBackupBurn::SetSource TfrmBackupBurn::setSource(Operation op) const {
  // OpRestore reads the Restore page's controls; every other op reads the Verify page's.
  SetSource s;
  const bool restore = op == OpRestore;
  s.tape = checked(restore ? "RestoreTapeCheck" : "VerifyTapeCheck");
  s.ftp = checked(restore ? "RestoreFtpCheck" : "VerifyFtpCheck");
  s.set = text(restore ? "RestoreSetEdit" : "VerifySetEdit");
  s.host = text(restore ? "restorehostname" : "verifyhostname");
  s.port = text(restore ? "restoreport" : "verifyport");
  s.user = text(restore ? "restoreusername" : "verifyusername");
  s.password = child<QLineEdit>(restore ? "restoreftppassword" : "verifyftppassword")->text();
  s.fingerprint = text(restore ? "restorefingerprint" : "verifyfingerprint");
  s.key = child<QLineEdit>(restore ? "RestorePasswordEdit" : "VerifyPasswordEdit")->text();
  return s;
}

void TfrmBackupBurn::configureSource(backup::TZIdizOvu& engine, const SetSource& s) const {
  // Reading always spans volumes; encryption is on exactly when a key was typed.
  engine.setSpanDisks(true);
  engine.setEncryptData(!s.key.isEmpty());
  engine.setEncryptKey(str(s.key));
  engine.setBackupToTape(s.tape);
  engine.setBackupToFTP(s.ftp);
  // The set names the first volume: its folder is the destination, its name without the
  // extension the base name (on an FTP server: the server folder and the archive's name).
  const int slash = static_cast<int>(s.set.lastIndexOf(QLatin1Char('/')));
  // Example: "/media/b/Week.001" gives folder "/media/b" and base "Week"; "/Week.zip" has its
  // slash at 0, so the folder is empty and becomes "/"; "Week" has no slash and leaves the
  // destination empty.
  const QString folder = slash >= 0 ? s.set.left(slash) : QString();
  QString base = slash >= 0 ? s.set.mid(slash + 1) : s.set;
  const int dot = static_cast<int>(base.lastIndexOf(QLatin1Char('.')));
  // dot > 0 keeps a name that only starts with a dot, such as ".set", whole.
  if (dot > 0) {
    base.truncate(dot);
  }
  engine.setBackupDestination(str(folder.isEmpty() && slash == 0 ? QStringLiteral("/") : folder));
  engine.setArchiveBaseName(str(base));
  backup::TFTPConnection ftp;
  ftp.HostName = str(s.host);
  // A port that ftpPort refuses (-1) falls back to 21, as non-numeric text already does inside
  // ftpPort.
  ftp.Port = ftpPort(s.port) > 0 ? ftpPort(s.port) : 21;
  ftp.UserName = str(s.user);
  ftp.Password = str(s.password);
  ftp.Fingerprint = str(s.fingerprint);
  engine.setFTPConnection(ftp);
}

// ---- The catalog ---------------------------------------------------------------------------

void TfrmBackupBurn::readCatalog(bool restore, QString nextPage) {
  // Each read builds a fresh engine in catalogEngine_, which catalogRead takes over and destroys
  // once the file list and comment are read.
  setStatus(rt("rt.retrieving"));
  child<QWidget>("Animate1")->show();
  if (restore) {
    restoreTree_->clear();
  }
  const SetSource source = setSource(restore ? OpRestore : OpVerify);
  catalogEngine_ = std::make_unique<backup::TZIdizOvu>();
  configureSource(*catalogEngine_, source);
  // Only a Cancel answer aborts; OK leaves the reaction as the engine passed it in.
  catalogEngine_->OnNextDisk = [this](int disk, backup::TReaction& reaction) {
    const bool tape = catalogEngine_ && catalogEngine_->BackupToTape();
    const auto answer = dialogs().message(this, Dialogs::Kind::Question, windowTitle(),
                                          rt(tape ? "rt.insertTape" : "rt.insertDisk").arg(disk),
                                          QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
    if (answer != QMessageBox::Ok) {
      reaction = backup::TReaction::AW_ABORT;
    }
  };
  // The old watcher is dropped before job_ is replaced, because a watcher is built on a reference
  // to the job it watches.
  watcher_.reset();
  job_ = std::make_unique<backup::CatalogJob>(*catalogEngine_);
  // A backup onto discs holds its drive for its whole length, so no disc check comes between.
  const QString drive = operation_ == OpBackup && UBackup->BackupToDisc()
                            ? QString::fromStdString(drive::DriveNameOf(UBackup->DiscDrive()))
                            : QString();
  watcher_ = std::make_unique<JobWatcher>(*job_, drive, this);
  // The override cursor set next is restored by catalogRead, which also clears this flag.
  catalogRunning_ = true;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  updateButtons();
  connect(watcher_.get(), &JobWatcher::finished, this,
          [this, restore, nextPage](const platform::JobResult& r) {
            // Deferred to a later event loop pass, because catalogRead resets watcher_, the object
            // emitting this signal.
            QTimer::singleShot(0, this, [this, restore, nextPage, r] {
              auto* job = job_.get();
              // The job's own code wins, and 99 stands in when there is no job. If the watcher
              // reports a failure while the job says 0, a cancel becomes 12 and anything else 99,
              // with the watcher's error as the detail.
              int code = job ? job->resultCode() : 99;
              QString detail =
                  catalogEngine_ ? QString::fromStdString(catalogEngine_->LastFailure()) : QString();
              if (!r.ok() && code == 0) {
                code = r.outcome == platform::JobOutcome::Cancelled ? 12 : 99;
                detail = QString::fromStdString(r.error);
              }
              guarded(this, [&] { catalogRead(restore, nextPage, code, detail); });
            });
          });
  watcher_->start();
}

void TfrmBackupBurn::catalogRead(bool restore, const QString& nextPage, int result, const QString& detail) {
  // Restores the cursor and state before any dialog, so an error message does not show a wait
  // cursor or a busy window.
  QApplication::restoreOverrideCursor();
  catalogRunning_ = false;
  child<QWidget>("Animate1")->hide();
  // Reads the page again, so the message and the date use the set as it stands now.
  const SetSource source = setSource(restore ? OpRestore : OpVerify);
  // Moving the engine out keeps it alive just for this function, which reads its comment and file
  // list below.
  std::unique_ptr<backup::TZIdizOvu> engine = std::move(catalogEngine_);
  watcher_.reset();
  job_.reset();
  updateButtons();
  setStatus(rt("rt.ready"));
  if (result != 0) {
    // A tape has no set name, so its message ends after the failure text.
    QString message = rt("rt.catalogFailed") +
                      (source.tape ? QStringLiteral(".") : rt("rt.catalogFor") + source.set) +
                      QStringLiteral("\n\n") + backupResultText(result);
    if (!detail.isEmpty()) {
      message += QStringLiteral("\n") + detail;
    }
    dialogs().error(this, windowTitle(), message);
    return;
  }
  const QString comment = QString::fromStdString(engine->Comment());
  // The archive holds no creation time: the first volume's modification time stands in.
  const QFileInfo first(source.set);
  // Only a local set file that exists has a modification time to show; tape and FTP sets show N/A.
  const QString created = !source.tape && !source.ftp && first.exists()
                              ? QLocale().toString(first.lastModified(), QLocale::ShortFormat)
                              : QStringLiteral("N/A");
  if (restore) {
    std::vector<std::string> names;
    names.reserve(engine->FileList().size());
    for (const auto& e : engine->FileList()) {
      names.push_back(e.name);
    }
    restoreTree_->fill(names);
    child<QLineEdit>("RestoreCommentEdit")->setText(comment);
    child<QLabel>("RestoreDateLabel")->setText(rt("rt.created") + created);
  } else {
    child<QLineEdit>("VerifyCommentEdit")->setText(comment);
    child<QLabel>("VerifyDateLabel")->setText(rt("rt.created") + created);
  }
  // The next page is shown only after a successful read; an empty nextPage stays on the current
  // page.
  if (!nextPage.isEmpty()) {
    showPage(nextPage);
  }
}

// ---- Starting ------------------------------------------------------------------------------

void TfrmBackupBurn::resetStatusPage() {
  // Empties every figure label left from the previous run.
  for (const char* l : {"CurrentDirLabel", "CurrentFileLabel", "TimeProcessedLabel", "TimeRemainingLabel",
                        "BytesProcessedLabel", "BytesRemainingLabel", "DisksLabel", "CompressionLabel",
                        "SpeedLabel", "PercentLabel"}) {
    child<QLabel>(l)->clear();
  }
  child<QLabel>("DisksLabel")->setText(QStringLiteral("1"));
  fileBar_->setRange(0, 100);
  fileBar_->setValue(0);
  totalBar_->setValue(0);
  totalBar_->show();
  viewLog_->hide();
  abort_->setText(rt("rt.abort"));
  abort_->setEnabled(true);
  // Panels 1, 3, 5, 7, 9 and 11 of StatusBar2 hold the values that showStatistic and OnNextDisk
  // fill later.
  for (int i = 1; i < 12; i += 2) {
    statusPanel(this, QStringLiteral("StatusBar2"), i)->setText(QStringLiteral("N/A"));
  }
}

// Copies every backup page control into UBackup. The checked button's id in each group is cast
// straight to the engine's enum.
void TfrmBackupBurn::configureBackup() {
  backup::TZIdizOvu& e = *UBackup;
  e.setArchiveBaseName(str(text("BackupBaseNameEdit")));
  e.setBackupDestination(str(text("BackupLocationEdit")));
  e.setBackupHiddenSysFiles(checked("BackupHiddenCheck"));
  e.setBackupMode(static_cast<backup::TBackupMode>(
      findChild<QButtonGroup*>(QStringLiteral("BackupModeGroupButtons"))->checkedId()));
  e.setBackupOpenFiles(checked("BackupOpenFilesCheck"));
  e.setBackupToTape(checked("BackupTapeCheck"));
  e.setBackupToFTP(checked("BackupFtpCheck"));
  e.setBackupToDisc(checked("BackupCDCheck"));
  e.setDiscDrive(str(child<QComboBox>("ComboBox1")->currentText()));
  backup::TFTPConnection ftp;
  ftp.HostName = str(text("backuphostnameedit"));
  ftp.Port = ftpPort(text("backupftpportnumber")) > 0 ? ftpPort(text("backupftpportnumber")) : 21;
  ftp.UserName = str(text("backupftpusername"));
  ftp.Password = str(child<QLineEdit>("backupftppassword")->text());
  ftp.Fingerprint = str(text("backupftpfingerprint"));
  e.setFTPConnection(ftp);
  // The segment box is read as kilobytes; text that is not a number gives 0.
  e.setMaxSplitSize(maxSplitSize(child<QComboBox>("segsize")->currentText()));
  e.setComment(str(child<QLineEdit>("BackupCommentEdit")->text()));
  e.setCompressData(static_cast<backup::TCompressData>(
      findChild<QButtonGroup*>(QStringLiteral("BackupCompressionGroupButtons"))->checkedId()));
  e.setEncryptData(checked("BackupEncryptCheck"));
  // With encryption off the key is emptied, so a key typed earlier does not stay in the engine.
  e.setEncryptKey(checked("BackupEncryptCheck") ? str(child<QLineEdit>("BackupPasswordEdit")->text())
                                                : std::string());
  e.setEraseTargetDir(checked("BackupEraseCheck"));
  e.SetExcludes(treeTexts(excludeTree_));
  e.SetIncludes(treeTexts(includeTree_));
  e.setLogFileMode(checked("BackupLogCheck") ? backup::TLogFileMode::LFM_CreateNew
                                             : backup::TLogFileMode::LFM_NoLog);
  // The special date is set only in ModeSpecial; otherwise the engine keeps whatever date it had.
  if (checked("ModeSpecial")) {
    e.setSpecialBackupDate(dayCount(QLocale().toDate(text("BackupSpecialDateEdit"), QLocale::ShortFormat)));
  }
  e.setVerifyDuringBackup(checked("BackupVerifyCheck"));
  e.setKeepArchiveFlags(checked("BackupKeepFlagsCheck"));
  // Kept in sets: a set made here remembers "Skip Locked Files".
  const auto onLocked =
      checked("BackupSkipLockedCheck") ? backup::TReaction::AW_IGNORE : backup::TReaction::AW_RETRY;
  // One reaction serves both failures, so skipping locked files also skips unreadable ones.
  e.setHandleOpenError(onLocked);
  e.setHandleFileReadError(onLocked);
}

// Sets the source, then the Restore or Verify page's own options.
void TfrmBackupBurn::configureRead(Operation op) {
  backup::TZIdizOvu& e = *UBackup;
  configureSource(e, setSource(op));
  if (op == OpRestore) {
    // A restore takes exactly the names selected in the restore tree.
    e.SetIncludes([this] {
      backup::TStrings names;
      for (const QString& n : restoreTree_->selection()) {
        names.push_back(str(n));
      }
      return names;
    }());
    e.setLogFileMode(checked("RestoreLogCheck") ? backup::TLogFileMode::LFM_CreateNew
                                                : backup::TLogFileMode::LFM_NoLog);
    e.setRedirectRestore(!checked("RestoreOriginalCheck"));
    e.setRestoreAttributes(checked("RestoreAttributesCheck"));
    e.setRestoreMode(static_cast<backup::TRestoreMode>(
        findChild<QButtonGroup*>(QStringLiteral("RestoreModeGroupButtons"))->checkedId()));
    e.setRestoreTo(str(text("RestoreLocationEdit")));
    e.setContinueAfterError(checked("RestoreContinueCheck"));
  } else {
    // A verify checks with no name list and stops at its first error.
    e.setVerifyNames({});
    e.setLogFileMode(checked("VerifyLogCheck") ? backup::TLogFileMode::LFM_CreateNew
                                               : backup::TLogFileMode::LFM_NoLog);
    e.setContinueAfterError(false);
  }
}

void TfrmBackupBurn::startOperation() {
  showPage(QStringLiteral("TabSheet8"));
  abortRequested_ = false;
  finished_ = false;
  // The clock starts here and is restarted by OnEndFileScan, so a backup's times count from after
  // its scan.
  startTime_.start();
  resetStatusPage();
  child<QLabel>("Label9")->setText(rt(operation_ == OpBackup    ? "rt.backupStatus"
                                      : operation_ == OpRestore ? "rt.restoreStatus"
                                                                : "rt.verifyStatus"));
  static const char* const kKinds[] = {"Backup", "Restore", "Verify"};
  // kKinds, like kHas in operationDone, is indexed by operation_.
  logFileName_ = newLogFileName(QLatin1String(kKinds[operation_]));
  UBackup->setLogFileName(str(logFileName_));
  std::unique_ptr<backup::OperationJob> job;
  if (operation_ == OpBackup) {
    configureBackup();
    job = std::make_unique<backup::BackupJob>(*UBackup);
  } else {
    configureRead(static_cast<Operation>(operation_));
    setStatus(rt(operation_ == OpRestore ? "rt.restoring" : "rt.verifying"));
    child<QWidget>("Animate1")->show();
    if (operation_ == OpRestore) {
      job = std::make_unique<backup::RestoreJob>(*UBackup);
    } else {
      job = std::make_unique<backup::VerifyJob>(*UBackup);
    }
  }
  // Read after configuring, since configureBackup and configureRead set the log mode.
  logRequested_ = UBackup->LogFileMode() != backup::TLogFileMode::LFM_NoLog;
  runJob(std::move(job));
}

bool TfrmBackupBurn::startDiscBackup() {
  // The engine burns each volume onto a disc in ComboBox1's drive as soon as it is complete
  // and finds each next disc by itself: the window only says which disc it waits for.
  const QString line = child<QComboBox>("ComboBox1")->currentText();
  // An empty drive box refuses the backup; false tells the caller nothing was started.
  if (line.isEmpty()) {
    dialogs().inform(this, windowTitle(), rt("rt.discNotAvailable"));
    return false;
  }
  UBackup->OnDiscNeeded = [this](const backup::TDiscRequest& r) {
    // Accepted: backing up. Refused without a reason: asks for disc r.diskNo. Otherwise: the
    // engine's own refusal text.
    setStatus(r.accepted          ? rt("rt.backingUp")
              : r.refusal.empty() ? rt("rt.insertDisk").arg(r.diskNo)
                                  : QString::fromStdString(r.refusal));
  };
  startOperation();
  return true;
}

void TfrmBackupBurn::runJob(std::unique_ptr<backup::OperationJob> job) {
  // As in readCatalog, the watcher goes before the job it refers to is replaced.
  watcher_.reset();
  job_ = std::move(job);
  watcher_ = std::make_unique<JobWatcher>(*job_, QString(), this);
  connect(watcher_.get(), &JobWatcher::finished, this, [this](const platform::JobResult& r) {
    QTimer::singleShot(0, this, [this, r] {
      // Same derivation as for a catalog: a failed or cancelled watcher overrides only a 0 code
      // from the job.
      int code = job_ ? job_->resultCode() : 99;
      QString detail = QString::fromStdString(UBackup->LastFailure());
      if (!r.ok() && code == 0) {
        code = r.outcome == platform::JobOutcome::Cancelled ? 12 : 99;
        detail = QString::fromStdString(r.error);
      }
      guarded(this, [&] { operationDone(code, detail); });
    });
  });
  setRunning(true);
  // Only a start that fails without leaving the watcher running ends here, and it ends at once
  // with 99.
  if (!watcher_->start() && !watcher_->busy()) {
    setRunning(false);
    operationDone(99, QString());
  }
}

// ---- The engine's events -------------------------------------------------------------------

void TfrmBackupBurn::installHandlers() {
  // Engine defaults; configureBackup, configureRead and loadSet override many of them for each run
  // or set. The handlers set below read abortRequested_, so an abort from the button or a dialog
  // stops the engine at its next event.
  backup::TZIdizOvu& e = *UBackup;
  e.setLogFileMode(backup::TLogFileMode::LFM_NoLog);
  e.setRunInBackground(true);
  e.setContinueAfterError(false);
  e.setRecurseSubDir(false);
  e.setBackupHiddenSysFiles(false);
  e.setBackupOpenFiles(true);
  e.setBackupMode(backup::TBackupMode::BM_Full);
  e.setVerifyDuringBackup(false);
  e.setHandleOpenError(backup::TReaction::AW_RETRY);
  e.setHandleFileReadError(backup::TReaction::AW_RETRY);
  e.setEraseTargetDir(true);
  e.setSpanDisks(true);
  e.setAskForNextDisk(true);
  e.setKeepArchiveFlags(false);
  e.setAskForFirstDisk(false);
  e.setNoFileCRCs(true);
  e.setTapeFileMarks(true);
  e.setEjectTape(false);
  e.setUseExtStatistic(true);
  e.setRedirectRestore(false);
  e.setFlatRestore(false);
  e.setRestoreMode(backup::TRestoreMode::RM_All);
  e.setRestoreAttributes(true);

  // The abort check comes first, so nothing more is shown once an abort is asked for. The total
  // bar is hidden during the scan.
  e.OnStartFileScan = [this](const std::string& dir, backup::TReaction& reaction) {
    if (abortRequested_) {
      reaction = backup::TReaction::AW_ABORT;
      return;
    }
    setStatus(rt("rt.listing"));
    totalBar_->hide();
    child<QWidget>("Animate1")->show();
    child<QLabel>("CurrentDirLabel")->setText(QString::fromStdString(dir));
  };
  e.OnScanNextDir = [this](const std::string& dir, backup::TReaction& reaction) {
    child<QLabel>("CurrentDirLabel")->setText(QString::fromStdString(dir));
    if (abortRequested_) {
      reaction = backup::TReaction::AW_ABORT;
    }
  };
  e.OnScanNextFile = [this](const std::string& file, backup::TReaction& reaction) {
    child<QLabel>("CurrentFileLabel")->setText(QString::fromStdString(file));
    if (abortRequested_) {
      reaction = backup::TReaction::AW_ABORT;
    }
  };
  e.OnEndFileScan = [this](const std::string&, backup::TReaction& reaction) {
    if (abortRequested_) {
      reaction = backup::TReaction::AW_ABORT;
      return;
    }
    child<QLabel>("CurrentDirLabel")->clear();
    child<QLabel>("CurrentFileLabel")->clear();
    setStatus(rt("rt.backingUp"));
    totalBar_->show();
    // Only a plain folder target gets its destination created; tape and FTP targets are left
    // alone.
    if (!UBackup->BackupToTape() && !UBackup->BackupToFTP() && !UBackup->BackupDestination().empty()) {
      QDir().mkpath(QString::fromStdString(UBackup->BackupDestination()));
    }
    // Restarting the clock makes elapsed time, remaining time and speed count the copying only.
    startTime_.start();
  };
  e.OnCantOpenFile = [this](const std::string& name, backup::TReaction& reaction) {
    reaction = askFileError("rt.cantOpen", name);
  };
  e.OnCantReadFromFile = [this](const std::string& name, backup::TReaction& reaction) {
    reaction = askFileError("rt.cantRead", name);
  };
  // The disk number goes to both the label and panel 9 before the question is asked.
  e.OnNextDisk = [this](int disk, backup::TReaction& reaction) {
    child<QLabel>("DisksLabel")->setText(QString::number(disk));
    statusPanel(this, QStringLiteral("StatusBar2"), 9)->setText(QString::number(disk));
    const bool tape = UBackup->BackupToTape();
    const auto answer = dialogs().message(this, Dialogs::Kind::Question, windowTitle(),
                                          rt(tape ? "rt.insertTape" : "rt.insertDisk").arg(disk),
                                          QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
    if (answer != QMessageBox::Ok) {
      reaction = backup::TReaction::AW_ABORT;
      // Cancel also raises abortRequested_, so the handlers that follow abort too.
      abortRequested_ = true;
    }
  };
  e.OnNextBlock = [this](const std::string&, int done, int total) {
    // A range of at least 1 keeps a block total of 0 from giving an empty range; the value stays
    // within it.
    fileBar_->setRange(0, std::max(total, 1));
    fileBar_->setValue(std::clamp(done, 0, std::max(total, 1)));
  };
  e.OnExtStatistic = [this](const backup::TExtBackupStatistic& s, bool& cancel) {
    if (abortRequested_) {
      cancel = true;
    }
    showStatistic(s);
  };
  // The archive mark reset phase reports figures like a run of its own, shown the same way.
  e.OnResetAttributes = [this](const backup::TExtBackupStatistic& s, bool& cancel) {
    if (abortRequested_) {
      cancel = true;
    }
    showStatistic(s);
  };
}

backup::TReaction TfrmBackupBurn::askFileError(const char* key, const std::string& name) {
  // The Backup page's skip box is consulted for every operation; when it is ticked no dialog
  // appears.
  if (checked("BackupSkipLockedCheck")) {
    return backup::TReaction::AW_IGNORE;
  }
  const auto answer =
      dialogs().message(this, Dialogs::Kind::Warning, windowTitle(), rt(key) + QString::fromStdString(name),
                        QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, QMessageBox::Retry);
  // An Abort answer also raises abortRequested_; any answer other than Abort or Ignore, the
  // default Retry included, retries.
  if (answer == QMessageBox::Abort) {
    abortRequested_ = true;
    return backup::TReaction::AW_ABORT;
  }
  return answer == QMessageBox::Ignore ? backup::TReaction::AW_IGNORE : backup::TReaction::AW_RETRY;
}

void TfrmBackupBurn::showStatistic(const backup::TExtBackupStatistic& s) {
  const QString file = QString::fromStdString(s.CurrentFile);
  if (!file.isEmpty()) {
    child<QLabel>("CurrentDirLabel")->setText(QFileInfo(file).path());
    child<QLabel>("CurrentFileLabel")->setText(QFileInfo(file).fileName());
  }
  const StatusFigures f =
      statusFigures(s, operation_ == OpRestore, startTime_.isValid() ? startTime_.elapsed() : 0);
  // Writes a value to both its label and its StatusBar2 panel.
  const auto both = [this](const char* label, int panel, const QString& value) {
    child<QLabel>(label)->setText(value);
    statusPanel(this, QStringLiteral("StatusBar2"), panel)->setText(value);
  };
  both("TimeProcessedLabel", 1, f.elapsed);
  both("TimeRemainingLabel", 3, f.remaining);
  both("BytesProcessedLabel", 5, f.processedBytes);
  both("BytesRemainingLabel", 7, f.remainingBytes);
  both("SpeedLabel", 11, f.speed);
  child<QLabel>("CompressionLabel")->setText(f.compression);
  // Clamped for the bar; the label shows the raw percent.
  totalBar_->setValue(std::clamp(f.percent, 0, 100));
  child<QLabel>("PercentLabel")->setText(QStringLiteral("%1%").arg(f.percent));
}

void TfrmBackupBurn::setStatus(const QString& text) {
  statusPanel(this, QStringLiteral("StatusBar1"), 1)->setText(text);
}

void TfrmBackupBurn::setRunning(bool running) {
  operationRunning_ = running;
  updateButtons();
  // Animate1 shows exactly while an operation runs.
  child<QWidget>("Animate1")->setVisible(running);
}

// ---- Ending --------------------------------------------------------------------------------

void TfrmBackupBurn::AbortButtonClick() {
  // Once operationDone has relabelled the button Close, or nothing runs, a click goes to
  // BackupClick.
  if (finished_ || !busy()) {
    BackupClick();
    return;
  }
  // The job has ended but its deferred completion has not run yet; there is nothing to cancel.
  if (!watcher_ || !watcher_->busy()) {
    return; // the completion is on its way
  }
  if (!dialogs().askYesNo(this, rt("rt.abortTitle"), rt("rt.confirmAbort"))) {
    return;
  }
  // Still running after the question? The operation may have ended meanwhile.
  if (!watcher_ || !watcher_->busy()) {
    return;
  }
  // Disabled so it cannot be pressed again while the cancel takes effect; abortRequested_ also
  // makes the engine handlers abort.
  abort_->setEnabled(false);
  abortRequested_ = true;
  watcher_->cancel();
}

void TfrmBackupBurn::operationDone(int result, const QString& detail) {
  // Passwords are cleared before any message, so they are gone however the dialog is closed.
  result_ = result;
  setRunning(false);
  clearPasswords();
  // View log appears only when a log was asked for and the file was actually written.
  viewLog_->setVisible(logRequested_ && QFileInfo::exists(logFileName_));
  viewLog_->setEnabled(true);
  totalBar_->hide();
  abort_->setText(rt("rt.close"));
  abort_->setEnabled(true);
  setWindowTitle(windowTitle());
  static const char* const kHas[] = {"rt.backupHas", "rt.restoreHas", "rt.verifyHas"};
  const QString status =
      rt(kHas[operation_]) + rt(result != 0 || abortRequested_ ? "rt.aborted" : "rt.completed");
  setStatus(status);
  // The last figures may be those of a later phase (the archive marks reset, counted from
  // the first file again): a finished run shows that it is whole.
  if (result == 0 && !abortRequested_) {
    child<QLabel>("PercentLabel")->setText(QStringLiteral("100%"));
  }
  finished_ = true;
  updateButtons();
  if (result != 0) {
    QString message = status + QStringLiteral("\n\n") + backupResultText(result);
    // The engine's own words say which file, server or drive it was.
    QString engineText = detail;
    // The engine's own text is added only when there is no detail and the window's text carries
    // the code's digits, as the rt.resultOther text filled with the code does.
    if (engineText.isEmpty() && backupResultText(result).contains(QString::number(result))) {
      engineText = QString::fromStdString(backup::TZIdizOvu::ErrorText(result));
    }
    if (!engineText.isEmpty()) {
      message += QStringLiteral("\n") + engineText;
    }
    dialogs().error(this, windowTitle(), message);
  } else {
    dialogs().inform(this, windowTitle(), status);
  }
}

void TfrmBackupBurn::clearPasswords() {
  // Clears all six password and key fields, then the key and FTP password held in the engine; the
  // other FTP fields stay.
  for (const char* name : {"BackupPasswordEdit", "backupftppassword", "RestorePasswordEdit",
                           "restoreftppassword", "VerifyPasswordEdit", "verifyftppassword"}) {
    child<QLineEdit>(name)->clear();
  }
  UBackup->setEncryptKey({});
  backup::TFTPConnection ftp = UBackup->FTPConnection();
  ftp.Password.clear();
  UBackup->setFTPConnection(ftp);
}

void TfrmBackupBurn::ViewLogButtonClick() {
  TViewLogForm::showLog(this, logFileName_);
  // If the log file has gone meanwhile, View log is disabled.
  viewLog_->setEnabled(QFileInfo::exists(logFileName_));
}

// ---- Backup sets ---------------------------------------------------------------------------

void TfrmBackupBurn::OpenBackupSetClick() {
  const QString file = dialogs().openFile(this, rt("rt.openSetTitle"), QDir::homePath(), rt("rt.setFilter"));
  if (!file.isEmpty()) {
    loadSet(file);
  }
}

void TfrmBackupBurn::SaveBackupSetClick() {
  const QString file = dialogs().saveFile(this, rt("rt.saveSetTitle"), QDir::homePath(), rt("rt.setFilter"));
  if (!file.isEmpty()) {
    saveSet(file);
  }
}

void TfrmBackupBurn::saveSet(const QString& fileName) {
  backup::TZIdizOvu& e = *UBackup;
  // Stores the whole Backup page and the Restore page's options, so the set reflects what is on
  // screen.
  configureBackup();
  e.setRedirectRestore(!checked("RestoreOriginalCheck"));
  e.setRestoreAttributes(checked("RestoreAttributesCheck"));
  e.setRestoreMode(static_cast<backup::TRestoreMode>(
      findChild<QButtonGroup*>(QStringLiteral("RestoreModeGroupButtons"))->checkedId()));
  e.setRestoreTo(str(text("RestoreLocationEdit")));
  // The set must not point to this run's log file.
  e.setLogFileName({});
  // Sets never keep a password: not the archive's key, not the server's.
  e.SaveSet(fileName.toStdString(), backup::TSetSecrets::Omit);
  // configureBackup loaded the typed key and FTP password into the engine; they are cleared again
  // here.
  clearPasswords();
}

void TfrmBackupBurn::loadSet(const QString& fileName) {
  // Loads into a separate engine, so UBackup changes only when the next run or save reads the
  // page.
  backup::TZIdizOvu set;
  set.LoadSet(fileName.toStdString());
  const auto fillTree = [](QTreeWidget* tree, const backup::TStrings& names) {
    tree->clear();
    for (const std::string& n : names) {
      new QTreeWidgetItem(tree, {QString::fromStdString(n)});
    }
  };
  fillTree(includeTree_, set.IncludeNames());
  fillTree(excludeTree_, set.ExcludeNames());
  const auto setBox = [this](const char* name, bool on) { child<QAbstractButton>(name)->setChecked(on); };
  const auto setEdit = [this](const char* name, const std::string& value) {
    child<QLineEdit>(name)->setText(QString::fromStdString(value));
  };
  const int mode = static_cast<int>(set.BackupMode());
  // click() rather than setChecked, so the group's click handling runs; the mode is clamped to the
  // group's four buttons, and only mode 3 has a special date.
  findChild<QButtonGroup*>(QStringLiteral("BackupModeGroupButtons"))->button(std::clamp(mode, 0, 3))->click();
  if (mode == 3) {
    setEdit("BackupSpecialDateEdit",
            str(QLocale().toString(dateOfDayCount(set.SpecialBackupDate()), QLocale::ShortFormat)));
  }
  findChild<QButtonGroup*>(QStringLiteral("BackupCompressionGroupButtons"))
      ->button(std::clamp(static_cast<int>(set.CompressData()), 0, 2))
      ->setChecked(true);
  setBox("BackupEncryptCheck", set.EncryptData());
  setEdit("BackupCommentEdit", set.Comment());
  setBox("BackupOpenFilesCheck", set.BackupOpenFiles());
  setBox("BackupSkipLockedCheck", set.HandleOpenError() == backup::TReaction::AW_IGNORE);
  setBox("BackupHiddenCheck", set.BackupHiddenSysFiles());
  setBox("BackupEraseCheck", set.EraseTargetDir());
  setBox("BackupVerifyCheck", set.VerifyDuringBackup());
  setBox("BackupLogCheck", set.LogFileMode() != backup::TLogFileMode::LFM_NoLog);
  setBox("BackupKeepFlagsCheck", set.KeepArchiveFlags());
  // The target boxes exclude each other; none ticked is a folder.
  setBox("BackupTapeCheck", set.BackupToTape());
  setBox("BackupFtpCheck", set.BackupToFTP());
  // The CD box is unticked first; when the set targets neither tape nor FTP, it is passed to
  // targetChosen.
  setBox("BackupCDCheck", false);
  if (!set.BackupToTape() && !set.BackupToFTP()) {
    targetChosen(child<QCheckBox>("BackupCDCheck"));
  }
  setEdit("BackupLocationEdit", set.BackupDestination());
  setEdit("BackupBaseNameEdit", set.ArchiveBaseName());
  // Bytes back to kilobytes: 681,574,400 shows as 665600.
  child<QComboBox>("segsize")->setCurrentText(QString::number(set.MaxSplitSize() / 1024));
  const backup::TFTPConnection& ftp = set.FTPConnection();
  setEdit("backuphostnameedit", ftp.HostName);
  setEdit("backupftpportnumber", std::to_string(ftp.Port));
  setEdit("backupftpusername", ftp.UserName);
  setEdit("backupftpfingerprint", ftp.Fingerprint);
  // Sets hold no passwords, so both password fields are emptied rather than left from earlier.
  child<QLineEdit>("backupftppassword")->clear();
  child<QLineEdit>("BackupPasswordEdit")->clear();
  findChild<QButtonGroup*>(QStringLiteral("RestoreModeGroupButtons"))
      ->button(std::clamp(static_cast<int>(set.RestoreMode()), 0, 2))
      ->setChecked(true);
  setBox("RestoreOriginalCheck", !set.RedirectRestore());
  setBox("RestoreAttributesCheck", set.RestoreAttributes());
  setEdit("RestoreLocationEdit", set.RestoreTo());
  // Called after all fields are filled, as AbortButtonClick does once a run is over.
  BackupClick();
}

} // namespace vantor::app
