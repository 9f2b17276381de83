// vantor-screenshots: draws every window of the desktop program, in each language asked for,
// into PNG files, for review. scripts/screenshots.sh runs it under Xvfb:
//   VANTOR_SCREENSHOTS=<folder> [VANTOR_SCREENSHOT_LANGUAGES=en,de] vantor-screenshots

#include "app/screenshots/screenshots.h"
#include "app/shell/app_environment.h"
#include "app/shell/app_windows.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("vantor"));
  QApplication::setQuitOnLastWindowClosed(false);
  const QString folder = qEnvironmentVariable("VANTOR_SCREENSHOTS");
  if (folder.isEmpty()) {
    std::fprintf(stderr, "vantor-screenshots: set VANTOR_SCREENSHOTS to the folder for the pictures\n");
    return 2;
  }
  vantor::app::AppEnvironment environment;
  vantor::app::AppWindows windows(nullptr);
  return vantor::app::takeScreenshots(windows, folder, qEnvironmentVariable("VANTOR_SCREENSHOT_LANGUAGES"));
}
