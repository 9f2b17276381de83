// The audio CD reader against drives whose answers the tests write down: C2 error pointers
// and read errors that pass or stay, and the contents of a drive that knows READ TOC only.

#include "audiodisc/cd_reader.h"
#include "drive/scripted_drive.h"

#include <gtest/gtest.h>

#include <map>

namespace vantor::audiodisc {
namespace {

using drive::testing::Answer;
using drive::testing::put16;
using drive::testing::put32;
using drive::testing::ScriptedDrive;


uint8_t sample(uint32_t lba, size_t i) { return static_cast<uint8_t>(lba * 7 + i); }

std::vector<uint8_t> capabilities(bool c2) {
  std::vector<uint8_t> a(8 + 32, 0);
  put16(a, 0, static_cast<uint16_t>(a.size() - 2));
  a[8] = 0x2A;
  a[9] = 30;
  a[8 + 5] = c2 ? 0x11 : 0x01;
  return a;
}

class ScriptedReader : public ::testing::Test {
protected:
  void SetUp() override {
    drive::SetSgPlatform(&drive_.platform);
    drive_.on(0x00, Answer{});
    // READ CD: sectors whose bytes follow their LBA; C2 pointers when asked, set for the
    // sectors `flagged` says; read errors where `failing` says.
    drive_.on(0xBE, [this](const std::vector<uint8_t>& cdb, const uint8_t*, uint32_t) {
      const uint32_t lba = platform::getBE32(&cdb[2]), blocks = platform::getBE24(&cdb[6]);
      const bool c2 = (cdb[9] & 0x06) == 0x02;
      std::vector<uint8_t> out;
      std::lock_guard lock(mutex_);
      for (uint32_t at = lba; at < lba + blocks; ++at) {
        const int n = ++reads_[at];
        if (failing_ && failing_(at, n)) return failure_;
        for (size_t i = 0; i < 2352; ++i) out.push_back(sample(at, i));
        if (c2) {
          out.insert(out.end(), 294, 0);
          if (flagged_ && flagged_(at, n)) out[out.size() - 100] = 0x40;
        }
      }
      return Answer{out};
    });
    ASSERT_TRUE(device_.InitializeASPI(true, ""));
    device_.SelectDevice(device_.DeviceList.at(0));
  }
  void TearDown() override { drive::SetSgPlatform(nullptr); }

  bool expectSamples(const std::vector<uint8_t>& buffer, uint32_t lba) {
    for (size_t i = 0; i < buffer.size(); ++i)
      if (buffer[i] != sample(lba + static_cast<uint32_t>(i / 2352), i % 2352)) return false;
    return true;
  }

  ScriptedDrive drive_;
  drive::TSCSIDevice device_;
  std::mutex mutex_;
  std::map<uint32_t, int> reads_; // READ CDs that reached each sector
  std::function<bool(uint32_t lba, int read)> flagged_, failing_;
  Answer failure_ = Answer::fail(0x03, 0x11, 0x00);
};

TEST_F(ScriptedReader, C2FlaggedSectorsAreReadAgain) {
  drive_.on(0x5A, Answer{capabilities(true)});
  ASSERT_TRUE(DriveHasC2Pointers(device_));
  // Sector 5 is flagged once, sector 7 every time.
  flagged_ = [](uint32_t lba, int read) { return (lba == 5 && read == 1) || lba == 7; };
  std::vector<uint8_t> buffer(8 * 2352);
  const auto r = ReadAudioSectors(device_, 0, 8, buffer.data(), true);
  EXPECT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.C2Sectors, 1u) << "sector 7 stays flagged; its data is kept";
  EXPECT_TRUE(expectSamples(buffer, 0));
  EXPECT_EQ(reads_[5], 2);
  EXPECT_EQ(reads_[7], 5) << "the chunk, then four reads of its own";
  const auto sent = drive_.sent(0xBE);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front()[1], 0x04) << "CD-DA sectors";
  EXPECT_EQ(sent.front()[9], 0x12) << "user data and C2 error pointers";
}

