// Building the cue sheet of a session written at once.

#include "audiodisc/audio_cue.h"

#include <algorithm>
#include <cctype>

namespace vantor::audiodisc {

namespace {

// Appends one 8-byte cue sheet entry whose time is absolute from LBA -150, clamped at zero: LBA 0
// gives 150 frames, written as 00:02:00 (4500 frames a minute, 75 a second).
void entry(std::vector<uint8_t>& out, uint8_t ctlAdr, uint8_t tno, uint8_t index, uint8_t form, int64_t lba) {
  // Absolute time from 00:00:00 at LBA -150.
  const int64_t frames = std::max<int64_t>(0, lba + 150);
  out.insert(out.end(), {ctlAdr, tno, index, form, 0, static_cast<uint8_t>(frames / 4500),
                         static_cast<uint8_t>(frames / 75 % 60), static_cast<uint8_t>(frames % 75)});
}

bool alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

} // namespace

bool ValidMcn(const std::string& mcn) {
  return mcn.size() == 13 && std::all_of(mcn.begin(), mcn.end(), digit);
}

// Five letters or digits, then seven digits.
bool ValidIsrc(const std::string& isrc) {
  return isrc.size() == 12 && std::all_of(isrc.begin(), isrc.begin() + 5, alnum) &&
         std::all_of(isrc.begin() + 5, isrc.end(), digit);
}

TCueSheet BuildCueSheet(const std::vector<TCueTrackPlan>& tracks, int firstNumber, int64_t start,
                        const std::string& mcn, bool leadInText) {
  TCueSheet s;
  // Every track number must fit 1 to 99: firstNumber 98 with 3 tracks reaches 100 and is refused.
  // Every early return leaves Bytes partly built, so a non-empty Error must be checked first.
  if (tracks.empty() || firstNumber < 1 || firstNumber + static_cast<int>(tracks.size()) - 1 > 99) {
    s.Error = "a session holds 1 to 99 tracks";
    return s;
  }
  if (tracks.front().PreGap < 150) {
    s.Error = "the first track needs a pre-gap of at least 2 seconds";
    return s;
  }
  if (!mcn.empty() && !ValidMcn(mcn)) {
    s.Error = "the catalogue number \"" + mcn + "\" is not 13 digits";
    return s;
  }
  auto& b = s.Bytes;
  // The 13 digits fill two 8-byte entries of ADR 2: 7 digits, then 6 digits and a zero byte.
  if (!mcn.empty()) {
    b.push_back(0x02);
    b.insert(b.end(), mcn.begin(), mcn.begin() + 7);
    b.push_back(0x02);
    b.insert(b.end(), mcn.begin() + 7, mcn.end());
    b.push_back(0);
  }
  const uint8_t firstCtl = static_cast<uint8_t>(tracks.front().Control << 4);
  // The drive makes the lead-in's and lead-out's data: silence, or Mode 1 zeros after a
  // data track (01h, 14h); 40h: the host sends the lead-in's sub-channel.
  const auto generated = [](const TCueTrackPlan& t) {
    return uint8_t(t.DataForm == kFormAudio ? 0x01 : 0x14);
  };
  entry(b, firstCtl | 0x01, 0, 0, static_cast<uint8_t>(generated(tracks.front()) | (leadInText ? 0x40 : 0)),
        -150);
  b[b.size() - 3] = b[b.size() - 2] = b[b.size() - 1] = 0; // the lead-in entry says 00:00:00
  // The first track's pre-gap ends at start: with start 0 and PreGap 150, index 0 lies at -150
  // (00:00:00) and index 1 at 0.
  int64_t at = start - tracks.front().PreGap;
  s.FirstBlock = at;
  for (size_t i = 0; i < tracks.size(); ++i) {
    const TCueTrackPlan& t = tracks[i];
    const auto tno = static_cast<uint8_t>(firstNumber + static_cast<int>(i));
    const auto ctl = static_cast<uint8_t>(t.Control << 4);
    if (t.Sectors == 0) {
      s.Error = "track " + std::to_string(tno) + " has no sectors";
      return s;
    }
    if (!t.Isrc.empty()) {
      if (!ValidIsrc(t.Isrc)) {
        s.Error = "the ISRC \"" + t.Isrc + "\" of track " + std::to_string(tno) + " is not valid";
        return s;
      }
      // The 12 ISRC characters go into two 8-byte entries of ADR 3, six characters each, before
      // the track's index entries.
      b.insert(b.end(), {static_cast<uint8_t>(ctl | 0x03), tno});
      b.insert(b.end(), t.Isrc.begin(), t.Isrc.begin() + 6);
      b.insert(b.end(), {static_cast<uint8_t>(ctl | 0x03), tno});
      b.insert(b.end(), t.Isrc.begin() + 6, t.Isrc.end());
    }
    // Each later pre-gap begins right where the previous track ends: a track starting at 0 with
    // 1000 sectors puts the next index 0 at 1000 and, with a pre-gap of 150, index 1 at 1150.
    if (i > 0) at = s.Starts.back() + tracks[i - 1].Sectors;
    if (t.PreGap > 0) entry(b, ctl | 0x01, tno, 0, t.DataForm, at);
    at += t.PreGap;
    entry(b, ctl | 0x01, tno, 1, t.DataForm, at);
    s.Starts.push_back(at);
  }
  // The lead-out starts right after the last track's sectors.
  s.LeadOut = s.Starts.back() + tracks.back().Sectors;
  entry(b, static_cast<uint8_t>(tracks.back().Control << 4 | 0x01), 0xAA, 1, generated(tracks.back()),
        s.LeadOut);
  return s;
}

} // namespace vantor::audiodisc
