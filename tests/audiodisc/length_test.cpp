// Track lengths from the containers: for every kind of file the count of CD-audio bytes
// the headers give equals, byte for byte, what the decoder delivers; files whose headers
// give no exact count (or a count that does not fit the file) are measured by decoding.

#include "audiodisc/audio_file.h"
#include "audiodisc/mp3_file.h"

#include "audiodisc/support.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace vantor::audiodisc {
namespace {

using namespace test;

// A length that is no whole number of MP3 frames, Vorbis blocks or CD sectors.
const std::string kSource =
    "-f lavfi -i 'aevalsrc=0.5*sin(2*PI*440*t)|0.4*sin(2*PI*660*t+1):s=44100:d=2.013' ";

struct Case {
  std::string name;
  std::string arguments; // ffmpeg arguments after the source; empty: made by the test
  bool exact;            // the container gives the count
};

const std::vector<Case>& cases() {
  static const std::vector<Case> list = {
      {"s16.wav", "-c:a pcm_s16le", true},
      {"s24-48k.wav", "-ar 48000 -c:a pcm_s24le", true},
      {"u8-22k-mono.wav", "-ar 22050 -ac 1 -c:a pcm_u8", true},
      {"f32-32k.wav", "-ar 32000 -c:a pcm_f32le", true},
      {"cbr.mp3", "-c:a libmp3lame -b:a 128k", true}, // "Info" header with the encoder tag
      {"vbr.mp3", "-c:a libmp3lame -q:a 4", true},    // "Xing"
      {"tags.mp3", "-c:a libmp3lame -b:a 160k -id3v2_version 3 -write_id3v1 1 -metadata title=T", true},
      {"mono-22k.mp3", "-ar 22050 -ac 1 -c:a libmp3lame -b:a 48k", true}, // MPEG-2, 576 samples a frame
      {"48k.mp3", "-ar 48000 -c:a libmp3lame -b:a 128k", true},
      {"untagged.mp3", "-c:a libmp3lame -b:a 128k -write_xing 0", false},
      {"mp3-in.wav", "-c:a libmp3lame -b:a 128k -f wav", false},
      {"44k.ogg", "-c:a libvorbis -q:a 3", true},
      {"48k.ogg", "-ar 48000 -c:a libvorbis -q:a 3", true},
      {"a.wma", "-c:a wmav2 -b:a 128k", false},
      {"vbri.mp3", "", true},    // a VBRI header before the untagged stream
      {"cut.mp3", "", false},    // cbr.mp3 cut off: its header counts more than is there
      {"joined.mp3", "", false}, // cbr.mp3 with the untagged stream behind it
      {"cut.ogg", "", false},    // 44k.ogg without its last page
      {"later.ogg", "", false},  // 44k.ogg as if cut from a stream ten seconds in
  };
  return list;
}

uint32_t syncsafe(const uint8_t* b) { return uint32_t{b[0]} << 21 | b[1] << 14 | b[2] << 7 | b[3]; }

// untagged.mp3 with a Fraunhofer VBRI header frame put before its first frame: a frame of
// the same kind (padding cleared), silent, holding "VBRI" 32 bytes after its header.
Bytes withVbriHeader(const Bytes& mp3, uint32_t audioFrames) {
  const size_t start = std::memcmp(mp3.data(), "ID3", 3) == 0 ? 10 + syncsafe(&mp3[6]) : 0;
  uint8_t header[4];
  std::memcpy(header, &mp3[start], 4);
  header[2] &= ~0x02;
  const uint32_t length = mpeg::FrameLength(mpeg::DecodeHeader(header));
  Bytes frame(length, 0);
  std::memcpy(frame.data(), header, 4);
  Bytes vbri;
  append(vbri, "VBRI");
  vbri.push_back(0), vbri.push_back(1);  // version
  vbri.push_back(0), vbri.push_back(0);  // delay
  vbri.push_back(0), vbri.push_back(75); // quality
  appendBe32(vbri, static_cast<uint32_t>(mp3.size() - start + length));
  appendBe32(vbri, audioFrames);
  std::copy(vbri.begin(), vbri.end(), frame.begin() + 36);
  Bytes out(mp3.begin(), mp3.begin() + static_cast<std::ptrdiff_t>(start));
  append(out, frame);
  out.insert(out.end(), mp3.begin() + static_cast<std::ptrdiff_t>(start), mp3.end());
  return out;
}

// The Ogg page checksum (CRC-32, polynomial 04C11DB7h, not reflected, over the page with
// its checksum field zero).
uint32_t oggChecksum(const uint8_t* page, size_t size) {
  uint32_t crc = 0;
  for (size_t i = 0; i < size; ++i) {
    crc ^= uint32_t{i >= 22 && i < 26 ? uint8_t{0} : page[i]} << 24;
    for (int bit = 0; bit < 8; ++bit) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// Every audio page's granule position moved on by offset samples, checksums renewed.
Bytes withGranulesFrom(Bytes ogg, uint64_t offset) {
  for (size_t at = 0; at + 27 <= ogg.size();) {
    uint8_t* page = &ogg[at];
    size_t length = 27 + page[26];
    for (size_t k = 0; k < page[26]; ++k) length += page[27 + k];
    uint64_t granule = 0;
    for (int b = 7; b >= 0; --b) granule = granule << 8 | page[6 + b];
    if (granule != 0 && granule != UINT64_MAX) {
      granule += offset;
      for (int b = 0; b < 8; ++b) page[6 + b] = uint8_t(granule >> (8 * b));
    }
    const uint32_t crc = oggChecksum(page, length);
    for (int b = 0; b < 4; ++b) page[22 + b] = uint8_t(crc >> (8 * b));
    at += length;
  }
  return ogg;
}

class ContainerLength : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    for (const auto& c : cases())
      if (!c.arguments.empty()) {
        ASSERT_TRUE(ffmpeg(kSource + c.arguments + " " + path(c.name))) << c.name;
      }
    const Bytes untagged = readFile(path("untagged.mp3"));
    TAudioFile plain(path("untagged.mp3"));
    plain.DecodeSectors();
    writeFile(path("vbri.mp3"),
              withVbriHeader(untagged, static_cast<uint32_t>(plain.OutputTotal() / 4 / 1152)));
    const Bytes cbr = readFile(path("cbr.mp3"));
    writeFile(path("cut.mp3"),
              Bytes(cbr.begin(), cbr.begin() + static_cast<std::ptrdiff_t>(cbr.size() * 3 / 5)));
    Bytes joined = cbr;
    append(joined, untagged);
    writeFile(path("joined.mp3"), joined);
    // Without its last page the stream has no end mark.
    const Bytes ogg = readFile(path("44k.ogg"));
    const std::string text(ogg.begin(), ogg.end());
    writeFile(path("cut.ogg"),
              Bytes(ogg.begin(), ogg.begin() + static_cast<std::ptrdiff_t>(text.rfind("OggS"))));
    writeFile(path("later.ogg"), withGranulesFrom(ogg, 441000));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string path(const std::string& name) { return dir_->file(name); }
  static TempDir* dir_;
};
TempDir* ContainerLength::dir_ = nullptr;

TEST_F(ContainerLength, EqualsTheDecodedLengthOrIsMeasuredByDecoding) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    TAudioFile f(path(c.name));
    ASSERT_NE(f.AudioKind(), akNone);
    const uint64_t container = f.ContainerBytes();
    const uint32_t decodedSectors = f.DecodeSectors();
    const uint64_t decoded = f.OutputTotal();
    ASSERT_GT(decodedSectors, 0u) << f.LastError();
    EXPECT_EQ(container > 0, c.exact);
    if (c.exact) {
      EXPECT_EQ(container, decoded) << "samples: " << container / 4 << " against " << decoded / 4;
    }
    EXPECT_EQ(f.MeasureSectors(), decodedSectors);
    EXPECT_EQ(f.SectorCount(), decodedSectors);
    EXPECT_EQ(f.MeasuredFromContainer(), c.exact);
  }
}

TEST_F(ContainerLength, MeasuringOnSeveralThreadsAtOnceGivesTheSameCounts) {
  std::vector<uint32_t> alone;
  for (const auto& c : cases()) alone.push_back(TAudioFile(path(c.name)).MeasureSectors());
  constexpr int kThreads = 4;
  std::vector<std::vector<uint32_t>> together(kThreads, std::vector<uint32_t>(cases().size()));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Each thread walks the files from another place, so different files overlap.
      for (size_t k = 0; k < cases().size(); ++k) {
        const size_t i = (k + static_cast<size_t>(t) * 5) % cases().size();
        together[t][i] = TAudioFile(path(cases()[i].name)).MeasureSectors();
      }
    });
  for (auto& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(together[t], alone) << "thread " << t;
}

} // namespace
} // namespace vantor::audiodisc
