#pragma once
// The backup window: a wizard with three paths (Backup, Restore, Verify), each a sequence
// of pages ending on the status page, over the window's own backup engine `UBackup`.
// Every operation, and every catalog read, runs as a platform::Job watched by a
// JobWatcher; the engine's questions (next disk, unreadable file) come to the window's
// handlers on the main thread. Passwords stay in their masked edits only until the
// operation that used them has ended.

#include "backup/backup_jobs.h"
#include "backup/zidiz_ovu.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTreeWidget;

namespace vantor::app {

class DriveServices;
class JobWatcher;
class RestoreTree;

class TfrmBackupBurn : public QWidget {
  Q_OBJECT
public:
  enum Operation { OpBackup = 0, OpRestore = 1, OpVerify = 2 };

  explicit TfrmBackupBurn(QWidget* parent = nullptr);
  ~TfrmBackupBurn() override;

  // Shows the selected drive's disc in this window's own status controls and lists the
  // drives in ComboBox1.
  void followDrives(DriveServices& drives);

  // The selection dialog's Choose(mode, initial path); tests put a script in its place.
  using Chooser = std::function<QString(QWidget* parent, int mode, const QString& initial)>;
  void setChooser(Chooser chooser) { chooser_ = std::move(chooser); }
  // Whether the voice option is on (the settings window's chkAudio).
  void setSpeechOption(std::function<bool()> on) { speechOn_ = std::move(on); }

  int operation() const { return operation_; }
  // An operation or a catalog read runs.
  bool busy() const;
  bool finished() const { return finished_; }
  int result() const { return result_; }
  QWidget* currentPage() const;
  // Shows a page by its name ("TabSheet5"); the toolbar and the page buttons move this way.
  void showPage(const QString& name);
  QString logFileName() const { return logFileName_; }
  backup::TZIdizOvu& engine() { return *UBackup; }

  // The toolbar and the page buttons.
  void BackupClick();
  void RestoreClick();
  void VerifyClick();
  void NextClick();
  void PreviousClick();
  void AbortButtonClick();
  void ViewLogButtonClick();
  // The File menu's backup sets.
  void OpenBackupSetClick();
  void SaveBackupSetClick();
  // Loads a set file into the pages / saves the pages into one (no password is kept).
  void loadSet(const QString& fileName);
  void saveSet(const QString& fileName);

  // The CD/DVD target: starts a backup whose volumes go to discs in ComboBox1's drive.
  // False when it could not start (the status page then shows why).
  bool startDiscBackup();

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  // Construction (frm_backup_burn.cpp).
  void buildFrame();
  QWidget* buildIncludePage(const char* page, const char* tree, const char* prefix);
  QWidget* buildHowToBackup();
  QWidget* buildWhereToBackup();
  QWidget* buildRestoreFrom();
  QWidget* buildWhatToRestore();
  QWidget* buildHowToRestore();
  QWidget* buildWhatToVerify();
  QWidget* buildHowToVerify();
  QWidget* buildStatus();
  void connectDependencies();
  void applyLanguage();

  void updateButtons();
  void speakOk() const;
  template <class T> T* child(const char* name) const { return findChild<T*>(QLatin1String(name)); }
  QString text(const char* name) const;
  bool checked(const char* name) const;

  // Pages and checks (frm_backup_burn.cpp).
  bool checkPage(const QString& page);
  void addToTree(QTreeWidget* tree);
  void browseSet(const char* edit, bool restore);
  void targetChosen(QCheckBox* box);
  void tapeOrFtpChosen(const char* prefix, bool tape);

  // Operations (backup_flows.cpp).
  struct SetSource {
    bool tape = false;
    bool ftp = false;
    QString set, host, port, user, password, fingerprint, key;
  };
  SetSource setSource(Operation op) const;
  void configureSource(backup::TZIdizOvu& engine, const SetSource& s) const;
  void readCatalog(bool restore, QString nextPage);
  void catalogRead(bool restore, const QString& nextPage, int result, const QString& detail);
  void startOperation();
  void configureBackup();
  void configureRead(Operation op);
  void runJob(std::unique_ptr<backup::OperationJob> job);
  void installHandlers();
  void operationDone(int result, const QString& detail);
  void showStatistic(const backup::TExtBackupStatistic& s);
  void setStatus(const QString& text);
  void setRunning(bool running);
  void clearPasswords();
  void resetStatusPage();
  backup::TReaction askFileError(const char* key, const std::string& name);

  std::unique_ptr<backup::TZIdizOvu> UBackup;
  std::unique_ptr<backup::TZIdizOvu> catalogEngine_;
  std::unique_ptr<backup::OperationJob> job_;
  std::unique_ptr<JobWatcher> watcher_;
  Chooser chooser_;
  std::function<bool()> speechOn_;

  int operation_ = OpBackup;
  bool abortRequested_ = false;
  bool finished_ = false;
  bool catalogRunning_ = false;
  bool operationRunning_ = false; // from the start until its completion has been shown
  int result_ = 0;
  QElapsedTimer startTime_;
  QString logFileName_;
  bool logRequested_ = false;

  QStackedWidget* pages_ = nullptr;
  RestoreTree* restoreTree_ = nullptr;
  QTreeWidget* includeTree_ = nullptr;
  QTreeWidget* excludeTree_ = nullptr;
  QPushButton* next_ = nullptr;
  QPushButton* previous_ = nullptr;
  QPushButton* abort_ = nullptr;
  QPushButton* viewLog_ = nullptr;
  QProgressBar* fileBar_ = nullptr;
  QProgressBar* totalBar_ = nullptr;
  QList<QAbstractButton*> toolButtons_;
};

} // namespace vantor::app
