// Disc information, write parameters, the speed list and erasing, against drives whose
// answers the tests write down.

#include "drive/scripted_drive.h"
#include "drive/scsi_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace vantor::drive;
using namespace vantor::drive::testing;

namespace {

// Builds a 114-byte GET CONFIGURATION answer holding only the value 4 at offset 0 and the given
// profile at offset 6. The device derives the disc type from that profile, for example 0x0009 for
// the blank CD-R and 0x001A for DVD+RW.
std::vector<uint8_t> configuration(uint16_t profile) {
  std::vector<uint8_t> a(114, 0);
  put32(a, 0, 4);
  put16(a, 6, profile);
  return a;
}

// Mode sense answer: an 8-byte header and the page right after it.
std::vector<uint8_t> modePage(uint8_t page, std::vector<uint8_t> bytes) {
  std::vector<uint8_t> a(8, 0);
  // The first page byte is overwritten with the page code, so callers leave it zero.
  bytes[0] = page;
  a.insert(a.end(), bytes.begin(), bytes.end());
  // The length counts everything after its own two bytes: a 32-byte capabilities page gives 8 + 32
  // - 2 = 38.
  put16(a, 0, static_cast<uint16_t>(a.size() - 2));
  return a;
}

// Builds capabilities page 0x2A with the maximum write speed at offset 18 and the current write
// speed at offset 20. The speed-list test feeds the current speed from the drive's last SET CD
// SPEED.
std::vector<uint8_t> capabilitiesPage(uint16_t maxWrite, uint16_t currentWrite, bool underrun = true) {
  std::vector<uint8_t> p(32, 0);
  // The page length is the 32 bytes minus the code and length bytes.
  p[1] = 30;
  p[2] = 0x3B; // reads CD-R, CD-RW, DVD, DVD-R, DVD-RAM
  p[3] = 0x17; // writes CD-R, CD-RW, test write, DVD-R
  p[4] = underrun ? 0x80 : 0x00;
  put16(p, 8, 7056);
  put16(p, 12, 2048);
  put16(p, 14, 7056);
  put16(p, 18, maxWrite);
  put16(p, 20, currentWrite);
  return modePage(0x2A, p);
}

// Builds a READ DISC INFORMATION answer. Byte 2 packs the status into bits 0-1, the last session
// state into bits 2-3 and the erasable flag into 0x10: status 2 with state 3 gives 2 | 12 = 0x0E.
std::vector<uint8_t> discInformation(uint8_t status, uint8_t lastSessionState, uint8_t sessions,
                                     uint8_t lastTrack, bool erasable = false) {
  std::vector<uint8_t> a(56, 0);
  a[1] = 32;
  a[2] = static_cast<uint8_t>(status | lastSessionState << 2 | (erasable ? 0x10 : 0));
  a[3] = 1;
  // BlankEightyMinuteCdR passes 1 here yet expects SessionCount() to be 0, so the device does not
  // take the count from this byte alone.
  a[4] = sessions;
  a[5] = 1;
  a[6] = lastTrack;
  return a;
}

// Builds a READ TRACK INFORMATION answer. The length 38 excludes its own two bytes, and start,
// next writable address, free blocks, track size and last recorded address sit at offsets 8, 12,
// 16, 24 and 28.
std::vector<uint8_t> trackInformation(uint32_t start, uint32_t nwa, uint32_t free, uint32_t size,
                                      uint32_t last) {
  std::vector<uint8_t> a(40, 0);
  put16(a, 0, 38);
  put32(a, 8, start);
  put32(a, 12, nwa);
  put32(a, 16, free);
  put32(a, 24, size);
  put32(a, 28, last);
  return a;
}

// Each test gets a fresh scripted drive, installed as the platform before the device probes, so
// every command reaches the handlers given to on(). A later on() for the same opcode replaces the
// earlier one, which the tests use to change the disc mid-test.
class DiscTest : public ::testing::Test {
protected:
  ScriptedDrive drive;
  TSCSIDevice dev;

