#pragma once
// The command-line tool's renderer of a job (platform::Job): runs the job on a MainLoop
// until its completion, shows its progress as one line that a terminal overwrites in
// place, and prints its messages. Every long command (burn, burn-image, iso build,
// erase) goes through it; only the text of the line differs.

#include "platform/dispatcher.h"
#include "platform/job.h"

#include <cstdio>
#include <functional>
#include <string>

namespace vantor::cli {

struct JobView {
  // Where the progress line goes (only when it is a terminal): stdout or stderr.
  std::FILE* line = stdout;
  // The line's text for a progress snapshot.
  std::function<std::string(const platform::JobProgress&)> format;
  // After the end: true keeps the last line (ended with a newline), false clears it.
  bool keepLastLine = false;
  // Called on every poll (every 250 ms) and once at the end, before the line is drawn.
  std::function<void(const platform::JobProgress&)> poll;
  // A message of the job. The default prints errors and warnings ("warning: " first) to
  // standard error and information lines to standard output; debug lines are dropped.
  std::function<void(const platform::JobMessage&)> message;
};

// Installs a MainLoop as the dispatcher for its lifetime (and puts the previous one back).
class LoopScope {
public:
  LoopScope() = default;
  LoopScope(const LoopScope&) = delete;
  LoopScope& operator=(const LoopScope&) = delete;
  platform::MainLoop& loop() { return loop_; }

private:
  platform::MainLoop loop_;
  platform::ScopedDispatcher scope_{loop_};
};

// Starts the job and runs the loop until its completion; returns its result.
platform::JobResult runJob(platform::Job& job, platform::MainLoop& loop, const JobView& view);

// The default message printer (clears a progress line on a terminal first).
void printMessage(const platform::JobMessage& m);

// "12.34": bytes as megabytes with two decimals.
std::string megabytes(uint64_t bytes);

} // namespace vantor::cli
