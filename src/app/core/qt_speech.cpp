/*
 * Speaks phrases through a QTextToSpeech made on the first call, and stays silent for good once no
 * engine is found or the new one starts in error.
 */
#include "app/core/qt_speech.h"

#include <QLocale>
#include <QString>
#include <QTextToSpeech>

namespace vantor::app {

QtSpeech::QtSpeech() = default;
QtSpeech::~QtSpeech() = default;

void QtSpeech::say(const std::string& phrase) {
  if (unavailable_) {
    return;
  }
  if (!engine_) {
    if (QTextToSpeech::availableEngines().isEmpty()) {
      unavailable_ = true;
      return;
    }
    engine_ = std::make_unique<QTextToSpeech>();
    // A failed engine is dropped, and unavailable_ keeps it from ever being retried.
    if (engine_->state() == QTextToSpeech::Error) {
      engine_.reset();
      unavailable_ = true;
      return;
    }
    engine_->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  }
  engine_->say(QString::fromStdString(phrase));
}

} // namespace vantor::app
