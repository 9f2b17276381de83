// The track list's figures and the checks before a burn, without a window or a drive.

#include "app/audiodisc/track_figures.h"

#include <gtest/gtest.h>

namespace vantor::app {
namespace {

// cdTimeText reads its argument as CD sectors, 75 to a second and 4500 to a minute. For example,
// 13500 sectors is 3 minutes, and 4500*80+75*59+74 splits into 80 minutes, 59 seconds and 74
// sectors.
TEST(TrackFigures, TimeTextsAndUsedSpace) {
  EXPECT_EQ(cdTimeText(13500), "03:00:00");
  EXPECT_EQ(cdTimeText(4500), "01:00:00");
  EXPECT_EQ(cdTimeText(4500 * 80 + 75 * 59 + 74), "80:59:74");
  EXPECT_EQ(cdTimeText(4500 * 120), "120:00:00"); // minutes past 99 are not cut
  // Every track counts with a two-second gap, whatever the pause.
  EXPECT_EQ(cdTimeText(usedSectors({13500})), "03:02:00");
  EXPECT_EQ(cdTimeText(usedSectors({})), "00:00:00");
  // Each track gets a 150-sector gap: (100+150)+(200+150) = 600.
  EXPECT_EQ(usedSectors({100, 200}), 600u);
  // playerTimeText takes milliseconds and drops the part-second: 185999 ms is 185 s, which shows
  // as 03:05. Negative input shows as zero.
  EXPECT_EQ(playerTimeText(185999), "03:05");
  EXPECT_EQ(playerTimeText(-5), "00:00");
  // Only WAV and MP3 have a caption; WMA and OGG get an empty one.
  EXPECT_EQ(kindCaption(audiodisc::akWAV), "WAV");
  EXPECT_EQ(kindCaption(audiodisc::akMP3), "MP3");
  EXPECT_EQ(kindCaption(audiodisc::akWMA), "");
  EXPECT_EQ(kindCaption(audiodisc::akOGG), "");
}

// Builds a status for a disc that is present in drive vsr0. In the cases below, state 0 marks a
// blank disc, 1 an open disc and 2 a closed one.
DiscStatus disc(drive::TDiscType type, int16_t state, uint32_t freeBlocks) {
  DiscStatus s;
  s.drive = QStringLiteral("vsr0");
  s.presence = DiscStatus::Presence::Present;
  s.type = type;
  s.state = state;
  s.freeBlocks = freeBlocks;
  return s;
}

TEST(TrackFigures, TheBurnIsRefusedBeforeAnyCommand) {
  using drive::TDiscType;
  const DiscStatus blankCdR = disc(TDiscType::CdR, 0, 10000);
  DiscStatus none;
  none.presence = DiscStatus::Presence::Empty;
  struct Case {
    const char* what;
    std::vector<uint32_t> tracks;
    uint16_t pause;
    DiscStatus disc;
    BurnRefusal expected;
  };
  // checkBurn adds the given pause to each track rather than a fixed gap, so 99 tracks of 10 with
  // pause 0 need 990 sectors. "exactly full" needs (4850+150)+(4850+150) = 10000, which is all of
  // blankCdR's free blocks.
  const std::vector<Case> cases = {
      {"empty list", {}, 150, blankCdR, BurnRefusal::NoTracks},
      {"99 tracks fit", std::vector<uint32_t>(99, 10), 0, blankCdR, BurnRefusal::None},
      {"100 tracks", std::vector<uint32_t>(100, 10), 0, blankCdR, BurnRefusal::TooManyTracks},
      {"exactly full", {4850, 4850}, 150, blankCdR, BurnRefusal::None},
      {"one sector over with the pauses", {4850, 4851}, 150, blankCdR, BurnRefusal::TooLong},
      {"no disc", {10}, 150, none, BurnRefusal::NoDisc},
      {"closed CD-R", {10}, 150, disc(TDiscType::CdR, 2, 0), BurnRefusal::NotWritable},
      {"open CD-RW", {10}, 150, disc(TDiscType::CdRw, 1, 500), BurnRefusal::None},
      {"DVD-R", {10}, 150, disc(TDiscType::DvdR, 0, 2000000), BurnRefusal::NotWritable},
      {"pressed CD", {10}, 150, disc(TDiscType::CdRom, 2, 0), BurnRefusal::NotWritable},
  };
  for (const Case& c : cases) {
    const BurnCheck r = checkBurn(c.tracks, c.pause, c.disc);
    EXPECT_EQ(r.refusal, c.expected) << c.what;
  }
  // needed is 4850+4851+2*150 = 10001, and available is the disc's freeBlocks.
  const BurnCheck over = checkBurn({4850, 4851}, 150, blankCdR);
  EXPECT_EQ(over.needed, 10001u);
  EXPECT_EQ(over.available, 10000u);
}

} // namespace
} // namespace vantor::app
