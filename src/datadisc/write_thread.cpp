/*
 * Drives one write from start to end. `run` opens the target and then takes items from the cache
 * in order. Each item is either a buffer, which goes to `Write`, or an open file range, which goes
 * to `WriteFileRange`, and both move `BytesWritten` forward. The loop ends when the cache reports
 * its end, reading or writing fails, or `AbortRequested` is set. The cache is then told to stop,
 * the target is closed with the outcome, and `onDone_` gets the result text. `Start` runs this on
 * a thread of its own; `Run` runs it on the caller's thread.
 */
#include "datadisc/write_thread.h"

#include "datadisc/datadisc_texts.h"

#include <algorithm>

namespace vantor::datadisc {

TThWrite::TThWrite(TCacheThread& cache, std::unique_ptr<TWriteTarget> target, TWriteProgress& progress,
                   uint64_t sessionBytes, std::function<void(const std::string&)> onDone)
    : cache_(cache), target_(std::move(target)), progress_(progress), sessionBytes_(sessionBytes),
      onDone_(std::move(onDone)) {}

TThWrite::~TThWrite() {
  // A done handler may start the next write and so free this object on its own thread.
  if (thread_.joinable()) {
    // Joining a thread from itself cannot work, so a destructor reached from inside the done
    // handler detaches the thread instead.
    if (IsCurrentThread())
      thread_.detach();
    else
      thread_.join();
  }
}

void TThWrite::Start() {
  // The count is reset before the thread exists, so the front end never shows the previous write's
  // total.
  progress_.BytesWritten = 0;
  progress_.WritingActive = true;
  thread_ = std::thread([this] { run(); });
}

void TThWrite::Run() {
  progress_.BytesWritten = 0;
  progress_.WritingActive = true;
  run();
}

void TThWrite::Join() {
  if (thread_.joinable() && !IsCurrentThread()) thread_.join();
}

void TThWrite::run() {
  std::string result = target_->Open();
  if (result.empty()) {
    for (;;) {
      if (progress_.AbortRequested) {
        result = texts::kAborted;
        break;
      }
      TCacheItem item;
      const auto answer = cache_.Take(item, 50);
      // Retry means nothing was ready yet. Looping back checks `AbortRequested` again, so an abort
      // is seen even while the cache stays empty.
      if (answer == TCacheThread::TTake::Retry) continue;
      if (answer == TCacheThread::TTake::End) break;
      if (answer == TCacheThread::TTake::Error) {
        result = cache_.ErrorText();
        break;
      }
      const auto advance = [&](uint64_t n) {
        // Capped at `sessionBytes_`, so progress never passes the session total.
        progress_.BytesWritten = std::min(progress_.BytesWritten.load() + n, sessionBytes_);
        // Returning false asks `WriteFileRange` to stop partway through a file range.
        return !progress_.AbortRequested;
      };
      if (item.data) {
        result = target_->Write(item.data->data(), item.data->size());
        if (result.empty()) advance(item.size());
      } else {
        result = target_->WriteFileRange(item.file->fd, item.path, item.bytes, item.padded, advance);
      }
      if (!result.empty()) break;
      cache_.Recycle(std::move(item.data));
    }
  }
  cache_.Abort(); // stops reading ahead when the write ended early
  std::string closing = target_->Close(result.empty() ? TWriteOutcome::Success : TWriteOutcome::Failed);
  // An error from the loop wins; the closing text only matters when everything before it
  // succeeded.
  if (result.empty()) result = closing;
  progress_.WritingActive = false;
  // The handler may free this object: call a copy, and touch no member afterwards.
  auto done = onDone_;
  done(result);
}

} // namespace vantor::datadisc
