// Writing and closing tracks and sessions: CD-R track at once with several sessions, audio
// tracks, DVD-R and DVD+R, next writable address rules.

#include "vbus_fixture.h"

namespace vantor::vbus::test {
namespace {

constexpr uint8_t kTao = 1, kPacket = 0, kSao = 2;
constexpr uint8_t kNextSessionAllowed = 3;

TEST_F(WriterTest, CdRTrackAtOnceMultisession) {
  insert(MediumKind::CdR80);
  ASSERT_TRUE(setWriteParameters(kTao, kNextSessionAllowed, 4, 8).ok());
  auto first = pattern(1000, 1);
  ASSERT_TRUE(write(0, std::vector<uint8_t>(first.begin(), first.begin() + 32 * 2048)).ok());
  ASSERT_TRUE(write(32, std::vector<uint8_t>(first.begin() + 32 * 2048, first.end())).ok());

  // While open: an incomplete track, NWA after the data, no TOC yet.
  auto ti = trackInfo(1, 1);
  EXPECT_EQ(ti.u32(12), 1000u);
  EXPECT_EQ(ti.u32(16), 359849u - 1000);
  EXPECT_EQ(ti.data[7] & 0x03, 0x03) << "NWA and LRA valid";
  EXPECT_EQ(ti.u32(28), 999u);
  EXPECT_EQ(discInfo().data[2] & 0x0F, 0x05) << "incomplete disc, incomplete session";

  ASSERT_TRUE(closeTrack(1).ok());
  ASSERT_TRUE(closeFunction(2).ok());

  // A closed track at once data track carries two run-out blocks; the next session's first
  // track starts after lead-out, lead-in and pre-gap: 11,400 blocks after the first session.
  auto di = discInfo();
  EXPECT_EQ(di.data[2] & 0x03, 1) << "appendable";
  EXPECT_EQ((di.data[2] >> 2) & 0x03, 0) << "last session empty";
  EXPECT_EQ(di.data[4], 2) << "the closed session and the empty next one";
  EXPECT_EQ(di.data[5], 2);
  EXPECT_EQ(di.data[6], 2);
  auto t1 = trackInfo(1, 1);
  EXPECT_EQ(t1.u32(24), 1002u) << "track size with run-out";
  EXPECT_EQ(t1.data[7] & 0x01, 0) << "no NWA on a closed track";
  auto t2 = trackInfo(1, 2);
  EXPECT_EQ(t2.data[3], 2) << "session";
  EXPECT_EQ(t2.u32(8), 1002u + 11400);
  EXPECT_EQ(t2.u32(12), 1002u + 11400);
  EXPECT_EQ(t2.u32(16), 359849u - (1002 + 11400));

  auto t = toc(0, false);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t.data[3], 1);
  EXPECT_EQ(t.u32(16), 1002u) << "lead-out";

  // The second session: 500 blocks at the new NWA; the third follows 6,900 blocks later.
  EXPECT_EQ(senseText(write(1003 + 11400, pattern(1, 0))), "5/21/02");
  ASSERT_TRUE(write(12402, pattern(500, 2)).ok());
  ASSERT_TRUE(closeTrack(2).ok());
  ASSERT_TRUE(closeFunction(2).ok());
  auto t3 = trackInfo(1, 3);
  EXPECT_EQ(t3.u32(12), 12402u + 502 + 6900);

  auto s = toc(1, false);
  EXPECT_EQ(s.data[2], 1);
  EXPECT_EQ(s.data[3], 2) << "last complete session";
  EXPECT_EQ(s.data[6], 2) << "its first track";
  EXPECT_EQ(s.u32(8), 12402u);

  // Full TOC: A0/A1/A2 and the track point per session, B0 with the next program area.
  auto full = toc(2, false);
  ASSERT_TRUE(full.ok());
  std::vector<std::pair<int, int>> points;
  size_t length = full.u16(0) + 2;
  for (size_t at = 4; at + 11 <= length; at += 11) points.push_back({full.data[at], full.data[at + 3]});
  EXPECT_NE(std::find(points.begin(), points.end(), std::make_pair(1, 0xB0)), points.end());
  EXPECT_NE(std::find(points.begin(), points.end(), std::make_pair(2, 0xA2)), points.end());
  EXPECT_NE(std::find(points.begin(), points.end(), std::make_pair(2, 2)), points.end());

