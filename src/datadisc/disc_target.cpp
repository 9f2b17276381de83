#include "datadisc/disc_target.h"

#include "datadisc/datadisc_texts.h"
#include "datadisc/disc_texts.h"
#include "datadisc/disc_verify.h"
#include "datadisc/iso_structures.h"
#include "datadisc/kes_burner.h"
#include "drive/transport.h"
#include "platform/format_number.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <optional>

namespace vantor::datadisc {

namespace {

using drive::CloseFunction;
using drive::TDeviceGuard;
using drive::TDiscType;
namespace asc = drive::asc;

constexpr size_t kUnitBytes = 65536;

// FORMAT UNIT list of an unformatted DVD+RW: the whole disc, format type 26h.
constexpr uint8_t kDvdPlusRwFormat[12] = {0x00, 0x82, 0x00, 0x08, 0x00, 0x23,
                                          0x05, 0x40, 0x98, 0x00, 0x00, 0x00};

uint32_t kbPerSecondAt(uint32_t speed) {
  return static_cast<uint32_t>(std::lround(speed / 1385.0 * 1440.25));
}

std::string speedText(TDiscType type, uint32_t kbs) {
  std::string x = platform::formatNumber(kbs / drive::speed1X(type), drive::isCD(type) ? 0 : 1);
  return x + "X (" + platform::formatNumber(kbs, 0) + " KB/s)";
}

} // namespace

// DVD media whose speed is set with SET STREAMING.
bool isStreamingDvd(TDiscType type) {
  return drive::isDvdMinus(type) || type == TDiscType::DvdPlusRw || type == TDiscType::DvdPlusR ||
         type == TDiscType::DvdPlusRDl;
}

std::string TDiscTarget::Open() {
  auto& d = burner_;
  uint32_t size = 0, free = 0;
  bufferAnswers_ = d.BufferCapacity(size, free);
  d.publishBuffer();

  // The set-up is one sequence: no command of another thread between its steps.
  std::optional<TDeviceGuard> guard(std::in_place, d);
  const TDiscType code = d.DiscType();
  job_.DiscType = code;
  d.StartStopUnit(false);
  if (code != TDiscType::DvdPlusRw) d.RezeroUnit();
  d.SetWriteSpeed(d.WriteSpeed());
  d.WaitReady(10000, 1000);

  // The disc-wide close of the last session is decided at the close; while writing the
  // session is written as the last one.
  d.SetWriteParametersClosingDisc(true, d.TestWrite, d.UnderrunProtection, code, true);

  const uint32_t end = static_cast<uint32_t>(job_.SessionStart + job_.SessionBlocks);
  // A speed of 0 is the maximum; as a size it would ask for the slowest speed.
  const uint32_t read = d.ReadSpeed ? d.ReadSpeed : d.DeviceMaxReadSpeed;
  const uint32_t write = d.WriteSpeed() ? d.WriteSpeed() : d.DeviceMaxWriteSpeed;
  if (isStreamingDvd(code))
    d.SetStreamingPerformance(job_.SessionStart, end, kbPerSecondAt(read), kbPerSecondAt(write), 1000);
  closeTrack_ = static_cast<uint8_t>(d.SessionCount() + 1);
  if (code == TDiscType::DvdR) {
    // The whole-disc descriptor replaces the one above: it carries the chosen write speed
    // too, or the drive records at the 1X that a fixed write size of 1,418 KB asks for.
    d.SetStreamingPerformance(0, 0x0023127F, 43965, kbPerSecondAt(write), 1000);
    d.WriteTimeStamp(std::time(nullptr));
    d.ReserveTrack(static_cast<uint32_t>((job_.SessionBlocks + 31) / 32 * 32));
    d.WaitReady(10000, 1000);
  }
  if (code != TDiscType::DvdRam && !d.TestWrite && d.PerformOPC) d.SendOpcInformation();
  const uint32_t speed = d.CurrentWriteSpeedNow();
  guard.reset();

  d.debug(texts::format(texts::kStartingWrite, drive::DiscTypeName(code), speedText(code, speed).c_str()),
          drive::kDebugInfo);
  if (d.TestWrite) d.debug(texts::kTestWrite, drive::kDebugInfo);
  return {};
}

std::string TDiscTarget::writeBlocks(uint32_t lba, const uint8_t* data, size_t bytes) {
  auto& d = burner_;
  const auto blocks = static_cast<uint16_t>(bytes / kBlockSize);
  for (;;) {
    std::string error;
    {
      TDeviceGuard guard(d); // the sense data read is this write's
      if (d.Write10(lba, blocks, SRB_DIR_OUT, static_cast<uint32_t>(bytes), data)) return {};
      lastFailure_ = d.LastSenseCodes().asc;
      error = d.LastErrorText;
    }
    if (lastFailure_ != asc::NotReady && lastFailure_ != asc::NoAdditionalSense)
      return std::string(texts::kWriterError) + " [" + error + "]";
    if (--retriesLeft_ <= 0) return texts::kWriterBusy;
    if (d.progress_.AbortRequested) return texts::kAborted;
    d.Sleep(600);
    if (d.progress_.AbortRequested) return texts::kAborted;
  }
}

std::string TDiscTarget::writeHeaderCopy(size_t firstBufferBytes) {
  auto& d = burner_;
  const size_t bytes = std::min(firstBufferBytes, job_.HeaderCopy.size()) / kBlockSize * kBlockSize;
  const auto blocks = static_cast<uint16_t>(bytes / kBlockSize);
  TDeviceGuard guard(d);
  bool ok = d.Write10(0, blocks, SRB_DIR_OUT, static_cast<uint32_t>(bytes), job_.HeaderCopy.data());
  if (!ok && needsFormat(job_.DiscType) && d.LastSenseCodes().asc == asc::IncompatibleMedium) {
    formatBlank();
    ok = d.Write10(0, blocks, SRB_DIR_OUT, static_cast<uint32_t>(bytes), job_.HeaderCopy.data());
  }
  if (ok && job_.UdfAnchor.size() == kBlockSize)
    ok = d.Write10(kUdfAnchorBlock, 1, SRB_DIR_OUT, kBlockSize, job_.UdfAnchor.data());
  if (ok) {
    d.SynchronizeCache(30 * 60 * 1000, false);
    return {};
  }
  const uint8_t failure = d.LastSenseCodes().asc;
  if (failure == asc::NotReady || failure == asc::NoAdditionalSense) return {};
  return std::string(texts::kWriterError) + " [" + d.LastErrorText + "]";
}

bool TDiscTarget::needsFormat(TDiscType type) {
  return type == TDiscType::DvdPlusRw || drive::isBdRe(type) || drive::isBdR(type);
}

void TDiscTarget::formatBlank() {
  // An unformatted DVD+RW or BD-RE (spare areas at the drive's default, no certification,
  // as a new disc needs none), or a blank BD-R in a drive that records one only with spare
  // areas: format it and wait for the drive.
  auto& d = burner_;
  TDeviceGuard guard(d);
  if (drive::isBdRe(job_.DiscType))
    d.FormatBluRay(drive::TBluRayFormat::Quick, true);
  else if (drive::isBdR(job_.DiscType))
    d.FormatBluRay(drive::TBluRayFormat::SequentialWithSpare, true);
  else
    d.FormatUnit(0x11, kDvdPlusRwFormat, sizeof kDvdPlusRwFormat);
  for (int i = 0; i < 900; ++i) {
    if (d.ReadDiscInformation(d.DiscInformation.data(), static_cast<uint8_t>(d.DiscInformation.size())) ||
        !d.LastNotReady())
      break;
    d.Sleep(2000);
  }
}

void TDiscTarget::refreshBuffer() {
  uint32_t size = 0, free = 0;
  burner_.BufferCapacity(size, free);
  burner_.publishBuffer();
}

std::string TDiscTarget::Write(const uint8_t* data, size_t size) {
  const TDiscType code = job_.DiscType;
  if (firstBuffer_) {
    firstBuffer_ = false;
    // A reader of an overwritable disc looks for the volume descriptors at block 16:
    // point it at the new volume.
    if (job_.Source == TBurnSource::Compilation &&
        (drive::isOverwritable(code) || drive::isDvdMinusRw(code))) {
      std::string e = writeHeaderCopy(std::max(size, kUnitBytes));
      if (!e.empty()) return e;
    }
  }
  size_t n = size;
  if (job_.Source == TBurnSource::Compilation && !drive::isWritableCD(code) && size < kUnitBytes) {
    // Only whole 32-block units go to DVD media.
    unit_.assign(kUnitBytes, 0);
    std::copy_n(data, size, unit_.begin());
    data = unit_.data();
    n = kUnitBytes;
  }
  if (++writes_ % 5 == 0 && bufferAnswers_) refreshBuffer();
  const auto lba = static_cast<uint32_t>(job_.SessionStart + blocksWritten_);
  std::string e = writeBlocks(lba, data, n);
  if (!e.empty() && blocksWritten_ == 0 && needsFormat(code) && lastFailure_ == asc::IncompatibleMedium) {
    // An image onto an unformatted DVD+RW or BD-RE is formatted as for a compilation; a blank
    // BD-R is formatted where the drive wants spare areas.
    formatBlank();
    e = writeBlocks(lba, data, n);
  }
  if (!e.empty()) return e;
  blocksWritten_ += n / kBlockSize;
  return {};
}

std::string TDiscTarget::flush() {
  auto& d = burner_;
  const TDiscType code = job_.DiscType;
  if (code != TDiscType::DvdRam) refreshBuffer();
  d.finalizing();
  TDeviceGuard guard(d);
  if (drive::isDvdMinus(code)) {
    d.SynchronizeCache(30 * 60 * 1000, true);
    // The drive empties its buffer onto the disc; show it draining until it answers again.
    // A drive that answers with anything but "not ready" (a disc taken out) ends the wait.
    for (int i = 0; i < 1800; ++i) {
      if (d.ReadDiscInformation(d.DiscInformation.data(), static_cast<uint8_t>(d.DiscInformation.size())))
        break;
      if (!d.LastNotReady()) break;
      const uint32_t step = d.driveBufferSize_ / 960;
      d.driveBufferFree_ = d.driveBufferFree_ > step ? d.driveBufferFree_ - step : 0;
      d.Sleep(1000);
    }
  } else if (!d.SynchronizeCache(120000, false)) {
    d.SynchronizeCache(120000, true);
  }
  d.driveBufferSize_ = 0;
  d.driveBufferFree_ = 0;
  return {};
}

std::string TDiscTarget::closeMedium() {
  auto& d = burner_;
  const TDiscType code = job_.DiscType;
  // The closing commands and the sense data they decide on are one sequence.
  TDeviceGuard guard(d);
  if (code != TDiscType::DvdR) {
    d.SetWriteParameters(d.TestWrite, d.UnderrunProtection, code, d.FinalizeDisc);
  }
  const uint8_t t = closeTrack_;
  bool ok = true;
  auto close = [&](bool immed, CloseFunction function, uint16_t track) {
    return d.CloseByFunction(immed, function, track);
  };
  switch (code) {
  case TDiscType::DvdR:
    close(false, CloseFunction::Track, t);
    close(false, CloseFunction::Track, static_cast<uint16_t>(t + 1));
    ok = close(false, CloseFunction::Session, static_cast<uint16_t>(t + 2));
    // Closing the session leaves a DVD-R open for more: a disc to be closed is finalized.
    if (ok && d.FinalizeDisc) ok = close(false, CloseFunction::Finalize, 0);
    break;
  case TDiscType::DvdRw:
  case TDiscType::DvdRwRestricted:
  case TDiscType::DvdRwSequential:
    ok = close(true, CloseFunction::Session, 0);
    if (ok && d.FinalizeDisc && code == TDiscType::DvdRwSequential) {
      d.WaitReady(240000, 1000);
      ok = close(false, CloseFunction::Finalize, 0);
    }
    break;
  case TDiscType::DvdPlusR:
    close(false, CloseFunction::Track, t);
    // Function 2 closes the session only; the disc is closed by finalizing it.
    ok = close(false, d.FinalizeDisc ? CloseFunction::FinalizeDvdPlusR : CloseFunction::Session, 0xFF);
    break;
  case TDiscType::DvdPlusRDl:
    close(false, CloseFunction::Track, t);
    ok = close(false, d.FinalizeDisc ? CloseFunction::FinalizeDvdPlusRDl : CloseFunction::Session, 0);
    break;
  case TDiscType::DvdPlusRw:
    ok = close(false, CloseFunction::Finalize, 0xFF);
    break;
  case TDiscType::BdR:
  case TDiscType::BdRDl:
    // Closing the session leaves a BD-R appendable; function 6 closes the disc with it.
    close(false, CloseFunction::Track, t);
    ok = close(false, d.FinalizeDisc ? CloseFunction::FinalizeBdR : CloseFunction::Session, 0);
    break;
  case TDiscType::DvdRam:
  case TDiscType::BdRe:
  case TDiscType::BdReDl:
    break; // written in place: nothing to close

  default: {
    // CD: one drive model must not get the immediate bit.
    const std::string product(reinterpret_cast<const char*>(d.InquiryData.data()) + 16, 16);
    const bool immed = product.rfind("CDRW321040X", 0) != 0;
    ok = close(immed, CloseFunction::Session, 0);
    for (int i = 0; !ok && d.LastNotReady() && i < 1000; ++i) {
      d.Sleep(1000);
      ok = close(immed, CloseFunction::Session, 0);
    }
    if (!ok) ok = close(immed, CloseFunction::Session, 0);
  }
  }
  if (!ok) return texts::format(texts::kCloseFailed, d.LastErrorText.c_str());
  return {};
}

void TDiscTarget::reload() {
  auto& d = burner_;
  TDeviceGuard guard(d);
  d.WaitReady(240000, 5000);
  if (job_.DiscType != TDiscType::DvdRam) refreshBuffer();
  d.SetWriteParametersClosingDisc(false, false, false, TDiscType::CdRom, false);
  d.SetCdSpeed(d.MaxReadSpeedNow(), 2);
  d.RezeroUnit();
  d.PreventAllowRemoval(false);
  d.StartStopUnit(false);
  d.RezeroUnit();
  // The burn's last command closes the drive's handle: whoever comes next opens the drive
  // afresh and the system reads the new contents.
  drive::SetCloseAfterCommand(true);
  d.TestUnitReady(5000);
  drive::SetCloseAfterCommand(false);
}

std::string TDiscTarget::Close(TWriteOutcome outcome) {
  auto& d = burner_;
  flush();
  if (outcome != TWriteOutcome::Success) return {};
  std::string result;
  if (!d.TestWrite && job_.DiscType != TDiscType::DvdRam && d.FinalizeTrack) result = closeMedium();
  reload();
  if (result.empty() && d.Verify && !d.TestWrite && !job_.Verify.empty()) {
    d.phase_ = TBurnPhase::Verifying;
    result = verifyOnDisc(d, job_.Verify, d.progress_.AbortRequested,
                          [&d](const std::string& m, uint8_t type) { d.debug(m, type); });
  }
  return result;
}

} // namespace vantor::datadisc
