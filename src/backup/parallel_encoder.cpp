#include "backup/parallel_encoder.h"

namespace vantor::backup {

namespace {
// Enough blocks in flight to keep every helper busy while the caller reads and writes.
constexpr std::size_t kBlocksPerHelper = 4;
} // namespace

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
      slot->codec.encode(slot->length);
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

void BlockPipeline::submit(std::size_t n) {
  Slot &slot = *slots_[(head_ + count_) % slots_.size()];
  ++count_;
  slot.length = n;
  slot.failure = nullptr;
  if (inline_) {
    try {
      slot.codec.encode(n);
    } catch (...) {
      slot.failure = std::current_exception();
    }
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
