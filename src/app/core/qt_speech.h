#pragma once
// Speech through Qt TextToSpeech: English, never waiting for the utterance, and silent when
// no speech engine is installed or it fails to start.

#include "platform/speech.h"

#include <memory>

class QTextToSpeech;

namespace vantor::app {

class QtSpeech final : public platform::Speech {
public:
  QtSpeech();
  ~QtSpeech() override;
  void say(const std::string& phrase) override;

private:
  std::unique_ptr<QTextToSpeech> engine_; // made at the first phrase
  bool unavailable_ = false;
};

} // namespace vantor::app
