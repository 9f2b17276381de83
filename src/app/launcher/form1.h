#pragma once
// The launcher: one button per workflow, a description pane that explains the button under
// the mouse, a clock, menus and the tray. It shows one workflow window at a time and hides
// itself; `Part` holds the code of the active window for the tray's Show/Minimize.

#include "app/core/window_registry.h"
#include "app/options/settings_values.h"

#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QSpacerItem;
class QSystemTrayIcon;
class QTimer;
class QToolButton;

namespace vantor::app {

// The windows the launcher shows and hides (by code, from the registry), and the settings
// window's services it calls. A missing window or an empty function is skipped.
struct LauncherPeers {
  const WindowRegistry* windows = nullptr;
  QWidget* about = nullptr;
  QWidget* splash = nullptr;

  std::function<void()> loadRegistrySettings; // the first show
  std::function<void()> loadTextSettings;     // every show, when Settings.dat exists
  std::function<void()> removeRegistryKey;    // launcher closed with the text store chosen
  std::function<void()> drivesChange;         // the first show: select the default burner
  std::function<void()> checkDisc;
  // true when the command succeeded at once; a service that runs it on a worker returns
  // false and sets the item itself (setEjectItemLoads) when the drive has done it
  std::function<bool(bool eject)> ejectOrLoad;
  std::function<QString()> currentDrive;  // the selected writer, for the drive-use check
  std::function<SettingsValues()> values; // speech, the settings store chosen
  std::function<QString()> settingsCode;  // the settings window's Code: "0" before any settings
};

class TForm1 : public QWidget {
  Q_OBJECT
public:
  // The pane positions of the hover table, in the design's pixels (welcome: 190).
  static constexpr int kWelcomePaneTop = 190;

  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  void setPeers(LauncherPeers peers);

  QString part() const;
  void setPart(const QString& code);
  int paneTop() const { return paneTop_; }
  QWidget* windowOf(WindowCode code) const;

  // The tray's eject item reads "Eject Disc" with a disc (or a closed tray) and "Load Disc"
  // after an eject or a removal; the device-change handling sets it.
  void setEjectItemLoads(bool loads);
  bool ejectItemLoads() const { return ejectLoads_; }

public slots:
  void applyLanguage();
  void Timer1Timer(); // the clock, and the tray's Show/Minimize caption
  void Show1Click();  // tray Show/Minimize, also a click on the tray icon
  void CheckDisc1Click();
  void EjectDisc1Click();
  void CreateShortcutonDesktop1Click();
  void MinimizetoTray1Click();
  void quitApplication(); // Exit, Quit Application, and closing the launcher
  bool waitingToQuit() const { return waitingToQuit_; }
  void showWelcome();
  void showDescription(int button); // index in the tool bar's order

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void buildMenus();
  void buildToolBar(QWidget* toolBar);
  void buildTray();
  void openWorkflow(int button);
  void speak(const char* phrase) const;
  bool anyWorkflowVisible() const;
  void updateDriveActions();
  void quitWhenFree();
  void placePane(QWidget* anchor);
  QWidget* settingsWindow() const { return windowOf(WindowCode::Settings); }

  LauncherPeers peers_;
  QLineEdit* part_ = nullptr;
  QLabel* memo1_ = nullptr;
  QWidget* paneColumn_ = nullptr;
  QSpacerItem* paneSpacer_ = nullptr;
  QLabel* clock_ = nullptr;
  QTimer* timer1_ = nullptr;
  QList<QToolButton*> buttons_;
  QAction* show1_ = nullptr;
  QAction* checkDisc1_ = nullptr;
  QAction* ejectDisc1_ = nullptr;
  QAction* exit1_ = nullptr;
  QAction* minimizeToTray1_ = nullptr;
  QMenu* trayMenu_ = nullptr;
  QSystemTrayIcon* tray_ = nullptr;
  int paneTop_ = kWelcomePaneTop;
  int hovered_ = -1;
  bool shownOnce_ = false;
  bool ejectLoads_ = false;
  bool quitting_ = false;
  bool waitingToQuit_ = false; // quit asked during a job: quits when the last drive is free
};

} // namespace vantor::app
