// The names of the disc types.

#include "drive/disc_type.h"

namespace vantor::drive {

// Indexed by TDiscType code, so the order must follow the enum. Codes 7 to 9 all show as DVD-RW.
const char* const DiscTypeNames[kDiscTypeCount] = {
    "UNKNOWN", "CD-ROM",  "CD-R",   "CD-RW",  "DVD-ROM", "DVD-R",    "DVD-RAM",
    "DVD-RW",  "DVD-RW",  "DVD-RW", "DVD+RW", "DVD+R",   "DVD+R DL", "DDCD-ROM",
    "DDCD-R",  "DDCD-RW", "BD-ROM", "BD-R",   "BD-R DL", "BD-RE",    "BD-RE DL",
};

// A code past the end of the table shows as UNKNOWN.
const char* DiscTypeName(TDiscType t) {
  return codeOf(t) < kDiscTypeCount ? DiscTypeNames[codeOf(t)] : DiscTypeNames[0];
}

} // namespace vantor::drive
