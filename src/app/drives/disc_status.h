#pragma once
// What one drive's service knows of the disc in it, published as a value after every check,
// arrival, removal and job: windows subscribe and set their own labels and commands from it,
// and never read another window's controls for it.

#include "drive/disc_type.h"

#include <QMetaType>
#include <QString>

#include <cstdint>

namespace vantor::drive {
struct TDiscFigures;
} // namespace vantor::drive

namespace vantor::app {

struct DiscStatus {
  enum class Presence { Unknown, Empty, Present };
  QString drive;                         // "sr0", "vsr0"
  Presence presence = Presence::Unknown; // Unknown until the first check has answered
  drive::TDiscType type = drive::TDiscType::Unknown;
  QString typeName;   // "CD-R", "DVD+RW", ... as the drive layer names it
  int16_t state = -1; // 0 empty, 1 incomplete, 2 closed, 3 other, -1 not read
  uint8_t sessions = 0;
  bool erasable = false;
  bool incompleteTrack = false; // a cut-short burn left a track open: nothing can be added
  uint32_t usedBlocks = 0;      // blocks of 2,048 bytes
  uint32_t freeBlocks = 0;
  uint32_t totalBlocks = 0;
  int imageIndex = 15; // the disc picture of the windows' image list
  QString lastError;   // the last check's failure text, empty after a good one

  bool present() const { return presence == Presence::Present; }
  bool blank() const { return present() && state == 0; }
  bool appendable() const { return present() && (state == 0 || state == 1); }
  friend bool operator==(const DiscStatus&, const DiscStatus&) = default;
};

// The picture of a disc type name in the windows' image list (15: no disc or unknown).
int discImageIndex(const QString& typeName);

// The drive layer's figures of a disc as a status's fields (type and its name, state,
// sessions, erasable, open track, blocks, picture), and a status's figures back.
void setDiscFigures(DiscStatus& s, const drive::TDiscFigures& f);
drive::TDiscFigures discFigures(const DiscStatus& s);

// The data window's capacity choice for a disc (its size bar's pop-up items).
enum class CapacityChoice { Keep, Cd700, Cd800, Dvd47, Dvd85 };
CapacityChoice capacityChoice(const QString& typeName, uint32_t totalBlocks);

} // namespace vantor::app

Q_DECLARE_METATYPE(vantor::app::DiscStatus)