  void SetUp() override {
    // This must precede InitializeASPI, because the device list is built from this platform;
    // TearDown removes it.
    SetSgPlatform(&drive.platform);
    drive.on(0x00, Answer{});
    // MODE SENSE serves only the capabilities page and a 52-byte page 0x05 whose length byte is
    // 0x32 = 50; any other page fails.
    drive.on(0x5A, [](const std::vector<uint8_t>& cdb, const uint8_t*, uint32_t) {
      uint8_t page = cdb[2] & 0x3F;
      if (page == 0x2A) return Answer{capabilitiesPage(7056, 7056)};
      if (page == 0x05) {
        std::vector<uint8_t> p(52, 0);
        p[1] = 0x32;
        return Answer{modePage(0x05, p)};
      }
      return Answer::fail(5, 0x24, 0);
    });
    drive.on(0x55, Answer{});
    drive.on(0xBB, Answer{});
    // The probe must find at least one device, and the first one must sit on host adapter 0.
    ASSERT_TRUE(dev.InitializeASPI(true, ""));
    dev.SelectDevice(dev.DeviceList.at(0));
    ASSERT_EQ(dev.HostAdapter, 0);
    // Replaces the device's Sleep with a no-op, so any wait the device routes through Sleep
    // returns at once.
    dev.Sleep = [](int) {};
  }
  void TearDown() override { SetSgPlatform(nullptr); }

  // Scripts a blank CD-R: profile 0x0009, disc status 0 and one track with 359,849 free blocks. It
  // also scripts an ATIP whose lead-out start sets the capacity.
  void insertBlankCdR80() {
    drive.on(0x46, Answer{configuration(0x0009)});
    drive.on(0x51, Answer{discInformation(0, 0, 1, 1)});
    drive.on(0x52, Answer{trackInformation(0, 0, 359849, 359849, 0)});
    std::vector<uint8_t> atip(26, 0);
    atip[6] = 0x80;
    // 79 × 4,500 + 59 × 75 + 74 = 359,999, which is the TotalBlocks() the first test expects.
    atip[12] = 79, atip[13] = 59, atip[14] = 74;
    drive.on(0x43, [atip](const std::vector<uint8_t>& cdb, const uint8_t*, uint32_t) {
      // Only READ TOC format 4 (ATIP) is answered; every other format fails.
      return cdb[2] == 4 ? Answer{atip} : Answer::fail(5, 0x24, 0);
    });
  }
};

} // namespace

TEST_F(DiscTest, BlankEightyMinuteCdR) {
  insertBlankCdR80();
  EXPECT_EQ(dev.DiscType(), TDiscType::CdR);
  EXPECT_EQ(dev.DiscStatus(), 0);
  EXPECT_EQ(dev.SessionCount(), 0);
  EXPECT_EQ(dev.TotalBlocks(), 359999u) << "the ATIP lead-out start 79:59:74";
  EXPECT_EQ(dev.UsedBlocks(), 0u);
  // FreeBlocks follows the track's free count of 359,849, not TotalBlocks minus UsedBlocks, which
  // would give 359,999.
  EXPECT_EQ(dev.FreeBlocks(), 359849u);
  EXPECT_FALSE(dev.IsErasable());
}

TEST_F(DiscTest, ClosedCdHasNoFreeBlocks) {
  drive.on(0x46, Answer{configuration(0x0008)});
  drive.on(0x51, Answer{discInformation(2, 3, 1, 1)});
  // A complete disc (status 2) reports next writable address 0xFFFFFFFF and zero free blocks.
  drive.on(0x52, Answer{trackInformation(0, 0xFFFFFFFF, 0, 1200, 1199)});
  EXPECT_EQ(dev.DiscType(), TDiscType::CdRom);
  EXPECT_EQ(dev.DiscStatus(), 2);
  EXPECT_EQ(dev.SessionCount(), 1);
  EXPECT_EQ(dev.FreeBlocks(), 0u);
}

