/*
 * Gathers the SPC and MMC operation codes the writer dispatches on and the extra sense conditions
 * it reports, as compile-time constants. The sense entries reopen the namespace that sense.h
 * starts, so code sees these and the common conditions under one sense:: prefix.
 */
#pragma once
// Operation codes and sense conditions of the SPC and MMC command sets that the writer
// answers, named after the standards' descriptions, in one place.

#include "vbus/sense.h"

#include <cstdint>

namespace vantor::vbus {

namespace op {
// Each value is the first CDB byte of its command; as inline constexpr in a header, every includer
// shares one definition and no storage has to be linked.
inline constexpr uint8_t TestUnitReady = 0x00;
inline constexpr uint8_t RezeroUnit = 0x01;
inline constexpr uint8_t RequestSense = 0x03;
inline constexpr uint8_t FormatUnit = 0x04;
inline constexpr uint8_t Inquiry = 0x12;
inline constexpr uint8_t StartStopUnit = 0x1B;
inline constexpr uint8_t PreventAllow = 0x1E;
inline constexpr uint8_t ReadFormatCapacities = 0x23;
inline constexpr uint8_t ReadCapacity = 0x25;
inline constexpr uint8_t Read10 = 0x28;
inline constexpr uint8_t Write10 = 0x2A;
inline constexpr uint8_t SynchronizeCache = 0x35;
inline constexpr uint8_t ReadSubChannel = 0x42;
inline constexpr uint8_t ReadToc = 0x43;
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
inline constexpr uint8_t ReadCd = 0xBE;
inline constexpr uint8_t SetCdSpeed = 0xBB;
inline constexpr uint8_t SendDvdStructure = 0xBF;
} // namespace op

namespace sense {
// These join the conditions declared in sense.h in the same namespace, so each name here must
// differ from every name there; InvalidAddressForWrite shares additional sense code 21h with
// LbaOutOfRange and differs only in its qualifier.
inline constexpr Sense InvalidAddressForWrite{SenseKey::IllegalRequest, 0x21, 0x02};
inline constexpr Sense ParameterListLengthError{SenseKey::IllegalRequest, 0x1A, 0x00};
inline constexpr Sense CommandSequenceError{SenseKey::IllegalRequest, 0x2C, 0x00};
inline constexpr Sense IncompatibleMedium{SenseKey::IllegalRequest, 0x30, 0x00};
inline constexpr Sense CannotReadIncompatibleFormat{SenseKey::IllegalRequest, 0x30, 0x02};
inline constexpr Sense CannotWriteIncompatibleFormat{SenseKey::IllegalRequest, 0x30, 0x05};
inline constexpr Sense MediumNotFormatted{SenseKey::IllegalRequest, 0x30, 0x10};
inline constexpr Sense SavingParametersNotSupported{SenseKey::IllegalRequest, 0x39, 0x00};
inline constexpr Sense EndOfUserArea{SenseKey::IllegalRequest, 0x63, 0x00};
inline constexpr Sense IllegalModeForTrack{SenseKey::IllegalRequest, 0x64, 0x00};
// The last two carry MEDIUM ERROR rather than ILLEGAL REQUEST, so they report a failure met while
// using the medium, not a command refused for its fields.
inline constexpr Sense UnrecoveredReadError{SenseKey::MediumError, 0x11, 0x00};
inline constexpr Sense LossOfStreaming{SenseKey::MediumError, 0x0C, 0x09};
} // namespace sense

} // namespace vantor::vbus
