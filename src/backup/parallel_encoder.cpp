#include "backup/parallel_encoder.h"

#include <sched.h>

#include <algorithm>

namespace vantor::backup {

namespace {
// Enough blocks in flight to keep every helper busy while the caller reads and writes.
constexpr std::size_t kBlocksPerHelper = 4;
} // namespace

unsigned BlockPipeline::helpersForThisMachine() {
  // An affinity mask or a container may allow fewer cores than the machine has.
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) cores = static_cast<unsigned>(CPU_COUNT(&set));
  return cores > 1 ? std::min(cores, 4u) : 0u;
}

BlockPipeline::BlockPipeline(unsigned helpers) {
  const std::size_t ring = helpers == 0 ? 1 : kBlocksPerHelper * helpers + 2;
  for (std::size_t i = 0; i < ring; ++i) slots_.push_back(std::make_unique<Slot>());
  for (unsigned i = 0; i < helpers; ++i) helpers_.emplace_back([this] { work(); });
}

BlockPipeline::~BlockPipeline() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  queued_.notify_all();
  for (auto &t : helpers_) t.join();
}

void BlockPipeline::configure(TCompressData level, bool encrypt, const std::string &key) {
  for (auto &s : slots_) {
    s->cipher.setKey(key);
    s->codec.setWriteMode(level, encrypt, &s->cipher);
  }
  // Stored blocks need no work worth handing over.
  inline_ = helpers_.empty() || (level == TCompressData::CDM_NoCompression && !encrypt);
}

void BlockPipeline::work() {
  for (;;) {
    Slot *slot = nullptr;
    {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      slot = queue_.front();
      queue_.pop_front();
    }
    std::exception_ptr failure;
    try {
      run(*slot);
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      slot->failure = failure;
      slot->state = State::Done;
    }
    done_.notify_all();
  }
}

void BlockPipeline::configureRead(const std::string &key) {
  for (auto &s : slots_) s->cipher.setKey(key);
  inline_ = helpers_.empty();
}

void BlockPipeline::run(Slot &slot) {
  if (slot.decode)
    slot.codec.decode(slot.header, slot.encrypted, &slot.cipher, slot.mode);
  else
    slot.codec.encode(slot.length);
}

void BlockPipeline::submit(std::size_t n) {
  Slot &slot = *slots_[(head_ + count_) % slots_.size()];
  slot.decode = false;
  slot.length = n;
  hand(slot, inline_);
}

void BlockPipeline::submitDecode(const TBlockHeader &h, bool encrypted, TContinueMode mode) {
  Slot &slot = *slots_[(head_ + count_) % slots_.size()];
  slot.decode = true;
  slot.header = h;
  slot.encrypted = encrypted;
  slot.mode = mode;
  // A block stored as it is needs no work worth handing over.
  hand(slot, inline_ || (!encrypted && !h.compressed));
}

void BlockPipeline::hand(Slot &slot, bool onCaller) {
  ++count_;
  slot.failure = nullptr;
  if (onCaller) {
    try {
      run(slot);
    } catch (...) {
      slot.failure = std::current_exception();
    }
    // Under the lock: oldest() and release() read the state under it while helpers run.
    std::lock_guard lock(mutex_);
    slot.state = State::Done;
    return;
  }
  {
    std::lock_guard lock(mutex_);
    slot.state = State::Queued;
    queue_.push_back(&slot);
  }
  queued_.notify_one();
}

const BlockCodec &BlockPipeline::oldest() {
  Slot &slot = *slots_[head_];
  if (!inline_) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return slot.state == State::Done; });
  }
  if (slot.failure) std::rethrow_exception(slot.failure);
  return slot.codec;
}

void BlockPipeline::release() {
  Slot &slot = *slots_[head_];
  if (!inline_) {
    // A block still queued or being encoded (after a failure) is waited for first.
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return slot.state == State::Done; });
  }
  slot.state = State::Free;
  head_ = (head_ + 1) % slots_.size();
  --count_;
}

} // namespace vantor::backup
