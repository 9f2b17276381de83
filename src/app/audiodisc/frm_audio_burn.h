#pragma once
// The music CD window: collects audio files in a track list (dropped from the file manager or
// from the window's own browser, or chosen in a dialog), measures them on worker threads,
// previews them in a small player, burns the list as an audio CD and blanks rewritable
// discs. It owns the audio burner `kesab`. The window thread sends no drive command: the
// drive list and selection run on a drive task runner, the burn and the erase are jobs, and
// the disc's figures arrive as a DiscStatus through showDiscStatus().
//
// The disc's CD-TEXT is edited here: the album's title and performer in two boxes above the
// list, each track's in the list's own columns, all starting from the files' tags; the burn
// writes what the window shows. Disc at once (the default) writes the texts in the lead-in;
// track at once writes none, so the texts cannot be edited then. A drive that cannot write the
// disc in it at once shows track at once and says why.
//
// A CUE/BIN image (a sheet chosen with "Burn CUE Image...", or dropped or added to the list)
// is written as it stands, disc at once, by the image burner on the burner's own device; the
// list and its texts play no part in it.

#include "app/drives/disc_status.h"
#include "app/drives/drive_task.h"
#include "app/options/settings_values.h"

#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QMenu;
class QProgressBar;
class QTimer;
class QToolButton;
class QCheckBox;

namespace vantor::audiodisc {
class TKesAudioCDBurner;
}
namespace vantor::platform {
class Job;
struct JobResult;
} // namespace vantor::platform

namespace vantor::app {

class FileBrowser;
class JobWatcher;
class PreviewPlayer;
class TExDragDrop;
class DriveServices;
class TrackList;
class TrackMeasurer;
struct MeasuredFile;

// The windows the music window works with; any may be missing.
struct AudioBurnPeers {
  std::function<void()> showSettings;        // Program Setup: the settings, returning here on Close
  QWidget* launcher = nullptr;               // shown again when the window closes
  DriveServices* drives = nullptr;           // the drive list, the selected writer and its disc
  std::function<SettingsValues()> values;    // cache size, pause
  std::function<void(int)> selectDriveIndex; // makes a drive list index the program's writer
};

class TfrmAudioBurn : public QWidget {
  Q_OBJECT
public:
  enum class Work { None, Burning, Erasing, BurningImage };
  enum class WriteMode { DiscAtOnce, TrackAtOnce };

  explicit TfrmAudioBurn(QWidget* parent = nullptr);
  ~TfrmAudioBurn() override;

  void setPeers(const AudioBurnPeers& peers);

  audiodisc::TKesAudioCDBurner& kesab() { return *kesab_; }
  Work work() const { return work_; }
  bool busy() const { return work_ != Work::None; }
  bool measuring() const;
  bool drivesListed() const { return drivesListed_; }
  // The drive selected in cbDrives ("vsr0"), once it has answered.
  const QString& driveName() const { return driveName_; }
  const DiscStatus& discStatus() const { return disc_; }
  // The status texts shown since the window was created, oldest first.
  const QStringList& statusLines() const { return statusLines_; }
  PreviewPlayer* player() const { return player_; }
  WriteMode writeMode() const;
  // Whether the selected drive can write the disc in it at once (true until it has said).
  bool offersDiscAtOnce() const { return daoOffered_; }
  // The drive has answered the question of disc at once for the disc last published.
  bool writeModeKnown() const { return !daoAsking_; }
  FileBrowser* browser() const { return browser_; }

  // Queues files (and the audio files below folders) for measuring; rows follow.
  void addFiles(const QStringList& paths);
  // Selects the drive of that name in cbDrives (the first drive when it is not listed).
  void selectDrive(const QString& driveName);

public slots:
  // The disc in the selected drive, as its drive's service publishes it.
  void showDiscStatus(const vantor::app::DiscStatus& status);

