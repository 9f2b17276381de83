// Erasing rewritable discs on a worker thread, and the tray.

#include "drive/scsi_device.h"
#include "drive/transport.h"
#include "platform/dispatcher.h"
#include "platform/format_number.h"

#include <array>
#include <cmath>
#include <cstring>
#include <thread>

namespace vantor::drive {

namespace {

constexpr uint8_t kDvdPlusRwFormat[12] = {0x00, 0x82, 0x00, 0x08, 0x00, 0x23, 0x05, 0x40, 0x98, 0x00, 0x00, 0x00};
constexpr uint8_t kDvdRamFormat[12] = {0x00, 0x82, 0x00, 0x08, 0x00, 0x22, 0x21, 0x20, 0x00, 0x00, 0x08, 0x00};
constexpr uint16_t kZeroWriteBlocks = 32;
constexpr uint8_t kWriteFlags = 0x50; // data out, event notify
constexpr int kQuickWrites = 65;

int estimatedUnits(uint8_t code, uint8_t blankType) {
  bool cd = code < 4;
  if (blankType == 0) return cd ? 4500 : 4440;
  return cd ? 150 : 600;
}

// The zero blocks of one write. They have a buffer of their own: 32 blocks are 65,536
// bytes, more than the shared transfer buffer holds.
const std::array<uint8_t, kZeroWriteBlocks * 2048> kZeros{};

// One erase at a time in the whole program.
std::atomic<int> eraseProgress{0};

} // namespace

// The erase thread: waits for the drive to finish, follows a DVD+RW format with zero
// writes, restarts the transport, and reports the end on the main thread.
class TEraseThread {
public:
  TEraseThread(TSCSIDevice& burner, uint8_t code, uint8_t blankType)
      : burner_(burner), code_(code), blankType_(blankType), units_(estimatedUnits(code, blankType)) {}

  void run() {
    eraseProgress = 0;
    bool ok = execute();
    burner_.erasing_ = false;
    eraseProgress = 0;
    TSCSIDevice* burner = &burner_;
    platform::dispatcher().post([burner, ok] {
      if (burner->OnEraseDone) burner->OnEraseDone(burner, !ok);
    });
  }

private:
  bool notReady() const { return burner_.LastSense[12] == 0x04; }
  void step(int units) {
    u_ += units;
    eraseProgress = static_cast<int>(std::lround(std::min(100.0, 100.0 * u_ / units_)));
  }
  // Repeats TEST UNIT READY (2 s apart when it fails) while the drive is busy.
  void waitUnitReady(int units) {
    do {
      if (!burner_.TestUnitReady(5000)) burner_.Sleep(2000);
      step(units);
    } while (notReady() && u_ <= units_);
  }
  // Zero-writes from block 0 until `count` writes went through or the drive refuses one;
  // returns the number written.
  int zeroWrites(int count) {
    for (int i = 0; i < count; ++i)
      if (!burner_.Write10(static_cast<uint32_t>(i) * kZeroWriteBlocks, kZeroWriteBlocks, kWriteFlags,
                           kZeros.size(), kZeros.data()))
        return i;
    return count;
  }

