#pragma once
// The data window's flows: burning the compilation, erasing the disc, building an ISO image,
// burning one and closing an incomplete track, with the work state they share (what runs,
// its job, the options of the write under way) and the burner `kesb` they drive. Every drive
// command goes to the selected drive's service and every long piece of work runs as a job;
// the window is a view: the flow asks its questions and shows its lines through
// DataBurnView and reports its state and progress as signals.

#include "app/drives/burner_work.h"
#include "app/drives/disc_status.h"
#include "app/options/settings_values.h"
#include "platform/job.h"

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTimer;
class QWidget;

namespace vantor::audiodisc {
class TAudioDevice;
}
namespace vantor::datadisc {
class TKesBurner;
struct TDEntry;
} // namespace vantor::datadisc

namespace vantor::app {

class CompilationModel;
class DriveService;
class DriveServices;
class JobWatcher;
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

// What the flows need of the window.
class DataBurnView {
public:
  // Questions and messages are asked over this widget (and with its title).
  virtual QWidget* dialogParent() = 0;
  // The status line, and the status bar's work panel.
  virtual void setStatusLine(const QString& text) = 0;
  virtual void setWorkPanel(const QString& text) = 0;
  // The status line's text alone, kept out of its history (a figure that changes each second).
  virtual void setStatusText(const QString& text) = 0;
  virtual void message(const QString& text) = 0;
  virtual void speak(const char* phrase) = 0;
  // The speed box: its choice, and the list a burn's disc query read.
  virtual QString speedText() const = 0;
  virtual int speedIndex() const = 0;
  virtual void showSpeeds(const std::vector<std::string>& list, int selected) = 0;
  // The burn options dialog (true: OK) and the preview before a burn (true: go on).
  virtual bool askOptions() = 0;
  virtual bool previewCompilation(const datadisc::TDEntry& root) = 0;

protected:
  ~DataBurnView() = default;
};

class DataBurnFlow final : public QObject {
  Q_OBJECT
public:
  // What the window is doing; everything but None keeps it busy. Asking: a question before
  // the write (the preview, "Start Writing") is open; nothing is written yet.
  enum class Work { None, Checking, Compiling, Asking, Burning, Erasing, BuildingIso, BurningIso };

  DataBurnFlow(DataBurnView& view, CompilationModel& compilation, QObject* parent = nullptr);
  ~DataBurnFlow() override;

  void setPeers(const DataBurnPeers& peers) { peers_ = peers; }
  const DataBurnPeers& peers() const { return peers_; }
  SettingsValues values() const;

  datadisc::TKesBurner& kesb() { return *kesb_; }
  Work work() const { return work_; }
  bool busy() const { return work_ != Work::None; }
  // Something is written: not a check or a question before the write.
  bool writing() const { return busy() && work_ != Work::Checking && work_ != Work::Asking; }

  // The drive.
  DriveServices* drives() const;
  DriveService* service() const;
  const QString& driveName() const { return drive_; }
  // The disc of the selected drive as last published or read.
  const DiscStatus& status() const { return status_; }
  // Makes a drive list line the flows' drive: the window follows its status from now on.
  void selectDrive(const QString& line);
  // Asks the drive's service to check the disc again (not while a job holds the drive).
  void refreshDisc();
  // Reads the drive's speeds for the speed box; false when it cannot be asked now.
  bool readSpeeds(int selected, std::function<void(const std::vector<std::string>&, int)> done);

  // The flows.
  void burn();
  void abort();
  void erase();
  void closeTrack();
  void checkDisc();
  void buildIso();
  void burnIso();
  // The compilation was emptied: the burner's too.
  void clearCompilation();
  // The progress of the job under way, from its watcher's timer.
  void showProgress();

signals:
  void workChanged();      // the work changed: the commands follow
  void workEnded();        // idle again
  void driveBusyChanged(); // the drive's holder changed
  void driveSelected();    // the drive's name is known
  void statusShown(const vantor::app::DiscStatus& status);
  // For the progress panel.
  void jobStarted();
  void ticked(); // a job's progress arrives
  void percentDone(int percent);
  void writeProgress(const vantor::platform::JobProgress& progress, int cacheFillPercent,
                     uint32_t driveBufferSize, uint32_t driveBufferFree, double bytesPerX);
  void blocksDone(uint64_t written, uint64_t blocks);
  void blocksToWrite(uint64_t blocks);
  void driveBufferKnown(uint32_t bytes);
  void activeItem(const QString& text);
  void writtenReset();
  void isoBuilt();

private:
  using DiscState = BurnerDisc;
  enum class Purpose { Burn, BuildIso };

  QString rt(const char* key) const;
  void setWork(Work work);
  void queryDisc(bool speeds, std::function<void(const DiscState&)> then);
  void showDisc(const DiscState& s);
  void showStatus(const DiscStatus& s);
  uint32_t chosenSpeed() const;

  // Burn, erase and image burn open alike: refused while busy or while a job holds the
  // drive, then the drive is asked (the speeds too, when speeds) and then runs.
  bool openFlow(bool speeds, std::function<void(const DiscState&)> then);
  void startCompile(Purpose purpose);
  void compileDone(Purpose purpose, const platform::JobResult& r);
  void applyBurnOptions();
  void startBurn();
  void startIsoBuild();
  void startIsoBurn(const QString& image);
  void writeDone(const platform::JobResult& r);
  void eraseDone(const platform::JobResult& r);
  void startCueBurn(const QString& sheet);
  // prepare: drive commands the job needs first, before the write speed, on the drive's worker.
  void runJob(std::unique_ptr<platform::Job> job, Work work, const QString& drive, bool setSpeed = false,
              std::function<void(drive::TSCSIDevice&)> prepare = {});
  void endWork();
  void jobMessage(const platform::JobMessage& m);
  void showStatistics();
  void showImageBlocks(); // Timer3

  DataBurnView& view_;
  CompilationModel& compilation_;
  std::unique_ptr<datadisc::TKesBurner> kesb_;
  std::unique_ptr<audiodisc::TAudioDevice> cueDevice_; // writes a CUE/BIN image
  DataBurnPeers peers_;
  Work work_ = Work::None;
  Purpose purpose_ = Purpose::Burn;
  std::unique_ptr<platform::Job> job_;
  std::unique_ptr<JobWatcher> watcher_;
  QTimer* timer3_ = nullptr;

  QString drive_;     // the selected drive's name ("vsr0")
  DiscStatus status_; // the selected drive's disc, as last published
  QMetaObject::Connection statusLink_;
  QMetaObject::Connection busyLink_;
  // The disc as last read, and what the drive can do.
  std::optional<drive::TDiscFigures> disc_;
  bool canWrite_ = false;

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
};

} // namespace vantor::app
