#include "backup/parallel_encoder.h"

namespace vantor::backup {

ParallelBlockEncoder::ParallelBlockEncoder(unsigned threads) {
  for (std::size_t i = 0; i < kBatch; ++i) slots_.push_back(std::make_unique<Slot>());
  for (unsigned i = 1; i < threads; ++i) helpers_.emplace_back([this] { work(); });
}

ParallelBlockEncoder::~ParallelBlockEncoder() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (auto& t : helpers_) t.join();
}

void ParallelBlockEncoder::configure(TCompressData level, bool encrypt, const std::string& key) {
  for (auto& s : slots_) {
    s->cipher.setKey(key);
    s->codec.setWriteMode(level, encrypt, &s->cipher);
  }
  // Stored blocks need no work worth handing over.
  parallelWorth_ = level != TCompressData::CDM_NoCompression || encrypt;
}

void ParallelBlockEncoder::runJobs() {
  for (;;) {
    const std::size_t i = next_.fetch_add(1);
    if (i >= count_) return;
    Slot& s = *slots_[i];
    try {
      s.codec.encode(s.length);
    } catch (...) {
      s.failure = std::current_exception();
    }
    std::lock_guard lock(mutex_);
    if (++done_ == count_) finished_.notify_all();
  }
}

void ParallelBlockEncoder::work() {
  std::size_t seen = 0;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
    }
    runJobs();
  }
}

void ParallelBlockEncoder::encode(std::size_t count, const std::size_t* lengths) {
  for (std::size_t i = 0; i < count; ++i) {
    slots_[i]->length = lengths[i];
    slots_[i]->failure = nullptr;
  }
  if (helpers_.empty() || count < 2 || !parallelWorth_) {
    for (std::size_t i = 0; i < count; ++i) slots_[i]->codec.encode(lengths[i]);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    count_ = count;
    done_ = 0;
    next_.store(0);
    ++generation_;
  }
  wake_.notify_all();
  runJobs();
  {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return done_ == count_; });
  }
  for (std::size_t i = 0; i < count; ++i)
    if (slots_[i]->failure) std::rethrow_exception(slots_[i]->failure);
}

} // namespace vantor::backup
