#include "audiodisc/audio_cache.h"

#include "audiodisc/audio_decoder.h"
#include "audiodisc/audio_file.h"

#include <algorithm>
#include <cstring>

namespace vantor::audiodisc {

namespace {
constexpr uint32_t kCantOpenFile = 2;
constexpr unsigned kMaxDecoders = 2;

uint32_t blocksFor(uint64_t cacheBytes) {
  // Room for one block being written and at least one being filled.
  return static_cast<uint32_t>(std::max<uint64_t>(cacheBytes / kBlockBytes, 2));
}

unsigned decodersFor(unsigned wanted) {
  if (wanted > 0) return wanted;
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxDecoders);
}

TCacheBlock emptyBlock(int track) {
  TCacheBlock block;
  block.Data.assign(kBlockBytes, 0);
  block.Track = track;
  return block;
}
} // namespace

TCacheThread::TCacheThread(std::vector<TAudioTrack> tracks, uint64_t cacheBytes, unsigned decoders)
    : tracks_(std::move(tracks)), capacity_(blocksFor(cacheBytes)),
      lookaheadLimit_(kLookaheadBytes / kBlockBytes), decoderCount_(decodersFor(decoders)),
      slots_(tracks_.size()) {
  std::lock_guard lock(mutex_);
  updateReady(); // no tracks: nothing to wait for
}

TCacheThread::~TCacheThread() {
  Stop();
  for (auto& t : decoders_)
    if (t.joinable()) t.join();
}

void TCacheThread::Start() {
  const size_t count = std::min<size_t>(decoderCount_, tracks_.size());
  for (size_t i = 0; i < count; ++i) decoders_.emplace_back([this] { decoderLoop(); });
}

void TCacheThread::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

int TCacheThread::QueuedBlocks() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::min<uint64_t>(queued_, INT32_MAX));
}

std::string TCacheThread::ErrorDetail() const {
  std::lock_guard lock(mutex_);
  return detail_;
}

void TCacheThread::WaitReady() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return ready_ || stopped_; });
}

uint64_t TCacheThread::lookaheadBlocks() const {
  return head_ < slots_.size() ? queued_ - slots_[head_].blocks.size() : 0;
}

bool TCacheThread::roomFor(size_t t) const {
  // One block is always with the writer: the track being written queues the rest of the
  // cache. Tracks after it wait for the writer to reach them once the budget is spent.
  if (t == head_) return slots_[t].blocks.size() + 1 < capacity_;
  return lookaheadBlocks() < lookaheadLimit_;
}

void TCacheThread::updateReady() {
  if (ready_) return;
  bool settled = true;
  for (size_t t = head_; t < slots_.size() && settled; ++t) {
    if (slots_[t].failed) break; // the writer stops there: what comes before is all it gets
    settled = slots_[t].done;
  }
  if (settled || queued_ + 1 >= capacity_) ready_ = true;
}

TCacheThread::Take TCacheThread::TakeBlock(TCacheBlock& out) {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] {
      if (stopped_ || head_ >= slots_.size()) return true;
      const Slot& s = slots_[head_];
      return !s.blocks.empty() || s.done || s.failed;
    });
    if (stopped_) return Take::Failed;
    if (head_ >= slots_.size()) return Take::End;
    Slot& slot = slots_[head_];
    if (!slot.blocks.empty()) {
      out = std::move(slot.blocks.front());
      slot.blocks.pop_front();
      --queued_;
      lock.unlock();
      changed_.notify_all();
      return Take::Block;
    }
    if (slot.failed) {
      detail_ = slot.detail;
      errorCode_ = kCantOpenFile;
      return Take::Failed;
    }
    // Every block of this track was taken: the next track's decoder may queue the whole cache.
    ++head_;
    changed_.notify_all();
  }
}

bool TCacheThread::push(size_t t, TCacheBlock block) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this, t] { return stopped_ || roomFor(t); });
  if (stopped_) return false;
  slots_[t].blocks.push_back(std::move(block));
  ++queued_;
  updateReady();
  lock.unlock();
  changed_.notify_all();
  return true;
}

void TCacheThread::finishTrack(size_t t) {
  {
    std::lock_guard lock(mutex_);
    slots_[t].done = true;
    updateReady();
  }
  changed_.notify_all();
}

void TCacheThread::fail(size_t t, const std::string& detail) {
  {
    std::lock_guard lock(mutex_);
    // Blocks of the failing track are not written: the tracks before it stay whole.
    queued_ -= slots_[t].blocks.size();
    slots_[t].blocks.clear();
    slots_[t].failed = true;
    slots_[t].detail = detail;
    ready_ = true;
  }
  changed_.notify_all();
}

void TCacheThread::decoderLoop() {
  for (;;) {
    size_t t;
    {
      std::lock_guard lock(mutex_);
      if (stopped_ || nextTrack_ >= tracks_.size()) return;
      t = nextTrack_++;
    }
    decodeTrack(t);
  }
}

void TCacheThread::decodeTrack(size_t t) {
  const TAudioTrack& track = tracks_[t];
  const int index = static_cast<int>(t);
  TAudioFile file(track.Path);
  if (file.AudioKind() == akNone || !file.OpenDecoder()) {
    fail(t, "\"" + track.Path + "\"" + (file.LastError().empty() ? "" : ": " + file.LastError()));
    return;
  }
  // A measured track is delivered at its measured length, no more and no less.
  const uint64_t limit = uint64_t{track.Sectors} * kCdSectorBytes;
  TCacheBlock block = emptyBlock(index);
  block.TrackStart = true;
  block.AudioPause = track.AudioPause;
  uint64_t produced = 0, delivered = 0;
  // Appends n bytes (silence when from is null: the block is zero-filled); false when stopped.
  auto deliver = [&](const uint8_t* from, uint64_t n) {
    while (n > 0) {
      const uint32_t part = static_cast<uint32_t>(std::min<uint64_t>(n, kBlockBytes - block.Length));
      if (from) {
        std::memcpy(block.Data.data() + block.Length, from, part);
        from += part;
      }
      block.Length += part;
      delivered += part;
      n -= part;
      if (block.Length == kBlockBytes) {
        if (!push(t, std::move(block))) return false;
        block = emptyBlock(index);
      }
    }
    return true;
  };
  try {
    for (;;) {
      const int r = file.DecodeBlock();
      auto n = static_cast<uint64_t>(file.BytesProduced());
      produced += n;
      if (limit > 0) n = std::min(n, limit - delivered);
      if (!deliver(file.OutputBuffer(), n)) return;
      if (r == -1 || (limit > 0 && delivered == limit)) break;
      std::lock_guard lock(mutex_);
      if (stopped_) return;
    }
  } catch (const EAudioReadError& e) {
    fail(t, "\"" + track.Path + "\": " + e.what());
    return;
  }
  if (produced == 0) {
    fail(t, "\"" + track.Path + "\": no audio could be decoded");
    return;
  }
  // The rest of the measured length is silence; an unmeasured track ends on a whole sector.
  if (limit > delivered && !deliver(nullptr, limit - delivered)) return;
  if (block.Length > 0) {
    block.Length = (block.Length + kCdSectorBytes - 1) / kCdSectorBytes * kCdSectorBytes;
    if (!push(t, std::move(block))) return;
  }
  finishTrack(t);
}

} // namespace vantor::audiodisc
