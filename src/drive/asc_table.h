#pragma once
#include <cstdint>

namespace vantor::drive {
// The description of an ASC/ASCQ pair from the SCSI primary and multimedia command
// standards, in capitals; nullptr for a pair the table lacks.
const char* FindAscText(uint8_t asc, uint8_t ascq);
} // namespace vantor::drive
