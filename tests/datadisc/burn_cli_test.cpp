// vantor-cli burn and burn-image: failures of the drive, test writes, images.

#include "burn_support.h"

namespace vantor::datadisc::test {
namespace {

// The fault is armed on the virtual bus before the burn starts, so it strikes while data is being
// written; the burn must then exit with status 1 and print the drive's medium error rather than
// reporting success.
TEST_F(BurnBus, FailedWriteIsReportedAndNothingIsClosed) {
  insert("cd-r80");
  const fs::path src = makeSource("src", sampleFiles(1));
  ASSERT_EQ(cli("vbus fault --fail-write 3"), 0) << out_;
  EXPECT_EQ(cli("burn " + quote(src)), 1) << out_;
  EXPECT_NE(out_.find("BURN PROCESS DONE WITH ERROR - WRITER ERROR [MEDIUM ERROR"), std::string::npos)
      << out_;
  // "vbus list" reports the state of the medium in the drive; finding "0 closed sessions" shows
  // that the burner did not close a session after the failed write.
  ASSERT_EQ(cli("vbus list"), 0);
  EXPECT_NE(out_.find("0 closed sessions"), std::string::npos) << out_;
}

TEST_F(BurnBus, TestWriteLeavesTheDiscBlank) {
  insert("cd-rw80");
  const fs::path src = makeSource("src", sampleFiles(1));
  // With --test the drive only simulates recording, so after a successful run the listing must
  // still report the CD-RW as blank.
  ASSERT_EQ(cli("burn --test " + quote(src)), 0) << out_;
  EXPECT_NE(out_.find("TEST/DUMMY WRITE"), std::string::npos) << out_;
  EXPECT_NE(out_.find("TEST WRITE DONE"), std::string::npos) << out_;
  ASSERT_EQ(cli("vbus list"), 0);
  EXPECT_NE(out_.find("blank"), std::string::npos) << out_;
  // A DVD+R cannot simulate: the test write is refused instead of recording for real.
  ASSERT_EQ(cli("vbus eject"), 0);
  insert("dvd+r");
  // The refusal must leave the DVD+R untouched, which the second "blank" check confirms.
  EXPECT_EQ(cli("burn --test " + quote(src)), 1) << out_;
  EXPECT_NE(out_.find("A TEST WRITE IS NOT POSSIBLE ON DVD+R"), std::string::npos) << out_;
  ASSERT_EQ(cli("vbus list"), 0);
  EXPECT_NE(out_.find("blank"), std::string::npos) << out_;
}

TEST_F(BurnBus, ImageIsWrittenFromBlockZeroAndVerified) {
  const fs::path src = makeSource("src", sampleFiles(2));
  const fs::path image = tmp_ / "in.iso";
  ASSERT_EQ(cli("iso build -o " + quote(image) + " " + quote(src)), 0) << out_;
  // The exit status of the eject is ignored, so each pass works whether or not a disc is already
  // in the drive.
  for (const char* kind : {"cd-r80", "dvd+rw", "dvd-r"}) {
    cli("vbus eject");
    insert(kind);
    ASSERT_EQ(cli("burn-image --verify " + quote(image)), 0) << kind << ": " << out_;
    EXPECT_NE(out_.find("ISO WRITE/BURN PROCESS DONE"), std::string::npos) << out_;
    EXPECT_NE(out_.find("VERIFY DONE: 1 FILES"), std::string::npos) << out_;
    // The exported session may be longer than the image, so only the image's length is compared,
    // as a prefix starting at block zero.
    const std::string disc = readFile(exportDisc("--session 1"));
    const std::string want = readFile(image);
    ASSERT_GE(disc.size(), want.size()) << kind;
    EXPECT_TRUE(disc.compare(0, want.size(), want) == 0) << kind << ": the image's blocks differ";
  }
  // A path that does not exist must fail with status 1 before anything is written.
  EXPECT_EQ(cli("burn-image " + quote(tmp_ / "missing.iso")), 1);
  EXPECT_NE(out_.find("CAN'T OPEN FILE"), std::string::npos) << out_;
}

TEST_F(BurnBus, SessionsAndExtractTexts) {
  insert("cd-r80");
  ASSERT_EQ(cli("sessions"), 0) << out_;
  EXPECT_NE(out_.find("Sessions : 0"), std::string::npos) << out_;
  EXPECT_NE(out_.find("Disc is Open"), std::string::npos) << out_;
  const fs::path src = makeSource("src", sampleFiles(3));
  ASSERT_EQ(cli("burn --close " + quote(src)), 0) << out_;
  ASSERT_EQ(cli("sessions"), 0) << out_;
  // This is the exact row that "sessions" prints for the one closed session, spaces included, so
  // any change to the column layout breaks this check.
  EXPECT_NE(out_.find("  001           0      1 MB"), std::string::npos) << out_;
  EXPECT_NE(out_.find("Disc Closed/Finalized"), std::string::npos) << out_;
  // Once the CD-R is closed, a further burn of the same source is refused with status 1.
  EXPECT_EQ(cli("burn " + quote(src)), 1);
  EXPECT_NE(out_.find("THE CD-R DISC IS CLOSED: NO SESSION CAN BE ADDED"), std::string::npos) << out_;
  // The name sub3 refers to a directory inside the burned tree, and extract accepts only files.
  EXPECT_EQ(cli("extract sub3 " + quote(tmp_.path())), 1);
  EXPECT_NE(out_.find("You can not extract directory, sub3 is a directory"), std::string::npos) << out_;
  ASSERT_EQ(cli("extract big3.bin " + quote(tmp_.path())), 0) << out_;
  // The extracted copy must match the source byte for byte.
  EXPECT_TRUE(readFile(tmp_ / "big3.bin") == readFile(src / "big3.bin"));
}

// The speed a burn starts at, as the drive reports it once the burn has set it up: the
// drive's fastest for the medium at the default speed, the asked one at 4X.
TEST_F(BurnBus, BurnRunsAtTheSpeedAskedForOnEveryMedium) {
  const fs::path src = makeSource("src", {{"a.txt", "speed\n"}});
  const std::string cdMax = "48X (8,467 KB/s)", dvdMax = "16.0X (22,160 KB/s)";
  const std::string cd4 = "4X (706 KB/s)", dvd4 = "4.0X (5,540 KB/s)";
  const struct {
    const char* kind;
    const char* name;
    std::string atMax, at4;
  } cases[] = {
      {"cd-r74", "CD-R", cdMax, cd4},         {"cd-r80", "CD-R", cdMax, cd4},
      {"cd-rw74", "CD-RW", cdMax, cd4},       {"cd-rw80", "CD-RW", cdMax, cd4},
      {"dvd-r", "DVD-R", dvdMax, dvd4},       {"dvd-rw", "DVD-RW", dvdMax, dvd4},
      {"dvd-rw-ro", "DVD-RW", dvdMax, dvd4},  {"dvd+r", "DVD+R", dvdMax, dvd4},
      {"dvd+r-dl", "DVD+R DL", dvdMax, dvd4}, {"dvd+rw", "DVD+RW", dvdMax, dvd4},
      {"dvd-ram", "DVD-RAM", dvdMax, dvd4},
  };
  // Each medium is burned twice, at the default speed and at 4X; SCOPED_TRACE labels any failure
  // with the medium and speed.
  for (const auto& c : cases) {
    for (const bool explicitSpeed : {false, true}) {
      SCOPED_TRACE(std::string(c.kind) + (explicitSpeed ? " at 4X" : " at the default speed"));
      // The disc is ejected first, with its status ignored, so each pass inserts a fresh blank
      // medium.
      cli("vbus eject");
      insert(c.kind);
      ASSERT_EQ(cli(std::string("burn ") + (explicitSpeed ? "--speed 4 " : "") + quote(src)), 0) << out_;
      const std::string line =
          std::string("STARTING WRITE PROCESS ON ") + c.name + " AT " + (explicitSpeed ? c.at4 : c.atMax);
      EXPECT_NE(out_.find(line), std::string::npos) << out_;
    }
  }
}

class CloseDisc : public BurnBus, public ::testing::WithParamInterface<const char*> {};

TEST_P(CloseDisc, CloseLeavesNoRoomForAnotherSession) {
  insert(GetParam());
  const fs::path src = makeSource("src", sampleFiles(4));
  ASSERT_EQ(cli("burn --close " + quote(src)), 0) << out_;
  ASSERT_EQ(cli("sessions"), 0) << out_;
  EXPECT_NE(out_.find("Disc Closed/Finalized"), std::string::npos) << GetParam() << ": " << out_;
  expectFilesOnImage(exportDisc(), {src});
}

// GoogleTest names may hold only letters, digits and underscores, so '-' becomes '_' and '+'
// becomes 'P'; for example "dvd+r-dl" turns into "dvdPr_dl".
INSTANTIATE_TEST_SUITE_P(Kinds, CloseDisc, ::testing::Values("cd-rw80", "dvd-r", "dvd+r", "dvd+r-dl"),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (auto& c : n)
                             if (c == '-')
                               c = '_';
                             else if (c == '+')
                               c = 'P';
                           return n;
                         });

TEST_F(BurnBus, NoImportListsOnlyTheNewFiles) {
  insert("dvd+r");
  ASSERT_EQ(cli("burn " + quote(makeSource("one", sampleFiles(1)))), 0) << out_;
  ASSERT_EQ(cli("burn " + quote(makeSource("two", sampleFiles(2)))), 0) << out_;
  // Three sessions are written to one DVD+R; the third uses --no-import, so its volume lists only
  // the files from source "three".
  ASSERT_EQ(cli("burn --no-import " + quote(makeSource("three", sampleFiles(3)))), 0) << out_;
  ASSERT_EQ(cli("ls"), 0) << out_;
  // The checks rely on sampleFiles(n) naming its large file bigN.bin, as the extract test above
  // shows for n = 3.
  EXPECT_EQ(out_.find("big1.bin"), std::string::npos) << out_;
  EXPECT_NE(out_.find("big3.bin"), std::string::npos) << out_;
  // Session 1 imported explicitly into a fourth session: its files, not session 2's.
  ASSERT_EQ(cli("burn --import 1 " + quote(makeSource("four", {{"four.txt", "4\n"}}))), 0) << out_;
  ASSERT_EQ(cli("ls"), 0) << out_;
  // The fourth session imports session 1 explicitly, so big1.bin is present again, big2.bin is
  // not, and the new four.txt is added.
  EXPECT_NE(out_.find("big1.bin"), std::string::npos) << out_;
  EXPECT_EQ(out_.find("big2.bin"), std::string::npos) << out_;
  EXPECT_NE(out_.find("four.txt"), std::string::npos) << out_;
}

} // namespace
} // namespace vantor::datadisc::test

