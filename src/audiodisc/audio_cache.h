#pragma once
// TCacheThread: decodes the tracks of a burn into blocks of CD audio (27 sectors, 63,504
// bytes) that the write thread takes one by one, in disc order. Every track starts a new
// block. A track measured before the burn (Sectors > 0) is delivered at exactly that
// length: the decoder's output is cut or completed with silence, so the burn writes the
// sectors it announced. An unmeasured track's last block is completed with silence up to
// a whole sector, since a drive records whole sectors only (a CD player expects every
// sample of the last sector, and dropping the partial sector would cut up to 13 ms).
//
// Two decoders run at once where the machine has two processors: while the writer takes
// the blocks of one track, the next tracks are decoded ahead, each into a queue of its own.
// The track being written may queue up to (cache size / 63,504) - 1 blocks; the tracks
// decoded ahead share a budget of their own (kLookaheadBytes), so on a fast writer the
// next track is mostly ready when its turn comes. Decoders wait for room and the writer
// for a block on one condition variable. "Ready" means the queued blocks fill the cache,
// all audio is queued, or decoding failed: the writer starts then.
//
// A track that cannot be decoded fails only when the writer reaches it: the tracks before
// it are written whole.

#include "audiodisc/audio_kind.h"
#include "audiodisc/cd_text.h"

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
// Decoded audio held for the tracks after the one being written: 64 MiB, six minutes.
inline constexpr uint64_t kLookaheadBytes = 64ull * 1024 * 1024;

// One track of the burn: a file and the pause (in CD frames) before it.
struct TAudioTrack {
  std::string Path;
  uint32_t Sectors = 0;  // as measured or given when added; 0: as many as the decoder gives
  uint32_t Reserved = 0; // always 0
  TAudioKind Kind = akNone;
  uint16_t AudioPause = 150;
  // Q sub-channel flags of the track: pre-emphasis (01h), copy permitted (02h).
  uint8_t Control = 0;
  std::string Isrc; // 12 characters, written disc at once; empty: none
  TCdTextEntry Text;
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
  // decoders: how many tracks are decoded at once; 0 takes one per processor, at most two.
  TCacheThread(std::vector<TAudioTrack> tracks, uint64_t cacheBytes, unsigned decoders = 0);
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
  unsigned Decoders() const { return decoderCount_; }
  int QueuedBlocks() const;
  // 2 ("CAN'T OPEN FILE FOR READ") when a track could not be decoded, else 0.
  uint32_t ErrorCode() const { return errorCode_; }
  std::string ErrorDetail() const;

private:
  // The blocks of one track waiting for the writer.
  struct Slot {
    std::deque<TCacheBlock> blocks;
    bool done = false;   // every block of the track is queued
    bool failed = false; // the track could not be decoded; detail says why
    std::string detail;
  };

  void decoderLoop();
  void decodeTrack(size_t t);
  bool push(size_t t, TCacheBlock block); // false when stopped
  void finishTrack(size_t t);
  void fail(size_t t, const std::string& detail);
  bool roomFor(size_t t) const;     // under mutex_
  void updateReady();               // under mutex_
  uint64_t lookaheadBlocks() const; // under mutex_

  const std::vector<TAudioTrack> tracks_;
  const uint32_t capacity_;
  const uint64_t lookaheadLimit_; // blocks
  const unsigned decoderCount_;
  std::vector<std::thread> decoders_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;
  size_t head_ = 0;      // the track the writer takes from
  size_t nextTrack_ = 0; // the next track a decoder takes up
  uint64_t queued_ = 0;  // blocks in all slots
  bool ready_ = false;
  bool stopped_ = false;
  std::string detail_;
  std::atomic<uint32_t> errorCode_{0};
};

} // namespace vantor::audiodisc
