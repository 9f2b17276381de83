#pragma once
// The operation codes of the SPC and MMC commands this program sends, named after the
// standards' descriptions, and the values of their fields that the engines choose among.
// The virtual bus keeps its own list: it must not share the engines' assumptions.

#include <cstdint>

namespace vantor::drive {

namespace opcode {
inline constexpr uint8_t TestUnitReady = 0x00;
inline constexpr uint8_t RezeroUnit = 0x01;
inline constexpr uint8_t RequestSense = 0x03;
inline constexpr uint8_t FormatUnit = 0x04;
inline constexpr uint8_t Inquiry = 0x12;
inline constexpr uint8_t StartStopUnit = 0x1B;
inline constexpr uint8_t PreventAllowMediumRemoval = 0x1E;
inline constexpr uint8_t ReadFormatCapacities = 0x23;
inline constexpr uint8_t ReadCapacity = 0x25;
inline constexpr uint8_t Read10 = 0x28;
inline constexpr uint8_t Write10 = 0x2A;
inline constexpr uint8_t SynchronizeCache = 0x35;
inline constexpr uint8_t ReadSubChannel = 0x42;
inline constexpr uint8_t ReadTocPmaAtip = 0x43;
inline constexpr uint8_t GetConfiguration = 0x46;
inline constexpr uint8_t GetEventStatusNotification = 0x4A;
inline constexpr uint8_t ReadDiscInformation = 0x51;
inline constexpr uint8_t ReadTrackInformation = 0x52;
inline constexpr uint8_t ReserveTrack = 0x53;
inline constexpr uint8_t SendOpcInformation = 0x54;
inline constexpr uint8_t ModeSelect10 = 0x55;
inline constexpr uint8_t ModeSense10 = 0x5A;
inline constexpr uint8_t CloseTrackSession = 0x5B;
inline constexpr uint8_t ReadBufferCapacity = 0x5C;
inline constexpr uint8_t SendCueSheet = 0x5D;
inline constexpr uint8_t Blank = 0xA1;
inline constexpr uint8_t GetPerformance = 0xAC;
inline constexpr uint8_t SetStreaming = 0xB6;
inline constexpr uint8_t SetCdSpeed = 0xBB;
inline constexpr uint8_t ReadCd = 0xBE;
inline constexpr uint8_t SendDvdStructure = 0xBF;
} // namespace opcode

// The close function of CLOSE TRACK/SESSION (CDB byte 2).
enum class CloseFunction : uint8_t {
  Track = 0x01,
  Session = 0x02,
  Finalize = 0x03,           // finalizes a DVD-R or DVD-RW; ends the format of a DVD+RW
  FinalizeDvdPlusR = 0x05,   // closes the session and the disc of a DVD+R
  FinalizeDvdPlusRDl = 0x06, // closes the session and the disc of a DVD+R DL
  FinalizeBdR = 0x06,        // closes the session and the disc of a BD-R
};

// Additional sense codes the engines decide on.
namespace asc {
inline constexpr uint8_t NoAdditionalSense = 0x00;
inline constexpr uint8_t NotReady = 0x04; // LOGICAL UNIT NOT READY, with its qualifiers
inline constexpr uint8_t IncompatibleMedium = 0x30;
} // namespace asc

} // namespace vantor::drive
