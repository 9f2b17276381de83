/*
 * Creates each program window once, links them through peer pointers and callbacks, and tracks
 * which of six windows is being shown. The constructor builds the windows, hands form1 and the
 * burn windows pointers to the others, and filters Show events on six of them. eventFilter then
 * passes a code for the shown window to form1 through setPart. The destructor frees the windows in
 * reverse order of creation.
 */
#include "app/core/app_windows.h"

#include "app/audiodisc/frm_audio_burn.h"
#include "app/backup/frm_backup_burn.h"
#include "app/backup/selection_form.h"
#include "app/backup/view_log_form.h"
#include "app/cover/frm_cover.h"
#include "app/cover/frm_qrep.h"
#include "app/datadisc/frm_data_burn.h"
#include "app/datadisc/frm_select.h"
#include "app/discview/frm_clone.h"
#include "app/discview/frm_view.h"
#include "app/launcher/form1.h"
#include "app/launcher/form4.h"
#include "app/launcher/form9.h"
#include "app/launcher/frm_convert.h"
#include "app/launcher/frm_splash.h"
#include "app/settings/frm_settings.h"
#include "app/settings/settings_wiring.h"
#include "platform/registry.h"

#include <QEvent>
#include <QLineEdit>

namespace vantor::app {

AppWindows::AppWindows(TfrmSplash* splash) {
  form1 = std::make_unique<TForm1>();
  form4 = std::make_unique<TForm4>();
  frmSettings = std::make_unique<TfrmSettings>();
  frmDataBurn = std::make_unique<TfrmDataBurn>();
  frmAudioBurn = std::make_unique<TfrmAudioBurn>();
  frmBackupBurn = std::make_unique<TfrmBackupBurn>();
  selectionForm = std::make_unique<TSelectionForm>();
  viewLogForm = std::make_unique<TViewLogForm>();
  form9 = std::make_unique<TForm9>();
  frmClone = std::make_unique<TfrmClone>();
  frmConvert = std::make_unique<TfrmConvert>();
  frmQRep = std::make_unique<TfrmQRep>();
  frmSelect = std::make_unique<TfrmSelect>();
  frmCover = std::make_unique<TfrmCover>();

  // peers is filled here, read by wireSettingsWindow, then moved into form1, so it must not be
  // used after that move.
  LauncherPeers peers;
  peers.settings = frmSettings.get();
  peers.dataBurn = frmDataBurn.get();
  peers.audioBurn = frmAudioBurn.get();
  peers.clone = frmClone.get();
  peers.backupBurn = frmBackupBurn.get();
  peers.cover = frmCover.get();
  peers.convert = frmConvert.get();
  peers.about = form9.get();
  peers.splash = splash;
  peers.removeRegistryKey = [] { platform::RegistryKey::remove("SOFTWARE\\ORVELLA_VANTOR5"); };
  wireSettingsWindow(*this, peers);
  frmDataBurn->setPeers({frmSettings.get(), frmSelect.get(), form4.get(), form1.get()});
  frmAudioBurn->setPeers({frmSettings.get(), form1.get()});
  // "Show files before burning" shows the compilation in the contents viewer.
  frmDataBurn->preview = [w = frmDataBurn.get()](const datadisc::TDEntry& root) {
    return TfrmView::preview(w, root);
  };
  form1->setPeers(std::move(peers));

  // Only these six windows are filtered; showing any other window leaves form1's part unchanged.
  for (QWidget* w : std::initializer_list<QWidget*>{frmSettings.get(), frmDataBurn.get(), frmAudioBurn.get(),
                                                    frmClone.get(), frmBackupBurn.get(), frmCover.get()}) {
    w->installEventFilter(this);
  }
}

// Destroyed in the reverse order of creation.
AppWindows::~AppWindows() {
  // frmDataBurn and frmAudioBurn hold pointers to form1, and frmDataBurn also to form4; both are
  // reset after them.
  frmCover.reset();
  frmSelect.reset();
  frmQRep.reset();
  frmConvert.reset();
  frmClone.reset();
  form9.reset();
  viewLogForm.reset();
  selectionForm.reset();
  frmBackupBurn.reset();
  frmAudioBurn.reset();
  frmDataBurn.reset();
  frmSettings.reset();
  form4.reset();
  form1.reset();
}

bool AppWindows::eventFilter(QObject* watched, QEvent* event) {
  // Nothing is reported when form1 is absent. Each filtered window maps to a fixed code, and the
  // data burn window's code depends on its mode field.
  if (event->type() == QEvent::Show && form1) {
    QString code;
    if (watched == frmSettings.get()) {
      code = QStringLiteral("2");
    } else if (watched == frmDataBurn.get()) {
      const auto* mode = frmDataBurn->findChild<QLineEdit*>(QStringLiteral("EditType"));
      // An EditType field reading exactly "ISO" gives "4"; any other text, or no such child, gives
      // "3".
      code = mode && mode->text() == QLatin1String("ISO") ? QStringLiteral("4") : QStringLiteral("3");
    } else if (watched == frmAudioBurn.get()) {
      code = QStringLiteral("5");
    } else if (watched == frmClone.get()) {
      code = QStringLiteral("6");
    } else if (watched == frmBackupBurn.get()) {
      code = QStringLiteral("7");
    } else if (watched == frmCover.get()) {
      code = QStringLiteral("8");
    }
    if (!code.isEmpty()) {
      form1->setPart(code);
    }
  }
  // The base call returns false, so the Show event still reaches the window.
  return QObject::eventFilter(watched, event);
}

} // namespace vantor::app
