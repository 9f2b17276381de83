#include "datadisc/disc_target.h"

#include "datadisc/datadisc_texts.h"
#include "datadisc/disc_texts.h"
#include "datadisc/disc_verify.h"
#include "datadisc/iso_structures.h"
#include "datadisc/kes_burner.h"
#include "platform/format_number.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace vantor::datadisc {

namespace {

constexpr size_t kUnitBytes = 65536;
constexpr uint8_t kAscNotReady = 0x04;
constexpr uint8_t kAscIncompatibleMedium = 0x30;

// FORMAT UNIT list of an unformatted DVD+RW: the whole disc, format type 26h.
constexpr uint8_t kDvdPlusRwFormat[12] = {0x00, 0x82, 0x00, 0x08, 0x00, 0x23, 0x05, 0x40, 0x98, 0x00, 0x00, 0x00};

uint32_t kbPerSecondAt(uint32_t speed) { return static_cast<uint32_t>(std::lround(speed / 1385.0 * 1440.25)); }

std::string speedText(uint8_t code, uint16_t kbs) {
  const bool dvdFactor = code >= 5 && code <= 11;
  std::string x = dvdFactor ? platform::formatNumber(kbs / 1385.0, 1) : platform::formatNumber(kbs / 176.4, 0);
  return x + "X (" + platform::formatNumber(kbs, 0) + " KB/s)";
}

} // namespace

bool isCdCode(uint8_t code) { return code == 2 || code == 3; }
bool isStreamingDvd(uint8_t code) { return code == 5 || (code >= 7 && code <= 12); }

std::string TDiscTarget::Open() {
  auto& d = burner_;
  uint32_t size = 0, free = 0;
  bufferAnswers_ = d.BufferCapacity(size, free);
  d.publishBuffer();

  const uint8_t code = d.DiscType();
  job_.DiscCode = code;
  d.StartStopUnit(false);
  if (code != 10) d.RezeroUnit();
  d.SetCdSpeed(d.ReadSpeed, d.WriteSpeed());
  d.WaitReady(10000, 1000);

  // The disc-wide close of the last session is decided at the close; while writing the
  // session is written as the last one.
  d.SetWriteParametersAs(true, d.TestWrite, d.UnderrunProtection, code, true);

  const uint32_t end = static_cast<uint32_t>(job_.SessionStart + job_.SessionBlocks);
  if (isStreamingDvd(code)) {
    // A speed of 0 is the maximum; as a size it would ask for the slowest speed.
    const uint32_t read = d.ReadSpeed ? d.ReadSpeed : d.DeviceMaxReadSpeed;
    const uint32_t write = d.WriteSpeed() ? d.WriteSpeed() : d.DeviceMaxWriteSpeed;
    d.SetStreamingPerformance(job_.SessionStart, end, kbPerSecondAt(read), kbPerSecondAt(write), 1000);
  }
  closeTrack_ = static_cast<uint8_t>(d.SessionCount() + 1);
  if (code == 5) {
    d.SetStreamingPerformance(0, 0x0023127F, 43965, 1418, 1000);
    d.WriteTimeStamp(std::time(nullptr));
    d.ReserveTrack(static_cast<uint32_t>((job_.SessionBlocks + 31) / 32 * 32));
    d.WaitReady(10000, 1000);
  }
  if (code != 6 && !d.TestWrite && d.PerformOPC) d.SendOpcInformation();

  const char* name = code < drive::kDiscTypeCount ? drive::DiscTypeNames[code] : "UNKNOWN";
  d.debug(texts::format(texts::kStartingWrite, name, speedText(code, d.CurrentWriteSpeedNow()).c_str()),
          drive::kDebugInfo);
  if (d.TestWrite) d.debug(texts::kTestWrite, drive::kDebugInfo);
  return {};
}

