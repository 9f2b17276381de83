#pragma once
// The writer's data buffer: WRITE fills it, recording drains it at the write speed. With
// real-time pacing on, a WRITE that finds the buffer full waits for room, and a buffer that
// runs dry between two WRITEs of a track is an underrun. Without pacing the drive records
// as fast as data comes and the buffer never holds anything.

#include <chrono>
#include <cstdint>

namespace vantor::vbus {

enum class Pacing { Off, RealTime };

class DriveBuffer {
public:
  void configure(uint32_t sizeBytes, Pacing pacing) {
    size_ = sizeBytes;
    pacing_ = pacing;
  }
  uint32_t size() const { return size_; }
  bool paced() const { return pacing_ == Pacing::RealTime; }

  // Data of one WRITE arrives for recording at `rateKBs` (1,000 bytes a second each).
  // Returns true when the buffer had run dry since the previous WRITE of this recording.
  bool arrive(uint32_t bytes, uint32_t rateKBs);
  // Waits until everything is recorded (SYNCHRONIZE CACHE, closing); recording stops.
  void drain(uint32_t rateKBs);
  // Recording stops without waiting (a failed or simulated track ended).
  void stop();
  // After a WRITE: the time this emulator spent storing the data is not drive time (a real
  // drive takes the next WRITE while it records), so the drain clock starts again now.
  void settle();
  uint32_t freeBytes(uint32_t rateKBs);

private:
  using Clock = std::chrono::steady_clock;
  void update(uint32_t rateKBs);

  uint32_t size_ = 2 * 1024 * 1024;
  Pacing pacing_ = Pacing::Off;
  double fill_ = 0;
  bool recording_ = false;
  bool ranDry_ = false;
  Clock::time_point last_ = Clock::now();
};

} // namespace vantor::vbus
