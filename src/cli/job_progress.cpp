#include "cli/job_progress.h"

#include "cli/command.h"

#include <atomic>
#include <cmath>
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

// The JSON lines' own stream (the process's standard output before it was moved).
std::FILE* jsonOut = nullptr;

void jsonLine(const std::string& object) {
  std::fputs(object.c_str(), jsonOut);
  std::fputc('\n', jsonOut);
  std::fflush(jsonOut);
}

std::string jsonProgressObject(const std::string& job, const platform::JobProgress& p) {
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.1f", std::isfinite(p.rate) && p.rate > 0 ? p.rate : 0.0);
  return "{\"type\":\"progress\",\"job\":" + jsonString(job) + ",\"phase\":" + jsonString(p.phase) +
         ",\"unit\":" + jsonString(p.unit) + ",\"done\":" + std::to_string(p.done) +
         ",\"total\":" + std::to_string(p.total) + ",\"rate\":" + rate + ",\"item\":" + jsonString(p.item) +
         "}";
}

} // namespace

void takeProgressOption(Args& args) {
  const auto mode = args.option("--progress");
  if (!mode || *mode == "line") return;
  if (*mode != "json") throw UsageError("--progress: expected line or json, got \"" + *mode + "\"");
  if (jsonOut) return;
  std::cout.flush();
  std::fflush(stdout);
  const int fd = ::dup(STDOUT_FILENO);
  if (fd < 0 || !(jsonOut = ::fdopen(fd, "w"))) throw Failure("--progress json: cannot keep standard output");
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

bool jsonProgress() { return jsonOut != nullptr; }

void reportExit(int code, std::string_view error) {
  if (!jsonOut) return;
  jsonLine("{\"type\":\"result\",\"exit\":" + std::to_string(code) + ",\"error\":" + jsonString(error) + "}");
}

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      if (c < 0x20) {
        char u[8];
        std::snprintf(u, sizeof u, "\\u%04x", c);
        out += u;
      } else {
        out += ch; // UTF-8 passes as it is
      }
    }
  }
  return out + "\"";
}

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
  const bool json = jsonProgress();
  const std::string jobName = job.name();
  job.onMessage = view.message ? view.message : printMessage;
  if (json)
    job.onMessage = [&jobName](const platform::JobMessage& m) {
      jsonLine("{\"type\":\"message\",\"job\":" + jsonString(jobName) + ",\"severity\":" +
               jsonString(platform::severityName(m.severity)) + ",\"text\":" + jsonString(m.text) + "}");
    };
  job.onFinished = [&](const platform::JobResult& r) {
    result = r;
    done = true;
  };
  const bool terminal = !json && isatty(fileno(view.line)) && view.format;
  bool shown = false;
  std::string last;
  const auto draw = [&] {
    const platform::JobProgress p = job.progress();
    if (view.poll) view.poll(p);
    if (json) {
      // Only a change is a line; the phase's start and its figures, never a repeat.
      std::string object = jsonProgressObject(jobName, p);
      if (p.phase.empty() || object == last) return;
      jsonLine(object);
      last = std::move(object);
      return;
    }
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
  if (json) {
    draw(); // the last figures
    const char* outcome = result.outcome == platform::JobOutcome::Succeeded   ? "succeeded"
                          : result.outcome == platform::JobOutcome::Cancelled ? "cancelled"
                                                                              : "failed";
    jsonLine("{\"type\":\"end\",\"job\":" + jsonString(jobName) + ",\"outcome\":\"" + outcome +
             "\",\"error\":" + jsonString(result.error) + "}");
  } else if (view.keepLastLine && shown) {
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
