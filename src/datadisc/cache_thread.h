#pragma once
// The read-ahead cache: a thread that reads the stream of a volume (or of an image file)
// into a bounded queue of buffers, ahead of the thread that writes them. Reading runs
// ahead by at most the cache size, so memory stays bounded however large the volume.

#include "datadisc/stream_plan.h"
#include "datadisc/stream_reader.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantor::datadisc {

// Bytes per buffer: 27 blocks for CD-R and CD-RW media, 32 blocks otherwise.
constexpr size_t kChunkCD = 55296;
constexpr size_t kChunkDefault = 65536;
// A file target never starves the way a drive does: a short read-ahead keeps the buffers
// in the processor's cache, which is what makes an image build as fast as a plain copy.
constexpr size_t kImageFileBuffers = 4;

using TCacheBuffer = std::unique_ptr<std::vector<uint8_t>>;

class TCacheThread {
public:
  // The queue holds cacheSize / chunkSize buffers, at least 2 and at most maxBuffers.
  TCacheThread(TStreamPlan plan, uint64_t cacheSize, size_t chunkSize, size_t maxBuffers = SIZE_MAX);
  ~TCacheThread();
  TCacheThread(const TCacheThread&) = delete;
  TCacheThread& operator=(const TCacheThread&) = delete;

  void Start();
  // Blocks until the queue is full once, reading has finished, or an error or abort came;
  // false when an error came first.
  bool WaitPrimed();

  enum class TTake { Data, Retry, End, Error };
  // Takes the oldest buffer (its size is the number of valid bytes). Retry when none is
  // ready within waitMs; End after the last one; Error when reading failed.
  TTake Take(TCacheBuffer& out, int waitMs);
  // Gives a written buffer back for reuse.
  void Recycle(TCacheBuffer buffer);
  void Abort();

  std::string ErrorText() const;
  std::string CurrentFile() const;
  uint64_t BytesQueued() const { return queued_.load(); }
  uint64_t TotalBytes() const { return total_; }
  size_t Capacity() const { return capacity_; }
  uint64_t CapacityBytes() const { return uint64_t{capacity_} * chunk_; }

private:
  void run();
  TCacheBuffer buffer();
  bool push(TCacheBuffer b);

  TStreamReader reader_;
  const size_t chunk_;
  const size_t capacity_;
  const uint64_t total_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<TCacheBuffer> queue_;
  std::vector<TCacheBuffer> spare_;
  std::string error_;
  std::string currentFile_;
  bool primed_ = false;
  bool finished_ = false;
  std::atomic<bool> abort_{false};
  std::atomic<uint64_t> queued_{0};
  std::thread thread_;
};

} // namespace vantor::datadisc
