#pragma once
// CUE sheet files (the text form beside a BIN image, or a list of audio files) and the
// text sheets of CD-TEXT ("Album Title = ..." lines, as in the v07t input sheets): parsed
// into tracks, their indexes, flags, ISRC and texts, and written back. Both are outside
// input: every number is bounded and every error names its line.

#include "audiodisc/cd_text.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantor::audiodisc {

struct TCueFileTrack {
  int Number = 0;
  std::string File;     // as written in the sheet
  std::string FileType; // BINARY, MOTOROLA, WAVE, MP3, AIFF
  std::string Mode;     // AUDIO, MODE1/2048, MODE1/2352
  uint32_t SectorSize = 2352;
  bool Audio() const { return Mode == "AUDIO"; }
  int64_t Index0 = -1; // frames from the start of its file; -1: none
  int64_t Index1 = 0;
  uint32_t PreGap = 0;  // PREGAP: silence the file does not hold
  uint32_t PostGap = 0; // POSTGAP
  uint8_t Flags = 0;    // DCP 02h, PRE 01h, 4CH 08h
  std::string Isrc;
  TCdTextEntry Text;
};

struct TCueFile {
  std::string Catalog;
  TCdTextEntry Album;
  std::string CdTextFile; // CDTEXTFILE
  std::vector<TCueFileTrack> Tracks;
  std::string Error; // with its line: "line 4: ..."
  bool Ok() const { return Error.empty(); }
  // The CD-TEXT of the sheet's TITLE, PERFORMER ... lines.
  TCdText Text() const;
};

TCueFile ParseCueFile(std::string_view text);
std::string WriteCueFile(const TCueFile& cue);

// A CD-TEXT text sheet: a CUE sheet (its texts, CATALOG and ISRC) or "Key = Value" lines
// ("Album Title", "Artist Name", "Track 01 Title", "Track 01 Artist", "Songwriter",
// "Composer", "Arranger", "Album Message", "Track 01 Message", "UPC / EAN", "ISRC 01").
struct TCdTextSheet {
  TCdText Text;
  std::string Catalog;
  std::vector<std::string> Isrc; // by track, from track 1; empty: none
  std::string Error;
};
TCdTextSheet ParseCdTextSheet(std::string_view text);

} // namespace vantor::audiodisc