TEST_F(DiscTest, DvdPlusRwUsesItsIsoVolumeSize) {
  drive.on(0x46, Answer{configuration(0x001A)});
  drive.on(0x51, Answer{discInformation(3, 3, 1, 1, true)});
  drive.on(0x52, Answer{trackInformation(0, 0, 2295104, 2295104, 0)});
  // READ(10) returns zeros for every block except block 16, which carries an ISO 9660 primary
  // volume descriptor whose volume space size at offset 80 is 1,000.
  drive.on(0x28, [](const std::vector<uint8_t>& cdb, const uint8_t*, uint32_t) {
    std::vector<uint8_t> block(2048, 0);
    if (cdb[5] == 16) {
      block[0] = 1;
      std::copy_n("CD001", 5, block.begin() + 1);
      block[80] = 0xE8, block[81] = 0x03; // 1,000 blocks, little-endian
    }
    return Answer{block};
  });
  EXPECT_EQ(dev.DiscType(), TDiscType::DvdPlusRw);
  EXPECT_EQ(dev.VolumeSpaceSize(), 1000u);
  EXPECT_EQ(dev.UsedBlocks(), 1000u);
  // 2,295,104 track blocks minus the 1,000 blocks the volume occupies.
  EXPECT_EQ(dev.FreeBlocks(), 2294104u);
  EXPECT_TRUE(dev.IsErasable());
}

TEST_F(DiscTest, ProfilesNameTheDisc) {
  drive.on(0x46, Answer{configuration(0x001B)});
  EXPECT_EQ(codeOf(dev.DiscType()), 11) << "the codes stored settings and windows know";
  EXPECT_STREQ(DiscTypeName(dev.DiscType()), "DVD+R");
  TDisc disc;
  dev.GetDiscInfo(disc);
  EXPECT_TRUE(disc.DiscPresent);
  EXPECT_EQ(disc.MediaName, "DVD+R");
  EXPECT_EQ(disc.Profile, 0x001B);
  // A profile ProfileNames does not know gets a fixed placeholder string.
  EXPECT_EQ(ProfileNames(0x0014), "DVD-RW Sequential Recording");
  EXPECT_EQ(ProfileNames(0x0050), "???????");
  EXPECT_EQ(DiscTypeOfProfile(0x002B), TDiscType::DvdPlusRDl);

  // Blu-ray: the profile names the kind, the capacity its layers (more than one layer's
  // 12,219,392 blocks is two).
  struct Bd {
    uint16_t profile;
    uint32_t capacity;
    const char* name;
  };
  // Each case swaps in a profile and a READ FORMAT CAPACITIES answer: list length 8 at byte 3, the
  // capacity at bytes 4-7 and 0x02 at byte 8. BD-ROM keeps its name even at a two-layer capacity.
  for (const Bd& c :
       {Bd{0x0041, 12219392, "BD-R"}, Bd{0x0042, 24438784, "BD-R DL"}, Bd{0x0043, 11826176, "BD-RE"},
        Bd{0x0043, 23652352, "BD-RE DL"}, Bd{0x0040, 24438784, "BD-ROM"}}) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> formats(12, 0);
    formats[3] = 8;
    put32(formats, 4, c.capacity);
    formats[8] = 0x02;
    drive.on(0x46, Answer{configuration(c.profile)});
    drive.on(0x23, Answer{formats});
    EXPECT_STREQ(DiscTypeName(dev.DiscType()), c.name);
  }

  // Without a disc: not present, type 0.
  drive.on(0x00, Answer::fail(2, 0x3A, 0x01));
  drive.on(0x46, Answer::fail(2, 0x3A, 0x01));
  dev.GetDiscInfo(disc);
  EXPECT_FALSE(disc.DiscPresent);
  EXPECT_EQ(dev.DiscType(), TDiscType::Unknown);
}