namespace vantor::datadisc::test {
namespace {

// A DVD-RW keeps its earlier session only when the drive can grow it (restricted
// overwrite); a burn must never write imported files' blocks over or format them away.
TEST_F(BurnBus, DvdRwKeepsItsEarlierSessionOrRefuses) {
  const fs::path first = makeSource("first", sampleFiles(5));
  const fs::path image = tmp_ / "first.iso";
  // The image built here is later loaded as the disc's existing session through the --from option
  // of insert.
  ASSERT_EQ(cli("iso build -o " + quote(image) + " " + quote(first)), 0) << out_;
  const fs::path second = makeSource("second", {{"added.txt", "added in the second session\n"}});

  // Restricted overwrite: the new volume follows the old one and holds both.
  insert("dvd-rw-ro", "--from " + quote(image));
  ASSERT_EQ(cli("burn " + quote(second)), 0) << out_;
  // The exported disc must hold the files of both sources, which shows that the second volume kept
  // the imported files.
  expectFilesOnImage(exportDisc(), {first, second});

  // Sequential: the only way to write is a format that erases, so importing is refused
  // and the disc keeps its session.
  ASSERT_EQ(cli("vbus eject"), 0);
  insert("dvd-rw", "--from " + quote(image));
  // On a sequential DVD-RW the burn must fail with status 1 and leave the first session readable,
  // as the final check confirms.
  EXPECT_EQ(cli("burn " + quote(second)), 1) << out_;
  EXPECT_NE(out_.find("THE DVD-RW CANNOT KEEP ITS EARLIER SESSIONS"), std::string::npos) << out_;
  expectFilesOnImage(exportDisc(), {first});
}

} // namespace
} // namespace vantor::datadisc::test
