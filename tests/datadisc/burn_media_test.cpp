// Burning to every kind of virtual disc, read back by xorriso and isoinfo; multisession
// discs whose later sessions list the earlier files at their old blocks.

#include "burn_support.h"

namespace vantor::datadisc::test {
namespace {

class BurnMedia : public BurnBus, public ::testing::WithParamInterface<const char*> {};

// Burns sampleFiles(1) with verification on the parameter's disc kind, then reads the exported
// disc back with xorriso and reads the largest file once more with isoinfo as a second reader.
TEST_P(BurnMedia, FilesReadBackByteIdentical) {
  insert(GetParam());
  const fs::path src = makeSource("src", sampleFiles(1));
  ASSERT_EQ(cli("burn --verify --volume TEST " + quote(src)), 0) << out_;
  EXPECT_NE(out_.find("BURN PROCESS DONE"), std::string::npos) << out_;
  // sampleFiles yields four files, so verification must report exactly four.
  EXPECT_NE(out_.find("VERIFY DONE: 4 FILES"), std::string::npos) << out_;
  const fs::path image = exportDisc();
  expectFilesOnImage(image, {src});
  std::string big;
  ASSERT_TRUE(vantor::test::peer("isoinfo"));
  // isoinfo extracts big1.bin into big through its Joliet option; the path carries the ISO version
  // suffix ;1.
  ASSERT_EQ(run("isoinfo -J -i " + quote(image) + " -x '/big1.bin;1'", &big), 0);
  EXPECT_TRUE(big == readFile(src / "big1.bin")) << "isoinfo reads big1.bin";
}

INSTANTIATE_TEST_SUITE_P(Kinds, BurnMedia,
                         ::testing::Values("cd-r74", "cd-r80", "cd-rw74", "cd-rw80", "dvd-r", "dvd-rw",
                                           "dvd-rw-ro", "dvd+r", "dvd+r-dl", "dvd+rw", "dvd-ram"),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so '-'
                           // becomes '_' and '+' becomes 'P': dvd+r-dl is named dvdPr_dl.
                           std::string n = info.param;
                           for (auto& c : n)
                             if (c == '-')
                               c = '_';
                             else if (c == '+')
                               c = 'P';
                           return n;
                         });

class Multisession : public BurnBus, public ::testing::WithParamInterface<const char*> {};

// The block of a file in the last session, from `vantor-cli ls`.
uint32_t blockOf(const std::string& listing, const std::string& name) {
  std::istringstream in(listing);
  std::string line;
  // The size check means a line holding only the name cannot match, since the size, date, time and
  // block fields must come before it.
  while (std::getline(in, line))
    if (line.size() > name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0) {
      unsigned long long size = 0;
      char date[16], time[16];
      unsigned block = 0;
      // %15s keeps the date and time fields within their 16-byte buffers; only a line yielding all
      // four numbers and words gives a block.
      if (std::sscanf(line.c_str(), " %llu %15s %15s %u", &size, date, time, &block) == 4) return block;
    }
  // 0 means no line matched and parsed; the caller asserts a nonzero block.
  return 0;
}

// Pass s burns sampleFiles(s), whose names carry s, so session s adds big<s>.bin. big1.bin from
// the first session must appear at the same block in every later listing.
TEST_P(Multisession, ThreeSessionsKeepEarlierFiles) {
  insert(GetParam());
  std::vector<fs::path> sources;
  uint32_t firstBlock = 0;
  for (unsigned s = 1; s <= 3; ++s) {
    sources.push_back(makeSource("s" + std::to_string(s), sampleFiles(s)));
    ASSERT_EQ(cli("burn --verify " + quote(sources.back())), 0) << out_;
    ASSERT_EQ(cli("ls"), 0) << out_;
    const uint32_t block = blockOf(out_, "big1.bin");
    ASSERT_NE(block, 0u) << out_;
    if (s == 1) firstBlock = block;
    EXPECT_EQ(block, firstBlock) << "an imported file keeps its extent";
    EXPECT_NE(out_.find("big" + std::to_string(s) + ".bin"), std::string::npos) << out_;
  }
  // Three sessions must report three start blocks in ascending order.
  const auto starts = sessionStarts();
  ASSERT_EQ(starts.size(), 3u) << out_;
  EXPECT_LT(starts[0], starts[1]);
  EXPECT_LT(starts[1], starts[2]);
  // Earlier sessions' data are not written again: each session is small.
  ASSERT_EQ(cli("ls --session 2 Grüße2"), 0) << out_;
  EXPECT_NE(out_.find("ü.txt"), std::string::npos) << out_;
  // xorriso loads the third session's superblock, so all three sources must be reachable from the
  // last session's tree.
  expectFilesOnImage(exportDisc(), sources, starts[2]);
  // The last session holds its own files only (about 190 blocks and the metadata).
  EXPECT_LT(fs::file_size(exportDisc("--session 3")), 500u * 2048) << "earlier files were written again";
  // Extraction of an imported file of the first session from the last one.
  ASSERT_EQ(cli("extract sub1/deep/x.bin " + quote(tmp_ / "x.out")), 0) << out_;
  EXPECT_TRUE(readFile(tmp_ / "x.out") == readFile(sources[0] / "sub1/deep/x.bin"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, Multisession, ::testing::Values("cd-r80", "dvd+r"), [](const auto& info) {
  // Only the second character is checked: "cd-r80" has 'd' there and is named CdR, while "dvd+r"
  // has 'v' and is named DvdPlusR.
  return std::string(info.param[1] == 'd' ? "CdR" : "DvdPlusR");
});

// Two xorriso runs on one image file commit first.txt and then second.txt. The disc made from that
// image must list both, take a third session and read all three back.
TEST_F(BurnBus, ImportsTwoSessionsOfAnOverwritableImage) {
  ASSERT_TRUE(vantor::test::peer("xorriso"));
  const fs::path one = makeSource("one", {{"first.txt", "written by the first session\n"}});
  const fs::path two = makeSource("two", {{"second.txt", randomBytes(5000, 9)}});
  const fs::path image = tmp_ / "xorriso.img";
  std::string log;
  ASSERT_EQ(run("xorriso -dev stdio:" + quote(image) + " -joliet on -map " + quote(one / "first.txt") +
                    " /first.txt -commit 2>&1",
                &log),
            0)
      << log;
  ASSERT_EQ(run("xorriso -dev stdio:" + quote(image) + " -joliet on -map " + quote(two / "second.txt") +
                    " /second.txt -commit 2>&1",
                &log),
            0)
      << log;
  // The dvd+rw is loaded with the xorriso image as its contents.
  insert("dvd+rw", "--from " + quote(image));
  ASSERT_EQ(cli("ls"), 0) << out_;
  EXPECT_NE(out_.find("first.txt"), std::string::npos) << out_;
  EXPECT_NE(out_.find("second.txt"), std::string::npos) << out_;
  const fs::path three = makeSource("three", {{"third.txt", "ours\n"}});
  ASSERT_EQ(cli("burn --verify " + quote(three)), 0) << out_;
  expectFilesOnImage(exportDisc(), {one, two, three});
}

// With Rock Ridge and Joliet off, the imported session has only uppercase ISO 9660 names. ls must
// show them without their version, and extract must accept them after a new session has been
// added.
TEST_F(BurnBus, ImportsAnIsoOnlySessionWithItsNames) {
  ASSERT_TRUE(vantor::test::peer("xorriso"));
  const fs::path one = makeSource("one", {{"first.txt", "an ISO-only first session\n"}, {"d/x.txt", "x\n"}});
  const fs::path image = tmp_ / "iso-only.img";
  std::string log;
  ASSERT_EQ(run("xorriso -outdev stdio:" + quote(image) + " -rockridge off -joliet off -map " + quote(one) +
                    " / -commit 2>&1",
                &log),
            0)
      << log;
  insert("cd-r80", "--from " + quote(image));
  ASSERT_EQ(cli("ls"), 0) << out_;
  EXPECT_NE(out_.find("FIRST.TXT\n"), std::string::npos) << "ISO name, version cut off: " << out_;
  EXPECT_NE(out_.find("D/"), std::string::npos) << "a one-letter folder: " << out_;
  const fs::path two = makeSource("two", {{"second.txt", "ours\n"}});
  ASSERT_EQ(cli("burn --verify " + quote(two)), 0) << out_;
  ASSERT_EQ(cli("extract D/X.TXT " + quote(tmp_ / "x.out")), 0) << out_;
  EXPECT_EQ(readFile(tmp_ / "x.out"), "x\n");
}

} // namespace
} // namespace vantor::datadisc::test
