// libFuzzer target: the parsers of the drive's answers (disc and track information, TOC,
// PMA and ATIP, configuration, mode page 2Ah, capacities) on arbitrary answers. Every
// command the drive operations send is answered with the next piece of the input, or
// fails when the input has run out, so a run follows whatever path the answers choose.

#include "drive/scripted_drive.h"
#include "drive/scsi_device.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

using namespace vantor::drive;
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
  default:
    break;
  }
  const auto n = g_input->ConsumeIntegralInRange<uint32_t>(0, length);
  return Answer{g_input->ConsumeBytes<uint8_t>(n)};
}

struct Setup {
  ScriptedDrive drive;
  Setup() {
    SetSgPlatform(&drive.platform);
    drive.on(0x00, Answer{});
    drive.on(0xBB, Answer{});
    // READ CAPACITY, READ(10), READ FORMAT CAPACITIES, MODE SENSE(10), READ TOC/PMA/ATIP,
    // GET CONFIGURATION, READ DISC INFORMATION, READ TRACK INFORMATION, READ BUFFER CAPACITY.
    for (uint8_t op : {0x25, 0x28, 0x23, 0x5A, 0x43, 0x46, 0x51, 0x52, 0x5C})
      drive.on(op, [](const std::vector<uint8_t>&, const uint8_t*, uint32_t length) {
        return nextAnswer(length);
      });
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  static TSCSIDevice* dev = [] {
    auto* d = new TSCSIDevice;
    d->InitializeASPI(true, "");
    d->SelectDevice(d->DeviceList.at(0));
    d->Sleep = [](int) {};
    return d;
  }();
  FuzzedDataProvider input(data, size);
  g_input = &input;

  TDisc disc;
  dev->GetDiscInfo(disc);
  (void)dev->DiscType(), (void)dev->DiscStatus(), (void)dev->SessionCount(), (void)dev->IsErasable();
  (void)dev->UsedBlocks(), (void)dev->FreeBlocks(), (void)dev->TotalBlocks(), (void)dev->VolumeSpaceSize();
  uint32_t a = 0, b = 0;
  (void)dev->FormatCapacity(a, b);
  (void)dev->BufferCapacity(a, b);
  (void)dev->ReadCapabilities();
  int selected = 0;
  (void)dev->WriteSpeedList(TSCSIDevice::SpeedStep::BurnStart, selected);

  g_input = nullptr;
  setup.drive.forget();
  return 0;
}
