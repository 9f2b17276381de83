#pragma once
// The read-ahead cache: a thread that reads the stream of a volume (or of an image file)
// into a bounded queue of buffers, ahead of the thread that writes them. Reading runs
// ahead by at most the cache size, so memory stays bounded however large the volume.
// For a target that copies files itself, the queue carries opened files in their place.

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
// in the processor's cache.
constexpr size_t kImageFileBuffers = 4;

using TCacheBuffer = std::unique_ptr<std::vector<uint8_t>>;

// An open source file, closed when the last holder lets go.
struct TOpenFile {
  explicit TOpenFile(int f) : fd(f) {}
  ~TOpenFile();
  TOpenFile(const TOpenFile&) = delete;
  TOpenFile& operator=(const TOpenFile&) = delete;
  int fd;
};

// One queue entry: a buffer of stream bytes, or a whole file padded to blocks.
struct TCacheItem {
  TCacheBuffer data;
  std::shared_ptr<TOpenFile> file;
  std::string path;
  uint64_t bytes = 0, padded = 0;
  uint64_t size() const { return data ? data->size() : padded; }
};

// Whether files reach the target as buffers, or (from a size on) as opened files.
enum class TFileData { Buffers, OpenFiles };
// Smaller files travel in buffers anyway: several of them fill one hand-over.
constexpr uint64_t kOpenFileMinBytes = 256 * 1024;

class TCacheThread {
public:
  // The queue holds cacheSize / chunkSize entries, at least 2 and at most maxBuffers.
  TCacheThread(TStreamPlan plan, uint64_t cacheSize, size_t chunkSize, size_t maxBuffers = SIZE_MAX,
               TFileData files = TFileData::Buffers);
  ~TCacheThread();
  TCacheThread(const TCacheThread&) = delete;
  TCacheThread& operator=(const TCacheThread&) = delete;

  void Start();
  // Blocks until the queue is full once, reading has finished, or an error or abort came;
  // false when an error came first.
  bool WaitPrimed();

  enum class TTake { Data, Retry, End, Error };
  // Takes the oldest entry. Retry when none is ready within waitMs; End after the last
  // one; Error when reading failed.
  TTake Take(TCacheItem& out, int waitMs);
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
  bool push(TCacheItem item);
  void fail(const std::string& text);
  void setCurrentFile(const std::string& path);

  TStreamReader reader_;
  const size_t chunk_;
  const size_t capacity_;
  const uint64_t total_;
  const TFileData files_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<TCacheItem> queue_;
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
