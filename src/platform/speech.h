#pragma once
// Spoken feedback and the default beep, as hooks a front end fills. Both are optional: the
// defaults do nothing, speaking never waits for the utterance, and neither ever fails visibly.

#include <functional>
#include <string>

namespace vantor::platform {

class Speech {
public:
  virtual ~Speech() = default;
  // Starts saying an English phrase and returns at once; says nothing without a speech engine.
  virtual void say(const std::string& phrase) { (void)phrase; }
};

// The process-wide speech; a silent one until a front end installs its own.
Speech& speech();
void setSpeech(Speech* s); // nullptr restores the silent one

// The platform's default beep; nothing until a front end sets the hook.
void beep();
void setBeepHook(std::function<void()> hook); // empty restores the silent default

} // namespace vantor::platform