TEST_F(DiscTest, WriteParametersOfACdR) {
  dev.FinalizeDisc = false;
  ASSERT_TRUE(dev.SetWriteParameters(false, true, TDiscType::CdR, false));
  auto select = drive.sent(0x55);
  ASSERT_FALSE(select.empty());
  // MODE SELECT(10) carries the parameter list length in CDB bytes 7-8. Here 60 is the 8-byte
  // header plus the 52-byte page.
  EXPECT_EQ(select.back()[8], 60) << "page length + 10";
  auto list = drive.lastDataOut(0x55);
  ASSERT_EQ(list.size(), 60u);
  // Skips the 8-byte mode header to reach the page itself.
  const uint8_t* p = list.data() + 8;
  EXPECT_EQ(p[0], 0x05);
  EXPECT_EQ(p[1], 0x32);
  EXPECT_EQ(p[2], 0x41) << "track at once, underrun protection";
  EXPECT_EQ(p[3], 0xC4) << "next session allowed, data track";
  EXPECT_EQ(p[4], 0x08);
  // Bytes 14-15, read as one big-endian number, must be 150.
  EXPECT_EQ(p[14] << 8 | p[15], 150);

  // A test write asks for the test bit and no next session.
  ASSERT_TRUE(dev.SetWriteParameters(true, false, TDiscType::CdR, false));
  list = drive.lastDataOut(0x55);
  p = list.data() + 8;
  EXPECT_EQ(p[2], 0x11);
  EXPECT_EQ(p[3], 0x04);
  // DVD-RAM sends nothing.
  size_t before = drive.sent(0x55).size();
  // The call returns true yet issues no MODE SELECT, which the unchanged count proves.
  EXPECT_TRUE(dev.SetWriteParameters(false, false, TDiscType::DvdRam, false));
  EXPECT_EQ(drive.sent(0x55).size(), before);
}

TEST_F(DiscTest, SpeedListStepsDownAndDropsDuplicates) {
  insertBlankCdR80();
  // The drive rounds a requested speed down to the speeds it has.
  std::atomic<uint16_t> current{7056};
  // Rounds the speed requested in CDB bytes 4-5 down to the first listed speed not above it,
  // falling back to 706; a request for 6,000 gives 5,645. MODE SENSE then reports that value as
  // the current write speed.
  drive.on(0xBB, [&](const std::vector<uint8_t>& cdb, const uint8_t*, uint32_t) {
    uint16_t asked = static_cast<uint16_t>(cdb[4] << 8 | cdb[5]);
    uint16_t speeds[] = {7056, 5645, 4234, 2822, 1411, 706};
    current = 706;
    for (uint16_t s : speeds)
      if (s <= asked) {
        current = s;
        break;
      }
    return Answer{};
  });
  drive.on(0x5A, [&](const std::vector<uint8_t>& cdb, const uint8_t*, uint32_t) {
    if ((cdb[2] & 0x3F) == 0x2A) return Answer{capabilitiesPage(7056, current)};
    return Answer::fail(5, 0x24, 0);
  });
  int selected = 3;
  auto list = dev.WriteSpeedList(TSCSIDevice::SpeedStep::BoxOpened, selected);
  // Each label divides KB/s by 176.4: 7,056 / 176.4 = 40.0X and 5,645 / 176.4 ≈ 32.0X.
  EXPECT_EQ(list,
            (std::vector<std::string>{"Max", "40.0X (7,056 KB/s)", "32.0X (5,645 KB/s)", "24.0X (4,234 KB/s)",
                                      "16.0X (2,822 KB/s)", "8.0X (1,411 KB/s)", "4.0X (706 KB/s)"}));
  // Index 3 still fits the seven entries, so the selection is kept.
  EXPECT_EQ(selected, 3);
  // SpeedOfEntry reads the KB/s figure back out of a label, and "Max" maps to 0.
  EXPECT_EQ(TSCSIDevice::SpeedOfEntry(list[2]), 5645);
  EXPECT_EQ(TSCSIDevice::SpeedOfEntry("Max"), 0);

  // A DVD drive that reports no write speed offers 1X.
  drive.on(0x46, Answer{configuration(0x001B)});
  drive.on(0x5A, [](const std::vector<uint8_t>& cdb, const uint8_t*, uint32_t) {
    // The drive reports zero for both the maximum and the current write speed.
    if ((cdb[2] & 0x3F) == 0x2A) return Answer{capabilitiesPage(0, 0)};
    return Answer::fail(5, 0x24, 0);
  });
  selected = 5;
  list = dev.WriteSpeedList(TSCSIDevice::SpeedStep::BoxOpened, selected);
  EXPECT_EQ(list, (std::vector<std::string>{"Max", "1.0X (1,385 KB/s)"}));
  EXPECT_EQ(selected, 0) << "the list got shorter";
}

