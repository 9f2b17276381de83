#pragma once
// Sense data as a SCSI device reports it: fixed format (response code 70h), built from a
// sense key, an additional sense code and its qualifier.

#include <cstddef>
#include <cstdint>
#include <span>

namespace vantor::vbus {

enum class SenseKey : uint8_t {
  NoSense = 0x0,
  RecoveredError = 0x1,
  NotReady = 0x2,
  MediumError = 0x3,
  HardwareError = 0x4,
  IllegalRequest = 0x5,
  UnitAttention = 0x6,
  DataProtect = 0x7,
  BlankCheck = 0x8,
  AbortedCommand = 0xB,
  VolumeOverflow = 0xD,
  Miscompare = 0xE,
};

struct Sense {
  SenseKey key = SenseKey::NoSense;
  uint8_t asc = 0;
  uint8_t ascq = 0;
  // Bits 7-5 of byte 2: filemark, end of medium, incorrect length (sequential devices).
  bool filemark = false;
  bool endOfMedium = false;
  bool incorrectLength = false;
  // The information field (bytes 3-6), valid when infoValid.
  bool infoValid = false;
  uint32_t information = 0;
  // Sense-key specific bytes 15-17: with NOT READY, the progress of a long operation
  // (0-65535), valid when progressValid.
  bool progressValid = false;
  uint16_t progress = 0;

  static constexpr size_t kFixedLength = 18;
  // Writes fixed-format sense data; returns the number of bytes written (at most out.size()).
  size_t write(std::span<uint8_t> out) const;
};

// Common conditions, named after their descriptions in the SCSI standards.
namespace sense {
inline constexpr Sense InvalidOpcode{SenseKey::IllegalRequest, 0x20, 0x00};
inline constexpr Sense InvalidFieldInCdb{SenseKey::IllegalRequest, 0x24, 0x00};
inline constexpr Sense InvalidFieldInParameterList{SenseKey::IllegalRequest, 0x26, 0x00};
inline constexpr Sense LbaOutOfRange{SenseKey::IllegalRequest, 0x21, 0x00};
inline constexpr Sense MediumNotPresentTrayClosed{SenseKey::NotReady, 0x3A, 0x01};
inline constexpr Sense MediumNotPresentTrayOpen{SenseKey::NotReady, 0x3A, 0x02};
inline constexpr Sense MediumMayHaveChanged{SenseKey::UnitAttention, 0x28, 0x00};
inline constexpr Sense PowerOnReset{SenseKey::UnitAttention, 0x29, 0x00};
} // namespace sense

} // namespace vantor::vbus
