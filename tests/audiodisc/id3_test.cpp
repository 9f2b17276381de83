/*
 * Builds ID3v1 and ID3v2 tags byte by byte in temporary files and checks what TID3v1 and TID3v2
 * read back, including the cases where they give up. For version 2, text makes a frame's content
 * (an encoding byte, then the raw bytes), frame puts a header of the chosen version in front of
 * it, and tag wraps the frames and zero padding in the ten-byte "ID3" header with a syncsafe body
 * size. The tests cover field trimming, which of several equal frames wins, text encodings,
 * syncsafe and plain frame sizes, version 2 frame ids, and oversized or truncated tags.
 */
#include "audiodisc/id3v1.h"
#include "audiodisc/id3v2.h"

#include "audiodisc/support.h"

#include <cstring>

using namespace std::string_literals;

namespace vantor::audiodisc {
namespace {

using namespace test;

// Lays out a 128-byte tag: "TAG", a title of at most 30 bytes at 3, the artist at 33, the year at
// 93, the comment at 97, bytes 125 and 126, and the genre at 127; writing byte 125 overwrites the
// comment's 29th character.
Bytes id3v1Tag(const std::string& title, uint8_t b125, uint8_t b126, uint8_t genre) {
  Bytes t(128, 0);
  std::memcpy(t.data(), "TAG", 3);
  std::memcpy(&t[3], title.data(), std::min<size_t>(title.size(), 30));
  std::memcpy(&t[33], "Artist   ", 9);
  std::memcpy(&t[93], "1999", 4);
  std::memcpy(&t[97], "A comment that is long enough", 29);
  t[125] = b125;
  t[126] = b126;
  t[127] = genre;
  return t;
}

TEST(ID3v1, ReadsBothVersions) {
  TempDir dir;
  const std::string path = dir.file("a.mp3");
  Bytes file(300, 0x55);
  // The control byte and the trailing spaces are dropped from the title; a zero at 125 with a
  // nonzero 126 marks version 1.1 with track 7, and genre 17 is Rock.
  append(file, id3v1Tag("Title\x01  ", 0, 7, 17));
  writeFile(path, file);
  TID3v1 tag;
  ASSERT_TRUE(tag.ReadFromFile(path));
  EXPECT_TRUE(tag.Exists());
  EXPECT_EQ(tag.VersionID(), TID3v1::kVersion11);
  EXPECT_EQ(tag.Title(), "Title");
  EXPECT_EQ(tag.Artist(), "Artist");
  EXPECT_EQ(tag.Year(), "1999");
  EXPECT_EQ(tag.Comment(), "A comment that is long enoug");
  EXPECT_EQ(tag.Track(), 7);
  EXPECT_EQ(tag.Genre(), "Rock");

  // Cutting back to 300 bytes removes the first tag, so the new one is again the file's last 128
  // bytes.
  file.resize(300);
  append(file, id3v1Tag("T", 'x', 'y', 200));
  writeFile(path, file);
  ASSERT_TRUE(tag.ReadFromFile(path));
  EXPECT_EQ(tag.VersionID(), TID3v1::kVersion10);
  EXPECT_EQ(tag.Track(), 0);
  // Without the version 1.1 mark the comment runs over 30 bytes: 28 characters, then 'x' and 'y'.
  EXPECT_EQ(tag.Comment().size(), 30u);
  // A genre number outside the list keeps its number but has no name.
  EXPECT_EQ(tag.GenreID(), 200);
  EXPECT_EQ(tag.Genre(), "");
}

TEST(ID3v1, AbsentInShortOrUntaggedFilesAndUnreadableFiles) {
  TempDir dir;
  writeFile(dir.file("short"), Bytes{'T', 'A', 'G'});
  writeFile(dir.file("plain"), Bytes(500, 0));
  TID3v1 tag;
  // Three bytes are too few for a tag: reading succeeds and reports none, with 255 as the genre
  // number.
  EXPECT_TRUE(tag.ReadFromFile(dir.file("short")));
  EXPECT_FALSE(tag.Exists());
  EXPECT_EQ(tag.GenreID(), 255);
  EXPECT_TRUE(tag.ReadFromFile(dir.file("plain")));
  EXPECT_FALSE(tag.Exists());
  EXPECT_FALSE(tag.ReadFromFile(dir.file("missing")));
}

// Frame of version 3 or 4 (syncsafe size in version 4 unless plainSize).
Bytes frame(const std::string& id, const Bytes& content, uint8_t version, uint8_t flag2 = 0,
            bool plainSize = false) {
  Bytes f;
  append(f, id);
  const auto n = static_cast<uint32_t>(content.size());
  // Version 2 frames have a three-byte id, a three-byte big-endian size and no flags.
  if (version == 2) {
    f.push_back(uint8_t(n >> 16)), f.push_back(uint8_t(n >> 8)), f.push_back(uint8_t(n));
  } else {
    if (version == 4 && !plainSize)
      appendBe32(f, ((n & 0x0FE00000) << 3) | ((n & 0x1FC000) << 2) | ((n & 0x3F80) << 1) | (n & 0x7F));
    else
      appendBe32(f, n);
    // The first flag byte is always zero here; flag2 lets a test mark the frame, as with 0x80 on
    // the compressed frame below.
    f.push_back(0), f.push_back(flag2);
  }
  append(f, content);
  return f;
}

// No terminator is added; the frame size alone bounds the text.
Bytes text(uint8_t encoding, const std::string& s) {
  Bytes b{encoding};
  append(b, s);
  return b;
}

// The header's size counts the frames and the padding but not its own ten bytes.
Bytes tag(uint8_t version, const std::vector<Bytes>& frames, uint32_t padding = 16) {
  Bytes body;
  for (const auto& f : frames) append(body, f);
  body.resize(body.size() + padding, 0);
  const auto n = static_cast<uint32_t>(body.size());
  Bytes t{'I',
          'D',
          '3',
          version,
          0,
          0,
          uint8_t((n >> 21) & 0x7F),
          uint8_t((n >> 14) & 0x7F),
          uint8_t((n >> 7) & 0x7F),
          uint8_t(n & 0x7F)};
  append(t, body);
  return t;
}

TEST(ID3v2, ReadsVersion3FramesWithTheirDerivedFields) {
  TempDir dir;
  Bytes comment{1, 'e', 'n', 'g'};
  append(comment, utf16le(u"\xFEFF"
                          u"desc"));
  append(comment, utf16le(u"\xFEFF"
                          u"Caf\u00e9 notes",
                          false));
  Bytes link{0};
  // Description "home", a zero byte, then the link, which is what Link returns.
  append(link, "home\0http://example.test/"s);
  Bytes file = tag(3, {frame("TIT2", text(0, "  First  "), 3), frame("TIT2", text(0, "Second"), 3),
                       frame("TPE1",
                             text(1, "\xFF\xFE"
                                     "A\0r\0t\0"s),
                             3),
                       frame("TOAL", text(0, "Old album"), 3), frame("TRCK", text(0, "3/12"), 3),
                       frame("TCON", text(0, "(17)Rock"), 3), frame("TDRC", text(0, "2004-05-06"), 3),
                       frame("COMM", comment, 3), frame("WXXX", link, 3), frame("TCOM", text(2, "x"), 3),
                       frame("TENC", text(7, "bad encoding"), 3), frame("TCOP", text(0, "zipped"), 3, 0x80)});
  // The whole tag with its header, which is what Size must report.
  const uint32_t tagSize = static_cast<uint32_t>(file.size());
  // Bytes after the tag, so the tag does not end the file.
  append(file, Bytes(100, 0));
  writeFile(dir.file("a.mp3"), file);

  TID3v2 t;
  ASSERT_TRUE(t.ReadFromFile(dir.file("a.mp3")));
  EXPECT_TRUE(t.Exists());
  EXPECT_EQ(t.VersionID(), 3);
  EXPECT_EQ(t.Size(), tagSize);
  EXPECT_EQ(t.Title(), "Second"); // a later frame replaces an earlier one
  EXPECT_EQ(t.Artist(), "Art");
  EXPECT_EQ(t.Album(), "Old album");
  EXPECT_EQ(t.Track(), 3);
  EXPECT_EQ(t.TrackString(), "3/12");
  EXPECT_EQ(t.Genre(), "Rock");
  // Only the year part of the date frame is kept.
  EXPECT_EQ(t.Year(), "2004");
  EXPECT_EQ(t.Comment(), "Caf\xc3\xa9 notes");
  EXPECT_EQ(t.Link(), "http://example.test/");
  EXPECT_EQ(t.Encoder(), "");   // unknown text encoding
  EXPECT_EQ(t.Copyright(), ""); // compressed frame
}

TEST(ID3v2, CommentWithEmptyDescriptionIsTheTextAfterTheTerminator) {
  TempDir dir;
  // Encoding 0, language "eng", then a zero byte at once: the description is empty.
  Bytes comment{0, 'e', 'n', 'g', 0};
  append(comment, "Plain comment ");
  Bytes file = tag(3, {frame("COMM", comment, 3)});
  append(file, Bytes(10, 0));
  writeFile(dir.file("a.mp3"), file);
  TID3v2 t;
  ASSERT_TRUE(t.ReadFromFile(dir.file("a.mp3")));
  // The trailing space is trimmed.
  EXPECT_EQ(t.Comment(), "Plain comment");
}

TEST(ID3v2, Version4FrameSizesAreSyncsafe) {
  // A frame above 127 bytes has a syncsafe size that differs from the plain number; read
  // as plain, the frame after it would be lost.
  TempDir dir;
  const std::string longTitle(600, 'x');
  Bytes file = tag(4, {frame("TIT2", text(3, longTitle), 4), frame("TPE1", text(3, "Artist \xc3\xa9"), 4),
                       frame("TALB", text(0, "Plain-sized"), 4, 0, true)});
  writeFile(dir.file("a.mp3"), file);
  TID3v2 t;
  ASSERT_TRUE(t.ReadFromFile(dir.file("a.mp3")));
  EXPECT_EQ(t.Title(), std::string(longTitle.begin(), longTitle.begin() + 499)); // 500 bytes read
  EXPECT_EQ(t.Artist(), "Artist \xc3\xa9");
  EXPECT_EQ(t.Album(), "Plain-sized");
}

TEST(ID3v2, Version2FramesAndFallbacks) {
  TempDir dir;
  Bytes file = tag(2, {frame("TT1", text(0, "Group"), 2), frame("TOA", text(0, "Orig"), 2),
                       frame("TYE", text(0, "1987"), 2), frame("TRK", text(0, "x/2"), 2)});
  writeFile(dir.file("a.mp3"), file);
  TID3v2 t;
  ASSERT_TRUE(t.ReadFromFile(dir.file("a.mp3")));
  EXPECT_EQ(t.Title(), "Group");
  EXPECT_EQ(t.Artist(), "Orig");
  EXPECT_EQ(t.Year(), "1987");
  // "x/2" has no leading number, so the track number is 0 while the string stays.
  EXPECT_EQ(t.Track(), 0);
  EXPECT_EQ(t.TrackString(), "x/2");
}

TEST(ID3v2, OversizedTagGetsSizeZeroAndShortFilesFail) {
  TempDir dir;
  Bytes file = tag(3, {frame("TIT2", text(0, "T"), 3)});
  file[6] = 0x7F; // about 256 MB declared
  writeFile(dir.file("big.mp3"), file);
  TID3v2 t;
  ASSERT_TRUE(t.ReadFromFile(dir.file("big.mp3")));
  EXPECT_TRUE(t.Exists());
  // A declared size beyond the file reads as zero, and none of its frames are taken.
  EXPECT_EQ(t.Size(), 0u);
  EXPECT_EQ(t.Title(), "");

  // Four bytes are fewer than the ten-byte header, so reading fails; twenty bytes without "ID3"
  // read fine as untagged.
  writeFile(dir.file("short"), Bytes{'I', 'D', '3', 3});
  EXPECT_FALSE(t.ReadFromFile(dir.file("short")));
  writeFile(dir.file("none"), Bytes(20, 'z'));
  EXPECT_TRUE(t.ReadFromFile(dir.file("none")));
  EXPECT_FALSE(t.Exists());
}

TEST(ID3v2, FooterAddsTenBytes) {
  // Version 4, flag 0x10 set, and a syncsafe size of 128 (a 1 in the third size byte is 1 << 7).
  uint8_t h[10] = {'I', 'D', '3', 4, 0, 0x10, 0, 0, 1, 0};
  EXPECT_EQ(TID3v2::DeclaredSize(h), 128u + 20);
  h[5] = 0;
  // Without the flag only the ten header bytes are added.
  EXPECT_EQ(TID3v2::DeclaredSize(h), 128u + 10);
}

} // namespace
} // namespace vantor::audiodisc
