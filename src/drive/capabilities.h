/*
 * Single-bit flags that ReadCapabilities ORs into DeviceCapabilities, each a distinct power of
 * two, so a capability is tested with DeviceCapabilities & cap.
 */
#pragma once
// The bits of TSCSIDevice::DeviceCapabilities.

#include <cstdint>

namespace vantor::drive {

enum DeviceCapability : uint32_t {
  capReadCDR = 0x00000001,
  capReadCDRW = 0x00000002,
  capReadMethod2 = 0x00000004,
  capReadDVD = 0x00000008,
  capReadDVDR = 0x00000010,
  capReadDVDRW = 0x00000020,
  capReadDVDRAM = 0x00000040,
  capReadDVDPR = 0x00000080,
  capReadDVDPRDL = 0x00000100,
  capReadDVDPRW = 0x00000200,
  capWriteCDR = 0x00000400,
  capWriteCDRW = 0x00000800,
  capWriteTest = 0x00001000,
  capWriteDVDR = 0x00002000,
  capWriteDVDRW = 0x00004000,
  capWriteDVDRAM = 0x00008000,
  capWriteDVDPR = 0x00010000,
  capWriteDVDPRDL = 0x00020000,
  capWriteDVDPRW = 0x00040000,
  capUnderrunProtection = 0x00100000,
  // The three Blu-ray bits come only from GET CONFIGURATION features 40h and 41h.
  capReadBD = 0x00200000,
  capWriteBDR = 0x00400000,
  capWriteBDRE = 0x00800000,
};

} // namespace vantor::drive
