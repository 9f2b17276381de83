#include "cli/job_progress.h"

#include <atomic>
#include <csignal>
#include <iostream>
#include <unistd.h>

namespace vantor::cli {
namespace {

std::atomic<bool> interrupted{false};

extern "C" void onInterrupt(int) {
  interrupted.store(true);
  // A second Ctrl-C ends the program at once, for a job that does not stop.
  std::signal(SIGINT, SIG_DFL);
}

// While a job runs, Ctrl-C asks it to stop instead of killing the process: a burn or an
// archive cut off by the signal would leave the drive or the files half written.
class InterruptScope {
public:
  InterruptScope() {
    interrupted.store(false);
    previous_ = std::signal(SIGINT, onInterrupt);
  }
  ~InterruptScope() { std::signal(SIGINT, previous_); }
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;

private:
  void (*previous_)(int) = SIG_DFL;
};

} // namespace

std::string megabytes(uint64_t bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(bytes) / 1048576.0);
  return buf;
}

void printMessage(const platform::JobMessage& m) {
  using platform::Severity;
  if (m.severity == Severity::Debug) return;
  const bool err = m.severity != Severity::Info;
  // On a terminal a message first clears the progress line it would land on.
  const std::string clear = isatty(err ? STDERR_FILENO : STDOUT_FILENO) ? "\r\033[K" : "";
  const std::string text = clear + (m.severity == Severity::Warning ? "warning: " : "") + m.text + "\n";
  (err ? std::cerr : std::cout) << text << std::flush;
}

platform::JobResult runJob(platform::Job& job, platform::MainLoop& loop, const JobView& view) {
  platform::JobResult result;
  bool done = false;
  job.onMessage = view.message ? view.message : printMessage;
  job.onFinished = [&](const platform::JobResult& r) {
    result = r;
    done = true;
  };
  const bool terminal = isatty(fileno(view.line)) && view.format;
  bool shown = false;
  std::string last;
  const auto draw = [&] {
    const platform::JobProgress p = job.progress();
    if (view.poll) view.poll(p);
    if (!terminal) return;
    const std::string text = view.format(p);
    if (text == last) return;
    last = text;
    std::fprintf(view.line, "\r%s\033[K", text.c_str());
    std::fflush(view.line);
    shown = true;
  };
  InterruptScope interrupt;
  bool cancelled = false;
  job.start(); // when it refuses, its completion is on the way all the same
  loop.runUntil(
      [&] {
        if (!done && !cancelled && interrupted.load()) {
          cancelled = true;
          printMessage({platform::Severity::Warning, "interrupted: stopping (Ctrl-C again ends at once)"});
          job.cancel();
        }
        if (!done) draw();
        return done;
      },
      250);
  if (view.keepLastLine && shown) {
    draw();
    std::fputc('\n', view.line);
  } else if (view.poll) {
    view.poll(job.progress());
  }
  if (shown && !view.keepLastLine) std::fprintf(view.line, "\r\033[K");
  std::fflush(view.line);
  job.onMessage = nullptr;
  job.onFinished = nullptr;
  return result;
}

} // namespace vantor::cli
