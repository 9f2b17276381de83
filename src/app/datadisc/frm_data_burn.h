#pragma once
// The data disc window: collects files and folders and burns them (data mode), or builds
// and burns ISO images (ISO mode, `EditType` "ISO"). It owns the burner `kesb`; every drive
// command the window needs (drive selection, disc queries, speed lists, write speed, tray)
// runs on the drive's service, and every long piece of work (filling the compilation, the
// burn, the erase, the image build) runs as a job started through that service. The window
// follows the selected drive's published status; its commands are actions whose enabled
// state follows that status and the window's own work.

#include "app/drives/burner_work.h"
#include "app/drives/disc_status.h"
#include "app/options/settings_values.h"
#include "drive/scsi_device.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QTimer;
class QToolButton;

namespace vantor::datadisc {
class TKesBurner;
struct TDEntry;
} // namespace vantor::datadisc
namespace vantor::platform {
class Job;
struct JobProgress;
struct JobResult;
struct JobMessage;
} // namespace vantor::platform

namespace vantor::app {

class CompilationCommands;
class CompilationModel;
class CompilationView;
class DriveService;
class DriveServices;
class FileBrowser;
class JobWatcher;
class TExDragDrop;
class TForm4;
class TfrmSelect;

// The windows the data window works with; any may be missing (its defaults apply then).
struct DataBurnPeers {
  std::function<void()> showSettings;        // Program Setup: the settings, returning here on Close
  TfrmSelect* select = nullptr;              // asked before a burn
  TForm4* statistics = nullptr;              // shown after a write
  QWidget* launcher = nullptr;               // shown again when the window closes
  std::function<SettingsValues()> values;    // the burn options
  std::function<int()> sessionToImport;      // 0: none
  DriveServices* drives = nullptr;           // the program's drives; the selected writer's status
  std::function<void(int)> selectDriveIndex; // makes a drive box index the program's writer
};

class TfrmDataBurn : public QWidget {
  Q_OBJECT
public:
  // What the window is doing; everything but None keeps it busy. Asking: a question before
  // the write (the preview, "Start Writing") is open; nothing is written yet.
  enum class Work { None, Checking, Compiling, Asking, Burning, Erasing, BuildingIso, BurningIso };

  explicit TfrmDataBurn(QWidget* parent = nullptr);
  ~TfrmDataBurn() override;

  void setPeers(const DataBurnPeers& peers);
  // The copy marker (edtCopy): "Copy" while the copy window copies.
  void showCopyRunning(bool on);

  // The preview before a burn: true continues, false cancels. By default the burn goes on
  // without showing anything; the session viewer is hooked in here.
  std::function<bool(const datadisc::TDEntry& root)> preview;
  // The burn options dialog; true when the user chose OK. By default TfrmSelect, modal.
  std::function<bool()> askBurnOptions;

  // The status line (lblinf): a failure in the error colour, anything else in the normal one.
  Q_INVOKABLE void setStatusLine(const QString& text);

  datadisc::TKesBurner& kesb() { return *kesb_; }
  Work work() const { return work_; }
  bool busy() const { return work_ != Work::None; }
  bool isoMode() const;
  // The status lines shown since the window was created, oldest first.
  const QStringList& statusLines() const { return statusLines_; }
  // The capacity the size bar measures against, in bytes, and whether it counts DVD units.
  uint64_t capacityBytes() const { return capacity_; }
  // The window's command for an action name ("actBurn", "actErase", ...), for tests and menus.
  QAction* action(const char* name) const;

  // Adds paths as rows, as a drop does (folders with their subfolders).
  void addPaths(const QStringList& paths);
  CompilationModel& compilation() const { return *compilation_; }

  // The program's writer changed elsewhere (the settings window's drive box).
  void showDriveIndex(int index);

public slots:
  void btnBurnClick();
  void btnAbortClick();
  void btnEraseClick();
  // The disc menu's "Close Incomplete Track": closes what a cut-short burn left open.
  void actCloseTrackClick();
  void btnClearClick();
  void btnCheckDiscClick();
  void btnBurnerSettingsClick();
  void btnBurnerCloseClick();
  void btnISOBurnClick();
  void btnISOBuildClick();
  void CD700MB1Click();
  void CD800MB1Click();
  void DVD47GB1Click();
  void DVD85GB1Click();
  void Timer1Timer();
  void Timer2Timer(); // the clock
  void Timer3Timer();
  // Selects the drive of cdDrives' current line and reads its disc.
  void cdDrivesChange();
  // Asks the selected drive's service to check the disc again; the status follows.
  void refreshDisc();

signals:
  void workEnded(); // the window is idle again

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  // What a query of the drive found, on the drive's worker.
  using DiscState = BurnerDisc;
  enum class Purpose { Burn, BuildIso };

