// Erasing rewritable discs on a worker thread, and the tray.

#include "drive/scsi_device.h"
#include "drive/transport.h"
#include "platform/format_number.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace vantor::drive {

namespace {

constexpr uint8_t kDvdPlusRwFormat[12] = {0x00, 0x82, 0x00, 0x08, 0x00, 0x23,
                                          0x05, 0x40, 0x98, 0x00, 0x00, 0x00};
constexpr uint8_t kDvdRamFormat[12] = {0x00, 0x82, 0x00, 0x08, 0x00, 0x22,
                                       0x21, 0x20, 0x00, 0x00, 0x08, 0x00};
constexpr uint16_t kZeroWriteBlocks = 32;
constexpr uint8_t kWriteFlags = 0x50; // data out, event notify
constexpr int kQuickWrites = 65;

int estimatedUnits(TDiscType type, uint8_t blankType) {
  const bool cd = isCD(type);
  if (blankType == 0) return cd ? 4500 : 4440;
  return cd ? 150 : 600;
}

// The zero blocks of one write: 32 blocks are 65,536 bytes, more than the transfer
// buffer holds.
const std::array<uint8_t, kZeroWriteBlocks * 2048> kZeros{};

} // namespace

// The erase thread: waits for the drive to finish, follows a DVD+RW format with zero
// writes, restarts the transport, and posts the end to the main thread. It belongs to
// the device, which joins it; an abandoned erase stops at its next wait.
class TEraseThread {
public:
  TEraseThread(TSCSIDevice& burner, TDiscType type, uint8_t blankType)
      : burner_(burner), type_(type), blankType_(blankType), units_(estimatedUnits(type, blankType)) {}

  void run() {
    burner_.eraseProgress_ = 0;
    const bool ok = execute() && !stopped();
    burner_.eraseProgress_ = 0;
    // Copies: the device may be gone by the time the main thread runs the event.
    TSCSIDevice* burner = &burner_;
    burner_.erasing_ = false;
    burner_.eraseEvents_.post([burner, ok] {
      if (burner->OnEraseDone) burner->OnEraseDone(burner, !ok);
    });
  }

private:
  bool stopped() const { return burner_.eraseAbandoned_; }
  // One command, and whether it left the drive not ready, read under the device lock so
  // that no command of another thread comes between them.
  template <class Command> bool ask(Command command) {
    TDeviceGuard guard(burner_);
    const bool ok = command();
    notReady_ = burner_.LastNotReady();
    return ok;
  }
  bool testUnitReady() {
    return ask([this] { return burner_.TestUnitReady(5000); });
  }
  bool readDiscInformation() {
    return ask([this] { return burner_.ReadDiscInformation(info_, sizeof info_); });
  }
  void wait(int ms) {
    if (!stopped()) burner_.Sleep(ms);
  }
  void step(int units) {
    u_ += units;
    burner_.eraseProgress_ = static_cast<int>(std::lround(std::min(100.0, 100.0 * u_ / units_)));
  }
  bool keepWaiting() const { return notReady_ && u_ <= units_ && !stopped(); }
  // Repeats TEST UNIT READY (2 s apart when it fails) while the drive is busy.
  void waitUnitReady(int units) {
    do {
      if (!testUnitReady()) wait(2000);
      step(units);
    } while (keepWaiting());
  }
  // Zero-writes from block 0 until `count` writes went through, the drive refuses one or
  // the erase is abandoned; returns the number written.
  int zeroWrites(int count) {
    for (int i = 0; i < count; ++i)
      if (stopped() || !burner_.Write10(static_cast<uint32_t>(i) * kZeroWriteBlocks, kZeroWriteBlocks,
                                        kWriteFlags, kZeros.size(), kZeros.data()))
        return i;
    return count;
  }