TEST_F(ScriptedReader, ReadErrorsAreRetriedWhereThatCanHelp) {
  struct Case {
    const char* name;
    Answer failure;
    int failures; // how many reads of sector 9 fail
    bool ok;
    int reads; // READ CDs that reached sector 9
  } cases[] = {
      {"a medium error that passes", Answer::fail(0x03, 0x11, 0x00), 2, true, 3},
      {"a medium error that stays", Answer::fail(0x03, 0x11, 0x00), 100, false, 5},
      {"a request the drive refuses", Answer::fail(0x05, 0x64, 0x00), 100, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reads_.clear();
    failure_ = c.failure;
    failing_ = [&c](uint32_t lba, int read) { return lba == 9 && read <= c.failures; };
    std::vector<uint8_t> buffer(4 * 2352);
    const auto r = ReadAudioSectors(device_, 8, 4, buffer.data(), false);
    EXPECT_EQ(r.Ok, c.ok) << r.Error;
    EXPECT_EQ(reads_[9], c.reads);
    EXPECT_EQ(drive_.sent(0xBE).back()[9], 0x10) << "user data only";
    if (c.ok) {
      EXPECT_TRUE(expectSamples(buffer, 8));
    } else {
      EXPECT_EQ(r.FailedLba, 9u);
      EXPECT_EQ(r.Error.rfind("cannot read sector 9 (00:02:09): ", 0), 0u) << r.Error;
      EXPECT_TRUE(expectSamples({buffer.begin(), buffer.begin() + 2352}, 8))
          << "the sector before it is kept";
    }
  }
}

// A read-only drive: READ TOC format 0 and nothing else. Lengths run to the next track or
// the lead-out; pre-gaps cannot be told apart from the track before them.
TEST_F(ScriptedReader, ContentsFromTheTocAlone) {
  drive_.on(0x43, [](const std::vector<uint8_t>& cdb, const uint8_t*, uint32_t) {
    if ((cdb[2] & 0x0F) != 0) return Answer::fail(0x05, 0x24, 0x00);
    std::vector<uint8_t> a(4 + 4 * 8, 0);
    put16(a, 0, static_cast<uint16_t>(a.size() - 2));
    a[2] = 1;
    a[3] = 3;
    const struct {
      uint8_t point, control;
      uint32_t lba;
    } points[] = {{1, 0x00, 0}, {2, 0x02, 1000}, {3, 0x04, 2500}, {0xAA, 0x04, 3000}};
    for (size_t i = 0; i < 4; ++i) {
      a[4 + 8 * i + 1] = static_cast<uint8_t>(0x10 | points[i].control);
      a[4 + 8 * i + 2] = points[i].point;
      put32(a, 4 + 8 * i + 4, points[i].lba);
    }
    return Answer{a};
  });
  drive_.on(0x5A, Answer{capabilities(false)});
  const TAudioToc toc = ReadAudioToc(device_);
  ASSERT_TRUE(toc.Ok()) << toc.Error;
  ASSERT_EQ(toc.Tracks.size(), 3u);
  EXPECT_EQ(toc.Tracks[0].Length, 1000u);
  EXPECT_EQ(toc.Tracks[0].PreGap, 150u);
  EXPECT_EQ(toc.Tracks[1].Length, 1500u);
  EXPECT_EQ(toc.Tracks[1].PreGap, 0u);
  EXPECT_TRUE(toc.Tracks[1].Audio());
  EXPECT_EQ(toc.Tracks[1].Control, 0x02) << "copy permitted";
  EXPECT_FALSE(toc.Tracks[2].Audio());
  EXPECT_EQ(toc.Tracks[2].Length, 500u);
  EXPECT_EQ(toc.Sessions, 1);
  EXPECT_EQ(toc.LeadOut, 3000u);
  EXPECT_FALSE(DriveHasC2Pointers(device_));
}

} // namespace
} // namespace vantor::audiodisc