  // The data reads back; the run-out blocks and the gap do not.
  auto r = read(12402, 500);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.data, pattern(500, 2));
  EXPECT_EQ(senseText(read(1000, 1)), "3/11/00");
  EXPECT_EQ(readCapacity().u32(0), 12402u + 502 - 1);
}

TEST_F(WriterTest, ClosingWithoutNextSessionFinalizes) {
  insert(MediumKind::CdRw74);
  ASSERT_TRUE(setWriteParameters(kTao, 0, 4, 8).ok());
  ASSERT_TRUE(write(0, pattern(64, 3)).ok());
  ASSERT_TRUE(closeTrack().ok());
  ASSERT_TRUE(closeFunction(2).ok());
  auto di = discInfo();
  EXPECT_EQ(di.data[2] & 0x0F, 0x0E) << "complete disc, complete session";
  EXPECT_EQ(di.data[4], 1);
  EXPECT_EQ(di.u32(16), 0xFFFFFFFFu);
  EXPECT_EQ(senseText(write(66 + 11400, pattern(1, 0))), "5/21/02");
}

TEST_F(WriterTest, NextWritableAddressRules) {
  insert(MediumKind::CdR80);
  ASSERT_TRUE(setWriteParameters(kTao, kNextSessionAllowed, 4, 8).ok());
  auto bad = write(5, pattern(1, 0));
  EXPECT_EQ(senseText(bad), "5/21/02");
  EXPECT_EQ(bad.sense[0] & 0x80, 0x80) << "information field valid";
  ASSERT_TRUE(write(0, pattern(10, 0)).ok());
  EXPECT_EQ(senseText(write(0, pattern(1, 0))), "5/21/02") << "no overwriting on a CD-R";
  EXPECT_EQ(senseText(write(11, pattern(1, 0))), "5/21/02") << "no holes";
  ASSERT_TRUE(write(10, pattern(1, 0)).ok());
  // Session at once needs a cue sheet first.
  ASSERT_TRUE(setWriteParameters(kSao, kNextSessionAllowed, 4, 8).ok());
  EXPECT_EQ(senseText(write(11, pattern(1, 0))), "5/2C/00");
  // A track can only be reserved when no track is open.
  ASSERT_TRUE(setWriteParameters(kTao, kNextSessionAllowed, 4, 8).ok());
  EXPECT_EQ(senseText(cmd({0x53, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0})), "5/2C/00");
  ASSERT_TRUE(closeTrack().ok());
  // A reserved track of 16 blocks: writing past its end is the end of its user area.
  ASSERT_TRUE(cmd({0x53, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0}).ok());
  auto reserved = trackInfo(1, 2);
  EXPECT_EQ(reserved.data[6] & 0x80, 0x80) << "reserved track";
  uint32_t start = reserved.u32(8);
  EXPECT_EQ(start, 13u + 150) << "after the run-out and the next track's pre-gap";
  EXPECT_EQ(senseText(write(start, pattern(17, 0))), "5/63/00");
  ASSERT_TRUE(write(start, pattern(16, 0)).ok());
  EXPECT_EQ(trackInfo(1, 3).u32(8), start + 16 + 150) << "the invisible track follows the reserved one";
}

TEST_F(WriterTest, FullDiscRefusesMoreData) {
  insert(MediumKind::DvdPlusR);
  auto t = trackInfo(1, 1);
  uint32_t free = t.u32(16);
  // Reserve everything but 32 blocks, fill the rest and overflow it.
  ASSERT_TRUE(
      cmd({0x53, 0, 0, 0, 0, static_cast<uint8_t>((free - 32) >> 24), static_cast<uint8_t>((free - 32) >> 16),
           static_cast<uint8_t>((free - 32) >> 8), static_cast<uint8_t>(free - 32), 0, 0, 0})
          .ok());
  auto last = trackInfo(1, 2);
  EXPECT_EQ(last.u32(16), 32u);
  EXPECT_EQ(senseText(write(last.u32(12), pattern(33, 0))), "5/63/00");
  EXPECT_TRUE(write(last.u32(12), pattern(32, 0)).ok());
}

