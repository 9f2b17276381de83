#pragma once
// The readable texts of a failed command: the ASPI status, the adapter and target
// status, the sense key, and the description of the additional sense code and qualifier.
// These texts are fixed English and never translated.

#include "aspi/aspi.h"

#include <cstdint>
#include <string>

namespace vantor::drive {

// The full text of a failed request, "CHECK CONDITION" refined by its sense data and
// followed by " (ASC TEXT)" when the sense data carries an additional code.
std::string CommandErrorText(const SRB_ExecSCSICmd& request);

// The standard description of an ASC/ASCQ pair in capitals, or "ASC,ASCQ" in decimal.
std::string AscText(uint8_t asc, uint8_t ascq);

// Sense data decoded once: key, ASC and ASCQ of fixed (70h/71h) or descriptor (72h/73h) sense.
struct SenseCodes {
  uint8_t key = 0;
  uint8_t asc = 0;
  uint8_t ascq = 0;
};
SenseCodes DecodeSense(const uint8_t* sense, size_t length);

} // namespace vantor::drive
