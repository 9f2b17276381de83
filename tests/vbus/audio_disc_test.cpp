// An audio CD recorded track at once and read as a CD player's drive reads it: the table of
// contents in its three forms (and with the format in the control byte, as hosts of the
// first CD-ROM command set send it), and READ CD of audio sectors with C2 error pointers
// and the formatted Q sub-channel.

#include "vbus_fixture.h"

namespace vantor::vbus::test {
namespace {

constexpr uint8_t kTao = 1;
constexpr uint8_t kNextSessionAllowed = 3;

struct TocEntry {
  int point;
  int adrControl;
  uint32_t address; // LBA, or 00MMSSFF
  bool operator==(const TocEntry&) const = default;
};

uint32_t msf(int m, int s, int f) { return uint32_t(m) << 16 | uint32_t(s) << 8 | uint32_t(f); }

// The descriptors of a READ TOC format 0 or 1 answer.
std::vector<TocEntry> entries(const Result& r) {
  std::vector<TocEntry> out;
  size_t length = std::min<size_t>(r.u16(0) + 2u, r.data.size());
  for (size_t at = 4; at + 8 <= length; at += 8)
    out.push_back({r.data[at + 2], r.data[at + 1], r.u32(at + 4)});
  return out;
}

// The points of a full TOC (format 2): session, ADR/control, point and the P time.
struct FullEntry {
  int session, adrControl, point;
  uint32_t p;
  bool operator==(const FullEntry&) const = default;
};
std::vector<FullEntry> fullEntries(const Result& r) {
  std::vector<FullEntry> out;
  size_t length = std::min<size_t>(r.u16(0) + 2u, r.data.size());
  for (size_t at = 4; at + 11 <= length; at += 11)
    out.push_back(
        {r.data[at], r.data[at + 1], r.data[at + 3], msf(r.data[at + 8], r.data[at + 9], r.data[at + 10])});
  return out;
}

class AudioDisc : public WriterTest {
protected:
  // Three audio tracks of 40, 20 and 10 sectors after pauses of 150 (before the first,
  // LBA -150 to -1), 75 and 300 sectors: they start at 0, 115 and 435; the lead-out at 445.
  void SetUp() override {
    WriterTest::SetUp();
    insert(MediumKind::CdR80);
    const uint16_t pauses[] = {150, 75, 300};
    const uint32_t lengths[] = {40, 20, 10};
    uint32_t next = 0;
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(setWriteParameters(kTao, kNextSessionAllowed, 0, 0, 0, pauses[i]).ok());
      uint32_t start = trackInfo(1, 0xFF).u32(12);
      if (i) {
        EXPECT_EQ(start, next + pauses[i]);
      }
      pcm_.push_back(pattern(lengths[i], 20 + i, 2352));
      ASSERT_TRUE(write(start, pcm_.back(), 2352).ok());
      ASSERT_TRUE(cmd({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}).ok()); // ends the track
      next = start + lengths[i];
    }
    ASSERT_TRUE(closeFunction(2).ok());
  }

  Result readCd(uint32_t lba, uint8_t blocks, uint8_t sectorType, uint8_t fields, uint8_t subChannel,
                size_t length) {
    auto l = be(lba, 4);
    return cmd({0xBE, static_cast<uint8_t>(sectorType << 2), l[0], l[1], l[2], l[3], 0, 0, blocks, fields,
                subChannel, 0},
               length);
  }