TEST_F(WriterTest, AudioTrackAtOnceReadBackWithReadCd) {
  insert(MediumKind::CdR80);
  // Audio blocks in a track whose mode says data: refused.
  ASSERT_TRUE(setWriteParameters(kTao, kNextSessionAllowed, 4, 0).ok());
  EXPECT_EQ(senseText(write(0, pattern(2, 9, 2352), 2352)), "5/64/00");
  ASSERT_TRUE(setWriteParameters(kTao, kNextSessionAllowed, 0, 0).ok());
  auto pcm = pattern(20, 9, 2352);
  ASSERT_TRUE(write(0, pcm, 2352).ok());
  ASSERT_TRUE(closeTrack().ok());
  auto t1 = trackInfo(1, 1);
  EXPECT_EQ(t1.u32(24), 20u) << "audio tracks have no run-out";
  EXPECT_EQ(t1.data[5] & 0x0F, 0) << "audio track mode";
  // A data track in the same session starts after the 150-block pre-gap.
  ASSERT_TRUE(setWriteParameters(kTao, kNextSessionAllowed, 4, 8).ok());
  EXPECT_EQ(trackInfo(1, 2).u32(12), 170u);
  ASSERT_TRUE(write(170, pattern(2, 0)).ok());
  EXPECT_EQ(trackInfo(1, 2).data[5] & 0x0F, 4) << "data track mode";

  auto cd = cmd({0xBE, 0x04, 0, 0, 0, 2, 0, 0, 3, 0x10, 0, 0}, 3 * 2352);
  ASSERT_TRUE(cd.ok()) << senseText(cd);
  EXPECT_TRUE(std::equal(cd.data.begin(), cd.data.end(), pcm.begin() + 2 * 2352));
  EXPECT_EQ(senseText(read(0, 1)), "5/64/00") << "READ(10) of an audio sector";
  EXPECT_EQ(senseText(cmd({0xBE, 0x08, 0, 0, 0, 0, 0, 0, 1, 0x10, 0, 0}, 2352)), "5/64/00")
      << "expected Mode 1 on an audio track";
}

