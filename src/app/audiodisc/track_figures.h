#pragma once
// The figures of the music window's track list as plain functions: time texts of sector
// counts, the used space, the kind caption, and the checks a burn must pass before anything
// is sent to the drive. Nothing here touches a widget or a drive.

#include "app/drives/disc_status.h"
#include "audiodisc/audio_kind.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace vantor::app {

// A sector count as "mm:ss:ff" (75 frames a second; minutes may exceed 99).
QString cdTimeText(uint64_t sectors);
// What the Used Space label counts: every track with a two-second gap (150 sectors).
uint64_t usedSectors(const std::vector<uint32_t>& trackSectors);
// The Type column: "WAV", "MP3", empty for the other kinds.
QString kindCaption(audiodisc::TAudioKind kind);
// "mm:ss" of milliseconds, for the player (negative counts as 0).
QString playerTimeText(qint64 ms);

// Why a burn may not start, decided from the track list and the published disc status.
enum class BurnRefusal { None, NoTracks, TooManyTracks, NoDisc, NotWritable, TooLong };
struct BurnCheck {
  BurnRefusal refusal = BurnRefusal::None;
  uint64_t needed = 0;    // sectors the tracks and their pauses take
  uint64_t available = 0; // the disc's free sectors
  bool ok() const { return refusal == BurnRefusal::None; }
};
// pause: the gap before each track in sectors, as the burner will write it.
BurnCheck checkBurn(const std::vector<uint32_t>& trackSectors, uint16_t pause, const DiscStatus& disc);

} // namespace vantor::app
