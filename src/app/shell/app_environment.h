#pragma once
// What the program sets up before its first window, for as long as the windows live: engine
// events reach the windows through the Qt main loop, speech and beeps go through Qt, windows are
// announced to screen readers as frames, and Qt's own texts follow the chosen language. The
// program and the tools that draw its windows (the screenshot tool) share it.

#include "app/core/qt_dispatcher.h"
#include "app/core/qt_speech.h"
#include "app/language/qt_translations.h"

namespace vantor::app {

class AppEnvironment {
public:
  AppEnvironment();
  ~AppEnvironment();
  AppEnvironment(const AppEnvironment&) = delete;
  AppEnvironment& operator=(const AppEnvironment&) = delete;

private:
  ScopedQtDispatcher dispatcher_;
  QtSpeech speech_;
  QtTranslations qtTexts_;
};

} // namespace vantor::app
