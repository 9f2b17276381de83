#include "app/drives/disc_status.h"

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
  return images.value(typeName, 15);
}

CapacityChoice capacityChoice(const QString& typeName, uint32_t totalBlocks) {
  // An 800 MB disc is known by its size whatever it calls itself; other CDs hold 700 MB.
  if (totalBlocks == k800MbBlocks) {
    return CapacityChoice::Cd800;
  }
  static const QStringList dvd = {QStringLiteral("DVD-R"), QStringLiteral("DVD-RW"), QStringLiteral("DVD+R"),
                                  QStringLiteral("DVD+RW"), QStringLiteral("DVD-RAM")};
  if (dvd.contains(typeName)) {
    return CapacityChoice::Dvd47;
  }
  if (typeName == QLatin1String("DVD+R DL")) {
    return CapacityChoice::Dvd85;
  }
  if (typeName.startsWith(QLatin1String("DDCD")) || typeName.startsWith(QLatin1String("CD-"))) {
    return CapacityChoice::Cd700;
  }
  return CapacityChoice::Keep;
}

} // namespace vantor::app
