/*
 * Runs a producer thread that reads the stream plan through a TStreamReader into chunk-sized
 * buffers and queues them on a bounded deque. One mutex and one condition variable guard the queue
 * for both sides. The consumer calls Start, waits in WaitPrimed, then loops on Take and hands each
 * written buffer back through Recycle, which keeps at most capacity_ spares. In OpenFiles mode,
 * files the reader stops at are queued as opened descriptors instead of bytes. An error goes
 * through fail and ends the producer. Abort and the destructor stop it.
 */
#include "datadisc/cache_thread.h"

#include "datadisc/datadisc_texts.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor::datadisc {

TOpenFile::~TOpenFile() {
  if (fd >= 0) ::close(fd);
}

// Capacity is cacheSize / chunkSize clamped to at least 2 and at most max(2, maxBuffers). For
// example, a 1 MiB cache with 65536-byte chunks gives 16, and with maxBuffers = kImageFileBuffers
// it gives 4. total_ reads reader_ after the plan was moved into it, so reader_ must stay declared
// before total_.
TCacheThread::TCacheThread(TStreamPlan plan, uint64_t cacheSize, size_t chunkSize, size_t maxBuffers,
                           TFileData files)
    : reader_(std::move(plan)), chunk_(chunkSize),
      capacity_(
          std::clamp<size_t>(static_cast<size_t>(cacheSize / chunkSize), 2, std::max<size_t>(2, maxBuffers))),
      total_(reader_.TotalBytes()), files_(files) {}

TCacheThread::~TCacheThread() {
  Abort();
  if (thread_.joinable()) thread_.join();
}

void TCacheThread::Start() {
  thread_ = std::thread([this] { run(); });
}

void TCacheThread::Abort() {
  {
    std::lock_guard lock(mutex_);
    abort_ = true;
  }
  changed_.notify_all();
}

// A recycled buffer may have been shrunk by flush to its fill, so it is grown back to a whole
// chunk before reuse.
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

// Spares beyond capacity_ are dropped and freed, which bounds memory even if the consumer recycles
// more than was queued.
void TCacheThread::Recycle(TCacheBuffer b) {
  if (!b) return;
  std::lock_guard lock(mutex_);
  if (spare_.size() < capacity_) spare_.push_back(std::move(b));
}

// Queues an entry, waiting while the queue is full; false on abort.
bool TCacheThread::push(TCacheItem item) {
  std::unique_lock lock(mutex_);
  // The queue counts as full one entry short of its capacity, leaving room for the one
  // being filled.
  const size_t full = capacity_ - 1;
  // Priming happens before the wait, so a consumer blocked in WaitPrimed wakes even while the
  // producer blocks here. For example, with capacity 4 (full = 3) and 2 entries queued, 2 + 1 >= 3
  // primes first. With capacity 2, full is 1 and any push primes at once.
  if (queue_.size() + 1 >= full) primed_ = true;
  changed_.notify_all();
  changed_.wait(lock, [&] { return abort_ || queue_.size() < full; });
  if (abort_) return false;
  // Only buffer bytes count toward BytesQueued; opened-file entries add nothing.
  if (item.data) queued_ += item.data->size();
  queue_.push_back(std::move(item));
  if (queue_.size() >= full) primed_ = true;
  lock.unlock();
  changed_.notify_all();
  return true;
}

// Setting finished_ and primed_ wakes every waiter. A non-empty error_ then makes WaitPrimed
// return false and Take return Error.
void TCacheThread::fail(const std::string& text) {
  std::lock_guard lock(mutex_);
  error_ = text;
  finished_ = primed_ = true;
  changed_.notify_all();
}

void TCacheThread::setCurrentFile(const std::string& path) {
  std::lock_guard lock(mutex_);
  currentFile_ = path;
}