  void buildControls();
  void applyLanguage();
  void showDriveName(); // lDrive: "Drive vsr0:"
  QString rt(const char* key) const;
  void setPanel(int panel, const QString& text);
  void speak(const char* phrase) const;
  void message(const QString& text, const QString& title = {});

  // The drive.
  QString driveName() const { return drive_; }
  DriveServices* drives() const;
  DriveService* service() const;
  void followDrives(DriveServices& drives);
  void fillDrives(const QStringList& lines);
  void queryDisc(bool speeds, std::function<void(const DiscState&)> then);
  void showDisc(const DiscState& s);
  void showStatus(const DiscStatus& s);
  void cbSpeedDropDown();
  void fillSpeeds(const std::vector<std::string>& list, int selected);
  uint32_t chosenSpeed() const;
  // The commands' enabled state, from the window's work and the drive's status and holder.
  void updateActions();

  // The list and the size bar.
  void ExplorerDragDropDropped(int count);
  void recomputeSize(bool warn);
  void setCapacity(uint64_t bytes, bool dvd, bool warn);

  // The flows. Burn, erase and image burn open alike: refused while busy or while a job
  // holds the drive, then the drive is asked (the speeds too, when speeds) and then runs.
  bool openFlow(bool speeds, std::function<void(const DiscState&)> then);
  void startCompile(Purpose purpose);
  void compileDone(Purpose purpose, const platform::JobResult& r);
  void applyBurnOptions();
  void startBurn();
  void startIsoBuild();
  void startIsoBurn(const QString& image);
  void writeDone(const platform::JobResult& r);
  void eraseDone(const platform::JobResult& r);
  void runJob(std::unique_ptr<platform::Job> job, Work work, const QString& drive, bool setSpeed = false);
  void endWork();
  void showProgressPanel(bool on);
  void jobMessage(const platform::JobMessage& m);
  void showStatistics();

  std::unique_ptr<datadisc::TKesBurner> kesb_;
  DataBurnPeers peers_;
  Work work_ = Work::None;
  Purpose purpose_ = Purpose::Burn;
  std::unique_ptr<platform::Job> job_;
  std::unique_ptr<JobWatcher> watcher_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  QString drive_;     // the selected drive's name ("vsr0")
  DiscStatus status_; // the selected drive's disc, as last published
  bool speedsAsked_ = false;
  QMetaObject::Connection statusLink_;
  QMetaObject::Connection busyLink_;

  // The disc as last read, and what the drive can do.
  std::optional<drive::TDiscFigures> disc_;
  bool canWrite_ = false;
  uint64_t capacity_ = 734003200;
  bool dvdMode_ = false;
  bool capacityFromDisc_ = false;

  // The write under way.
  QString isoFileName_;
  bool overwriteAsked_ = false;
  bool testWrite_ = false;
  bool verify_ = false;
  bool rockRidge_ = true;
  bool closeDisc_ = false;
  bool eject_ = false;
  bool archiveOnly_ = false;
  QString volumeLabel_;
  QElapsedTimer elapsed_;
  bool closeWhenIdle_ = false;
  QStringList statusLines_;

  QLineEdit* editType_ = nullptr;
  QLineEdit* edtCopy_ = nullptr;
  QComboBox* cdDrives_ = nullptr;
  QComboBox* cbSpeed_ = nullptr;
  QLabel* lDrive_ = nullptr;
  QLabel* lblinf_ = nullptr;
  QLabel* lblTot_ = nullptr;
  QLabel* lType_ = nullptr;
  QLabel* lTotal_ = nullptr;
  QLabel* lUsed_ = nullptr;
  QLabel* lFree_ = nullptr;
  QLabel* lblElapsed_ = nullptr;
  QLabel* lblSpeed_ = nullptr;
  QLabel* lblActive_ = nullptr;
  CompilationModel* compilation_ = nullptr;
  CompilationView* clBox_ = nullptr;
  CompilationCommands* compilationCommands_ = nullptr;
  FileBrowser* browser_ = nullptr;
  TExDragDrop* dragDrop_ = nullptr;
  QProgressBar* sizeBar_ = nullptr;
  QMenu* popupSize_ = nullptr;
  QWidget* sizePanel_ = nullptr;
  QWidget* progressPanel_ = nullptr;
  QProgressBar* pcd_ = nullptr;
  QProgressBar* pBuf_ = nullptr;
  QProgressBar* phBuf_ = nullptr;
  QTimer* timer2_ = nullptr;
  QTimer* timer3_ = nullptr;
  QList<QToolButton*> dataButtons_;
  QList<QToolButton*> isoButtons_;
  QToolButton* btnAbort_ = nullptr;
  QToolButton* btnISOBuild_ = nullptr;
  QList<QAction*> actions_;
};

} // namespace vantor::app
