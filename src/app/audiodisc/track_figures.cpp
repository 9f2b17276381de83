/*
 * Computes the track list's figures and the pre-burn checks. cdTimeText splits sectors at 75 a
 * second, usedSectors adds a 150-sector gap to each track, and checkBurn tests list size, disc
 * presence, disc kind and free space in that order, stopping at the first refusal.
 */
#include "app/audiodisc/track_figures.h"

#include "audiodisc/audio_burner.h"

#include <algorithm>

namespace vantor::app {

// 4500 sectors make a minute; 4650 sectors give 1, 62 % 60 = 2 and 0, so "01:02:00".
QString cdTimeText(uint64_t sectors) {
  return QStringLiteral("%1:%2:%3")
      .arg(sectors / 4500, 2, 10, QLatin1Char('0'))
      .arg(sectors / 75 % 60, 2, 10, QLatin1Char('0'))
      .arg(sectors % 75, 2, 10, QLatin1Char('0'));
}

uint64_t usedSectors(const std::vector<uint32_t>& trackSectors) {
  uint64_t sum = 0;
  for (uint32_t s : trackSectors) {
    // Tracks of 1000 and 2000 sectors count 1150 + 2150 = 3300.
    sum += uint64_t{s} + 150;
  }
  return sum;
}

QString kindCaption(audiodisc::TAudioKind kind) {
  switch (kind) {
  case audiodisc::akWAV:
    return QStringLiteral("WAV");
  case audiodisc::akMP3:
    return QStringLiteral("MP3");
  default:
    return {};
  }
}

// 125,000 ms gives 125 s, shown as "02:05".
QString playerTimeText(qint64 ms) {
  const qint64 seconds = std::max<qint64>(ms, 0) / 1000;
  return QStringLiteral("%1:%2")
      .arg(seconds / 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

BurnCheck checkBurn(const std::vector<uint32_t>& trackSectors, uint16_t pause, const DiscStatus& disc) {
  BurnCheck c;
  if (trackSectors.empty()) {
    c.refusal = BurnRefusal::NoTracks;
    return c;
  }
  if (trackSectors.size() > static_cast<size_t>(audiodisc::kMaxCdTracks)) {
    c.refusal = BurnRefusal::TooManyTracks;
    return c;
  }
  for (uint32_t s : trackSectors) {
    // needed is filled before the disc checks, so a NoDisc or NotWritable result still reports it,
    // while available stays 0 then.
    c.needed += uint64_t{s} + pause;
  }
  if (!disc.present()) {
    c.refusal = BurnRefusal::NoDisc;
    return c;
  }
  // Audio goes on CD-R and CD-RW only, blank or with a session still open.
  if (!drive::isWritableCD(disc.type) || !disc.appendable()) {
    c.refusal = BurnRefusal::NotWritable;
    return c;
  }
  // A CD's blocks are its sectors: 2,048 bytes of data or 2,352 of audio each.
  c.available = disc.freeBlocks;
  // Two 4500-sector tracks with a 150-sector pause need 9300; a disc with 9000 free blocks gives
  // TooLong.
  if (c.needed > c.available) {
    c.refusal = BurnRefusal::TooLong;
  }
  return c;
}

} // namespace vantor::app
