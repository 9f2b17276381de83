// vantor: the desktop program.

#include "app/core/accessible_windows.h"
#include "app/core/qt_dispatcher.h"
#include "app/core/qt_speech.h"
#include "app/language/qt_translations.h"
#include "app/launcher/form1.h"
#include "app/launcher/frm_splash.h"
#include "app/launcher/working_files.h"
#include "app/shell/app_windows.h"
#include "app/shell/screenshots.h"
#include "platform/speech.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The application title is the tray's tool tip; it is not set as Qt's display name, which the
  // window system would append to every window title.
  QApplication::setApplicationName(QStringLiteral("vantor"));
  // Windows are hidden and shown for the whole run; only closing the launcher ends it.
  QApplication::setQuitOnLastWindowClosed(false);

  // Engine events reach the windows through the Qt main loop, speech and beeps through Qt,
  // from before the first engine object on.
  vantor::app::ScopedQtDispatcher dispatcher;
  vantor::app::QtSpeech speech;
  vantor::platform::setSpeech(&speech);
  vantor::platform::setBeepHook([] { QApplication::beep(); });
  vantor::app::installAccessibleWindows();
  vantor::app::QtTranslations qtTexts; // Qt's standard buttons follow the chosen language

  const QString screenshots = qEnvironmentVariable("VANTOR_SCREENSHOTS");
  auto splash = std::make_unique<vantor::app::TfrmSplash>();
  if (screenshots.isEmpty()) {
    splash->show();
    QApplication::processEvents();
  }

  int code = 0;
  {
    vantor::app::AppWindows windows(splash.get());
    if (!screenshots.isEmpty()) {
      code = vantor::app::takeScreenshots(windows, screenshots,
                                          qEnvironmentVariable("VANTOR_SCREENSHOT_LANGUAGES"));
    } else {
      windows.form1->show();
      code = QApplication::exec();
    }
  }
  splash.reset();
  vantor::app::removeWorkingFiles(vantor::app::workingFolder(), vantor::app::kQuitWorkingFiles);
  vantor::platform::setSpeech(nullptr);
  vantor::platform::setBeepHook({});
  return code;
}
