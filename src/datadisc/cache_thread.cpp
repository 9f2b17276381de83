#include "datadisc/cache_thread.h"

#include <algorithm>
#include <chrono>

namespace vantor::datadisc {

TCacheThread::TCacheThread(TStreamPlan plan, uint64_t cacheSize, size_t chunkSize, size_t maxBuffers)
    : reader_(std::move(plan)), chunk_(chunkSize),
      capacity_(std::clamp<size_t>(static_cast<size_t>(cacheSize / chunkSize), 2, std::max<size_t>(2, maxBuffers))),
      total_(reader_.TotalBytes()) {}

TCacheThread::~TCacheThread() {
  Abort();
  if (thread_.joinable()) thread_.join();
}

void TCacheThread::Start() { thread_ = std::thread([this] { run(); }); }

void TCacheThread::Abort() {
  {
    std::lock_guard lock(mutex_);
    abort_ = true;
  }
  changed_.notify_all();
}

TCacheBuffer TCacheThread::buffer() {
  {
    std::lock_guard lock(mutex_);
    if (!spare_.empty()) {
      TCacheBuffer b = std::move(spare_.back());
      spare_.pop_back();
      b->resize(chunk_);
      return b;
    }
  }
  return std::make_unique<std::vector<uint8_t>>(chunk_);
}

void TCacheThread::Recycle(TCacheBuffer b) {
  if (!b) return;
  std::lock_guard lock(mutex_);
  if (spare_.size() < capacity_) spare_.push_back(std::move(b));
}

// Queues a buffer, waiting while the queue is full; false on abort.
bool TCacheThread::push(TCacheBuffer b) {
  std::unique_lock lock(mutex_);
  // The queue counts as full one buffer short of its capacity, leaving room for the one
  // being filled.
  const size_t full = capacity_ - 1;
  if (queue_.size() + 1 >= full) primed_ = true;
  changed_.notify_all();
  changed_.wait(lock, [&] { return abort_ || queue_.size() < full; });
  if (abort_) return false;
  queued_ += b->size();
  queue_.push_back(std::move(b));
  if (queue_.size() >= full) primed_ = true;
  lock.unlock();
  changed_.notify_all();
  return true;
}

void TCacheThread::run() {
  size_t segment = static_cast<size_t>(-1);
  while (!abort_) {
    TCacheBuffer b = buffer();
    size_t fill = 0;
    while (fill < chunk_ && !reader_.AtEnd()) {
      size_t got = reader_.Read(b->data() + fill, chunk_ - fill);
      if (reader_.Segment() != segment && !reader_.AtEnd()) {
        segment = reader_.Segment();
        const TStreamSegment& s = reader_.Plan()[segment];
        if (s.kind == TStreamSegment::Kind::File) {
          std::lock_guard lock(mutex_);
          currentFile_ = s.path;
        }
      }
      if (got == 0 || abort_) break;
      fill += got;
    }
    if (!reader_.Error().empty()) {
      std::lock_guard lock(mutex_);
      error_ = reader_.Error();
      finished_ = primed_ = true;
      changed_.notify_all();
      return;
    }
    if (fill > 0) {
      b->resize(fill);
      if (!push(std::move(b))) break;
    }
    if (reader_.AtEnd()) break;
  }
  std::lock_guard lock(mutex_);
  finished_ = primed_ = true;
  changed_.notify_all();
}

bool TCacheThread::WaitPrimed() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return primed_ || abort_; });
  return error_.empty();
}

TCacheThread::TTake TCacheThread::Take(TCacheBuffer& out, int waitMs) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, std::chrono::milliseconds(waitMs),
                         [&] { return !error_.empty() || !queue_.empty() || finished_ || abort_; }))
    return TTake::Retry;
  if (!error_.empty()) return TTake::Error;
  if (queue_.empty()) return finished_ ? TTake::End : TTake::Retry;
  out = std::move(queue_.front());
  queue_.pop_front();
  queued_ -= out->size();
  lock.unlock();
  changed_.notify_all();
  return TTake::Data;
}

std::string TCacheThread::ErrorText() const {
  std::lock_guard lock(mutex_);
  return error_;
}

std::string TCacheThread::CurrentFile() const {
  std::lock_guard lock(mutex_);
  return currentFile_;
}

} // namespace vantor::datadisc
