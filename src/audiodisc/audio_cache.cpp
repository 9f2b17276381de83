#include "audiodisc/audio_cache.h"

#include "audiodisc/audio_file.h"
#include "audiodisc/ffmpeg_decoder.h"

#include <algorithm>
#include <cstring>

namespace vantor::audiodisc {

namespace {
constexpr uint32_t kCantOpenFile = 2;

uint32_t blocksFor(uint64_t cacheBytes) {
  // Room for one block being written and at least one being filled.
  return static_cast<uint32_t>(std::max<uint64_t>(cacheBytes / kBlockBytes, 2));
}
} // namespace

TCacheThread::TCacheThread(std::vector<TAudioTrack> tracks, uint64_t cacheBytes)
    : tracks_(std::move(tracks)), capacity_(blocksFor(cacheBytes)) {}

TCacheThread::~TCacheThread() {
  Stop();
  if (thread_.joinable()) thread_.join();
}

void TCacheThread::Start() {
  thread_ = std::thread([this] { run(); });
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
  return static_cast<int>(queue_.size());
}

std::string TCacheThread::ErrorDetail() const {
  std::lock_guard lock(mutex_);
  return detail_;
}

void TCacheThread::WaitReady() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return ready_ || stopped_; });
}

TCacheThread::Take TCacheThread::TakeBlock(TCacheBlock& out) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !queue_.empty() || finished_ || failed_ || stopped_; });
  if (stopped_) return Take::Failed;
  if (queue_.empty()) return failed_ ? Take::Failed : Take::End;
  out = std::move(queue_.front());
  queue_.pop_front();
  lock.unlock();
  changed_.notify_all();
  return Take::Block;
}

bool TCacheThread::push(TCacheBlock block) {
  std::unique_lock lock(mutex_);
  // One block is always with the writer: the queue holds the rest of the cache.
  changed_.wait(lock, [this] {
    if (queue_.size() + 1 >= capacity_ && !ready_) {
      ready_ = true;
      changed_.notify_all();
    }
    return queue_.size() + 1 < capacity_ || stopped_;
  });
  if (stopped_) return false;
  queue_.push_back(std::move(block));
  lock.unlock();
  changed_.notify_all();
  return true;
}

void TCacheThread::fail(int track, const std::string& detail) {
  {
    std::lock_guard lock(mutex_);
    // Blocks of the failing track are not written: the tracks before it stay whole.
    std::erase_if(queue_, [track](const TCacheBlock& b) { return b.Track == track; });
    detail_ = detail;
    failed_ = true;
    ready_ = true;
  }
  errorCode_ = kCantOpenFile;
  changed_.notify_all();
}

void TCacheThread::run() {
  for (int t = 0; t < static_cast<int>(tracks_.size()); ++t) {
    const TAudioTrack& track = tracks_[static_cast<size_t>(t)];
    TAudioFile file(track.Path);
    if (file.AudioKind() == akNone || !file.OpenDecoder()) {
      fail(t, "\"" + track.Path + "\"" + (file.LastError().empty() ? "" : ": " + file.LastError()));
      return;
    }
    TCacheBlock block;
    block.Data.assign(kBlockBytes, 0);
    block.TrackStart = true;
    block.AudioPause = track.AudioPause;
    block.Track = t;
    uint64_t produced = 0;
    try {
      for (;;) {
        const int r = file.DecodeBlock();
        const uint8_t* from = file.OutputBuffer();
        auto left = static_cast<uint32_t>(file.BytesProduced());
        produced += left;
        while (left > 0) {
          const uint32_t n = std::min(left, kBlockBytes - block.Length);
          std::memcpy(block.Data.data() + block.Length, from, n);
          block.Length += n;
          from += n;
          left -= n;
          if (block.Length == kBlockBytes) {
            if (!push(std::move(block))) return;
            block = TCacheBlock{};
            block.Data.assign(kBlockBytes, 0);
            block.Track = t;
          }
        }
        if (r == -1) break;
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
    if (block.Length > 0) {
      // The last sector is completed with silence (the buffer is zero-filled).
      block.Length = (block.Length + kCdSectorBytes - 1) / kCdSectorBytes * kCdSectorBytes;
      if (!push(std::move(block))) return;
    }
  }
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
    ready_ = true;
  }
  changed_.notify_all();
}

} // namespace vantor::audiodisc
