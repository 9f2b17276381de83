#pragma once
// The disc copy window: a source (an optical drive, a mounted disc or any folder) copied to
// the disc in a target writer, by its files directly ("Direct Copy"), by its files through a
// temporary image ("Create ISO and Burn"), or block for block ("Exact copy"). The copy is a
// disccopy::TDiscCopyJob started through the target drive's service; the window shows its
// phases in the status bar and its figures in three bars (blocks, drive buffer, program
// buffer). With one drive the copy reads the source, opens the tray and asks here for a
// blank disc. No drive command runs on the window thread: Eject goes to the drive's service.

#include "app/drives/disc_status.h"
#include "app/drives/drive_use.h"
#include "app/options/settings_values.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QToolButton;

namespace vantor::disccopy {
class TDiscCopyJob;
}
namespace vantor::platform {
struct JobProgress;
struct JobResult;
struct JobMessage;
} // namespace vantor::platform

namespace vantor::app {

class DriveServices;
class JobWatcher;

// What the copy window needs of the others; any may be missing.
struct ClonePeers {
  std::function<void()> showSettings;        // Program Setup: the settings, returning here on Close
  QWidget* launcher = nullptr;               // shown again when the window closes
  DriveServices* drives = nullptr;           // the drive list, the selected writer's status
  std::function<SettingsValues()> values;    // the temporary-image folder
  std::function<void(int)> selectDriveIndex; // a target chosen here becomes the program's writer
  std::function<void(bool)> copyRunning;     // the data window's copy marker (edtCopy)
};

class TfrmClone : public QWidget {
  Q_OBJECT
public:
  enum class Mode { None, Direct, ViaImage, Exact };

  explicit TfrmClone(QWidget* parent = nullptr);
  ~TfrmClone() override;

  void setPeers(const ClonePeers& peers);
  // The program's writer changed elsewhere (the settings window's drive box).
  void showDriveIndex(int index);

  bool busy() const;
  Mode mode() const;
  QAction* action(const char* name) const;
  // Adds a folder to the source box and chooses it (what "Another folder..." does).
  void chooseSourceFolder(const QString& folder);
  // The status texts shown since the window was created, oldest first.
  const QStringList& statusLines() const { return statusLines_; }
  // The job of the copy under way (tests look at its work folder); nullptr when idle.
  const disccopy::TDiscCopyJob* job() const { return job_.get(); }

  // For the screenshots: the window as it looks during and after a copy.
  void showScreenshotState(bool running);

public slots:
  void ToolButton1Click();  // Start Copy
  void ToolButton2Click();  // Program Setup
  void ToolButton3Click();  // Close CLONER
  void SpeedButton2Click(); // Eject
  void btnAbortClick();
  void DrivesChange();
  void Drive1Change();

signals:
  void workEnded(); // the window is idle again

protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  void buildControls();
  void applyLanguage();
  QString rt(const char* key) const;
  void setStatus(const QString& text);
  void setPanel(int panel, const QString& text);
  void speak(const char* phrase) const;
  void message(const QString& text);
  void updateActions();

  // The drive boxes.
  DriveServices* drives() const;
  void fillDrives(const QStringList& lines);
  void fillSources(const QStringList& lines);
  QString targetDrive() const;
  QString sourceDrive() const;
  QString sourceFolder() const;
  void showSourcePanel();
  void showTargetPanel();
  void showDiscStatus(const DiscStatus& s);
  void modeClicked(QCheckBox* box);

  // The copy (clone_copy.cpp).
  bool refuseCopy(Mode mode);
  void startCopy(Mode mode);
  void jobProgress(const platform::JobProgress& p);
  void jobMessage(const platform::JobMessage& m);
  void blankDiscNeeded(const QString& drive);
  void copyDone(const platform::JobResult& r);
  void resetBars();

  ClonePeers peers_;
  std::unique_ptr<disccopy::TDiscCopyJob> job_;
  std::unique_ptr<JobWatcher> watcher_;
  std::unique_ptr<DriveUse::Claim> sourceClaim_; // the source drive, when it is another
  Mode running_ = Mode::None;
  QString phase_;
  bool closeWhenIdle_ = false;
  QStringList statusLines_;
  QStringList driveLines_;
  QMetaObject::Connection statusLink_;

  QComboBox* drives_ = nullptr; // Drives: the target
  QComboBox* drive1_ = nullptr; // Drive1: the source
  QCheckBox* checkBox2_ = nullptr;
  QCheckBox* checkBox1_ = nullptr;
  QCheckBox* checkBox3_ = nullptr;
  QCheckBox* chkVerify_ = nullptr;
  QLineEdit* edit1_ = nullptr;
  QProgressBar* adv1_ = nullptr;
  QProgressBar* adv2_ = nullptr;
  QProgressBar* adv3_ = nullptr;
  QList<QAction*> actions_;
};

} // namespace vantor::app
