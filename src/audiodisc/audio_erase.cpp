// The erase thread: blanks a CD-RW or DVD-RW, formats a DVD+RW or DVD-RAM, waits for the
// drive (every wait bounded) and posts OnEraseDone.

#include "audiodisc/audio_burner.h"

#include "platform/byte_order.h"

#include <cstring>

namespace vantor::audiodisc {

namespace {

// FORMAT UNIT parameter lists: a 4-byte header and one format descriptor.
constexpr uint8_t kDvdRwFormat[12] = {0x00, 0xA2, 0x00, 0x08, 0x00, 0x00, 0x03, 0xE8, 0x54, 0x00, 0x00, 0x10};
constexpr uint8_t kDvdPlusRwFormat[12] = {0x00, 0x82, 0x00, 0x08, 0x00, 0x00,
                                          0x00, 0x00, 0x98, 0x00, 0x00, 0x00};
constexpr uint8_t kDvdRamFormat[12] = {0x00, 0x82, 0x00, 0x08, 0x00, 0x22,
                                       0x21, 0x20, 0x00, 0x00, 0x08, 0x00};

// Write parameters page fields by medium: bytes 2, 3, 4, 5 and the packet size (10-13).
struct EraseParameters {
  uint8_t b2, b3, b4, b5;
  uint32_t packet;
};

EraseParameters parametersFor(TAudioMediaType m) {
  switch (m) {
  case amtDvdR:
    return {0x04, 0x57, 0x80, 16, 16};
  case amtDvdRwRestricted:
  case amtDvdRwSequential:
    return {0x24, 0x57, 0x80, 16, 16};
  case amtDvdPlusRw:
  case amtDvdPlusR:
    return {0x24, 0x44, 0x80, 16, 16};
  case amtDdcdR:
  case amtDdcdRw:
    return {0x20, 0x50, 0x80, 0, 0};
  default:
    return {0x10, 0x40, 0x80, 0, 0};
  }
}

} // namespace

void TKesAudioCDBurner::erase(bool quick) {
  const TAudioMediaType media = device_.MediaType();
  device_.SetCdSpeedMax();
  {
    // The page for the medium; a drive that refuses it is not asked again.
    TAudioDeviceGuard guard(device_);
    uint8_t answer[512];
    if (device_.ModeSense10(0x05, false, answer, sizeof answer)) {
      const int at = (answer[8] & 0x3F) == 0x05 ? 8 : 16;
      const uint8_t length = answer[at + 1];
      if ((answer[at] & 0x3F) == 0x05 && length >= 14 && at + 2 + length <= static_cast<int>(sizeof answer)) {
        const EraseParameters e = parametersFor(media);
        uint8_t page[72] = {};
        page[0] = 0x05;
        page[1] = length;
        page[2] = e.b2;
        page[3] = e.b3;
        page[4] = e.b4;
        page[5] = e.b5;
        page[8] = 0x00;
        platform::putBE32(page + 10, e.packet);
        platform::putBE16(page + 14, 150);
        std::memcpy(answer + at, page, std::min<size_t>(length, sizeof page));
        answer[0] = answer[1] = 0;
        device_.ModeSelect10(answer, static_cast<uint16_t>(length + at + 2));
      }
    }
  }

  auto discInformation = [this] { return device_.ReadDiscInformation(42); };
  bool ok = true;
  if (media != amtDvdRam && media != amtDvdPlusRw) {
    ok = device_.Blank(quick);
    if (ok) ok = waitWhileNotReady(discInformation);
    if (ok && (media == amtDvdRwRestricted || media == amtDvdRwSequential) &&
        device_.FormatUnit(kDvdRwFormat))
      ok = waitWhileNotReady(discInformation);
  } else if (media == amtDvdPlusRw) {
    ok = device_.FormatUnit(kDvdPlusRwFormat) && waitWhileNotReady(discInformation);
    if (ok) {
      // The drive goes on formatting in the background; the disc can be written now.
      blanking_ = aaBackgroundFormat;
      device_.ReadDiscInformation(42);
      sleepMs(PollMs);
    }
  } else {
    ok = device_.FormatUnit(kDvdRamFormat) && waitWhileNotReady([this] { return device_.TestUnitReady(); });
  }
  if (!ok) {
    const uint32_t code = device_.PeekLastSenseCode();
    setResult(code ? code : uint32_t{aeNoSense}, device_.LastCommandError());
  }
  blanking_ = aaIdle;
  working_ = false;
  events_.post([this, ok] {
    if (OnEraseDone) OnEraseDone(this, 0, !ok);
  });
}

} // namespace vantor::audiodisc
