// CD-TEXT packs and CUE sheets on hand-made input: the CRC against an independent value,
// texts across pack boundaries and back, damaged packs, and the sheets' errors.

#include "audiodisc/audio_cue.h"
#include "audiodisc/cd_text.h"
#include "audiodisc/cue_file.h"

#include <gtest/gtest.h>

namespace vantor::audiodisc {
namespace {

TEST(CdText, CrcIsTheInvertedCcittOfTheFirst16Bytes) {
  // The array has 18 bytes but only 16 are given, so the two CRC bytes at offsets 16 and 17 are
  // zero. The expected value therefore depends on bytes 0 to 15 alone: the 0x80 pack type, three
  // zero header bytes and twelve text bytes.
  const uint8_t pack[18] = {0x80, 0, 0, 0, 'D', 'a', 's', ' ', 'A', 'l', 'b', 'u', 'm', 0, 'E', 'r'};
  EXPECT_EQ(CdTextCrc(pack), 0xAE0D);
}

// The album title and the third track's title are longer than the text field of one pack, so each
// is split over several packs. The second track is empty in every field but still has to come back
// as its own entry.
TEST(CdText, TextsSurviveEncodingAcrossPacks) {
  TCdText t;
  t.FirstTrack = 3;
  // The six fields are set in order; the title, performer and last field are filled and the middle
  // three are empty, so empty fields between filled ones must survive the round trip.
  t.Album = {"An album title longer than one pack", "Performer", "", "", "", "A message"};
  // Numbering starts at FirstTrack = 3, so these three entries are tracks 3, 4 and 5.
  t.Tracks = {{"One", "P1", "S1", "C1", "A1", ""},
              {"", "", "", "", "", ""},
              {"A title of more than fifteen characters", "P3", "", "", "", "M3"}};
  std::vector<std::string> notes;
  // Notes report text that could not be encoded as given; plain ASCII like this produces none.
  const auto packs = EncodeCdTextPacks(t, &notes);
  EXPECT_TRUE(notes.empty());
  // The encoder emits only whole packs; no partial pack may trail the buffer.
  ASSERT_EQ(packs.size() % kCdTextPackBytes, 0u);
  for (size_t at = 0; at < packs.size(); at += kCdTextPackBytes) {
    // Byte 2 of each pack is its sequence number. It must count 0, 1, 2, … over the whole output,
    // through every text and the size packs, with no gap or restart.
    EXPECT_EQ(packs[at + 2], at / kCdTextPackBytes) << "sequence numbers run on";
    // In the standard pack layout, the low four bits of byte 3 give a character position. Here the
    // test only checks that this nibble stays within 0 to 15.
    EXPECT_LE(packs[at + 3] & 0x0F, 15);
  }
  // The whole buffer is decoded in one call. The result can be empty, so it is asserted before any
  // use.
  const auto back = DecodeCdTextPacks(packs.data(), packs.size());
  ASSERT_TRUE(back);
  // The first track number is recovered from the packs themselves, not from anything outside them.
  EXPECT_EQ(back->FirstTrack, 3);
  EXPECT_EQ(back->Album, t.Album);
  ASSERT_EQ(back->Tracks.size(), 3u);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(back->Tracks[i], t.Tracks[i]) << i << ": " << back->Tracks[i].Title;

  // The size information: ISO 8859-1, tracks 3 to 5, three packs of its own.
  const uint8_t* info = packs.data() + packs.size() - 3 * kCdTextPackBytes;
  // The last three packs hold the size information, pack type 0x8F, apart from the text packs.
  EXPECT_EQ(info[0], 0x8F);
  EXPECT_EQ(info[4], 0x00);
  // The first track number comes from FirstTrack.
  EXPECT_EQ(info[5], 3);
  // The last track is 3 + 3 − 1 = 5; the empty track 4 still counts toward this range.
  EXPECT_EQ(info[6], 5);
}

TEST(CdText, ReplacedCharactersAreNotedAndBadPacksLeftOut) {
  TCdText t;
  // The title is UTF-8: é is two bytes and fits ISO 8859-1. The three-byte character lies above
  // U+00FF and cannot be encoded.
  t.Album.Title = "Caf\xC3\xA9 \xE2\x98\x83";
  t.Tracks = {{"x", "", "", "", "", ""}};
  std::vector<std::string> notes;
  auto packs = EncodeCdTextPacks(t, &notes);
  // A single note is expected, and it names the field ("title of the album") rather than the
  // character.
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("title of the album"), std::string::npos) << notes[0];
  auto back = DecodeCdTextPacks(packs.data(), packs.size());
  ASSERT_TRUE(back);
  // é comes back as the same UTF-8, while the character that could not be encoded was stored as
  // '?'.
  EXPECT_EQ(back->Album.Title, "Caf\xC3\xA9 ?");

