/*
 * Maps the drive layer's disc type names and figures onto DiscStatus, and onto the data window's
 * capacity choices. setDiscFigures and discFigures copy the same block, state, session and type
 * fields in each direction. The type name, open-track flag and picture index are set only when
 * going into a status. capacityChoice looks at the type name string, and at the total block count
 * for the 800 MB case.
 */
#include "app/drives/disc_status.h"

#include "drive/scsi_device.h"

#include <QHash>
#include <QStringList>

namespace vantor::app {

namespace {
constexpr uint32_t k800MbBlocks = 409623;
} // namespace

int discImageIndex(const QString& typeName) {
  static const QHash<QString, int> images = {
      {QStringLiteral("UNKNOWN"), 15},  {QStringLiteral("CD-R"), 14},     {QStringLiteral("CD-RW"), 17},
      {QStringLiteral("CD-ROM"), 16},   {QStringLiteral("DVD-R"), 12},    {QStringLiteral("DVD-RW"), 13},
      {QStringLiteral("DVD+R"), 12},    {QStringLiteral("DVD+RW"), 13},   {QStringLiteral("DVD-RAM"), 15},
      {QStringLiteral("DVD+R DL"), 12}, {QStringLiteral("DDCD-ROM"), 16}, {QStringLiteral("DDCD-R"), 14},
      {QStringLiteral("DDCD-RW"), 17},  {QStringLiteral("BD-R"), 12},     {QStringLiteral("BD-R DL"), 12},
      {QStringLiteral("BD-RE"), 13},    {QStringLiteral("BD-RE DL"), 13}};
  // Any name not in the table, including the empty name, gets 15.
  return images.value(typeName, 15);
}

CapacityChoice capacityChoice(const QString& typeName, uint32_t totalBlocks) {
  // An 800 MB disc is known by its size whatever it calls itself; other CDs hold 700 MB.
  if (totalBlocks == k800MbBlocks) {
    return CapacityChoice::Cd800;
  }
  static const QStringList dvd = {QStringLiteral("DVD-R"), QStringLiteral("DVD-RW"), QStringLiteral("DVD+R"),
                                  QStringLiteral("DVD+RW"), QStringLiteral("DVD-RAM")};
  // Exact matches only: "DVD+R DL" is not in this list and gets Dvd85 below.
  if (dvd.contains(typeName)) {
    return CapacityChoice::Dvd47;
  }
  if (typeName == QLatin1String("DVD+R DL")) {
    return CapacityChoice::Dvd85;
  }
  // Prefix tests: "CD-ROM", "CD-RW" and "DDCD-R" all give Cd700; BD names and UNKNOWN fall through
  // to Keep.
  if (typeName.startsWith(QLatin1String("DDCD")) || typeName.startsWith(QLatin1String("CD-"))) {
    return CapacityChoice::Cd700;
  }
  return CapacityChoice::Keep;
}

void setDiscFigures(DiscStatus& s, const drive::TDiscFigures& f) {
  s.type = f.Type;
  // typeName is derived from Type here, so the picture set below always matches the type.
  s.typeName = QString::fromLatin1(drive::DiscTypeName(f.Type));
  s.state = f.Status;
  s.sessions = f.Sessions;
  s.erasable = f.Erasable;
  s.incompleteTrack = f.Incomplete.found();
  s.usedBlocks = f.UsedBlocks;
  s.freeBlocks = f.FreeBlocks;
  s.totalBlocks = f.TotalBlocks;
  s.imageIndex = discImageIndex(s.typeName);
}

// incompleteTrack is not written back, so the Incomplete of the returned figures keeps its
// default.
drive::TDiscFigures discFigures(const DiscStatus& s) {
  drive::TDiscFigures f;
  f.Type = s.type;
  f.Status = s.state;
  f.Sessions = s.sessions;
  f.Erasable = s.erasable;
  f.UsedBlocks = s.usedBlocks;
  f.FreeBlocks = s.freeBlocks;
  f.TotalBlocks = s.totalBlocks;
  return f;
}

} // namespace vantor::app
