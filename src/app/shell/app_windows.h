#pragma once
// Every window of the program, created once at start in a fixed order and kept until exit.
// The launcher is the main window; the others are shown and hidden. The window registry
// (core/window_registry.h) lists them with their codes; this is the one place that includes
// every window and wires them together.

#include "app/core/window_registry.h"

#include <QObject>

#include <memory>

namespace vantor::app {

class TForm1;
class TForm4;
class TForm9;
class TSelectionForm;
class TViewLogForm;
class TfrmAudioBurn;
class TfrmBackupBurn;
class TfrmClone;
class TfrmConvert;
class TfrmCover;
class TfrmDataBurn;
class TfrmQRep;
class TfrmSelect;
class TfrmSettings;
class TfrmSplash;

class AppWindows final : public QObject {
  Q_OBJECT
public:
  // splash: shown by the caller before the windows are made; closed at the launcher's first show.
  explicit AppWindows(TfrmSplash* splash = nullptr);
  ~AppWindows() override;

  const WindowRegistry& registry() const { return registry_; }

  // In creation order. The drive information, session list and contents viewer windows are
  // made by the settings window at each use and free themselves.
  std::unique_ptr<TForm1> form1;
  std::unique_ptr<TForm4> form4;
  std::unique_ptr<TfrmSettings> frmSettings;
  std::unique_ptr<TfrmDataBurn> frmDataBurn;
  std::unique_ptr<TfrmAudioBurn> frmAudioBurn;
  std::unique_ptr<TfrmBackupBurn> frmBackupBurn;
  std::unique_ptr<TSelectionForm> selectionForm;
  std::unique_ptr<TViewLogForm> viewLogForm;
  std::unique_ptr<TForm9> form9;
  std::unique_ptr<TfrmClone> frmClone;
  std::unique_ptr<TfrmConvert> frmConvert;
  std::unique_ptr<TfrmQRep> frmQRep;
  std::unique_ptr<TfrmSelect> frmSelect;
  std::unique_ptr<TfrmCover> frmCover;

protected:
  // A workflow window that is shown becomes the launcher's active window (`Part`), whoever
  // showed it: the launcher, the settings window returning, or the tray.
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void registerWindows();

  WindowRegistry registry_;
};

} // namespace vantor::app