  // Byte 5 lies in the first pack's text (bytes 4 to 15). Flipping one bit there leaves the stored
  // CRC at bytes 16 and 17 stale.
  packs[5] ^= 0x20; // the first pack damaged: its CRC no longer fits
  int bad = 0;
  // The optional third argument counts packs whose CRC does not match. Such packs are left out
  // rather than decoded.
  back = DecodeCdTextPacks(packs.data(), packs.size(), &bad);
  EXPECT_EQ(bad, 1);
  ASSERT_TRUE(back);
  // A result still comes back from the remaining packs, but the album title differs because its
  // first pack was dropped.
  EXPECT_NE(back->Album.Title, "Caf\xC3\xA9 ?");
  // A 17-byte buffer holds no whole pack, so there is no result at all rather than an empty one.
  EXPECT_FALSE(DecodeCdTextPacks(packs.data(), 17)) << "no whole pack";
  // A text with nothing in it encodes to no bytes at all, not even the size information packs.
  EXPECT_TRUE(EncodeCdTextPacks(TCdText{}).empty());
}

TEST(CdText, LeadInBlocksCarryThePacksAsSixBitSymbols) {
  TCdText t;
  t.Album.Title = "T";
  const auto packs = EncodeCdTextPacks(t);
  uint8_t block[kLeadInTextBytes];
  // This fills one lead-in block from the start of the pack stream, six bits per output byte.
  CdTextLeadInBlock(packs, 0, block);
  // 80h 00h: 100000 000000 00....
  EXPECT_EQ(block[0], 0x20);
  // The second symbol takes the last two bits of 0x80 and the top four bits of the following 0x00,
  // all of them zero.
  EXPECT_EQ(block[1], 0x00);
  // Every symbol must keep its top two bits clear, so each byte stays below 0x40.
  for (uint8_t b : block) EXPECT_LT(b, 0x40);
  // Converting the packs to the pack-file form and back must give the identical byte sequence.
  EXPECT_EQ(CdTextPacksOfFile(CdTextPackFile(packs)), packs);
}

TEST(CueFile, ReadsTracksIndexesFlagsAndTextsAndWritesThemBack) {
  // The sheet opens with a UTF-8 byte order mark and mixes CRLF and LF line ends. Both must be
  // accepted, or CATALOG on the first line would not be recognised.
  const char* sheet = "\xEF\xBB\xBF"
                      "CATALOG 0123456789012\r\n"
                      "PERFORMER \"The Band\"\n"
                      "TITLE \"Live\"\n"
                      "FILE \"disc.bin\" BINARY\n"
                      "  TRACK 01 MODE1/2352\n"
                      "    INDEX 01 00:00:00\n"
                      "  TRACK 02 AUDIO\n"
                      "    FLAGS DCP PRE\n"
                      "    ISRC DEXY12300001\n"
                      "    TITLE \"Song \"\"two\"\n"
                      "    PREGAP 00:02:00\n"
                      "    INDEX 00 01:00:00\n"
                      "    INDEX 01 01:02:00\n";
  const TCueFile cue = ParseCueFile(sheet);
  ASSERT_TRUE(cue.Ok()) << cue.Error;
  EXPECT_EQ(cue.Catalog, "0123456789012");
  EXPECT_EQ(cue.Album.Performer, "The Band");
  ASSERT_EQ(cue.Tracks.size(), 2u);
  // MODE1/2352 yields a 2352-byte sector and a track that is not audio.
  EXPECT_EQ(cue.Tracks[0].SectorSize, 2352u);
  EXPECT_FALSE(cue.Tracks[0].Audio());
  // DCP and PRE together give flag value 0x03.
  EXPECT_EQ(cue.Tracks[1].Flags, 0x03);
  EXPECT_EQ(cue.Tracks[1].Isrc, "DEXY12300001");
  // INDEX 00 at 01:00:00 is 60 s × 75 frames = 4500.
  EXPECT_EQ(cue.Tracks[1].Index0, 4500);
  // INDEX 01 at 01:02:00 is 62 × 75 = 4650.
  EXPECT_EQ(cue.Tracks[1].Index1, 4650);
  // PREGAP 00:02:00 is 2 × 75 = 150 frames.
  EXPECT_EQ(cue.Tracks[1].PreGap, 150u);
  const TCueFile again = ParseCueFile(WriteCueFile(cue));
  ASSERT_TRUE(again.Ok()) << again.Error;
  // Comparing two written texts, instead of the parsed structures, checks that writing is stable
  // after one parse and write cycle.
  EXPECT_EQ(WriteCueFile(again), WriteCueFile(cue));
}

TEST(CueFile, ErrorsNameTheirLine) {
  // Each case pairs a sheet with the start of its expected error. The errors cover seconds above
  // 59, a track number skipped from 1 to 3, and a missing INDEX 01. That last one is reported at
  // the next TRACK line, or without a line number when the sheet simply ends.
  const struct {
    const char* sheet;
    const char* error;
  } cases[] = {
      {"TRACK 01 AUDIO\n", "line 1: TRACK before any FILE"},
      {"FILE a BINARY\nTRACK 01 AUDIO\nINDEX 01 00:60:00\n", "line 3: \"00:60:00\" is not a time MM:SS:FF"},
      {"FILE a BINARY\nTRACK 01 MODE2/2352\n", "line 2: track mode MODE2/2352 is not supported"},
      {"FILE a BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 03 AUDIO\n", "line 4: track numbers"},
      {"FILE a BINARY\nTRACK 01 AUDIO\nTRACK 02 AUDIO\n", "line 3: track 1 has no INDEX 01"},
      {"FILE a BINARY\nTRACK 01 AUDIO\n", "track 1 has no INDEX 01"},
      {"TITLE \"open\n", "line 1: a quote is not closed"},
      {"REM nothing\n", "the sheet has no TRACK"},
  };
  // rfind(error, 0) == 0 is a prefix test, so a message may carry more text after the expected
  // part.
  for (const auto& c : cases)
    EXPECT_EQ(ParseCueFile(c.sheet).Error.rfind(c.error, 0), 0u) << ParseCueFile(c.sheet).Error;
}

TEST(CdTextSheet, KeyValueLinesGiveAlbumTracksAndCodes) {
  const TCdTextSheet s =
      ParseCdTextSheet("Album Title = Live\nArtist Name = Band\nTrack 02 Title = Two\n"
                       "Track 02 Artist = Guest\nUPC / EAN = 0123456789012\nISRC 02 = DEXY12300002\n");
  ASSERT_TRUE(s.Error.empty()) << s.Error;
  EXPECT_EQ(s.Text.Album.Title, "Live");
  // A "Track 02" line alone creates two entries; track 1 exists but stays empty.
  ASSERT_EQ(s.Text.Tracks.size(), 2u);
  EXPECT_EQ(s.Text.Tracks[1].Performer, "Guest");
  EXPECT_EQ(s.Catalog, "0123456789012");
  // "ISRC 02" is found at position 1, the same position as track 02 in Tracks.
  EXPECT_EQ(s.Isrc.at(1), "DEXY12300002");
  // A line without '=' is an error, not a line that is quietly skipped.
  EXPECT_FALSE(ParseCdTextSheet("no equals sign\n").Error.empty());
}

TEST(CueSheet, EntriesForCatalogueLeadInGapsAndLeadOut) {
  // Track 1 has a 150-block pre-gap and 300 blocks; track 2 has no pre-gap, 200 blocks, the
  // pre-emphasis control and an ISRC.
  const TCueSheet s = BuildCueSheet({{150, 300, 0, kFormAudio, ""},
                                     {0, 200, kControlPreEmphasis, kFormAudio, "DEXY12300001"}},
                                    1, 0, "0123456789012", true);
  ASSERT_TRUE(s.Error.empty()) << s.Error;
  // Writing starts at the first track's pre-gap, 150 blocks before block 0.
  EXPECT_EQ(s.FirstBlock, -150);
  // Track 1 covers blocks 0 to 299 and track 2 covers 300 to 499, so the lead-out starts at 500.
  EXPECT_EQ(s.LeadOut, 500);
  // MCN (2), lead-in, track 1 index 0 and 1, ISRC (2), track 2 index 1 only, lead-out.
  ASSERT_EQ(s.Bytes.size(), 9u * 8);
  const uint8_t* e = s.Bytes.data();
  // A low nibble of 2 in byte 0 is ADR 2, which marks a catalogue-number entry.
  EXPECT_EQ(e[0], 0x02);
  // The two catalogue entries take offsets 0 to 15, so the lead-in entry starts at 16.
  EXPECT_EQ(e[16 + 3], 0x41) << "the host sends the lead-in's sub-channel";
  // Track 1, index 0 is at absolute time 00:00:00, which is block −150, since block 0 sits 150
  // frames (two seconds) in.
  EXPECT_EQ(std::vector<uint8_t>(e + 24, e + 32), (std::vector<uint8_t>{0x01, 1, 0, 0, 0, 0, 0, 0}));
  // Track 1, index 1 is at 00:02:00, which is block 0 + 150 frames.
  EXPECT_EQ(std::vector<uint8_t>(e + 32, e + 40), (std::vector<uint8_t>{0x01, 1, 1, 0, 0, 0, 2, 0}));
  // 0x13 is control 1 (pre-emphasis) in the high nibble with ADR 3, the ISRC, in the low nibble,
  // for track 2.
  EXPECT_EQ(e[40], 0x13);
  // Track 2 starts at block 300, and 300 + 150 = 450 frames is 00:06:00. There is no index 0 entry
  // because its pre-gap is 0.
  EXPECT_EQ(std::vector<uint8_t>(e + 56, e + 64), (std::vector<uint8_t>{0x11, 2, 1, 0, 0, 0, 6, 0}));
  // The lead-out (0xAA) at block 500 gives 500 + 150 = 650 frames = 8 s 50 f.
  EXPECT_EQ(std::vector<uint8_t>(e + 64, e + 72), (std::vector<uint8_t>{0x11, 0xAA, 1, 1, 0, 0, 8, 50}));

  // The first track must have a 150-block pre-gap.
  EXPECT_FALSE(BuildCueSheet({{0, 300, 0, kFormAudio, ""}}, 1, 0, "", false).Error.empty())
      << "first pre-gap";
  // An ISRC that is not a valid code, such as "bad", is refused.
  EXPECT_FALSE(BuildCueSheet({{150, 300, 0, kFormAudio, "bad"}}, 1, 0, "", false).Error.empty());
  // A catalogue number of only two digits is refused.
  EXPECT_FALSE(BuildCueSheet({{150, 300, 0, kFormAudio, ""}}, 1, 0, "12", false).Error.empty());
}

} // namespace
} // namespace vantor::audiodisc
