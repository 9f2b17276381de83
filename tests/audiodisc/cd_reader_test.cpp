// The audio CD reader against the virtual writer: tracks recorded track at once read back
// byte for byte, the contents of open, closed and two-session discs, and the failures.

#include "audio_bus.h"

#include "audiodisc/cd_reader.h"

namespace vantor::audiodisc::test {
namespace {

class CdReader : public AudioBus {
protected:
  Bytes readTrack(const TCdTrack& t, bool withC2, TAudioReadResult* result = nullptr) {
    Bytes out(size_t{t.Length} * kCdAudioSectorSize);
    auto r = ReadAudioSectors(device_, t.Start, t.Length, out.data(), withC2);
    EXPECT_TRUE(r.Ok) << r.Error;
    if (result) *result = r;
    return out;
  }
};

TEST_F(CdReader, TracksReadBackAsRecorded) {
  insert();
  // Pauses of 150, 75 and none before the three tracks; odd lengths cross READ CD chunks.
  const Bytes one = sectorPattern(100, 1), two = sectorPattern(49, 2), three = sectorPattern(1, 3);
  const uint32_t s1 = recordTrack(one, TrackKind::Audio, 150);
  const uint32_t s2 = recordTrack(two, TrackKind::Audio, 75);
  const uint32_t s3 = recordTrack(three, TrackKind::Audio, 0);
  EXPECT_EQ(s1, 0u);
  EXPECT_EQ(s2, 100u + 75);
  EXPECT_EQ(s3, 175u + 49);
  closeSession();

  const TAudioToc toc = ReadAudioToc(device_);
  ASSERT_TRUE(toc.Ok()) << toc.Error;
  ASSERT_EQ(toc.Tracks.size(), 3u);
  struct Expect {
    int number;
    uint32_t start, length, preGap;
  } expected[] = {{1, 0, 100, 150}, {2, 175, 49, 75}, {3, 224, 1, 0}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const TCdTrack& t = toc.Tracks[i];
    EXPECT_EQ(t.Number, expected[i].number);
    EXPECT_EQ(t.Start, expected[i].start);
    EXPECT_EQ(t.Length, expected[i].length);
    EXPECT_EQ(t.PreGap, expected[i].preGap);
    EXPECT_EQ(t.Session, 1);
    EXPECT_TRUE(t.Audio());
  }
  EXPECT_EQ(toc.Sessions, 1);
  EXPECT_EQ(toc.LeadOut, 225u);

  ASSERT_TRUE(DriveHasC2Pointers(device_));
  TAudioReadResult r;
  EXPECT_TRUE(readTrack(toc.Tracks[0], true, &r) == one);
  EXPECT_EQ(r.C2Sectors, 0u);
  EXPECT_TRUE(readTrack(toc.Tracks[1], false) == two);
  EXPECT_TRUE(readTrack(toc.Tracks[2], true) == three);
}

TEST_F(CdReader, OpenSessionAndSecondSession) {
  insert();
  const Bytes one = sectorPattern(30, 4), two = sectorPattern(20, 5);
  recordTrack(one);
  recordTrack(two);
  // The session is still open: no table of contents yet, the track information has it.
  TAudioToc open = ReadAudioToc(device_);
  ASSERT_TRUE(open.Ok()) << open.Error;
  ASSERT_EQ(open.Tracks.size(), 2u);
  EXPECT_EQ(open.Tracks[1].Start, 180u);
  EXPECT_EQ(open.Tracks[1].Length, 20u);
  EXPECT_EQ(open.Tracks[1].PreGap, 150u);
  EXPECT_TRUE(readTrack(open.Tracks[1], true) == two);

  // Close it and add a data session: an audio disc with a data track after it.
  closeSession();
  const uint32_t dataStart = recordTrack(sectorPattern(10, 6, 2048), TrackKind::Data);
  closeSession();
  const TAudioToc toc = ReadAudioToc(device_);
  ASSERT_TRUE(toc.Ok()) << toc.Error;
  ASSERT_EQ(toc.Tracks.size(), 3u);
  EXPECT_EQ(toc.Sessions, 2);
  EXPECT_EQ(toc.Tracks[1].Length, 20u) << "the lead-out and the next session are not part of it";
  const TCdTrack& data = toc.Tracks[2];
  EXPECT_FALSE(data.Audio());
  EXPECT_EQ(data.Session, 2);
  EXPECT_EQ(data.Start, dataStart);
  EXPECT_EQ(data.Start, 200u + 11400);
  EXPECT_EQ(data.PreGap, 150u);

  // A data track is not audio: READ CD of CD-DA sectors is refused, and the sector named.
  Bytes buffer(2352);
  const auto r = ReadAudioSectors(device_, data.Start, 1, buffer.data(), false);
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.FailedLba, data.Start);
  EXPECT_EQ(r.Error.rfind("cannot read sector 11,600 (02:36:50): ", 0), 0u) << r.Error;
}

TEST_F(CdReader, FailuresNameTheirCause) {
  insert();
  EXPECT_EQ(ReadAudioToc(device_).Error, "the disc holds no tracks");
  recordTrack(sectorPattern(10, 7));
  closeSession();
  // Past the last recorded sector: the chunk fails, and the sector that fails is named.
  Bytes buffer(12 * 2352);
  const auto r = ReadAudioSectors(device_, 0, 12, buffer.data(), true);
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.FailedLba, 10u);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 10 * 2352, sectorPattern(10, 7).begin()))
      << "the sectors before it are read";
  eject();
  EXPECT_EQ(ReadAudioToc(device_).Error, "there is no disc in the drive");
}

} // namespace
} // namespace vantor::audiodisc::test
