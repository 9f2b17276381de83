/*
 * Installs Qt-backed speech and beeps and the accessible-window hook, and clears both hooks again
 * on destruction.
 */
#include "app/shell/app_environment.h"

#include "app/core/accessible_windows.h"
#include "platform/speech.h"

#include <QApplication>

namespace vantor::app {

AppEnvironment::AppEnvironment() {
  platform::setSpeech(&speech_);
  platform::setBeepHook([] { QApplication::beep(); });
  installAccessibleWindows();
}

AppEnvironment::~AppEnvironment() {
  platform::setSpeech(nullptr);
  platform::setBeepHook({});
}

} // namespace vantor::app
