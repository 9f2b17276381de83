/*
 * Models the drive's write buffer as a byte count that drains at the given rate over steady-clock
 * time. arrive adds each WRITE's bytes and may sleep until there is room, drain sleeps until the
 * buffer is empty, and update flags a buffer that ran dry so the next arrive reports it as an
 * underrun.
 */
#include "vbus/drive_buffer.h"

#include <algorithm>
#include <thread>

namespace vantor::vbus {

void DriveBuffer::update(uint32_t rateKBs) {
  auto now = Clock::now();
  double seconds = std::chrono::duration<double>(now - last_).count();
  last_ = now;
  if (!recording_) return;
  // Worked example: at 4,000 KB/s, 0.5 s of elapsed time drains 2,000,000 bytes.
  fill_ -= seconds * rateKBs * 1000.0;
  if (fill_ <= 0) {
    fill_ = 0;
    ranDry_ = true;
  }
}

bool DriveBuffer::arrive(uint32_t bytes, uint32_t rateKBs) {
  if (!paced()) return false;
  rateKBs = std::max<uint32_t>(rateKBs, 1);
  update(rateKBs);
  bool underrun = recording_ && ranDry_;
  ranDry_ = false;
  if (fill_ + bytes > size_) {
    // Wait until the laser has made room for this block of data.
    double excess = fill_ + bytes - size_;
    // Sleeps as long as recording the excess takes at the given rate, so the update that follows
    // lowers fill_ by at least that excess.
    std::this_thread::sleep_for(std::chrono::duration<double>(excess / (rateKBs * 1000.0)));
    update(rateKBs);
    ranDry_ = false;
  }
  fill_ = std::min<double>(fill_ + bytes, size_);
  recording_ = true;
  return underrun;
}

void DriveBuffer::drain(uint32_t rateKBs) {
  if (paced() && recording_) {
    rateKBs = std::max<uint32_t>(rateKBs, 1);
    update(rateKBs);
    std::this_thread::sleep_for(std::chrono::duration<double>(fill_ / (rateKBs * 1000.0)));
  }
  stop();
}

void DriveBuffer::stop() {
  fill_ = 0;
  recording_ = false;
  ranDry_ = false;
  last_ = Clock::now();
}

void DriveBuffer::settle() {
  if (paced() && recording_) last_ = Clock::now();
}

uint32_t DriveBuffer::freeBytes(uint32_t rateKBs) {
  if (!paced()) return size_;
  update(std::max<uint32_t>(rateKBs, 1));
  ranDry_ = ranDry_ && recording_;
  return static_cast<uint32_t>(size_ - fill_);
}

} // namespace vantor::vbus