// b is the buffer being filled and fill its byte count. segment starts at the largest size_t, so
// the first read always reports the current file.
void TCacheThread::run() {
  TCacheBuffer b;
  size_t fill = 0;
  size_t segment = static_cast<size_t>(-1);
  // An empty buffer is never queued. After the move b is null, so the loop fetches a fresh buffer
  // before its next read.
  const auto flush = [&] {
    if (fill == 0) return true;
    b->resize(fill);
    fill = 0;
    TCacheItem item;
    item.data = std::move(b);
    return push(std::move(item));
  };
  // In Buffers mode UINT64_MAX is passed, and the check below never stops at a file.
  const uint64_t stopAt = files_ == TFileData::OpenFiles ? kOpenFileMinBytes : UINT64_MAX;
  bool ok = true;
  while (ok && !abort_) {
    if (stopAt != UINT64_MAX && reader_.AtFileStart(stopAt)) {
      const TStreamSegment& s = reader_.Plan()[reader_.Segment()];
      // Flushing first keeps the bytes before this file ahead of it in the queue.
      if (!(ok = flush())) break;
      int fd = ::open(s.path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return fail(texts::format(texts::kCantOpenFile, s.path.c_str()));
      auto file = std::make_shared<TOpenFile>(fd);
      struct stat st {};
      // A file shorter than the plan's byte count would leave the image short, so it fails as
      // changed.
      if (fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) < s.bytes)
        return fail(texts::format(texts::kFileChanged, s.path.c_str()));
      setCurrentFile(s.path);
      TCacheItem item;
      item.file = std::move(file);
      item.path = s.path;
      item.bytes = s.bytes;
      item.padded = s.padded;
      // The reader skips the file's segment, because its bytes travel through the descriptor
      // instead.
      reader_.SkipSegment();
      ok = push(std::move(item));
      continue;
    }
    if (reader_.AtEnd()) break;
    if (!b) {
      b = buffer();
      fill = 0;
    }
    // The read fills only the room left in the current buffer.
    const size_t got = reader_.Read(b->data() + fill, chunk_ - fill, stopAt);
    if (reader_.Segment() != segment && !reader_.AtEnd()) {
      segment = reader_.Segment();
      const TStreamSegment& s = reader_.Plan()[segment];
      if (s.kind == TStreamSegment::Kind::File || s.kind == TStreamSegment::Kind::Disc)
        setCurrentFile(s.path);
    }
    if (!reader_.Error().empty()) return fail(reader_.Error());
    fill += got;
    // Only a full chunk is queued here; a partial one waits for more bytes or for the final flush.
    if (fill == chunk_) ok = flush();
  }
  // The last partial buffer is queued on a normal end; after an abort or a refused push it is
  // dropped.
  if (ok && !abort_) flush();
  // Finished and primed are set even after an abort, so WaitPrimed and Take never wait forever.
  std::lock_guard lock(mutex_);
  finished_ = primed_ = true;
  changed_.notify_all();
}

bool TCacheThread::WaitPrimed() {
  std::unique_lock lock(mutex_);
  // After an abort without an error this still returns true.
  changed_.wait(lock, [&] { return primed_ || abort_; });
  return error_.empty();
}

TCacheThread::TTake TCacheThread::Take(TCacheItem& out, int waitMs) {
  std::unique_lock lock(mutex_);
  // A timeout gives Retry. An error wins over any data still queued.
  if (!changed_.wait_for(lock, std::chrono::milliseconds(waitMs),
                         [&] { return !error_.empty() || !queue_.empty() || finished_ || abort_; }))
    return TTake::Retry;
  if (!error_.empty()) return TTake::Error;
  // A wake from Abort with nothing queued and reading not finished also gives Retry.
  if (queue_.empty()) return finished_ ? TTake::End : TTake::Retry;
  out = std::move(queue_.front());
  queue_.pop_front();
  if (out.data) queued_ -= out.data->size();
  lock.unlock();
  // Wakes a push that is waiting for room.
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
