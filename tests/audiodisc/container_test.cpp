// The WMA, Ogg Vorbis and WAVE readers on files built byte by byte.

#include "audiodisc/audio_text.h"
#include "audiodisc/ogg_file.h"
#include "audiodisc/wav_file.h"
#include "audiodisc/wma_file.h"

#include "audiodisc/support.h"

#include <cmath>
#include <cstring>
#include <tuple>

namespace vantor::audiodisc {
namespace {

using namespace test;

// ---- ASF ----

Bytes guidBytes(uint32_t a, uint16_t b, uint16_t c, uint64_t d) {
  // Writes a GUID in its stored byte order. The first three fields are little-endian, and the last
  // eight bytes come from d, most significant byte first.
  Bytes g;
  appendLe32(g, a);
  appendLe16(g, b);
  appendLe16(g, c);
  for (int i = 7; i >= 0; --i) g.push_back(uint8_t(d >> (8 * i)));
  return g;
}

// Builds an object as GUID, a 64-bit size that includes the 24-byte header, then the body.
// sizeOverride writes any size instead, for damaged-size tests.
Bytes asfObject(const Bytes& guid, const Bytes& body, int64_t sizeOverride = -1) {
  Bytes o = guid;
  appendLe64(o, sizeOverride >= 0 ? uint64_t(sizeOverride) : 24 + body.size());
  append(o, body);
  return o;
}

// Builds a minimal ASF file: a header object holding file properties, stream properties and any
// extra objects, followed by 16000 zero bytes.
struct Asf {
  uint32_t maxBitRate = 128000;
  uint16_t channels = 2;
  uint32_t sampleRate = 44100;
  uint32_t bytesPerSecond = 16000;
  uint64_t playDuration = 0; // 100-ns units, the preroll included
  uint64_t prerollMs = 0;
  // The play-time test uses 2 for ordinary files and 1 for broadcast files.
  uint32_t flags = 0;
  std::vector<Bytes> extra;

