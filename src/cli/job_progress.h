#pragma once
// The command-line tool's renderer of a job (platform::Job): runs the job on a MainLoop
// until its completion, shows its progress as one line that a terminal overwrites in
// place, and prints its messages. Every long command (burn, burn-image, iso build,
// erase, audio, backup) goes through it; only the text of the line differs.
//
// With "--progress json" (any command, taken before the command runs) the job's progress,
// messages and end, and the command's exit, are JSON objects instead, one per line on
// standard output; everything else the command prints goes to standard error then.

#include "platform/dispatcher.h"
#include "platform/job.h"

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace vantor::cli {

class Args;

// Takes "--progress line|json" out of a command's words (line, the default, is the
// progress line on a terminal). json moves standard output to standard error and keeps
// the real standard output for the JSON lines.
void takeProgressOption(Args& args);
bool jsonProgress();
// The command's last line in JSON mode: {"type":"result","exit":N,"error":"..."}.
void reportExit(int code, std::string_view error);
// A string as a JSON string literal, quotes included.
std::string jsonString(std::string_view text);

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