// Track at once on a CD: SYNCHRONIZE CACHE after a track's last WRITE ends the track; the
// next one starts after the pause of page 05h (audio) or the 150-block pre-gap (data).
TEST_F(WriterTest, SynchronizeCacheEndsATrackAtOnceTrack) {
  insert(MediumKind::CdR80);
  const std::initializer_list<uint8_t> sync{0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(setWriteParameters(kTao, kNextSessionAllowed, 4, 8).ok());
  ASSERT_TRUE(write(0, pattern(100, 1)).ok());
  ASSERT_TRUE(cmd(sync).ok());
  auto t1 = trackInfo(1, 1);
  EXPECT_EQ(t1.data[7] & 0x01, 0) << "closed: no next writable address";
  EXPECT_EQ(t1.u32(24), 102u) << "with its two run-out blocks";
  EXPECT_EQ(senseText(write(100, pattern(1, 2))), "5/21/02") << "the old track takes nothing more";
  EXPECT_TRUE(closeTrack(1).ok()) << "closing it again is harmless";

  // Audio pauses of 75 and then 300 blocks (both bytes of the field).
  ASSERT_TRUE(setWriteParameters(kTao, kNextSessionAllowed, 0, 0, 0, 75).ok());
  EXPECT_EQ(trackInfo(1, 2).u32(8), 102u + 75);
  ASSERT_TRUE(write(177, pattern(10, 3, 2352), 2352).ok());
  ASSERT_TRUE(cmd(sync).ok());
  ASSERT_TRUE(setWriteParameters(kTao, kNextSessionAllowed, 0, 0, 0, 300).ok());
  EXPECT_EQ(trackInfo(1, 3).u32(8), 187u + 300);
  EXPECT_EQ(senseText(write(187 + 150, pattern(10, 4, 2352), 2352)), "5/21/02") << "not the fixed pre-gap";
  ASSERT_TRUE(write(487, pattern(10, 4, 2352), 2352).ok());
  ASSERT_TRUE(cmd(sync).ok());
  EXPECT_EQ(trackInfo(1, 3).u32(24), 10u) << "audio: no run-out";
  EXPECT_TRUE(cmd(sync).ok()) << "nothing open: nothing to end";

  // Packet writing keeps its track open across a cache flush.
  ASSERT_TRUE(setWriteParameters(kPacket, kNextSessionAllowed, 5, 8).ok());
  ASSERT_TRUE(write(497 + 150, pattern(16, 5)).ok());
  ASSERT_TRUE(cmd(sync).ok());
  auto t4 = trackInfo(1, 4);
  EXPECT_EQ(t4.data[7] & 0x01, 1) << "still open";
  EXPECT_EQ(t4.u32(12), 647u + 16);
  ASSERT_TRUE(closeTrack().ok());
  ASSERT_TRUE(closeFunction(2).ok());
  auto toc0 = toc(0, false);
  ASSERT_TRUE(toc0.ok());
  EXPECT_EQ(toc0.data[3], 4) << "four tracks in the table of contents";
}

TEST_F(WriterTest, TestWriteRecordsNothing) {
  insert(MediumKind::CdR80);
  ASSERT_TRUE(setWriteParameters(kTao, kNextSessionAllowed, 4, 8, 0x10).ok());
  ASSERT_TRUE(write(0, pattern(64, 1)).ok());
  EXPECT_EQ(senseText(write(0, pattern(1, 1))), "5/21/02") << "the simulation walks on";
  ASSERT_TRUE(write(64, pattern(64, 1)).ok());
  ASSERT_TRUE(closeTrack().ok());
  ASSERT_TRUE(closeFunction(2).ok());
  EXPECT_EQ(discInfo().data[2] & 0x03, 0) << "still blank";
  EXPECT_EQ(trackInfo(1, 1).u32(12), 0u);
}

TEST_F(WriterTest, CdSessionAtOnceWithCueSheet) {
  insert(MediumKind::CdR80);
  ASSERT_TRUE(setWriteParameters(kSao, kNextSessionAllowed, 4, 8).ok());
  // Lead-in, track 1 pre-gap at 00:00:00 and data from 00:02:00, lead-out 100 blocks later.
  std::vector<uint8_t> cue{0x41, 0x00, 0x00, 0x14, 0x00, 0, 0, 0, //
                           0x41, 0x01, 0x00, 0x10, 0x00, 0, 0, 0, //
                           0x41, 0x01, 0x01, 0x10, 0x00, 0, 2, 0, //
                           0x41, 0xAA, 0x01, 0x14, 0x00, 0, 3, 25};
  EXPECT_EQ(senseText(write(0, pattern(1, 0))), "5/2C/00") << "no cue sheet yet";
  ASSERT_TRUE(cmdOut({0x5D, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(cue.size()), 0}, cue).ok());
  EXPECT_EQ(senseText(write(0, pattern(1, 0))), "5/21/02") << "the pre-gap comes first";
  ASSERT_TRUE(write(0xFFFFFF6A, std::vector<uint8_t>(150 * 2048, 0)).ok()); // LBA -150
  ASSERT_TRUE(write(0, pattern(60, 4)).ok());
  EXPECT_EQ(discInfo().data[2] & 0x03, 1) << "writing";
  ASSERT_TRUE(write(60, pattern(40, 5)).ok());
  // The last block closes the session by itself.
  auto di = discInfo();
  EXPECT_EQ(di.data[4], 2);
  EXPECT_EQ(trackInfo(1, 1).u32(24), 100u) << "no run-out in a session at once";
  EXPECT_EQ(trackInfo(1, 2).u32(12), 100u + 11400);
  EXPECT_EQ(read(60, 40).data, pattern(40, 5));
  // A cue sheet must start where the disc's next session starts.
  cue[10 + 8 * 2 - 2] = 0; // leave track 1: wrong track number for the second session
  EXPECT_EQ(senseText(cmdOut({0x5D, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(cue.size()), 0}, cue)),
            "5/26/00");
}

// An audio session at once whose cue sheet has a catalogue number and an ISRC, and whose
// lead-in the host writes with CD-TEXT packs in its R-W sub-channel: READ TOC format 5 gives
// the packs back once, however often the lead-in repeats them.
TEST_F(WriterTest, SessionAtOnceKeepsTheLeadInsCdText) {
  insert(MediumKind::CdR80);
  ASSERT_TRUE(setWriteParameters(kSao, kNextSessionAllowed, 0, 0).ok());
  std::vector<uint8_t> cue{0x02, '0',  '1',  '2',  '3',  '4', '5', '6', //
                           0x02, '7',  '8',  '9',  '0',  '1', '2', 0,   //
                           0x01, 0x00, 0x00, 0x41, 0x00, 0,   0,   0,   // lead-in with sub-channel
                           0x03, 0x01, 'D',  'E',  'X',  'Y', '1', '2', //
                           0x03, 0x01, '3',  '0',  '0',  '0', '0', '1', //
                           0x01, 0x01, 0x00, 0x00, 0x00, 0,   0,   0,   //
                           0x01, 0x01, 0x01, 0x00, 0x00, 0,   2,   0,   //
                           0x01, 0xAA, 0x01, 0x01, 0x00, 0,   2,   30};
  ASSERT_TRUE(cmdOut({0x5D, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(cue.size()), 0}, cue).ok());
  // Three packs; each lead-in block carries four as 24 six-bit symbols.
  std::vector<std::vector<uint8_t>> packs;
  for (uint8_t i = 0; i < 3; ++i) {
    std::vector<uint8_t> p(18);
    for (size_t b = 0; b < p.size(); ++b) p[b] = static_cast<uint8_t>(0x80 + i * 31 + b * 7);
    packs.push_back(p);
  }
  auto symbols = [](const std::vector<uint8_t>& p) {
    std::vector<uint8_t> out;
    for (size_t bit = 0; bit < 144; bit += 6) {
      uint8_t v = 0;
      for (size_t k = 0; k < 6; ++k)
        v = static_cast<uint8_t>(v << 1 | (p[(bit + k) / 8] >> (7 - (bit + k) % 8) & 1));
      out.push_back(v);
    }
    return out;
  };
  const auto di = discInfo();
  const int64_t leadIn = (int64_t{di.data[17]} * 60 + di.data[18]) * 75 + di.data[19] - 450150;
  ASSERT_LT(leadIn, -150);
  std::vector<uint8_t> leadInData;
  for (int64_t lba = leadIn, pack = 0; lba < -150; ++lba)
    for (int k = 0; k < 4; ++k, ++pack) {
      auto s = symbols(packs[static_cast<size_t>(pack % 3)]);
      leadInData.insert(leadInData.end(), s.begin(), s.end());
    }
  // In two WRITEs, the second running on into the first pre-gap.
  const size_t half = leadInData.size() / 96 / 2 * 96;
  ASSERT_TRUE(
      write(static_cast<uint32_t>(leadIn), {leadInData.begin(), leadInData.begin() + long(half)}, 96).ok());
  std::vector<uint8_t> rest(leadInData.begin() + long(half), leadInData.end());
  const auto restBlocks = static_cast<uint32_t>(rest.size() / 96);
  rest.resize(rest.size() + 10 * 2352, 0);
  auto l = static_cast<uint32_t>(leadIn + static_cast<int64_t>(half / 96));
  const uint32_t blocks = restBlocks + 10;
  ASSERT_TRUE(cmdOut({0x2A, 0, uint8_t(l >> 24), uint8_t(l >> 16), uint8_t(l >> 8), uint8_t(l), 0,
                      uint8_t(blocks >> 8), uint8_t(blocks), 0},
                     rest)
                  .ok());
  EXPECT_EQ(toc(5, false).u16(0), 2) << "no packs before the session is written";
  ASSERT_TRUE(write(static_cast<uint32_t>(-140), std::vector<uint8_t>(140 * 2352, 0), 2352).ok());
  ASSERT_TRUE(write(0, pattern(30, 3, 2352), 2352).ok());
  const auto text = toc(5, false);
  ASSERT_TRUE(text.ok());
  ASSERT_EQ(text.u16(0), 2 + 3 * 18);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(std::vector<uint8_t>(text.data.begin() + long(4 + i * 18),
                                   text.data.begin() + long(4 + (i + 1) * 18)),
              packs[i]);
}

// A 90-minute disc: a session at once may end past 90:00:00, which is program area there.
TEST_F(WriterTest, CueSheetOfANinetyMinuteDisc) {
  insert(MediumKind::CdR90);
  ASSERT_TRUE(setWriteParameters(kSao, kNextSessionAllowed, 4, 8).ok());
  std::vector<uint8_t> cue{0x41, 0x00, 0x00, 0x14, 0x00, 0,  0,  0, //
                           0x41, 0x01, 0x00, 0x10, 0x00, 0,  0,  0, //
                           0x41, 0x01, 0x01, 0x10, 0x00, 0,  2,  0, //
                           0x41, 0xAA, 0x01, 0x14, 0x00, 90, 30, 0};
  const uint8_t length = static_cast<uint8_t>(cue.size());
  EXPECT_TRUE(cmdOut({0x5D, 0, 0, 0, 0, 0, 0, 0, length, 0}, cue).ok());
  cue[29] = 91; // past the disc's last possible lead-out, 91:01:48
  cue[30] = 2;
  EXPECT_EQ(senseText(cmdOut({0x5D, 0, 0, 0, 0, 0, 0, 0, length, 0}, cue)), "5/26/00");
}

TEST_F(WriterTest, DvdPlusRSessions) {
  insert(MediumKind::DvdPlusR);
  ASSERT_TRUE(write(0, pattern(100, 1)).ok());
  ASSERT_TRUE(cmd({0x5B, 0, 0x01, 0, 0, 1, 0, 0, 0, 0}).ok());
  ASSERT_TRUE(cmd({0x5B, 0, 0x02, 0, 0, 0xFF, 0, 0, 0, 0}).ok());
  auto di = discInfo();
  EXPECT_EQ(di.data[2] & 0x03, 1) << "appendable";
  EXPECT_EQ(di.data[4], 2);
  // DVD tracks end on a 16-block ECC boundary.
  EXPECT_EQ(trackInfo(1, 1).u32(24), 112u);
  uint32_t next = trackInfo(1, 2).u32(12);
  EXPECT_EQ(next % 16, 0u);
  EXPECT_GT(next, 112u);
  ASSERT_TRUE(write(next, pattern(40, 2)).ok());
  ASSERT_TRUE(closeTrack(2).ok());
  ASSERT_TRUE(closeFunction(5).ok()); // finalize
  di = discInfo();
  EXPECT_EQ(di.data[2] & 0x0F, 0x0E);
  EXPECT_EQ(di.data[4], 2);
  auto t = toc(0, false);
  EXPECT_EQ(t.data[3], 2);
  EXPECT_EQ(read(next, 40).data, pattern(40, 2));
  // A DVD+R ignores the write parameters page and has no other close functions of DVD-R.
  EXPECT_EQ(senseText(closeFunction(3)), "5/24/00");
}

TEST_F(WriterTest, DvdRIncrementalAndDiscAtOnce) {
  insert(MediumKind::DvdR);
  ASSERT_TRUE(setWriteParameters(kPacket, kNextSessionAllowed, 5, 8, 0x60).ok());
  auto inv = trackInfo(1, 1);
  EXPECT_EQ(inv.data[6] & 0x20, 0x20) << "incremental";
  EXPECT_EQ(inv.u32(20), 16u) << "ECC block";
  ASSERT_TRUE(write(0, pattern(48, 1)).ok());
  ASSERT_TRUE(closeTrack(1).ok());
  ASSERT_TRUE(closeFunction(2).ok());
  EXPECT_EQ(discInfo().data[2] & 0x03, 1);
  uint32_t next = trackInfo(1, 2).u32(12);
  // Disc at once needs the track reserved first; track at once is not a DVD-R write type.
  ASSERT_TRUE(setWriteParameters(kSao, kNextSessionAllowed, 5, 8).ok());
  EXPECT_EQ(senseText(write(next, pattern(16, 2))), "5/2C/00");
  ASSERT_TRUE(setWriteParameters(kTao, kNextSessionAllowed, 5, 8).ok());
  EXPECT_EQ(senseText(write(next, pattern(16, 2))), "5/64/00");
  ASSERT_TRUE(setWriteParameters(kSao, 0, 5, 8).ok());
  ASSERT_TRUE(cmd({0x53, 0, 0, 0, 0, 0, 0, 0, 48, 0, 0, 0}).ok());
  ASSERT_TRUE(write(next, pattern(32, 2)).ok());
  ASSERT_TRUE(closeFunction(2).ok());
  // The drive padded the 16 blocks the host left out of its reservation.
  auto padded = read(next + 32, 16);
  ASSERT_TRUE(padded.ok()) << senseText(padded);
  EXPECT_TRUE(std::all_of(padded.data.begin(), padded.data.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(discInfo().data[2] & 0x03, 2) << "no next session allowed: finalized";

  // SEND DVD STRUCTURE time stamp: 14 digits after an 8-byte header.
  std::string when = "20261213014500";
  std::vector<uint8_t> stamp{0x00, 0x14, 0, 0, 0, 0, 0, 0};
  stamp.insert(stamp.end(), when.begin(), when.end());
  EXPECT_TRUE(cmdOut({0xBF, 0, 0, 0, 0, 0, 0, 0x0F, 0, 22, 0, 0}, stamp).ok());
  stamp[10] = 'x';
  EXPECT_EQ(senseText(cmdOut({0xBF, 0, 0, 0, 0, 0, 0, 0x0F, 0, 22, 0, 0}, stamp)), "5/26/00");
}

} // namespace
} // namespace vantor::vbus::test
