#pragma once
// The data disc window: collects files and folders and burns them (data mode), or builds
// and burns ISO images (ISO mode, `EditType` "ISO"). The window is a view: its panels (the
// disc bar, the browser with the compilation, the progress panel) show, its actions start
// the flows of its DataBurnFlow, which owns the burner `kesb` and the work under way, and
// the flow's signals come back to the panels. Every drive command runs on the drive's
// service and every long piece of work runs as a job; the commands' enabled state follows
// the selected drive's published status and the flow's work.

#include "app/datadisc/data_burn_flow.h"

#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace vantor::datadisc {
class TKesBurner;
struct TDEntry;
} // namespace vantor::datadisc

namespace vantor::app {

class BrowserPanel;
class CompilationModel;
class DiscBar;
class ProgressPanel;

class TfrmDataBurn : public QWidget, private DataBurnView {
  Q_OBJECT
public:
  using Work = DataBurnFlow::Work;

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
  Q_INVOKABLE void setStatusLine(const QString& text) override;

  datadisc::TKesBurner& kesb() { return flow_->kesb(); }
  DataBurnFlow& flow() const { return *flow_; }
  Work work() const { return flow_->work(); }
  bool busy() const { return flow_->busy(); }
  bool isoMode() const;
  // The status lines shown since the window was created, oldest first.
  const QStringList& statusLines() const { return statusLines_; }
  // The capacity the size bar measures against, in bytes.
  uint64_t capacityBytes() const;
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
  // What the flows ask of the window.
  QWidget* dialogParent() override { return this; }
  void setWorkPanel(const QString& text) override { setPanel(1, text); }
  void setStatusText(const QString& text) override;
  void message(const QString& text) override;
  void speak(const char* phrase) override;
  QString speedText() const override;
  int speedIndex() const override;
  void showSpeeds(const std::vector<std::string>& list, int selected) override;
  bool askOptions() override { return askBurnOptions && askBurnOptions(); }
  bool previewCompilation(const datadisc::TDEntry& root) override { return !preview || preview(root); }

  void buildControls();
  void wireFlow();
  void applyLanguage();
  void showDriveName(); // lDrive: "Drive vsr0:"
  QString rt(const char* key) const;
  void setPanel(int panel, const QString& text);

  // The drive box and the speed box.
  void followDrives(DriveServices& drives);
  void fillDrives(const QStringList& lines);
  void showStatus(const DiscStatus& s);
  void cbSpeedDropDown();
  // The commands' enabled state, from the flow's work and the drive's status and holder.
  void updateActions();
  void recomputeSize(bool warn);

  CompilationModel* compilation_ = nullptr;
  DataBurnFlow* flow_ = nullptr;
  DataBurnPeers peers_;
  bool speedsAsked_ = false;
  bool closeWhenIdle_ = false;
  QStringList statusLines_;

  DiscBar* discBar_ = nullptr;
  BrowserPanel* browserPanel_ = nullptr;
  ProgressPanel* progress_ = nullptr;
  QLineEdit* editType_ = nullptr;
  QLineEdit* edtCopy_ = nullptr;
  QComboBox* cdDrives_ = nullptr;
  QComboBox* cbSpeed_ = nullptr;
  QLabel* lDrive_ = nullptr;
  QLabel* lblinf_ = nullptr;
  QList<QToolButton*> dataButtons_;
  QList<QToolButton*> isoButtons_;
  QToolButton* btnAbort_ = nullptr;
  QToolButton* btnISOBuild_ = nullptr;
  QList<QAction*> actions_;
};

} // namespace vantor::app