  Bytes build() const {
    Bytes file;
    Bytes fileProps(40, 0); // file id, file size, creation date, data packets
    appendLe64(fileProps, playDuration);
    appendLe64(fileProps, 0); // send duration
    appendLe64(fileProps, prerollMs);
    appendLe32(fileProps, flags);
    // These are the minimum and maximum data packet sizes.
    appendLe32(fileProps, 3200), appendLe32(fileProps, 3200); // packet sizes
    appendLe32(fileProps, maxBitRate);
    // 54 zero bytes precede the type-specific data. That data is a format tag, channels, rate,
    // bytes per second, block align, bits per sample and extra size.
    Bytes streamProps(54, 0);
    appendLe16(streamProps, 0x161);
    appendLe16(streamProps, channels);
    appendLe32(streamProps, sampleRate);
    appendLe32(streamProps, bytesPerSecond);
    appendLe16(streamProps, 2973), appendLe16(streamProps, 16), appendLe16(streamProps, 0);
    std::vector<Bytes> objects = {asfObject(guidBytes(0x8CABDCA1, 0xA947, 0x11CF, 0x8EE400C00C205365),
                                            fileProps),
                                  asfObject(guidBytes(0xB7DC0791, 0xA9B7, 0x11CF, 0x8EE600C00C205365),
                                            streamProps)};
    objects.insert(objects.end(), extra.begin(), extra.end());
    Bytes body;
    for (const auto& o : objects) append(body, o);
    // The header object's size is 30 + body: a 16-byte GUID, an 8-byte size, a 4-byte object count
    // and two reserved bytes.
    file = guidBytes(0x75B22630, 0x668E, 0x11CF, 0xA6D900AA0062CE6C);
    appendLe64(file, 30 + body.size());
    appendLe32(file, uint32_t(objects.size()));
    file.push_back(1), file.push_back(2);
    append(file, body);
    // These bytes count toward the file size, which the duration estimate divides by the peak bit
    // rate.
    file.resize(file.size() + 16000, 0); // data packets
    return file;
  }
};

Bytes contentDescription(const std::u16string& title, const std::u16string& author,
                         const std::u16string& description) {
  Bytes b;
  const Bytes t = utf16le(title), a = utf16le(author), c = utf16le(u"(c)"), d = utf16le(description),
              r = utf16le(u"");
  // All five byte lengths come first, then the five UTF-16LE strings in the same order.
  for (const Bytes* s : {&t, &a, &c, &d, &r}) appendLe16(b, uint16_t(s->size()));
  for (const Bytes* s : {&t, &a, &c, &d, &r}) append(b, *s);
  return asfObject(guidBytes(0x75B22633, 0x668E, 0x11CF, 0xA6D900AA0062CE6C), b);
}

// Builds an extended content object: a count, then for each descriptor its name length and name,
// value type, value length and value. In these tests type 0 is a string and type 3 a 32-bit value.
Bytes extendedContent(const std::vector<std::tuple<std::u16string, uint16_t, Bytes>>& descriptors) {
  Bytes b;
  appendLe16(b, uint16_t(descriptors.size()));
  for (const auto& [name, type, value] : descriptors) {
    const Bytes n = utf16le(name);
    appendLe16(b, uint16_t(n.size()));
    append(b, n);
    appendLe16(b, type);
    appendLe16(b, uint16_t(value.size()));
    append(b, value);
  }
  return asfObject(guidBytes(0xD2D0A440, 0xE307, 0x11D2, 0x97F000A0C95EA850), b);
}

TEST(TWMAfile, ReadsStreamParametersAndTags) {
  TempDir dir;
  Asf asf;
  asf.extra.push_back(contentDescription(u" Title ", u"Author", u"Described"));
  Bytes dword;
  appendLe32(dword, 7);
  // The track is expected as 12 from the lowercase string descriptor, not 7 from the 32-bit
  // WM/TrackNumber. The 300-character WM/Title is longer than the content description title.
  asf.extra.push_back(extendedContent({{u"WM/AlbumTitle", 0, utf16le(u"Album")},
                                       {u"wm/track", 0, utf16le(u"12")},
                                       {u"WM/TrackNumber", 3, dword},
                                       {u"WM/Year", 0, utf16le(u"2001")},
                                       {u"WM/Genre", 0, utf16le(u"Jazz")},
                                       {u"WM/Title", 0, utf16le(std::u16string(300, u'x'))}}));
  const Bytes file = asf.build();
  writeFile(dir.file("a.wma"), file);
  TWMAfile w;
  ASSERT_TRUE(w.ReadFromFile(dir.file("a.wma")));
  ASSERT_TRUE(w.Valid());
  EXPECT_EQ(w.FileSize(), file.size());
  EXPECT_EQ(w.Channels(), 2);
  EXPECT_EQ(w.SampleRate(), 44100u);
  // A peak bit rate of 128000 bit/s is reported as 128 kbit/s.
  EXPECT_EQ(w.BitRate(), 128u);
  // With no play duration, the time is file bits over the peak bit rate, rounded up to whole
  // milliseconds.
  EXPECT_EQ(w.DurationFrames(), CDFrames(uint64_t(std::ceil(file.size() * 8.0 / 128000 * 1000))));
  EXPECT_EQ(w.Title(), std::u16string(250, u'x')); // the extended title replaces the short one, cut to 250
  EXPECT_EQ(w.Artist(), u"Author");
  EXPECT_EQ(w.Comment(), u"Described");
  EXPECT_EQ(w.Album(), u"Album");
  EXPECT_EQ(w.Track(), 12);
  EXPECT_EQ(w.Year(), u"2001");
  EXPECT_EQ(w.Genre(), u"Jazz");
}

TEST(TWMAfile, PlayTimeIsThePlayDurationLessThePreroll) {
  TempDir dir;
  // Play durations are in 100-ns units. 1831000000 is 183.1 s, and less the 3.1 s preroll that
  // leaves 180.0 s. 20000001 is 2.0000001 s, which rounds up to 2001 ms. 31000000 is exactly the
  // 3.1 s preroll.
  const struct {
    uint64_t play, prerollMs;
    uint32_t flags;
    uint64_t ms;                              // play time; 0: the estimate from file size and peak bit rate
  } cases[] = {{1831000000, 3100, 2, 180000}, // 180.0 s behind a preroll of 3.1 s
               {20000001, 0, 2, 2001},        // a part of a millisecond counts as one
               {1831000000, 3100, 1, 0},      // broadcast: the durations mean nothing
               {31000000, 3100, 2, 0},        // no longer than its preroll
               {0, 0, 0, 0}};
  for (const auto& c : cases) {
    Asf asf;
    asf.playDuration = c.play, asf.prerollMs = c.prerollMs, asf.flags = c.flags;
    const Bytes file = asf.build();
    writeFile(dir.file("a.wma"), file);
    TWMAfile w;
    ASSERT_TRUE(w.ReadFromFile(dir.file("a.wma")));
    ASSERT_TRUE(w.Valid());
    // An expected 0 means the size-over-peak-bit-rate estimate.
    const uint64_t ms = c.ms ? c.ms : uint64_t(std::ceil(file.size() * 8.0 / 128000 * 1000));
    EXPECT_EQ(w.DurationMs(), ms) << c.play << " " << c.prerollMs << " " << c.flags;
    EXPECT_EQ(w.DurationFrames(), CDFrames(ms));
    // For the first case this is 1831000000 − 3100 × 10000 = 1800000000. It is 0 whenever the
    // estimate is used.
    EXPECT_EQ(w.PlayDuration(), c.ms ? c.play - c.prerollMs * 10000 : 0);
  }
}

TEST(TWMAfile, ValidityLimits) {
  TempDir dir;
  const struct {
    uint32_t rate;
    uint16_t channels;
    uint32_t maxBitRate;
    uint32_t bps;
    bool valid;
  } cases[] = {{96000, 2, 128000, 16000, true},  {96001, 2, 128000, 16000, false},
               {8000, 1, 128000, 16000, true},   {7999, 1, 128000, 16000, false},
               {44100, 3, 128000, 16000, false}, {44100, 2, 1320000, 16000, false},
               {44100, 2, 0, 16000, false},      {44100, 2, 128000, 440000, false},
               {44100, 2, 128000, 0, false}};
  for (const auto& c : cases) {
    Asf asf;
    asf.sampleRate = c.rate, asf.channels = c.channels, asf.maxBitRate = c.maxBitRate,
    asf.bytesPerSecond = c.bps;
    writeFile(dir.file("a.wma"), asf.build());
    TWMAfile w;
    // Reading succeeds even for refused parameters; only Valid reports them.
    ASSERT_TRUE(w.ReadFromFile(dir.file("a.wma")));
    EXPECT_EQ(w.Valid(), c.valid) << c.rate << " Hz, " << c.channels << " ch, " << c.maxBitRate << ", "
                                  << c.bps;
  }
}

TEST(TWMAfile, ImpossibleObjectSizesEndTheWalk) {
  TempDir dir;
  // The sizes tested are zero, 10 (smaller than the 24-byte object header), 0xFFFFFFFF, and
  // 0x100000018, which does not fit 32 bits.
  for (int64_t size : {int64_t(0), int64_t(10), int64_t(0xFFFFFFFF), int64_t(0x100000018)}) {
    Asf asf;
    asf.extra.push_back(asfObject(guidBytes(1, 2, 3, 4), Bytes(8, 0), size));
    Bytes file = asf.build();
    // a huge object count on top
    file[24] = 0xFF, file[25] = 0xFF, file[26] = 0xFF, file[27] = 0xFF;
    writeFile(dir.file("a.wma"), file);
    TWMAfile w;
    ASSERT_TRUE(w.ReadFromFile(dir.file("a.wma")));
    EXPECT_TRUE(w.Valid()) << size; // the objects before it were read
  }
  // Texts whose lengths run past their object are dropped, not read from the next object.
  Asf asf;
  Bytes cd = contentDescription(u"T", u"A", u"D");
  // The first two body bytes of the content description are the title length; 0xFFFF runs far past
  // the object.
  cd[24] = 0xFF, cd[25] = 0xFF;
  asf.extra.push_back(cd);
  writeFile(dir.file("b.wma"), asf.build());
  TWMAfile w;
  ASSERT_TRUE(w.ReadFromFile(dir.file("b.wma")));
  EXPECT_EQ(w.Title(), u"");

  // A 10-byte file is readable but too short to be valid.
  writeFile(dir.file("c.wma"), Bytes(10, 0));
  EXPECT_TRUE(w.ReadFromFile(dir.file("c.wma")));
  EXPECT_FALSE(w.Valid());
  // Only a file that cannot be opened makes ReadFromFile return false.
  EXPECT_FALSE(w.ReadFromFile(dir.file("missing.wma")));
}

// ---- Ogg ----

Bytes oggPage(const Bytes& packet, uint32_t granule) {
  // Builds a page with capture pattern, version and type 0, the granule in the low half of its
  // 64-bit field, serial 1, sequence 0 and CRC 0. It has a single lacing value, so each packet is
  // one segment.
  Bytes p;
  append(p, "OggS");
  p.push_back(0), p.push_back(0);
  appendLe32(p, granule), appendLe32(p, 0);
  appendLe32(p, 1), appendLe32(p, 0), appendLe32(p, 0);
  p.push_back(1);
  p.push_back(uint8_t(std::min<size_t>(packet.size(), 255)));
  append(p, packet);
  return p;
}

// Vorbis identification header: type 1, "vorbis", version, channels, rate, then maximum, nominal
// and minimum bit rates, the blocksize byte and the framing bit.
Bytes vorbisId(uint8_t channels, uint32_t rate, int32_t nominal) {
  Bytes b{1};
  append(b, "vorbis");
  appendLe32(b, 0);
  b.push_back(channels);
  appendLe32(b, rate);
  appendLe32(b, 0);
  appendLe32(b, uint32_t(nominal));
  appendLe32(b, 0);
  b.push_back(0xB8), b.push_back(1);
  return b; // 30 bytes
}

Bytes vorbisComments(const std::vector<std::string>& entries) {
  // Comment header: type 3, "vorbis", the six-byte vendor string "vendor", the entry count, then
  // each entry with its length.
  Bytes b{3};
  append(b, "vorbis");
  appendLe32(b, 6);
  append(b, "vendor");
  appendLe32(b, uint32_t(entries.size()));
  for (const auto& e : entries) {
    appendLe32(b, uint32_t(e.size()));
    append(b, e);
  }
  return b;
}

TEST(TOGGFile, ReadsHeadersCommentsAndLastGranule) {
  TempDir dir;
  Bytes file;
  // An ID3v2 header with size 20 adds 10 + 20 = 30 bytes before the first page, which is the
  // expected header offset.
  Bytes id3{'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
  id3.resize(30, 0);
  append(file, id3);
  append(file, oggPage(vorbisId(2, 44100, 128000), 0));
  // The title padding is trimmed, PERFORMER gives the artist, "3/10" gives track 3, and UNKNOWN is
  // ignored.
  append(file, oggPage(vorbisComments({"Lavf vendor", "title= Song ", "PERFORMER=Band", "tracknumber=3/10",
                                       "DATE=1999", "GENRE=Pop", "DESCRIPTION=Desc",
                                       "ALBUM=Caf\xc3\xa9\xff junk", "UNKNOWN=x"}),
                       0));
  // This is filler with no capture pattern, so only the last page is found for the sample count.
  file.resize(file.size() + 40000, 0x5A);
  // A granule of 441000 at 44100 Hz is 10 s, or 750 frames.
  append(file, oggPage(Bytes(50, 0), 441000));
  writeFile(dir.file("a.ogg"), file);

  TOGGFile o;
  ASSERT_TRUE(o.ReadFromFile(dir.file("a.ogg")));
  EXPECT_EQ(o.HeaderOffset(), 30u);
  EXPECT_EQ(o.Channels(), 2);
  EXPECT_EQ(o.SampleRate(), 44100u);
  EXPECT_EQ(o.BitRateNominal(), 128u);
  EXPECT_EQ(o.Samples(), 441000u);
  EXPECT_EQ(o.Vendor(), "Lavf vendor");
  EXPECT_EQ(o.Title(), "Song");
  EXPECT_EQ(o.Artist(), "Band");
  EXPECT_EQ(o.Track(), 3);
  EXPECT_EQ(o.Date(), "1999");
  EXPECT_EQ(o.Genre(), "Pop");
  EXPECT_EQ(o.Comment(), "Desc");
  EXPECT_EQ(o.Album(), "Caf\xc3\xa9"); // decoding stops at the malformed byte
  EXPECT_DOUBLE_EQ(o.DurationSeconds(), 10.0);
  EXPECT_EQ(o.DurationFrames(), 750u);
  // The bit rate uses the bytes after the 30-byte offset over 10 s, divided by 125 to turn bytes
  // per second into kbit/s.
  EXPECT_EQ(o.BitRate(), uint32_t(std::llround((file.size() - 30) / 10.0 / 125)));
  EXPECT_TRUE(o.Valid());
}

TEST(TOGGFile, FallsBackToTheNominalBitRateWithoutATailPage) {
  TempDir dir;
  Bytes file = oggPage(vorbisId(2, 44100, 96000), 0);
  append(file, oggPage(vorbisComments({}), 0));
  file.resize(file.size() + 12100, 0); // no "OggS" in the last 12,050 bytes
  writeFile(dir.file("a.ogg"), file);
  TOGGFile o;
  ASSERT_TRUE(o.ReadFromFile(dir.file("a.ogg")));
  EXPECT_EQ(o.Samples(), 0u);
  // 96 kbit/s is 12000 bytes per second, so the time is the file size over 12000, rounded up to a
  // whole second.
  EXPECT_DOUBLE_EQ(o.DurationSeconds(), std::ceil(file.size() / 96.0 / 2 / 125 * 2));
  EXPECT_TRUE(o.Valid());
}

TEST(TOGGFile, RejectsOtherStreamsAndBadChannelCounts) {
  TempDir dir;
  TOGGFile o;
  // Thirty 'O' bytes are not a Vorbis identification packet, so the read itself fails.
  Bytes opus = oggPage(Bytes(30, 'O'), 0);
  writeFile(dir.file("opus.ogg"), opus);
  EXPECT_FALSE(o.ReadFromFile(dir.file("opus.ogg")));
  EXPECT_FALSE(o.Valid());

  // Six channels are read but not valid.
  Bytes six = oggPage(vorbisId(6, 48000, 128000), 0);
  six.resize(20000, 0);
  writeFile(dir.file("six.ogg"), six);
  EXPECT_TRUE(o.ReadFromFile(dir.file("six.ogg")));
  EXPECT_FALSE(o.Valid());

  // A comment count of four billion ends at the end of the file.
  Bytes many = oggPage(vorbisId(2, 44100, 128000), 0);
  Bytes comments = vorbisComments({});
  // The last four bytes of an empty comment header are its entry count, here 0xFFFFFFFF.
  comments[comments.size() - 4] = 0xFF, comments[comments.size() - 3] = 0xFF;
  comments[comments.size() - 2] = 0xFF, comments[comments.size() - 1] = 0xFF;
  append(many, oggPage(comments, 0));
  many.resize(many.size() + 4000, 0);
  writeFile(dir.file("many.ogg"), many);
  // The read still succeeds, so the count is bounded by the file rather than trusted.
  EXPECT_TRUE(o.ReadFromFile(dir.file("many.ogg")));
  EXPECT_FALSE(o.ReadFromFile(dir.file("missing.ogg")));
}

// ---- WAVE ----

Bytes waveHeader(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t dataBytes,
                 const std::vector<Bytes>& chunksBeforeData = {}) {
  // With no extra chunks this is the canonical 44-byte header. The RIFF size is 36 plus the extra
  // chunks plus the data.
  Bytes h;
  append(h, "RIFF");
  uint32_t extra = 0;
  for (const auto& c : chunksBeforeData) extra += uint32_t(c.size());
  appendLe32(h, 36 + extra + dataBytes);
  append(h, "WAVEfmt ");
  appendLe32(h, 16);
  appendLe16(h, tag);
  appendLe16(h, channels);
  appendLe32(h, rate);
  // The block align is bytes per sample frame; for 16-bit stereo that is 4.
  const uint16_t align = uint16_t(channels * bits / 8);
  appendLe32(h, rate * align);
  appendLe16(h, align);
  appendLe16(h, bits);
  for (const auto& c : chunksBeforeData) append(h, c);
  append(h, "data");
  appendLe32(h, dataBytes);
  return h;
}

TEST(TWAVfile, ChannelsDecideValidityNotTheFormatTag) {
  TempDir dir;
  const struct {
    uint16_t tag, channels;
    bool valid;
  } cases[] = {{1, 1, true}, {1, 2, true}, {1, 3, false}, {0x55, 2, true}, {1, 0, false}};
  for (const auto& c : cases) {
    Bytes file = waveHeader(c.tag, c.channels, 44100, 16, 400);
    file.resize(file.size() + 400, 0);
    writeFile(dir.file("a.wav"), file);
    TWAVfile w;
    ASSERT_TRUE(w.ReadFromFile(dir.file("a.wav")));
    EXPECT_EQ(w.Valid(), c.valid) << c.tag << "/" << c.channels;
  }
}

TEST(TWAVfile, CanonicalHeaderAndPlayTime) {
  TempDir dir;
  // 352804 bytes at 176400 bytes per second is 2.0000227 s.
  Bytes file = waveHeader(1, 2, 44100, 16, 176400 * 2 + 4);
  file.resize(44 + 176400 * 2 + 4, 0);
  writeFile(dir.file("a.wav"), file);
  TWAVfile w;
  ASSERT_TRUE(w.ReadFromFile(dir.file("a.wav")));
  ASSERT_TRUE(w.Valid());
  EXPECT_EQ(w.HeaderSize(), 44u);
  EXPECT_EQ(w.DataSize(), 176400u * 2 + 4);
  EXPECT_EQ(w.FileSize(), file.size());
  // Without a fact chunk there is no sample count.
  EXPECT_EQ(w.SampleCount(), 0u);
  EXPECT_EQ(w.BlockAlign(), 4);
  EXPECT_EQ(w.BitsPerSample(), 16);
  EXPECT_EQ(w.DurationMs(), 2001u); // Ceil(2.0000227 s)
  // 2.0000227 s × 75 is just above 150, so it rounds up to 151.
  EXPECT_EQ(w.DurationFrames(), 151u);
}

TEST(TWAVfile, ChunksBeforeTheDataAreSteppedOver) {
  TempDir dir;
  Bytes fact;
  append(fact, "fact");
  appendLe32(fact, 4);
  appendLe32(fact, 22050);
  Bytes list;
  append(list, "LIST");
  // The LIST chunk declares 13 bytes, so the reader must step over one pad byte as well.
  appendLe32(list, 13);
  append(list, "INFOISFTabcde");
  list.push_back(0); // pad byte of the odd-sized chunk
  Bytes file = waveHeader(1, 1, 22050, 8, 22050, {fact, list});
  const size_t header = file.size();
  file.resize(header + 22050, 0x80);
  writeFile(dir.file("a.wav"), file);
  TWAVfile w;
  ASSERT_TRUE(w.ReadFromFile(dir.file("a.wav")));
  ASSERT_TRUE(w.Valid());
  EXPECT_EQ(w.HeaderSize(), header);
  // The sample count comes from the fact chunk.
  EXPECT_EQ(w.SampleCount(), 22050u);
  // 22050 bytes of 8-bit mono at 22050 Hz is one second.
  EXPECT_EQ(w.DurationMs(), 1000u);
}

TEST(TWAVfile, ShortOrForeignFiles) {
  TempDir dir;
  TWAVfile w;
  writeFile(dir.file("short.wav"), Bytes{'R', 'I', 'F', 'F'});
  // Four bytes are readable but not valid.
  EXPECT_TRUE(w.ReadFromFile(dir.file("short.wav")));
  EXPECT_FALSE(w.Valid());
  Bytes avi = waveHeader(1, 2, 44100, 16, 0);
  // "AVI " replaces "WAVE" as the RIFF form type.
  std::memcpy(&avi[8], "AVI ", 4);
  writeFile(dir.file("a.avi"), avi);
  EXPECT_TRUE(w.ReadFromFile(dir.file("a.avi")));
  EXPECT_FALSE(w.Valid());
  // A data chunk that claims more than the file holds is cut to the file.
  Bytes cut = waveHeader(1, 2, 44100, 16, 0xFFFFFFF0);
  cut.resize(cut.size() + 1000, 0);
  writeFile(dir.file("cut.wav"), cut);
  EXPECT_TRUE(w.ReadFromFile(dir.file("cut.wav")));
  // Only the 1000 bytes present count as data.
  EXPECT_EQ(w.DataSize(), 1000u);
  EXPECT_FALSE(w.ReadFromFile(dir.file("missing.wav")));
}

} // namespace
} // namespace vantor::audiodisc