  bool execute() {
    bool ok = true;
    uint8_t info[56];
    if (code_ == 8 || code_ == 9) {
      waitUnitReady(1);
      burner_.Sleep(5000);
      waitUnitReady(1);
    }
    if (code_ == 10) {
      // Ask first, so that the wait below sees a format still running in the background.
      burner_.TestUnitReady(5000);
      while (notReady()) {
        burner_.Sleep(2000);
        burner_.ReadDiscInformation(info, sizeof info);
        step(2);
      }
      // A full erase ends where the drive refuses a write; refusing one of the first 65
      // (what a quick erase clears) means the disc was not erased.
      const int limit = blankType_ == 1 ? kQuickWrites : 71001;
      const int written = zeroWrites(limit);
      if (written == limit) {
        burner_.Sleep(300);
        burner_.SynchronizeCache(30000, false);
        burner_.CloseTrackSession(false, 0x03, 0, 0, 0);
      }
      ok = written >= kQuickWrites;
    }
    if (code_ == 6 && blankType_ == 1) {
      ok = zeroWrites(kQuickWrites) == kQuickWrites;
      burner_.SynchronizeCache(30000, false);
    }
    if (QuirkSlowReady) {
      do {
        if (!burner_.TestUnitReady(5000)) burner_.Sleep(2000);
        step(2);
      } while (notReady() && u_ <= units_);
      burner_.ReadDiscInformation(info, sizeof info);
      burner_.Sleep(5000);
    }
    if (!burner_.TestUnitReady(5000) || !burner_.ReadDiscInformation(info, sizeof info)) {
      if (code_ != 6) {
        do {
          if (!burner_.ReadDiscInformation(info, sizeof info) && notReady()) burner_.Sleep(5000);
          step(5);
        } while (notReady() && u_ <= units_);
      }
      waitUnitReady(2);
      while (u_ <= units_) {
        uint8_t sense[40] = {};
        burner_.RequestSense(sense, sizeof sense);
        burner_.Sleep(2000);
        if (sense[0] != 0xF0 && sense[12] == 0) break;
        step(2);
      }
    }
    if (BuiltinTransportActive()) burner_.ReinitializeASPI();
    eraseProgress = 100;
    burner_.SetWriteParameters(false, false, 1, false);
    burner_.SetCdSpeed(burner_.MaxReadSpeedNow(), 2);
    burner_.RezeroUnit();
    burner_.PreventAllowRemoval(true);
    burner_.Eject(false);
    burner_.RezeroUnit();
    burner_.TestUnitReady(5000);
    // The tray was locked for the reload only: leave it free for the user.
    burner_.PreventAllowRemoval(false);
    // A rewritable disc that a BLANK left with data on it was not erased.
    if (ok && code_ != 6 && code_ != 10) ok = burner_.DiscStatus() == 0;
    return ok;
  }

  TSCSIDevice& burner_;
  uint8_t code_;
  uint8_t blankType_;
  int units_;
  int u_ = 0;
};

int TSCSIDevice::EraseProgress() const { return erasing_ ? eraseProgress.load() : 0; }

bool TSCSIDevice::Eject(bool Open) { return StartStopUnit(Open); }

bool TSCSIDevice::readyOrWait() { return TestUnitReady(5000) || WaitReady(30000, 5000); }

bool TSCSIDevice::Erase(uint8_t BlankType) {
  if (erasing_) return false;
  TestUnitReady(5000);
  Eject(false);
  const uint8_t code = DiscType();
  LastDiscTypeCode = code;
  blankType_ = BlankType;
  if (!readyOrWait()) return false;
  if (code != 6) {
    SetCdSpeed(ReadSpeed, WriteSpeed());
    SetWriteParameters(false, false, code, false);
  }
  const uint16_t c = CurrentWriteSpeedNow();
  if (!readyOrWait()) return false;

  using platform::formatNumber;
  std::string speed = code >= 6 && code <= 10 ? formatNumber(c / 1385.0, 1) + "X" : formatNumber(c / 176.4, 0) + "X";
  speed += "(" + formatNumber(c, 0) + " KB/s)";
  const char* name = code < kDiscTypeCount ? DiscTypeNames[code] : "UNKNOWN";
  DebugMessage(std::string(">>> STARTING ERASE PROCESS ON ") + name + " AT " + speed, kDebugInfo);

  bool started;
  if (code == 10) {
    started = FormatUnit(0x11, kDvdPlusRwFormat, sizeof kDvdPlusRwFormat);
    if (!started) {
      RezeroUnit();
      Sleep(1000);
      started = FormatUnit(0x11, kDvdPlusRwFormat, sizeof kDvdPlusRwFormat);
    }
  } else if (code == 6 && BlankType == 1) {
    for (uint32_t i = 0; i < 11; ++i)
      Write10(i * kZeroWriteBlocks, kZeroWriteBlocks, kWriteFlags, kZeros.size(), kZeros.data());
    SynchronizeCache(30000, false);
    started = true;
  } else if (code == 6) {
    started = FormatUnit(0x11, kDvdRamFormat, sizeof kDvdRamFormat);
  } else {
    started = Blank(BlankType);
  }
  if (!started) {
    erasing_ = false;
    if (OnEraseDone) OnEraseDone(this, true);
    return false;
  }
  erasing_ = true;
  std::thread([this, code, BlankType] { TEraseThread(*this, code, BlankType).run(); }).detach();
  return true;
}

} // namespace vantor::drive