  std::vector<std::vector<uint8_t>> pcm_;
};

TEST_F(AudioDisc, TableOfContentsInEveryForm) {
  const std::vector<TocEntry> lba = {{1, 0x10, 0}, {2, 0x10, 115}, {3, 0x10, 435}, {0xAA, 0x10, 445}};
  const std::vector<TocEntry> asMsf = {{1, 0x10, msf(0, 2, 0)},
                                       {2, 0x10, msf(0, 3, 40)},
                                       {3, 0x10, msf(0, 7, 60)},
                                       {0xAA, 0x10, msf(0, 7, 70)}};
  struct Case {
    const char* name;
    std::initializer_list<uint8_t> cdb;
    std::vector<TocEntry> expected;
    int first, last;
  } cases[] = {
      {"format 0, LBA", {0x43, 0, 0, 0, 0, 0, 0, 0x03, 0, 0}, lba, 1, 3},
      {"format 0, MSF", {0x43, 0x02, 0, 0, 0, 0, 0, 0x03, 0, 0}, asMsf, 1, 3},
      {"format 0 from track 2", {0x43, 0, 0, 0, 0, 0, 2, 0x03, 0, 0}, {lba.begin() + 1, lba.end()}, 1, 3},
      {"format 0, the lead-out", {0x43, 0x02, 0, 0, 0, 0, 0xAA, 0x03, 0, 0}, {asMsf.back()}, 1, 3},
      {"format 1", {0x43, 0, 1, 0, 0, 0, 0, 0x03, 0, 0}, {{1, 0x10, 0}}, 1, 1},
      {"format 1 in the control byte", {0x43, 0, 0, 0, 0, 0, 0, 0x03, 0, 0x40}, {{1, 0x10, 0}}, 1, 1},
      {"format 1 in MSF", {0x43, 0x02, 1, 0, 0, 0, 0, 0x03, 0, 0}, {{1, 0x10, msf(0, 2, 0)}}, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = cmd(c.cdb, 768);
    ASSERT_TRUE(r.ok()) << senseText(r);
    EXPECT_EQ(r.data[2], c.first);
    EXPECT_EQ(r.data[3], c.last);
    EXPECT_EQ(entries(r), c.expected);
  }

  // The full TOC: A0 (first track, disc type CD-DA), A1 (last track), A2 (lead-out), the
  // tracks with their starts, then B0 and C0 of a disc open for another session.
  auto full = cmd({0x43, 0x02, 2, 0, 0, 0, 1, 0x03, 0, 0}, 768);
  ASSERT_TRUE(full.ok()) << senseText(full);
  auto points = fullEntries(full);
  ASSERT_EQ(points.size(), 8u);
  EXPECT_EQ(points[0], (FullEntry{1, 0x10, 0xA0, msf(1, 0x00, 0)}));
  EXPECT_EQ(points[1], (FullEntry{1, 0x10, 0xA1, msf(3, 0, 0)}));
  EXPECT_EQ(points[2], (FullEntry{1, 0x10, 0xA2, msf(0, 7, 70)}));
  EXPECT_EQ(points[3], (FullEntry{1, 0x10, 1, msf(0, 2, 0)}));
  EXPECT_EQ(points[4], (FullEntry{1, 0x10, 2, msf(0, 3, 40)}));
  EXPECT_EQ(points[5], (FullEntry{1, 0x10, 3, msf(0, 7, 60)}));
  EXPECT_EQ(points[6].point, 0xB0);
  EXPECT_EQ(points[7].point, 0xC0);
  auto fromControlByte = cmd({0x43, 0x02, 0, 0, 0, 0, 1, 0x03, 0, 0x80}, 768);
  ASSERT_TRUE(fromControlByte.ok()) << senseText(fromControlByte);
  EXPECT_EQ(fromControlByte.data, full.data) << "format 2 in the control byte";
}

TEST_F(AudioDisc, ReadCdOfAudioSectors) {
  // CD-DA and "any" sector type, without and with C2 error pointers (294 bytes, or 296 with
  // the block error byte): the sectors as written, every pointer clear.
  struct Case {
    uint8_t sectorType, fields;
    size_t c2;
  } cases[] = {{1, 0x10, 0}, {0, 0xF8, 0}, {1, 0x12, 294}, {0, 0x14, 296}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << int(c.sectorType) << " fields " << int(c.fields));
    const size_t stride = 2352 + c.c2;
    auto r = readCd(115 + 3, 5, c.sectorType, c.fields, 0, 5 * stride);
    ASSERT_TRUE(r.ok()) << senseText(r);
    for (size_t i = 0; i < 5; ++i) {
      auto sector = r.data.begin() + static_cast<std::ptrdiff_t>(i * stride);
      EXPECT_TRUE(
          std::equal(sector, sector + 2352, pcm_[1].begin() + static_cast<std::ptrdiff_t>((3 + i) * 2352)));
      EXPECT_TRUE(std::all_of(sector + 2352, sector + static_cast<std::ptrdiff_t>(stride),
                              [](uint8_t b) { return b == 0; }));
    }
  }

  // The pause before track 2 reads as silence; the formatted Q names track 2, index 0, and
  // counts down to its start.
  auto gap = readCd(114, 1, 1, 0x10, 2, 2352 + 16);
  ASSERT_TRUE(gap.ok()) << senseText(gap);
  EXPECT_TRUE(std::all_of(gap.data.begin(), gap.data.begin() + 2352, [](uint8_t b) { return b == 0; }));
  const std::vector<uint8_t> gapQ(gap.data.begin() + 2352, gap.data.end());
  EXPECT_EQ(gapQ, (std::vector<uint8_t>{0x01, 0x02, 0x00, 0x00, 0x00, 0x01, 0, 0x00, 0x03, 0x39, 0, 0, 0, 0,
                                        0, 0}));
  // Index 1 of track 3, five sectors in: 00:00:05 in the track, 00:07:65 on the disc.
  auto q = readCd(440, 1, 1, 0x00, 2, 16);
  ASSERT_TRUE(q.ok()) << senseText(q);
  EXPECT_EQ(q.data, (std::vector<uint8_t>{0x01, 0x03, 0x01, 0x00, 0x00, 0x05, 0, 0x00, 0x07, 0x65, 0, 0, 0, 0,
                                          0, 0}));

  // Past the lead-out, raw P-W sub-channel, a data sector type on audio: refused.
  EXPECT_EQ(senseText(readCd(445, 1, 1, 0x10, 0, 2352)), "5/21/00");
  EXPECT_EQ(senseText(readCd(0, 1, 1, 0x10, 1, 2352 + 96)), "5/24/00");
  EXPECT_EQ(senseText(readCd(0, 1, 2, 0x10, 0, 2352)), "5/64/00");
  // More sectors than the host's buffer holds: the buffer is filled, nothing more.
  auto big = readCd(0, 40, 1, 0x10, 0, 2 * 2352);
  ASSERT_TRUE(big.ok()) << senseText(big);
  EXPECT_TRUE(std::equal(big.data.begin(), big.data.end(), pcm_[0].begin()));
}

// The session left open, then closed for good: no table of contents while it is open (the
// track information has the track), and no B0 point once the disc takes no further session.
TEST_F(WriterTest, AudioSessionOpenThenClosedForGood) {
  insert(MediumKind::CdRw80);
  ASSERT_TRUE(setWriteParameters(kTao, 0, 0, 0).ok());
  ASSERT_TRUE(write(0, pattern(30, 5, 2352), 2352).ok());
  ASSERT_TRUE(cmd({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}).ok());
  EXPECT_EQ(senseText(toc(0, false)), "5/24/00");
  auto track = trackInfo(1, 1);
  EXPECT_EQ(track.u32(24), 30u);
  EXPECT_EQ(track.data[5] & 0x0F, 0) << "audio";
  EXPECT_EQ(discInfo().data[2] & 0x0F, 0x05) << "incomplete disc, incomplete session";

  ASSERT_TRUE(closeFunction(2).ok());
  EXPECT_EQ(discInfo().data[2] & 0x03, 2) << "complete";
  auto full = toc(2, true, 1);
  ASSERT_TRUE(full.ok()) << senseText(full);
  std::vector<int> points;
  for (const auto& e : fullEntries(full)) points.push_back(e.point);
  EXPECT_EQ(points, (std::vector<int>{0xA0, 0xA1, 0xA2, 1}));
  EXPECT_EQ(entries(toc(0, false)), (std::vector<TocEntry>{{1, 0x10, 0}, {0xAA, 0x10, 30}}));
  auto atip = toc(4, true);
  ASSERT_TRUE(atip.ok()) << senseText(atip);
  EXPECT_EQ(atip.data[6] & 0xC0, 0xC0) << "a rewritable disc";
}

} // namespace
} // namespace vantor::vbus::test
