// vantor: the desktop program.

#include "app/core/app_windows.h"
#include "app/core/qt_dispatcher.h"
#include "app/launcher/form1.h"
#include "app/settings/frm_settings.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("vantor"));
  QApplication::setApplicationDisplayName(QStringLiteral("Orvella Vantor Pro"));
  QApplication::setQuitOnLastWindowClosed(false);

  // Engine events reach the windows through the Qt main loop from the first engine object on.
  vantor::app::ScopedQtDispatcher dispatcher;
  vantor::app::AppWindows windows;
  windows.frmSettings->RestoreSettings();
  windows.form1->show();
  return QApplication::exec();
}