  void ToolButton1Click(); // burn
  void ToolButton6Click(); // burn a CUE/BIN image
  void ToolButton5Click(); // erase
  void ToolButton3Click(); // empty list
  void ToolButton2Click(); // program setup
  void ToolButton4Click(); // close
  void Add1Click();
  void Delete3Click();
  void ClearAll2Click();
  void Timer1Timer();
  void TimerAudioTimer();
  void cbDrivesChange();
  void ImportTextClick(); // "Import CD-TEXT..."

signals:
  void workEnded();

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  void buildControls();
  void applyLanguage();
  QString rt(const char* key) const;
  void setStatus(const QString& text);
  void speak(const char* phrase) const;
  void message(const QString& text);
  void updateUsedSpace();
  void setIdleLook();
  uint16_t pauseFrames() const;

  // CD-TEXT and the write mode.
  void fillAlbumFromTags();
  void textsChanged();
  void writeModeChosen();
  void applyWriteModeLook();
  void enableTextControls();
  void importText(const QString& path);

  // Measuring.
  void fileMeasured(const MeasuredFile& file);
  void measuringProgress(int done, int total);

  // The drive (audio_burn_drive.cpp).
  void listDrives();
  void drivesFound(bool ok);
  void askDiscStatus();
  void connectDiscStatus();
  void askDiscAtOnce();
  void discAtOnceAnswered(bool offered);

  // Burn and erase (audio_burn_flows.cpp).
  bool refuseBurn();
  bool refuseDrive();
  void startJob(std::unique_ptr<platform::Job> job, Work work);
  void kesabWriteDone(const platform::JobResult& r);
  void kesabEraseDone(const platform::JobResult& r);
  void burnCueImage(const QString& sheet);
  void showImageProgress();
  void imageBurnDone(const platform::JobResult& r);
  void ejectAfterBurn();
  void endWork();

  std::unique_ptr<audiodisc::TKesAudioCDBurner> kesab_;
  AudioBurnPeers peers_;
  DriveTaskRunner driveWork_;
  std::unique_ptr<platform::Job> job_;
  std::unique_ptr<JobWatcher> watcher_;
  TrackMeasurer* measurer_ = nullptr;
  Work work_ = Work::None;
  bool drivesListed_ = false;
  bool devicesOk_ = false;
  bool closeWhenIdle_ = false;
  bool resultShown_ = false; // lblInf holds a burn's or an erase's result
  uint8_t codecFlags_ = 0;
  QString driveName_;
  DiscStatus disc_;
  QStringList statusLines_;
  QMetaObject::Connection discConnection_;
  bool daoOffered_ = true;
  bool daoAsking_ = false;
  bool userChoseTao_ = false; // the user's own choice, kept over a drive that falls back
  bool latinWarned_ = false;
  QString daoAskedFor_; // the drive and disc last asked about disc at once

  QComboBox* cbDrives_ = nullptr;
  TrackList* list_ = nullptr;
  FileBrowser* browser_ = nullptr;
  TExDragDrop* edd_ = nullptr;
  PreviewPlayer* player_ = nullptr;
  QMenu* popup_ = nullptr;
  QLabel* lblDiscType_ = nullptr;
  QLabel* lblUsedSpace_ = nullptr;
  QLabel* lblFreeSpace_ = nullptr;
  QLabel* lblInf_ = nullptr;
  QLabel* lblData_ = nullptr;
  QProgressBar* pb_ = nullptr;
  QCheckBox* chkVerify_ = nullptr;
  QLineEdit* edtAlbumTitle_ = nullptr;
  QLineEdit* edtAlbumPerformer_ = nullptr;
  QPushButton* btnImportText_ = nullptr;
  QComboBox* cbWriteMode_ = nullptr;
  QLabel* lblWriteMode_ = nullptr;
  QTimer* timerAudio_ = nullptr;
  QTimer* timer1_ = nullptr;
  QList<QToolButton*> buttons_;
};

} // namespace vantor::app
