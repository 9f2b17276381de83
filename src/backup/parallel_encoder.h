#pragma once
// Encodes a batch of data blocks of one file on several threads. Blocks are
// independent (each one its own zlib stream, ECB encryption), so the batch is spread
// over the calling thread and a few helpers; the caller then writes them in order, so
// the archive and every event stay exactly as with one thread.

#include "backup/block_codec.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vantor::backup {

class ParallelBlockEncoder {
public:
  static constexpr std::size_t kBatch = 8;

  // threads: total number of threads working on a batch, the caller included.
  explicit ParallelBlockEncoder(unsigned threads);
  ~ParallelBlockEncoder();
  ParallelBlockEncoder(const ParallelBlockEncoder&) = delete;
  ParallelBlockEncoder& operator=(const ParallelBlockEncoder&) = delete;

  void configure(TCompressData level, bool encrypt, const std::string& key);
  // The file bytes of block `slot` go here (kMaxBlockData bytes of room).
  std::uint8_t* input(std::size_t slot) { return slots_[slot]->codec.input(); }
  // Encodes blocks 0..count-1 whose lengths are given; returns when all are done.
  // Throws the first failure of any block.
  void encode(std::size_t count, const std::size_t* lengths);
  const BlockCodec& block(std::size_t slot) const { return slots_[slot]->codec; }

private:
  struct Slot {
    BlockCodec codec;
    TBlowFish cipher;
    std::size_t length = 0;
    std::exception_ptr failure;
  };
  void work();
  void runJobs();

  std::vector<std::unique_ptr<Slot>> slots_;
  bool parallelWorth_ = false;
  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable wake_, finished_;
  std::size_t generation_ = 0;
  std::atomic<std::size_t> count_{0};
  std::atomic<std::size_t> next_{0};
  std::size_t done_ = 0;
  bool stop_ = false;
};

} // namespace vantor::backup
