// Formatting Blu-ray discs: the formats READ FORMAT CAPACITIES offers, FORMAT UNIT with
// them, what a format keeps, and the unit attention that follows it.

#include "vbus_fixture.h"

namespace vantor::vbus::test {
namespace {

class BluRayFormat : public WriterTest {
protected:
  // FORMAT UNIT with one descriptor: blocks, type and sub-type, type parameter.
  Result format(uint32_t blocks, uint8_t type, uint8_t subtype, uint32_t param = 0, bool immediate = false) {
    std::vector<uint8_t> list{0x00, static_cast<uint8_t>(0x80 | (immediate ? 0x02 : 0)), 0x00, 0x08};
    for (uint8_t b : be(blocks, 4)) list.push_back(b);
    list.push_back(static_cast<uint8_t>(type << 2 | subtype));
    for (uint8_t b : be(param, 3)) list.push_back(b);
    return cmdOut({0x04, 0x11, 0, 0, 0, 0}, list);
  }
  // The format descriptors after the current one: (blocks, type).
  std::vector<std::pair<uint32_t, uint8_t>> formats() {
    auto fc = formatCapacities();
    EXPECT_TRUE(fc.ok()) << senseText(fc);
    std::vector<std::pair<uint32_t, uint8_t>> out;
    for (size_t at = 12; at + 8 <= 4u + fc.data[3]; at += 8)
      out.push_back({fc.u32(at), static_cast<uint8_t>(fc.data[at + 4] >> 2)});
    return out;
  }
};

TEST_F(BluRayFormat, OffersSpareAreaFormatsPerLayer) {
  using F = std::vector<std::pair<uint32_t, uint8_t>>;
  insert(MediumKind::BdRe);
  EXPECT_EQ(formats(),
            (F{{11826176, 0x00}, {11826176, 0x30}, {11564032, 0x30}, {12088320, 0x30}, {12219392, 0x31}}));
  insert(MediumKind::BdReDl);
  EXPECT_EQ(formats().front(), (std::pair<uint32_t, uint8_t>{23652352, 0x00}));
  insert(MediumKind::BdR);
  EXPECT_EQ(formats(), (F{{11826176, 0x00}, {11826176, 0x32}, {11564032, 0x32}, {12088320, 0x32}}));
  // A BD-R that holds data takes no format any more.
  ASSERT_TRUE(write(0, pattern(32, 1)).ok());
  EXPECT_TRUE(formats().empty());
  EXPECT_EQ(senseText(format(11826176, 0x32, 0)), "5/30/05");
}

TEST_F(BluRayFormat, FormatsBdReAndAnnouncesTheNewCapacity) {
  insert(MediumKind::BdRe);
  EXPECT_EQ(senseText(write(0, pattern(32, 1))), "5/30/10") << "unformatted";
  // Sizes the drive does not offer, a quick reformat of a disc never formatted, a BD-R type.
  EXPECT_EQ(senseText(format(11826177, 0x30, 1)), "5/26/00");
  EXPECT_EQ(senseText(format(11826176, 0x30, 0)), "5/26/00");
  EXPECT_EQ(senseText(format(11826176, 0x32, 0)), "5/26/00");

  ASSERT_TRUE(format(0xFFFFFFFF, 0x30, 1).ok()); // the default spare areas
  EXPECT_EQ(senseText(tur()), "6/28/00") << "the capacity changed";
  EXPECT_TRUE(tur().ok()) << "once";
  auto fc = formatCapacities();
  EXPECT_EQ(fc.u32(4), 11826176u);
  EXPECT_EQ(fc.data[8] & 0x03, 2) << "formatted";
  auto rw = cmd({0x46, 0x02, 0x00, 0x20, 0, 0, 0, 0, 24, 0}, 24);
  ASSERT_TRUE(rw.ok());
  EXPECT_EQ(rw.data[10] & 0x01, 0x01) << "Random Writable is current";
  EXPECT_EQ(rw.u32(12), 11826175u) << "last LBA";

  // Written anywhere; a quick reformat keeps the data, a certification clears it.
  ASSERT_TRUE(write(1000, pattern(32, 2)).ok());
  ASSERT_TRUE(format(12088320, 0x30, 0).ok());
  tur();
  EXPECT_EQ(formatCapacities().u32(4), 12088320u);
  EXPECT_EQ(read(1000, 32).data, pattern(32, 2));
  ASSERT_TRUE(format(11826176, 0x30, 2, 0, true).ok());
  ASSERT_TRUE(waitReady()) << "the unit attention ends the wait too";
  EXPECT_EQ(read(1000, 32).data, std::vector<uint8_t>(32 * 2048, 0));
  // Without spare areas: the whole zone.
  ASSERT_TRUE(format(12219392, 0x31, 0).ok());
  tur();
  EXPECT_EQ(formatCapacities().u32(4), 12219392u);
}

TEST_F(BluRayFormat, BdrSessionsOnClustersAndClosing) {
  insert(MediumKind::BdR);
  ASSERT_TRUE(write(0, pattern(40, 1)).ok());
  ASSERT_TRUE(closeTrack().ok());
  ASSERT_TRUE(closeFunction(0x02).ok());
  auto di = discInfo();
  EXPECT_EQ(di.data[2] & 0x03, 1) << "appendable after closing a session";
  auto next = trackInfo(1, 2);
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(next.u32(12), 64u) << "the next session starts at the next cluster";
  EXPECT_EQ(senseText(closeFunction(0x05)), "5/24/00") << "a DVD+R function";
  ASSERT_TRUE(write(64, pattern(32, 2)).ok());
  ASSERT_TRUE(closeTrack().ok());
  ASSERT_TRUE(closeFunction(0x06).ok());
  EXPECT_EQ(discInfo().data[2] & 0x03, 2) << "closed";
  EXPECT_EQ(read(0, 40).data, pattern(40, 1));
  EXPECT_EQ(read(64, 32).data, pattern(32, 2));
}

} // namespace
} // namespace vantor::vbus::test
