#pragma once
// Encodes the data blocks of a file on helper threads while the calling thread reads
// the next blocks and writes finished ones, and decodes them the same way for a restore
// or verify. Blocks are independent (each one its own zlib stream, ECB encryption), and
// the caller takes them back strictly in the order it handed them in, so the archive,
// the restored files and every event stay exactly as with one thread.

#include "backup/block_codec.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vantor::backup {

class BlockPipeline {
public:
  // helpers: threads that encode; 0 encodes on the calling thread at submit().
  explicit BlockPipeline(unsigned helpers);
  // One helper per core this process may run on (up to four), none on a single core: the
  // calling thread mostly reads and writes.
  static unsigned helpersForThisMachine();
  ~BlockPipeline();
  BlockPipeline(const BlockPipeline &) = delete;
  BlockPipeline &operator=(const BlockPipeline &) = delete;

  void configure(TCompressData level, bool encrypt, const std::string &key);
  // For decoding: the archive's key (unused when it is not encrypted).
  void configureRead(const std::string &key);
  // Blocks that may be in flight at once.
  std::size_t capacity() const { return slots_.size(); }
  std::size_t inFlight() const { return count_; }
  // Room for the next block's file bytes (only while inFlight() < capacity()).
  std::uint8_t *nextInput() { return slots_[(head_ + count_) % slots_.size()]->codec.input(); }
  // Hands in the block just filled with n bytes.
  void submit(std::size_t n);
  // Hands in the stored bytes just read for block h; oldest() then gives its file bytes.
  void submitDecode(const TBlockHeader &h, bool encrypted, TContinueMode mode);
  // Waits for the oldest block and gives it back (throws its encoding failure).
  const BlockCodec &oldest();
  // Frees the oldest block after it has been written.
  void release();

private:
  enum class State { Free, Queued, Done };
  struct Slot {
    BlockCodec codec;
    TBlowFish cipher;
    std::size_t length = 0;
    bool decode = false;
    TBlockHeader header;
    bool encrypted = false;
    TContinueMode mode = TContinueMode::StopOnLengthError;
    State state = State::Free;
    std::exception_ptr failure;
  };
  void work();
  void run(Slot &slot);
  void hand(Slot &slot, bool onCaller);

  std::vector<std::unique_ptr<Slot>> slots_;
  std::size_t head_ = 0, count_ = 0; // caller's view of the ring
  bool inline_ = true;
  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable queued_, done_;
  std::deque<Slot *> queue_;
  bool stop_ = false;
};

} // namespace vantor::backup
