// libFuzzer target: the audio CD reader on arbitrary drive answers (READ TOC in its forms,
// disc and track information, mode page 2Ah, READ CD). Every command is answered with the
// next piece of the input, a failure, or NOT READY; a run follows whatever path the
// answers choose and must neither crash nor read outside its buffers.

#include "audiodisc/cd_reader.h"
#include "drive/scripted_drive.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

using namespace vantor;
using namespace vantor::drive::testing;

namespace {

FuzzedDataProvider* g_input = nullptr;

Answer nextAnswer(uint32_t length) {
  if (!g_input || g_input->remaining_bytes() == 0) return Answer::fail(0x02, 0x3A, 0x00);
  switch (g_input->ConsumeIntegral<uint8_t>() & 0x07) {
  case 0:
    return Answer::fail(0x05, 0x24, 0x00);
  case 1:
    return Answer::fail(0x02, 0x04, 0x01);
  case 2:
    return Answer::fail(0x03, 0x11, 0x00);
  default:
    break;
  }
  const auto n = g_input->ConsumeIntegralInRange<uint32_t>(0, length);
  return Answer{g_input->ConsumeBytes<uint8_t>(n)};
}

struct Setup {
  ScriptedDrive drive;
  Setup() {
    drive::SetSgPlatform(&drive.platform);
    // TEST UNIT READY, READ TOC/PMA/ATIP, READ DISC INFORMATION, READ TRACK INFORMATION,
    // MODE SENSE(10), READ CD.
    for (uint8_t op : {0x00, 0x43, 0x51, 0x52, 0x5A, 0xBE})
      drive.on(op, [](const std::vector<uint8_t>&, const uint8_t*, uint32_t length) {
        return nextAnswer(length);
      });
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  static drive::TSCSIDevice* dev = [] {
    auto* d = new drive::TSCSIDevice;
    d->InitializeASPI(true, "");
    d->SelectDevice(d->DeviceList.at(0));
    d->Sleep = [](int) {};
    return d;
  }();
  FuzzedDataProvider input(data, size);
  g_input = &input;

  const audiodisc::TAudioToc toc = audiodisc::ReadAudioToc(*dev);
  const bool c2 = audiodisc::DriveHasC2Pointers(*dev);
  const auto count = input.ConsumeIntegralInRange<uint32_t>(0, 60);
  std::vector<uint8_t> buffer(size_t{count} * audiodisc::kCdAudioSectorSize);
  const uint32_t lba = toc.Tracks.empty() ? 0 : toc.Tracks.front().Start;
  (void)audiodisc::ReadAudioSectors(*dev, lba, count, buffer.data(), c2);

  g_input = nullptr;
  setup.drive.forget();
  return 0;
}
