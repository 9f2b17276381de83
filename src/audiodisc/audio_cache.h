#pragma once
// TCacheThread: decodes the tracks of a burn in disc order into a bounded queue of blocks
// of CD audio (27 sectors, 63,504 bytes) that the write thread takes one by one. Every
// track starts a new block; a track's last block is filled with silence up to a whole
// sector, since a drive records whole sectors only (a CD player expects every sample of
// the last sector, and dropping the partial sector would cut up to 13 ms of audio).
//
// The queue holds at most (cache size / 63,504) - 1 blocks; the decoder waits for room
// and the writer for a block on condition variables. "Ready" means the queue is full, all
// audio is queued, or decoding failed: the writer starts then.

#include "audiodisc/audio_kind.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantor::audiodisc {

inline constexpr uint32_t kCdSectorBytes = 2352;
inline constexpr uint32_t kBlockSectors = 27;
inline constexpr uint32_t kBlockBytes = kBlockSectors * kCdSectorBytes; // 63,504

// One track of the burn: a file and the pause (in CD frames) before it.
struct TAudioTrack {
  std::string Path;
  uint32_t Sectors = 0;  // as measured or given when added
  uint32_t Reserved = 0; // always 0
  TAudioKind Kind = akNone;
  uint16_t AudioPause = 150;
};

struct TCacheBlock {
  std::vector<uint8_t> Data; // whole sectors; Length bytes are audio or its silent tail
  uint32_t Length = 0;
  uint16_t AudioPause = 0; // of the track the block starts
  bool TrackStart = false;
  int Track = 0; // index in the track list
};

class TCacheThread {
public:
  TCacheThread(std::vector<TAudioTrack> tracks, uint64_t cacheBytes);
  ~TCacheThread(); // stops and joins
  TCacheThread(const TCacheThread&) = delete;
  TCacheThread& operator=(const TCacheThread&) = delete;

  void Start();
  // Waits until the queue is ready (full, all queued, or failed) or the cache is stopped.
  void WaitReady();
  enum class Take { Block, End, Failed };
  // Waits for the next block. End: every track was taken. Failed: a track could not be
  // decoded (the blocks of the tracks before it come first) or the cache was stopped.
  Take TakeBlock(TCacheBlock& out);
  // Ends decoding and every wait at once.
  void Stop();

  uint32_t Capacity() const { return capacity_; }
  int QueuedBlocks() const;
  // 2 ("CAN'T OPEN FILE FOR READ") when a track could not be decoded, else 0.
  uint32_t ErrorCode() const { return errorCode_; }
  std::string ErrorDetail() const;

private:
  void run();
  bool push(TCacheBlock block); // false when stopped
  void fail(int track, const std::string& detail);

  const std::vector<TAudioTrack> tracks_;
  const uint32_t capacity_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<TCacheBlock> queue_;
  bool ready_ = false;
  bool finished_ = false; // every track queued
  bool failed_ = false;
  bool stopped_ = false;
  std::string detail_;
  std::atomic<uint32_t> errorCode_{0};
};

} // namespace vantor::audiodisc