namespace {

// Captures OnEraseDone. The error flag is stored before done, so a reader that sees done also sees
// the flag; atomics let wait() poll from another thread.
struct EraseWatch {
  std::atomic<bool> done{false};
  std::atomic<bool> withError{false};
  void attach(TSCSIDevice& dev) {
    dev.OnEraseDone = [this](TSCSIDevice*, bool error) {
      withError = error;
      done = true;
    };
  }
  bool wait() {
    // Polls every millisecond for at most 20,000 rounds, about 20 seconds, then returns whether
    // the callback ran.
    for (int i = 0; i < 20000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done;
  }
};

} // namespace

TEST_F(DiscTest, QuickCdRwEraseWaitsForTheDriveAndChecksTheResult) {
  // After BLANK, a disc that reads back blank must end without error, and one still reporting
  // status 1 must end with an error.
  for (bool leftOpen : {false, true}) {
    SCOPED_TRACE(leftOpen ? "disc still holds data" : "disc blank");
    drive.on(0x46, Answer{configuration(0x000A)});
    std::atomic<int> busy{0};
    // BLANK arms a busy count of 3 for the TEST UNIT READY commands that follow it.
    drive.on(0xA1, [&](const std::vector<uint8_t>&, const uint8_t*, uint32_t) {
      busy = 3;
      return Answer{};
    });
    // Busy for a few commands after BLANK, as a drive erasing in the background.
    drive.on(0x00, [&](const std::vector<uint8_t>&, const uint8_t*, uint32_t) {
      // The check fails while the count is positive and decrements it each time, so exactly three
      // TEST UNIT READY commands report busy after each BLANK.
      if (busy > 0 && busy-- > 0) return Answer::fail(2, 0x04, 0x07);
      return Answer{};
    });
    drive.on(0x51, Answer{discInformation(leftOpen ? 1 : 0, 0, 1, 1, true)});
    EraseWatch watch;
    watch.attach(dev);
    ASSERT_TRUE(dev.Erase(1));
    ASSERT_TRUE(watch.wait());
    EXPECT_EQ(watch.withError, leftOpen);
    EXPECT_FALSE(dev.Erasing());
    EXPECT_EQ(dev.EraseProgress(), 0);
    // The handler ignores the CDB, so this checks the device's own BLANK command: byte 1 is 0x11
    // and every other byte after the opcode is zero.
    EXPECT_EQ(drive.sent(0xA1).back(), (std::vector<uint8_t>{0xA1, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  }
}

TEST_F(DiscTest, FullDvdPlusRwEraseFormatsThenWritesZerosUntilRefused) {
  drive.on(0x46, Answer{configuration(0x001A)});
  drive.on(0x51, Answer{discInformation(3, 3, 1, 1, true)});
  drive.on(0x04, Answer{});
  std::atomic<int> writes{0};
  // Each WRITE(10) must carry 65,536 bytes, which is 32 blocks of 2,048; the 1,001st write is
  // refused, which ends the zero-fill.
  drive.on(0x2A, [&](const std::vector<uint8_t>&, const uint8_t*, uint32_t len) {
    EXPECT_EQ(len, 65536u);
    return ++writes > 1000 ? Answer::fail(5, 0x21, 0x00) : Answer{};
  });
  EraseWatch watch;
  watch.attach(dev);
  ASSERT_TRUE(dev.Erase(0));
  ASSERT_TRUE(watch.wait());
  EXPECT_FALSE(watch.withError);
  // The exact 12-byte FORMAT UNIT parameter list the device sends, followed by a CDB whose byte 1
  // must be 0x11.
  EXPECT_EQ(drive.lastDataOut(0x04),
            (std::vector<uint8_t>{0x00, 0x82, 0x00, 0x08, 0x00, 0x23, 0x05, 0x40, 0x98, 0x00, 0x00, 0x00}));
  EXPECT_EQ(drive.sent(0x04).back()[1], 0x11);
  EXPECT_EQ(writes, 1001);
  auto lastWrite = drive.sent(0x2A).back();
  // Writes start at block 0 and advance 32 blocks each, so the refused 1,001st write starts at
  // 1,000 × 32 = 32,000.
  EXPECT_EQ(lastWrite[2] << 24 | lastWrite[3] << 16 | lastWrite[4] << 8 | lastWrite[5], 1000 * 32);
}

TEST_F(DiscTest, QuickDvdRamEraseWritesZerosBeforeAndInTheThread) {
  drive.on(0x46, Answer{configuration(0x0012)});
  drive.on(0x51, Answer{discInformation(3, 3, 1, 1, true)});
  drive.on(0x35, Answer{});
  drive.on(0x2A, Answer{});
  EraseWatch watch;
  watch.attach(dev);
  ASSERT_TRUE(dev.Erase(1));
  ASSERT_TRUE(watch.wait());
  EXPECT_FALSE(watch.withError);
  // 352 / 32 = 11 writes happen before the thread starts and 2,080 / 32 = 65 happen in it, when
  // each WRITE covers 32 blocks.
  EXPECT_EQ(drive.sent(0x2A).size(), 11u + 65u) << "352 blocks before the thread, 2,080 in it";
}

TEST_F(DiscTest, EraseThatCannotStartReportsAtOnce) {
  drive.on(0x46, Answer{configuration(0x000A)});
  drive.on(0xA1, Answer::fail(5, 0x24, 0));
  EraseWatch watch;
  watch.attach(dev);
  // BLANK fails at once, so Erase returns false and no erase thread runs.
  EXPECT_FALSE(dev.Erase(0));
  EXPECT_TRUE(watch.done) << "raised on the calling thread";
  EXPECT_TRUE(watch.withError);
  EXPECT_FALSE(dev.Erasing());
}

// burn holds the guard across TEST UNIT READY and the LastNotReady check. window's REZERO, which
// would clear the sense data, must wait until the guard is released.
TEST_F(DiscTest, AGuardedSequenceKeepsItsSenseDataFromAnotherThread) {
  drive.on(0x00, Answer::fail(2, 0x04, 0x01)); // TEST UNIT READY: becoming ready
  drive.on(0x01, Answer{});                    // REZERO UNIT succeeds and clears the sense data
  std::atomic<bool> otherStarted{false};
  bool sawNotReady = false;
  std::thread window;
  std::thread burn([&] {
    TDeviceGuard guard(dev);
    dev.TestUnitReady(5000);
    // window is assigned inside burn, and joining burn first makes that assignment visible before
    // window.join() runs.
    window = std::thread([&] {
      otherStarted = true;
      dev.RezeroUnit(); // a window's command in the middle of the sequence
    });
    while (!otherStarted) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sawNotReady = dev.LastNotReady();
  });
  burn.join();
  window.join();
  EXPECT_TRUE(sawNotReady) << "the other thread's command waited for the sequence to end";
  // REZERO still runs exactly once, after the guard is released.
  EXPECT_EQ(drive.sent(0x01).size(), 1u);
}
