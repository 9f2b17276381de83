// Formatting Blu-ray discs. A BD-RE is formatted with spare areas before its first use
// (format type 30h), quickly or with every block certified; a BD-R takes a format (32h)
// only where a drive wants one for its defect management. The spare areas are the drive's
// default: the first descriptor of the type that READ FORMAT CAPACITIES offers.

#include "drive/scsi_device.h"
#include "platform/byte_order.h"

#include <algorithm>
#include <cstring>

namespace vantor::drive {

namespace {
constexpr uint8_t kBdReWithSpare = 0x30, kBdRWithSpare = 0x32;
// The descriptor list starts at byte 4: the current/maximum capacity, then the formats.
constexpr int kFirstFormat = 12, kDescriptorSize = 8, kAnswerSize = 248;
} // namespace

bool TSCSIDevice::BluRayFormatted() {
  uint8_t a[kAnswerSize] = {};
  // Descriptor type 10b: formatted media.
  return ReadFormatCapacities(a) && (a[8] & 0x03) == 0x02;
}

bool TSCSIDevice::FormatBluRay(TBluRayFormat Kind, bool Immed) {
  TDeviceGuard guard(*this); // the format follows the capacities it read
  uint8_t a[kAnswerSize] = {};
  if (!ReadFormatCapacities(a)) return false;
  const bool bdR = Kind == TBluRayFormat::SequentialWithSpare;
  const uint8_t wanted = bdR ? kBdRWithSpare : kBdReWithSpare;
  const int end = std::min<int>(4 + a[3], kAnswerSize);
  for (int at = kFirstFormat; at + kDescriptorSize <= end; at += kDescriptorSize) {
    if ((a[at + 4] >> 2) != wanted) continue;
    uint8_t subtype = 0;                               // BD-R: sequential recording with spare areas
    if (Kind == TBluRayFormat::Quick) subtype = 1;     // no certification
    if (Kind == TBluRayFormat::Certified) subtype = 2; // full certification
    uint8_t list[12] = {0x00, static_cast<uint8_t>(0x80 | (Immed ? 0x02 : 0x00)), 0x00, 0x08};
    std::memcpy(list + 4, a + at, 4);
    list[8] = static_cast<uint8_t>(wanted << 2 | subtype);
    std::memcpy(list + 9, a + at + 5, 3);
    return FormatUnit(0x11, list, sizeof list);
  }
  return false;
}

} // namespace vantor::drive
