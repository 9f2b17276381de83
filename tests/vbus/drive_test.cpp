// The drive around the disc: long operations (BLANK, FORMAT UNIT), the buffer, features and
// mode pages, persistence between processes, fault injection, medium removal.

#include "vbus_fixture.h"

#include <atomic>

namespace vantor::vbus::test {
namespace {

TEST_F(WriterTest, BlankImmediateIsNotReadyUntilDone) {
  // A new bus whose BLANK takes 1.5 s, long enough to observe the busy state before waitReady
  // returns.
  makeBus({{"blank-ms", "1500"}});
  insert(MediumKind::CdRw80);
  // Track-at-once write parameters; the arguments land in page 05h as write type, multisession
  // bits (byte 3, top two bits), track mode (byte 3, low bits) and data block type, as the mode
  // page test shows.
  ASSERT_TRUE(setWriteParameters(1, 3, 4, 8).ok());
  ASSERT_TRUE(write(0, pattern(32, 1)).ok());
  ASSERT_TRUE(closeTrack().ok());
  ASSERT_TRUE(closeFunction(2).ok());

  // Byte 1 0x11 is the Immed bit 10h plus blanking type 1, so the command returns at once and the
  // blank runs in the background.
  ASSERT_TRUE(cmd({0xA1, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).ok()); // minimal blank, immediate
  auto busy = tur();
  EXPECT_EQ(senseText(busy), "2/04/07") << "operation in progress";
  // Fixed-format sense: byte 2 low nibble is the key, byte 12 the ASC, and byte 15 bit 7 marks the
  // progress field valid.
  auto s = requestSense();
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.data[2] & 0x0F, 2);
  EXPECT_EQ(s.data[12], 0x04);
  EXPECT_EQ(s.data[15] & 0x80, 0x80) << "progress indication valid";
  EXPECT_EQ(senseText(discInfo()), "2/04/07");
  // INQUIRY gets no not-ready sense even while the blank runs.
  EXPECT_TRUE(cmd({0x12, 0, 0, 0, 36, 0}, 36).ok()) << "INQUIRY is always answered";
  ASSERT_TRUE(waitReady());
  EXPECT_EQ(requestSense().data[12], 0) << "ready: no sense";
  auto di = discInfo();
  EXPECT_EQ(di.data[2] & 0x03, 0) << "blank again";
  // Bytes 16-19 of the track information hold the free blocks, so after the blank the whole disc
  // is free again.
  EXPECT_EQ(trackInfo(1, 1).u32(16), 359849u);

  // A write-once disc cannot be blanked.
  insert(MediumKind::CdR80);
  // The same minimal blank without Immed, refused as incompatible medium on a CD-R.
  EXPECT_EQ(senseText(cmd({0xA1, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})), "5/30/00");
}

TEST_F(WriterTest, FormatDvdPlusRwWithImmediate) {
  makeBus({{"format-ms", "1500"}});
  insert(MediumKind::DvdPlusRw);
  EXPECT_EQ(senseText(write(0, pattern(16, 1))), "5/30/10") << "medium not formatted";
  // FOV and Immed, one descriptor: 2,295,104 blocks of format type 26h.
  std::vector<uint8_t> list{0x00, 0x82, 0x00, 0x08, 0x00, 0x23, 0x05, 0x40, 0x98, 0x00, 0x00, 0x00};
  // Byte 1 0x11 sets FmtData with format code 1; the type byte 0x98 in the list is 26h shifted
  // left two with sub-type 0.
  ASSERT_TRUE(cmdOut({0x04, 0x11, 0, 0, 0, 0}, list).ok());
  EXPECT_EQ(senseText(tur()), "2/04/04") << "format in progress";
  // ASCQ 04h, format in progress, as against 07h for the blank above.
  EXPECT_EQ(requestSense().data[13], 0x04);
  ASSERT_TRUE(waitReady());
  auto di = discInfo();
  EXPECT_EQ(di.data[2] & 0x03, 2) << "a formatted DVD+RW is complete";
  // Byte 7 low two bits of the disc information are the background format status.
  EXPECT_EQ(di.data[7] & 0x03, 3) << "background format complete";
  auto fc = formatCapacities();
  EXPECT_EQ(fc.data[8] & 0x03, 2) << "formatted";
  // The first formattable descriptor follows the 4-byte list header and the 8-byte current
  // descriptor, so its block count is at byte 12 and its type byte at 16.
  EXPECT_EQ(fc.u32(12), 2295104u);
  EXPECT_EQ(fc.data[16], 0x98) << "format type 26h";
  // Random writable: anywhere, over and over.
  ASSERT_TRUE(write(5000, pattern(32, 4)).ok());
  ASSERT_TRUE(write(0, pattern(16, 5)).ok());
  ASSERT_TRUE(write(5000, pattern(32, 6)).ok());
  EXPECT_EQ(read(5000, 32).data, pattern(32, 6));
  // An erase writes zeros over it all; they read back as zeros.
  ASSERT_TRUE(write(5008, std::vector<uint8_t>(16 * 2048, 0)).ok());
  // Zeros went to blocks 5008-5023, so of the 32 blocks read from 5000 the first 8 and the last 8
  // still hold pattern 6.
  auto mixed = read(5000, 32).data;
  EXPECT_TRUE(std::equal(mixed.begin(), mixed.begin() + 8 * 2048, pattern(32, 6).begin()));
  EXPECT_TRUE(
      std::all_of(mixed.begin() + 8 * 2048, mixed.begin() + 24 * 2048, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::equal(mixed.begin() + 24 * 2048, mixed.end(), pattern(32, 6).begin() + 24 * 2048));
  EXPECT_EQ(readCapacity().u32(0), 2295103u);
  // 16 blocks starting 8 before the end would run 8 past the last LBA, 2295103, so the whole WRITE
  // is refused as out of range.
  EXPECT_EQ(senseText(write(2295104 - 8, pattern(16, 0))), "5/21/00");
  // Wrong format type for the medium.
  list[8] = 0x00;
  // Type byte 00h asks for format type 00h, which this medium does not offer.
  EXPECT_EQ(senseText(cmdOut({0x04, 0x11, 0, 0, 0, 0}, list)), "5/26/00");
}

TEST_F(WriterTest, DvdRwFormatsIntoRestrictedOverwrite) {
  insert(MediumKind::DvdRw);
  // Immed without FOV; 0x00231280 blocks, type 15h in the top six bits of byte 8, and type
  // parameter 16 in the last three bytes.
  std::vector<uint8_t> list{0x00, 0x02, 0x00, 0x08, 0x00, 0x23, 0x12, 0x80, 0x15 << 2, 0x00, 0x00, 0x10};
  ASSERT_TRUE(cmdOut({0x04, 0x11, 0, 0, 0, 0}, list).ok());
  ASSERT_TRUE(waitReady());
  // RT 2 asks for exactly feature 0026h; the header carries the current profile at bytes 6-7, and
  // the feature follows with its current bit at byte 10.
  auto conf = cmd({0x46, 0x02, 0, 0x26, 0, 0, 0, 0, 16, 0}, 16);
  EXPECT_EQ(conf.u16(6), 0x0013) << "restricted overwrite profile";
  EXPECT_EQ(conf.u16(8), 0x0026);
  EXPECT_EQ(conf.data[10] & 0x01, 1) << "current";
  ASSERT_TRUE(write(320, pattern(16, 1)).ok());
  // Blanking brings it back to sequential recording.
  ASSERT_TRUE(cmd({0xA1, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).ok());
  // An 8-byte allocation returns just the header, which is enough to read the current profile.
  EXPECT_EQ(cmd({0x46, 0x02, 0, 0, 0, 0, 0, 0, 8, 0}, 8).u16(6), 0x0014);
}

TEST_F(WriterTest, GetConfigurationRequestTypes) {
  insert(MediumKind::DvdPlusR);
  // RT 0 with a 1024-byte allocation lists every feature, current or not.
  auto all = cmd({0x46, 0x00, 0, 0, 0, 0, 0, 0x04, 0x00, 0}, 1024);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all.u16(6), 0x001B);
  std::vector<uint16_t> codes;
  bool currentDvdMinus = false;
  // The data length at byte 0 counts the bytes after itself, so the list ends at that value plus
  // 4; each descriptor is a 4-byte header plus the additional length in its byte 3.
  for (size_t at = 8; at < all.u32(0) + 4; at += 4 + all.data[at + 3]) {
    codes.push_back(all.u16(at));
    // Byte 2 bit 0 of a descriptor is its current bit; feature 002Fh must be present but not
    // current on a DVD+R.
    if (all.u16(at) == 0x002F) currentDvdMinus = all.data[at + 2] & 0x01;
  }
  EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
  for (uint16_t f : {0x0000, 0x0001, 0x0002, 0x0003, 0x0010, 0x001E, 0x001F, 0x0021, 0x002A, 0x002B, 0x002D,
                     0x002E, 0x002F, 0x0107})
    EXPECT_NE(std::find(codes.begin(), codes.end(), f), codes.end()) << std::hex << f;
  EXPECT_FALSE(currentDvdMinus);
  // The profile list flags the current profile.
  bool flagged = false;
  // The profile list is the first feature at byte 8; its additional length at byte 11 covers
  // 4-byte profile entries that begin at byte 12.
  for (size_t at = 12; at < 12u + all.data[11]; at += 4)
    if (all.u16(at) == 0x001B) flagged = all.data[at + 2] & 0x01;
  EXPECT_TRUE(flagged);

  // RT 1: current features only, from the starting feature on.
  auto current = cmd({0x46, 0x01, 0x00, 0x20, 0, 0, 0, 0x04, 0x00, 0}, 1024);
  for (size_t at = 8; at < current.u32(0) + 4; at += 4 + current.data[at + 3]) {
    EXPECT_GE(current.u16(at), 0x0020);
    EXPECT_EQ(current.data[at + 2] & 0x01, 1) << std::hex << current.u16(at);
  }
  // RT 2: exactly the one feature; a feature the drive lacks gives the header alone.
  auto one = cmd({0x46, 0x02, 0x00, 0x2B, 0, 0, 0, 0, 0x40, 0}, 64);
  // 4 remaining header bytes plus one 8-byte descriptor: a 4-byte feature header and 4 bytes of
  // data.
  EXPECT_EQ(one.u32(0), 4u + 8);
  EXPECT_EQ(one.u16(8), 0x002B);
  EXPECT_EQ(one.data[12] & 0x01, 1) << "DVD+R write";
  auto none = cmd({0x46, 0x02, 0x00, 0x28, 0, 0, 0, 0, 0x40, 0}, 64);
  EXPECT_EQ(none.u32(0), 4u);
  // Request type 3 is rejected as an invalid field in the CDB.
  EXPECT_EQ(senseText(cmd({0x46, 0x03, 0, 0, 0, 0, 0, 0, 8, 0}, 8)), "5/24/00");

  // A CD-only drive lists only CD profiles and cannot use a DVD.
  makeBus({{"media", "cd-rom,cd-r80,cd-rw80"}});
  auto cdOnly = cmd({0x46, 0x02, 0, 0, 0, 0, 0, 0, 64, 0}, 64);
  // 12 bytes of profile entries, 4 each.
  EXPECT_EQ(cdOnly.data[11], 12) << "three profiles";
  // The DVD+R from the start of the test is still in the drive, which the CD-only bus cannot use.
  EXPECT_EQ(senseText(tur()), "2/30/00") << "a DVD+R in a CD drive";
}

TEST_F(WriterTest, ModePagesAndSpeeds) {
  insert(MediumKind::CdR80);
  // MODE SENSE(10) for page 2Ah with a 256-byte allocation; the page follows the 8-byte mode
  // parameter header.
  auto caps = cmd({0x5A, 0, 0x2A, 0, 0, 0, 0, 0x01, 0x00, 0}, 256);
  ASSERT_TRUE(caps.ok());
  ASSERT_EQ(caps.data[8], 0x2A);
  std::span<const uint8_t> p(caps.data.data() + 8, caps.data.size() - 8);
  auto at16 = [&](size_t i) { return static_cast<uint16_t>(p[i] << 8 | p[i + 1]); };
  EXPECT_EQ(p[3] & 0x07, 0x07) << "CD-R, CD-RW, test write";
  EXPECT_EQ(p[4] & 0x80, 0x80) << "buffer underrun protection";
  // Bytes 18-19 of page 2Ah hold the maximum write speed in KB/s; 48 × 176.4 rounds to 8467.
  EXPECT_EQ(at16(18), 8467) << "48X";
  EXPECT_EQ(at16(30), 7) << "write speed descriptors";
  // The page length counts the bytes after byte 1: 30 of them up to the descriptor count at bytes
  // 30-31, then seven 4-byte speed descriptors.
  EXPECT_EQ(p[1], 30 + 4 * 7);
  // SET CD SPEED picks the fastest supported speed not above the one asked for.
  ASSERT_TRUE(cmd({0xBB, 0, 0xFF, 0xFF, 0x10, 0x00, 0, 0, 0, 0, 0, 0}).ok()); // 4,096 KB/s
  caps = cmd({0x5A, 0, 0x2A, 0, 0, 0, 0, 0x01, 0x00, 0}, 256);
  // Bytes 28-29 hold the current write speed: 2822 KB/s is the fastest offered speed below 4096.
  EXPECT_EQ(caps.data[8 + 28] << 8 | caps.data[8 + 29], 2822);
  // Page control 11b in the top two bits of 0xEA asks for saved values, which the drive answers
  // with saving parameters not supported.
  EXPECT_EQ(senseText(cmd({0x5A, 0, 0xEA, 0, 0, 0, 0, 0x01, 0x00, 0}, 256)), "5/39/00") << "saved values";
  EXPECT_EQ(senseText(cmd({0x5A, 0, 0x30, 0, 0, 0, 0, 0x01, 0x00, 0}, 256)), "5/24/00")
      << "no page 30h by default";

  // Page 05h: changeable mask, a valid change, an invalid write type.
  auto mask = cmd({0x5A, 0, 0x45, 0, 0, 0, 0, 0, 60, 0}, 60);
  EXPECT_EQ(mask.data[8 + 2], 0x7F);
  ASSERT_TRUE(setWriteParameters(0, 3, 5, 10, 0x40).ok());
  auto cur = cmd({0x5A, 0, 0x05, 0, 0, 0, 0, 0, 60, 0}, 60);
  EXPECT_EQ(cur.data[8 + 2], 0x40);
  // 0xC5 is multisession 3 in the top two bits and track mode 5 below them, both taken from the
  // arguments of the call above.
  EXPECT_EQ(cur.data[8 + 3], 0xC5);
  EXPECT_EQ(cur.data[8 + 4], 10);
  EXPECT_EQ(senseText(setWriteParameters(7, 3, 4, 8)), "5/26/00");
  EXPECT_EQ(senseText(setWriteParameters(1, 3, 4, 5)), "5/26/00") << "reserved data block type";

  // A new bus, so the page 30h option and a speed list led by 1411 KB/s take effect.
  makeBus({{"page30", "1"}, {"cd-write-speeds", "1411,706"}});
  EXPECT_TRUE(cmd({0x5A, 0, 0x30, 0, 0, 0, 0, 0x01, 0x00, 0}, 256).ok());
  caps = cmd({0x5A, 0, 0x2A, 0, 0, 0, 0, 0x01, 0x00, 0}, 256);
  EXPECT_EQ(caps.data[8 + 18] << 8 | caps.data[8 + 19], 1411);
}

TEST_F(WriterTest, BufferCapacityAndUnderruns) {
  // READ BUFFER CAPACITY: bytes 4-7 give the buffer size and bytes 8-11 the free space, here 2 MiB
  // for both.
  auto cap = cmd({0x5C, 0, 0, 0, 0, 0, 0, 0, 12, 0}, 12);
  ASSERT_TRUE(cap.ok());
  EXPECT_EQ(cap.u32(4), 2048u * 1024);
  EXPECT_EQ(cap.u32(8), 2048u * 1024) << "empty without pacing";

  // Paced at 200,000 bytes a second with a 256 KiB buffer: 128 KiB take 0.65 s to record.
  makeBus({{"realtime", "1"}, {"buffer-kb", "256"}, {"dvd-write-speeds", "200"}});
  insert(MediumKind::DvdR);
  ASSERT_TRUE(setWriteParameters(0, 3, 5, 8, 0x00).ok()); // no underrun protection
  ASSERT_TRUE(write(0, pattern(64, 1)).ok());
  cap = cmd({0x5C, 0, 0, 0, 0, 0, 0, 0, 12, 0}, 12);
  EXPECT_LT(cap.u32(8), 256u * 1024) << "the buffer holds data being recorded";
  // Starve the drive: its buffer runs dry long before the next block of data arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  // After 1 s the buffer holding 0.65 s of data has run empty, and without protection the next
  // WRITE fails.
  EXPECT_EQ(senseText(write(64, pattern(16, 2))), "3/0C/09") << "loss of streaming";
  auto ti = trackInfo(1, 1);
  // Byte 5 bit 5 of the track information marks damage and byte 7 bit 0 marks the next writable
  // address valid.
  EXPECT_EQ(ti.data[5] & 0x20, 0x20) << "damaged track";
  EXPECT_EQ(ti.data[7] & 0x01, 0) << "no NWA";

  // With underrun protection the drive pauses and goes on.
  insert(MediumKind::DvdR);
  ASSERT_TRUE(setWriteParameters(0, 3, 5, 8, 0x40).ok());
  ASSERT_TRUE(write(0, pattern(64, 1)).ok());
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  ASSERT_TRUE(write(64, pattern(16, 2)).ok());
  EXPECT_NE(describeMedium(deviceDir()).find("1 underruns (1 recovered)"), std::string::npos)
      << describeMedium(deviceDir());
  // SYNCHRONIZE CACHE still completes after a recovered underrun.
  ASSERT_TRUE(cmd({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}).ok());
}

TEST_F(WriterTest, DiscPersistsAcrossBusInstances) {
  insert(MediumKind::CdR80);
  ASSERT_TRUE(setWriteParameters(1, 3, 4, 8).ok());
  ASSERT_TRUE(write(0, pattern(100, 7)).ok());

  // A second process: it sees the open track and continues at its NWA.
  Bus other(dir_.path());
  // READ TRACK INFORMATION by track number, track 1; bytes 12-15 are the next writable address,
  // just past the 100 blocks written.
  auto ti = sendCdb(other, {0x52, 0x01, 0, 0, 0, 1, 0, 0, 48, 0}, 48);
  ASSERT_TRUE(ti.ok());
  EXPECT_EQ(ti.u32(12), 100u);
  ASSERT_TRUE(sendCdb(other, {0x55, 0x10, 0, 0, 0, 0, 0, 0, 0, 0}).ok());
  // The first instance is dropped before a new one reopens the same folder, so the track continued
  // at block 100 comes from the disc state on disk.
  bus_.reset();
  bus_ = std::make_unique<Bus>(dir_.path());
  ASSERT_TRUE(setWriteParameters(1, 3, 4, 8).ok());
  ASSERT_TRUE(write(100, pattern(50, 8)).ok());
  ASSERT_TRUE(closeTrack().ok());
  ASSERT_TRUE(closeFunction(2).ok());
  auto r = sendCdb(other, {0x28, 0, 0, 0, 0, 0, 0, 0, 100, 0}, 100 * 2048);
  ASSERT_TRUE(r.ok()) << senseText(r);
  EXPECT_EQ(r.data, pattern(100, 7));
  EXPECT_EQ(sendCdb(other, {0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, 34).data[4], 2);

  // A disc changed by another process is announced once by unit attention.
  insertMedium(deviceDir(), InsertOptions{MediumKind::DvdPlusR, false, std::nullopt, std::nullopt});
  EXPECT_EQ(senseText(sendCdb(other, {0x00, 0, 0, 0, 0, 0})), "6/28/00");
  // The unit attention is reported once; the next TEST UNIT READY succeeds.
  EXPECT_TRUE(sendCdb(other, {0x00, 0, 0, 0, 0, 0}).ok());
  EXPECT_EQ(sendCdb(other, {0x46, 0x02, 0, 0, 0, 0, 0, 0, 8, 0}, 8).u16(6), 0x001B);
}

TEST_F(WriterTest, PreventedRemovalRefusesEject) {
  insert(MediumKind::CdR80);
  // PREVENT ALLOW MEDIUM REMOVAL with Prevent set; the START STOP UNIT with LoEj below is then
  // refused with medium removal prevented.
  ASSERT_TRUE(cmd({0x1E, 0, 0, 0, 0x01, 0}).ok());
  EXPECT_EQ(senseText(cmd({0x1B, 0, 0, 0, 0x02, 0})), "5/53/02");
  auto caps = cmd({0x5A, 0, 0x2A, 0, 0, 0, 0, 0x01, 0x00, 0}, 256);
  // Byte 6 bit 1 of page 2Ah reports the lock.
  EXPECT_EQ(caps.data[8 + 6] & 0x02, 0x02) << "lock state";
  EXPECT_THROW(ejectMedium(deviceDir()), std::runtime_error) << "the eject button is locked too";
  EXPECT_TRUE(tur().ok());
  ASSERT_TRUE(cmd({0x1E, 0, 0, 0, 0x00, 0}).ok());
  EXPECT_TRUE(cmd({0x1B, 0, 0, 0, 0x02, 0}).ok());
  // Once removal is allowed again the eject succeeds and the drive reports no medium with the tray
  // open.
  EXPECT_EQ(senseText(tur()), "2/3A/02");
}

TEST_F(WriterTest, InjectedFaults) {
  insert(MediumKind::DvdPlusR);
  Faults f;
  // The second WRITE fails with writeSense, and notReady makes the next two commands of any kind
  // report becoming ready.
  f.failWrite = 2;
  f.writeSense = Sense{SenseKey::MediumError, 0x0C, 0x00};
  f.notReady = 2;
  writeFaults(deviceDir(), f);
  EXPECT_EQ(senseText(tur()), "2/04/01");
  EXPECT_EQ(senseText(discInfo()), "2/04/01");
  EXPECT_TRUE(tur().ok());
  EXPECT_TRUE(write(0, pattern(16, 1)).ok());
  EXPECT_EQ(senseText(write(16, pattern(16, 2))), "3/0C/00");
  EXPECT_TRUE(write(16, pattern(16, 2)).ok()) << "the fault fires once";
  // Each fault is used up when it fires, so nothing is left in the fault file.
  EXPECT_FALSE(readFaults(deviceDir()).any());

  // The medium vanishes: the media event class reports it once.
  removeMedium(deviceDir());
  // GET EVENT STATUS NOTIFICATION, polled, asking for the media class (bit 4 of 10h); byte 2 is
  // the class, byte 4 the event code, byte 5 the media status.
  auto event = cmd({0x4A, 0x01, 0, 0, 0x10, 0, 0, 0, 8, 0}, 8);
  ASSERT_TRUE(event.ok());
  EXPECT_EQ(event.data[2], 4) << "media class";
  EXPECT_EQ(event.data[4], 3) << "media removal";
  EXPECT_EQ(event.data[5], 0) << "no medium, tray closed";
  EXPECT_EQ(cmd({0x4A, 0x01, 0, 0, 0x10, 0, 0, 0, 8, 0}, 8).data[4], 0) << "reported once";
  EXPECT_EQ(senseText(tur()), "2/3A/01");
}

TEST_F(WriterTest, UnreadableStretchFailsEveryReadOfIt) {
  insert(MediumKind::DvdPlusR);
  ASSERT_TRUE(write(0, pattern(32, 3)).ok());
  Faults f;
  // Blocks 5 and 6 are unreadable: any read that covers either fails, whatever it starts at.
  f.unreadableFirst = 5;
  f.unreadableCount = 2;
  writeFaults(deviceDir(), f);
  EXPECT_TRUE(read(0, 5).ok());
  for (int again = 0; again < 2; ++again) { // a scratch does not heal
    // Blocks 3-6 include both bad blocks; the information field at sense bytes 3-6 names block 5,
    // the first one reached.
    const Result r = read(3, 4);
    EXPECT_EQ(senseText(r), "3/11/00");
    ASSERT_GE(r.sense.size(), 7u);
    EXPECT_EQ(r.sense[0] & 0x80, 0x80) << "information field valid";
    EXPECT_EQ(uint32_t{r.sense[3]} << 24 | uint32_t{r.sense[4]} << 16 | uint32_t{r.sense[5]} << 8 |
                  r.sense[6],
              5u)
        << "the first unreadable block";
  }
  EXPECT_EQ(senseText(read(6, 1)), "3/11/00");
  // Blocks 7-31 lie past the bad stretch and read fine.
  EXPECT_TRUE(read(7, 25).ok());
  writeFaults(deviceDir(), Faults{});
  EXPECT_TRUE(read(0, 32).ok()) << "cleared";
}

// Counts how often the bus signals a command's completion event; base is the first member, so the
// ASPI_EVENT pointer passed to Set is also the Event's address, which the callback casts back.
struct Event {
  ASPI_EVENT base{};
  std::atomic<int> count{0};
  Event() {
    // A captureless lambda, so it converts to the plain function pointer Set holds.
    base.Set = [](ASPI_EVENT* self) { reinterpret_cast<Event*>(self)->count.fetch_add(1); };
  }
};

TEST_F(WriterTest, StalledCommandStaysPendingUntilAborted) {
  insert(MediumKind::CdR80);
  Faults f;
  f.stallOpcode = 0x00; // TEST UNIT READY
  writeFaults(deviceDir(), f);
  Event event;
  // A zero-filled 6-byte CDB is TEST UNIT READY, the opcode set to stall.
  SRB_ExecSCSICmd srb{};
  srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
  srb.SRB_Flags = SRB_EVENT_NOTIFY;
  srb.SRB_SenseLen = 24;
  srb.SRB_CDBLen = 6;
  srb.SRB_PostProc = &event.base;
  // The stalled command is returned pending and the event has not fired.
  EXPECT_EQ(bus_->send(&srb), static_cast<uint32_t>(SS_PENDING));
  EXPECT_EQ(event.count.load(), 0);
  SRB_Abort abort{};
  abort.SRB_Cmd = SC_ABORT_SRB;
  abort.SRB_ToAbort = &srb;
  // The abort itself completes, the stalled request ends aborted, and its event fires once.
  EXPECT_EQ(bus_->send(&abort), static_cast<uint32_t>(SS_COMP));
  EXPECT_EQ(srb.SRB_Status, SS_ABORTED);
  EXPECT_EQ(event.count.load(), 1);
  EXPECT_TRUE(tur().ok()) << "the fault fired once";

  // A stall with a time: the command runs when it is over, and the event says so.
  f.stallMs = 50;
  writeFaults(deviceDir(), f);
  Event later;
  SRB_ExecSCSICmd srb2{};
  srb2.SRB_Cmd = SC_EXEC_SCSI_CMD;
  srb2.SRB_Flags = SRB_EVENT_NOTIFY;
  srb2.SRB_SenseLen = 24;
  srb2.SRB_CDBLen = 6;
  srb2.SRB_PostProc = &later.base;
  EXPECT_EQ(bus_->send(&srb2), static_cast<uint32_t>(SS_PENDING));
  for (int i = 0; i < 1000 && later.count.load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(later.count.load(), 1);
  EXPECT_EQ(srb2.SRB_Status, SS_COMP);
}

} // namespace
} // namespace vantor::vbus::test

namespace vantor::vbus::test {
namespace {

// Two buses on one folder stand for two processes: each WRITE lands whole, and the next
// writable address the other one reads is always where the last WRITE ended.
TEST_F(WriterTest, TwoProcessesShareOneDisc) {
  insert(MediumKind::DvdPlusR);
  Bus second(dir_.path());
  sendCdb(second, {0x00, 0, 0, 0, 0, 0});
  std::atomic<uint32_t> written{0};
  auto writer = [&](Bus& bus, uint8_t seed) {
    // Only writes that succeed count toward done; a failed track query or WRITE simply tries
    // again.
    for (int done = 0; done < 20;) {
      auto ti = sendCdb(bus, {0x52, 0x01, 0, 0, 0, 1, 0, 0, 48, 0}, 48);
      if (!ti.ok()) continue;
      uint32_t nwa = ti.u32(12);
      std::vector<uint8_t> block(16 * 2048, seed);
      auto l = be(nwa, 4);
      // The NWA read a moment ago may already be taken by the other thread, in which case this
      // WRITE fails and the loop reads a fresh NWA.
      if (sendCdb(bus, {0x2A, 0, l[0], l[1], l[2], l[3], 0, 0, 16, 0}, 0, &block).ok()) {
        written += 16;
        ++done;
      }
    }
  };
  std::thread a([&] { writer(*bus_, 0xA1); });
  std::thread b([&] { writer(second, 0xB2); });
  a.join();
  b.join();
  // Two threads each complete 20 writes of 16 blocks: 640 blocks, with no gap or overlap.
  EXPECT_EQ(written.load(), 640u);
  EXPECT_EQ(trackInfo(1, 1).u32(12), 640u);
  auto all = read(0, 640);
  ASSERT_TRUE(all.ok());
  // Each 16-block run must carry one seed throughout; a mix within a run would mean two WRITEs
  // interleaved.
  for (uint32_t i = 0; i < 640; i += 16) {
    uint8_t first = all.data[size_t{i} * 2048];
    EXPECT_TRUE(first == 0xA1 || first == 0xB2);
    EXPECT_TRUE(std::all_of(all.data.begin() + i * 2048, all.data.begin() + (i + 16) * 2048,
                            [&](uint8_t v) { return v == first; }))
        << "a WRITE was torn at block " << i;
  }
}

} // namespace
} // namespace vantor::vbus::test

namespace vantor::vbus::test {
namespace {

TEST_F(WriterTest, BusSeesDevicesAddedByAnotherProcess) {
  insert(MediumKind::CdR80);
  SRB_GDEVBlock dev{};
  dev.SRB_Cmd = SC_GET_DEV_TYPE;
  // No device exists at target 1 until the config change below.
  dev.SRB_Target = 1;
  EXPECT_EQ(bus_->send(&dev), static_cast<uint32_t>(SS_NO_DEVICE));
  {
    // The bus lock is held while the config is read, changed and saved.
    BusLock lock(dir_.path());
    BusConfig config = loadBusConfig(dir_.path());
    DeviceConfig w = defaultWriter();
    w.address = Address{0, 1, 0};
    w.set("media", "dvd+rw");
    config.devices.push_back(w);
    // A different size makes the change visible even within one tick of the file clock.
    saveBusConfig(dir_.path(), config);
  }
  EXPECT_TRUE(cmd({0x00, 0, 0, 0, 0, 0}).ok()) << "the first writer keeps its disc";
  EXPECT_EQ(bus_->send(&dev), static_cast<uint32_t>(SS_COMP));
  EXPECT_EQ(dev.SRB_DeviceType, DTYPE_CDROM);
  // The new writer at 0:1:0 is addressed explicitly; its profile list length of 4 covers one
  // entry.
  auto conf = sendCdb(*bus_, {0x46, 0x02, 0, 0, 0, 0, 0, 0, 16, 0}, 16, nullptr, Address{0, 1, 0});
  ASSERT_TRUE(conf.ok());
  EXPECT_EQ(conf.data[11], 4) << "one profile: DVD+RW";
}

} // namespace
} // namespace vantor::vbus::test