std::string TDiscTarget::writeBlocks(uint32_t lba, const uint8_t* data, size_t bytes) {
  auto& d = burner_;
  const auto blocks = static_cast<uint16_t>(bytes / kBlockSize);
  for (;;) {
    if (d.Write10(lba, blocks, SRB_DIR_OUT, static_cast<uint32_t>(bytes), data)) return {};
    const uint8_t asc = d.LastSense[12];
    if (asc != kAscNotReady && asc != 0x00) return std::string(texts::kWriterError) + " [" + d.LastErrorText + "]";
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
  bool ok = d.Write10(0, blocks, SRB_DIR_OUT, static_cast<uint32_t>(bytes), job_.HeaderCopy.data());
  if (!ok && job_.DiscCode == 10 && d.LastSense[12] == kAscIncompatibleMedium) {
    formatDvdPlusRw();
    ok = d.Write10(0, blocks, SRB_DIR_OUT, static_cast<uint32_t>(bytes), job_.HeaderCopy.data());
  }
  if (ok) {
    d.SynchronizeCache(30 * 60 * 1000, false);
    return {};
  }
  const uint8_t asc = d.LastSense[12];
  if (asc == kAscNotReady || asc == 0x00) return {};
  return std::string(texts::kWriterError) + " [" + d.LastErrorText + "]";
}

void TDiscTarget::formatDvdPlusRw() {
  // An unformatted DVD+RW: format it and wait for the drive.
  auto& d = burner_;
  d.FormatUnit(0x11, kDvdPlusRwFormat, sizeof kDvdPlusRwFormat);
  for (int i = 0; i < 900; ++i) {
    if (d.ReadDiscInformation(d.DiscInformation.data(), static_cast<uint8_t>(d.DiscInformation.size())) ||
        d.LastSense[12] != kAscNotReady)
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
  const uint8_t code = job_.DiscCode;
  if (firstBuffer_) {
    firstBuffer_ = false;
    // A reader of an overwritable disc looks for the volume descriptors at block 16:
    // point it at the new volume.
    if (job_.Source == TBurnSource::Compilation && (code == 10 || code == 7 || code == 8 || code == 9 || code == 6)) {
      std::string e = writeHeaderCopy(std::max(size, kUnitBytes));
      if (!e.empty()) return e;
    }
  }
  size_t n = size;
  if (job_.Source == TBurnSource::Compilation && !isCdCode(code) && size < kUnitBytes) {
    // Only whole 32-block units go to DVD media.
    unit_.assign(kUnitBytes, 0);
    std::copy_n(data, size, unit_.begin());
    data = unit_.data();
    n = kUnitBytes;
  }
  if (++writes_ % 5 == 0 && bufferAnswers_) refreshBuffer();
  const auto lba = static_cast<uint32_t>(job_.SessionStart + blocksWritten_);
  std::string e = writeBlocks(lba, data, n);
  if (!e.empty() && blocksWritten_ == 0 && code == 10 && burner_.LastSense[12] == kAscIncompatibleMedium) {
    // An image onto an unformatted DVD+RW: the disc is formatted as for a compilation.
    formatDvdPlusRw();
    e = writeBlocks(lba, data, n);
  }
  if (!e.empty()) return e;
  blocksWritten_ += n / kBlockSize;
  return {};
}

std::string TDiscTarget::flush() {
  auto& d = burner_;
  const uint8_t code = job_.DiscCode;
  if (code != 6) refreshBuffer();
  d.finalizing();
  if (code == 5 || code == 7 || code == 8 || code == 9) {
    d.SynchronizeCache(30 * 60 * 1000, true);
    // The drive empties its buffer onto the disc; show it draining until it answers again.
    // A drive that answers with anything but "not ready" (a disc taken out) ends the wait.
    for (int i = 0; i < 1800; ++i) {
      if (d.ReadDiscInformation(d.DiscInformation.data(), static_cast<uint8_t>(d.DiscInformation.size()))) break;
      if (d.LastSense[12] != kAscNotReady) break;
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
  const uint8_t code = job_.DiscCode;
  if (code != 5) {
    d.SetWriteParameters(d.TestWrite, d.UnderrunProtection, code, d.FinalizeDisc);
  }
  const uint8_t t = closeTrack_;
  bool ok = true;
  auto close = [&](bool immed, uint8_t function, uint16_t track) {
    return d.CloseTrackSession(immed, function, 0, static_cast<uint8_t>(track >> 8), static_cast<uint8_t>(track));
  };
  switch (code) {
  case 5:
    close(false, 1, t);
    close(false, 1, static_cast<uint16_t>(t + 1));
    ok = close(false, 2, static_cast<uint16_t>(t + 2));
    // Closing the session leaves a DVD-R open for more: a disc to be closed is finalized.
    if (ok && d.FinalizeDisc) ok = close(false, 3, 0);
    break;
  case 7:
  case 8:
  case 9:
    ok = close(true, 2, 0);
    if (ok && d.FinalizeDisc && code == 9) {
      d.WaitReady(240000, 1000);
      ok = close(false, 3, 0);
    }
    break;
  case 11:
    close(false, 1, t);
    // Function 2 closes the session only; the disc is closed by finalizing it.
    ok = close(false, d.FinalizeDisc ? 5 : 2, 0xFF);
    break;
  case 12:
    close(false, 1, t);
    ok = close(false, d.FinalizeDisc ? 6 : 2, 0);
    break;
  case 10:
    ok = close(false, 3, 0xFF);
    break;
  case 6:
    break;
  default: {
    // CD: one drive model must not get the immediate bit.
    const std::string product(reinterpret_cast<const char*>(d.InquiryData.data()) + 16, 16);
    const bool immed = product.rfind("CDRW321040X", 0) != 0;
    ok = close(immed, 2, 0);
    for (int i = 0; !ok && d.LastSense[12] == kAscNotReady && i < 1000; ++i) {
      d.Sleep(1000);
      ok = close(immed, 2, 0);
    }
    if (!ok) ok = close(immed, 2, 0);
  }
  }
  if (!ok) return texts::format(texts::kCloseFailed, d.LastErrorText.c_str());
  return {};
}

void TDiscTarget::reload() {
  auto& d = burner_;
  d.WaitReady(240000, 5000);
  if (job_.DiscCode != 6) refreshBuffer();
  d.SetWriteParametersAs(false, false, false, 1, false);
  d.SetCdSpeed(d.MaxReadSpeedNow(), 2);
  d.RezeroUnit();
  d.PreventAllowRemoval(false);
  d.StartStopUnit(false);
  d.RezeroUnit();
  d.TestUnitReady(5000);
}

std::string TDiscTarget::Close(TWriteOutcome outcome) {
  auto& d = burner_;
  flush();
  if (outcome != TWriteOutcome::Success) return {};
  std::string result;
  if (!d.TestWrite && job_.DiscCode != 6 && d.FinalizeTrack) result = closeMedium();
  reload();
  if (result.empty() && d.Verify && !d.TestWrite && !job_.Verify.empty()) {
    d.phase_ = TBurnPhase::Verifying;
    result = verifyOnDisc(d, job_.Verify, d.progress_.AbortRequested,
                          [&d](const std::string& m, uint8_t type) { d.debug(m, type); });
  }
  return result;
}

} // namespace vantor::datadisc