  bool execute() {
    using T = TDiscType;
    bool ok = true;
    if (isDvdMinusRw(type_)) {
      waitUnitReady(1);
      wait(5000);
      waitUnitReady(1);
    }
    if (type_ == T::DvdPlusRw) {
      // Ask first, so that the wait below sees a format still running in the background.
      testUnitReady();
      while (notReady_ && !stopped()) {
        wait(2000);
        readDiscInformation();
        step(2);
      }
      // A full erase ends where the drive refuses a write; refusing one of the first 65
      // (what a quick erase clears) means the disc was not erased.
      const int limit = blankType_ == 1 ? kQuickWrites : 71001;
      const int written = zeroWrites(limit);
      if (written == limit) {
        wait(300);
        burner_.SynchronizeCache(30000, false);
        burner_.CloseByFunction(false, CloseFunction::Finalize, 0);
      }
      ok = written >= kQuickWrites;
    }
    if (isBdRe(type_)) {
      // The format runs in the background; a quick erase then clears the start of the
      // disc, where a reader looks for a volume, as on a DVD+RW. The certification of a
      // full erase has left every block blank already.
      testUnitReady();
      while (notReady_ && !stopped()) {
        wait(2000);
        readDiscInformation();
        step(2);
      }
      if (blankType_ == 1) {
        ok = zeroWrites(kQuickWrites) == kQuickWrites;
        burner_.SynchronizeCache(30000, false);
      }
    }
    if (type_ == T::DvdRam && blankType_ == 1) {
      ok = zeroWrites(kQuickWrites) == kQuickWrites;
      burner_.SynchronizeCache(30000, false);
    }
    if (burner_.QuirkSlowReady && !stopped()) {
      do {
        if (!testUnitReady()) wait(2000);
        step(2);
      } while (keepWaiting());
      readDiscInformation();
      wait(5000);
    }
    if (stopped()) return false;
    if (!testUnitReady() || !readDiscInformation()) {
      if (type_ != T::DvdRam) {
        do {
          if (!readDiscInformation() && notReady_) wait(5000);
          step(5);
        } while (keepWaiting());
      }
      waitUnitReady(2);
      while (u_ <= units_ && !stopped()) {
        uint8_t sense[40] = {};
        burner_.RequestSense(sense, sizeof sense);
        wait(2000);
        if (sense[0] != 0xF0 && DecodeSense(sense, sizeof sense).asc == 0) break;
        step(2);
      }
    }
    // Abandoned: the drive goes on with what it started; nothing more is sent.
    if (stopped()) return false;
    if (BuiltinTransportActive()) burner_.ReinitializeASPI();
    burner_.eraseProgress_ = 100;
    burner_.SetWriteParameters(false, false, T::CdRom, false);
    burner_.SetCdSpeed(burner_.MaxReadSpeedNow(), 2);
    burner_.RezeroUnit();
    burner_.PreventAllowRemoval(true);
    burner_.Eject(false);
    burner_.RezeroUnit();
    burner_.TestUnitReady(5000);
    // The tray was locked for the reload only: leave it free for the user.
    burner_.PreventAllowRemoval(false);
    // A rewritable disc that a BLANK left with data on it was not erased.
    if (ok && !isRandomWritable(type_)) ok = burner_.DiscStatus() == 0;
    return ok;
  }

  TSCSIDevice& burner_;
  TDiscType type_;
  uint8_t blankType_;
  int units_;
  int u_ = 0;
  bool notReady_ = false;
  uint8_t info_[56] = {};
};

int TSCSIDevice::EraseProgress() const { return erasing_ ? eraseProgress_.load() : 0; }

bool TSCSIDevice::Eject(bool Open) { return StartStopUnit(Open); }

bool TSCSIDevice::readyOrWait() {
  TDeviceGuard guard(*this);
  return TestUnitReady(5000) || WaitReady(30000, 5000);
}

void TSCSIDevice::pause(int ms) {
  std::unique_lock lock(pauseMutex_);
  pauseWake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return eraseAbandoned_.load(); });
}

void TSCSIDevice::joinErase() {
  if (!eraseThread_.joinable()) return;
  // An OnEraseDone run inline on the erase thread may free the device: that thread has
  // nothing left to do but return.
  if (eraseThread_.get_id() == std::this_thread::get_id())
    eraseThread_.detach();
  else
    eraseThread_.join();
}

void TSCSIDevice::AbandonErase() {
  {
    std::lock_guard lock(pauseMutex_);
    eraseAbandoned_ = true;
  }
  pauseWake_.notify_all();
  joinErase();
  eraseAbandoned_ = false;
}

bool TSCSIDevice::Erase(uint8_t BlankType) {
  if (erasing_) return false;
  joinErase(); // the thread of the last erase, which has ended
  TestUnitReady(5000);
  Eject(false);
  const TDiscType type = DiscType();
  LastDiscType = type;
  blankType_ = BlankType;
  if (!readyOrWait()) return false;
  if (type != TDiscType::DvdRam) {
    SetWriteSpeed(WriteSpeed());
    SetWriteParameters(false, false, type, false);
  }
  const uint32_t c = CurrentWriteSpeedNow();
  if (!readyOrWait()) return false;

  using platform::formatNumber;
  std::string speed = formatNumber(c / speed1X(type), isCD(type) ? 0 : 1) + "X";
  speed += "(" + formatNumber(c, 0) + " KB/s)";
  DebugMessage(std::string(">>> STARTING ERASE PROCESS ON ") + DiscTypeName(type) + " AT " + speed,
               kDebugInfo);

  bool started;
  if (type == TDiscType::DvdPlusRw) {
    started = FormatUnit(0x11, kDvdPlusRwFormat, sizeof kDvdPlusRwFormat);
    if (!started) {
      RezeroUnit();
      Sleep(1000);
      started = FormatUnit(0x11, kDvdPlusRwFormat, sizeof kDvdPlusRwFormat);
    }
  } else if (isBdRe(type)) {
    // A full erase certifies every block with a new format; a quick one formats a disc
    // that never was (the thread then clears its start).
    if (BlankType == 0)
      started = FormatBluRay(TBluRayFormat::Certified, true);
    else
      started = BluRayFormatted() || FormatBluRay(TBluRayFormat::Quick, true);
  } else if (type == TDiscType::DvdRam && BlankType == 1) {
    for (uint32_t i = 0; i < 11; ++i)
      Write10(i * kZeroWriteBlocks, kZeroWriteBlocks, kWriteFlags, kZeros.size(), kZeros.data());
    SynchronizeCache(30000, false);
    started = true;
  } else if (type == TDiscType::DvdRam) {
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
  eraseProgress_ = 0;
  eraseThread_ = std::thread([this, type, BlankType] { TEraseThread(*this, type, BlankType).run(); });
  return true;
}

} // namespace vantor::drive
