// Burns with a UDF tree on the virtual writer: every later session gets a whole new tree
// listing the files it imports, checked by udfinfo and, on a growing disc, by 7z.

#include "burn_support.h"

namespace vantor::datadisc::test {
namespace {

using Listing = std::map<std::string, std::string>;

Listing listFiles(const fs::path& root) {
  Listing out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = readFile(e.path());
  return out;
}

class UdfBurn : public BurnBus {
protected:
  void SetUp() override {
    BurnBus::SetUp();
    for (const char* t : {"udfinfo", "7z"}) ASSERT_TRUE(vantor::test::peer(t));
  }
  // udfinfo's report of the volume whose anchor is 256 blocks after `start`.
  std::string udfinfo(const fs::path& image, uint32_t start) {
    std::string info;
    EXPECT_EQ(run("udfinfo --startblock=" + std::to_string(start) + " " + quote(image) + " 2>&1", &info), 0)
        << info;
    return info;
  }
};

TEST_F(UdfBurn, LaterSessionsOfAWriteOnceDiscCarryTheWholeTree) {
  for (const char* kind : {"cd-r80", "dvd+r"}) {
    SCOPED_TRACE(kind);
    insert(kind);
    for (unsigned s = 1; s <= 2; ++s) {
      const fs::path src = makeSource(std::string(kind) + std::to_string(s), sampleFiles(s));
      ASSERT_EQ(cli("burn --verify --udf " + quote(src)), 0) << out_;
    }
    const auto starts = sessionStarts();
    ASSERT_EQ(starts.size(), 2u) << out_;
    const fs::path image = exportDisc();
    // Each session's tree: the second lists the first one's files too.
    EXPECT_NE(udfinfo(image, starts[0]).find("numfiles=4\n"), std::string::npos);
    const std::string second = udfinfo(image, starts[1]);
    EXPECT_NE(second.find("numfiles=8\n"), std::string::npos) << second;
    EXPECT_NE(second.find("integrity=closed"), std::string::npos) << second;
    ASSERT_EQ(cli("vbus eject"), 0) << out_;
  }
}

TEST_F(UdfBurn, AGrowingDiscPointsUdfReadersAtTheNewVolume) {
  insert("dvd+rw");
  const fs::path one = makeSource("one", sampleFiles(1));
  const fs::path two = makeSource("two", sampleFiles(2));
  ASSERT_EQ(cli("burn --udf " + quote(one)), 0) << out_;
  ASSERT_EQ(cli("burn --verify --udf-revision 2.01 " + quote(two)), 0) << out_;
  const fs::path image = exportDisc();
  const std::string info = udfinfo(image, 0);
  EXPECT_NE(info.find("numfiles=8\n"), std::string::npos) << info;
  EXPECT_NE(info.find("udfrev=2.01"), std::string::npos) << info;
  // 7z reads the new tree through block 256: the files of both burns, byte for byte.
  ASSERT_EQ(run("7z x -tudf -y -o" + quote(tmp_ / "x") + " " + quote(image) + " >/dev/null 2>&1"), 0);
  Listing expected = listFiles(one), second = listFiles(two);
  expected.insert(second.begin(), second.end());
  EXPECT_TRUE(listFiles(tmp_ / "x") == expected);
}

TEST_F(UdfBurn, AGrowingDiscWithoutUdfIsRefusedBeforeAnythingIsWritten) {
  insert("dvd+rw");
  const fs::path one = makeSource("one", sampleFiles(1));
  ASSERT_EQ(cli("burn " + quote(one)), 0) << out_;
  const std::string before = readFile(exportDisc());
  EXPECT_NE(cli("burn --udf " + quote(makeSource("two", sampleFiles(2)))), 0) << out_;
  EXPECT_NE(out_.find("THE DVD+RW DISC CANNOT TAKE A UDF TREE IN A LATER SESSION"), std::string::npos)
      << out_;
  EXPECT_TRUE(readFile(exportDisc()) == before) << "the disc was written";
}

// A session without Rock Ridge and Joliet is imported from its UDF tree: the names as on
// the source, not the upper-cased ISO names.
TEST_F(UdfBurn, ImportReadsTheUdfTree) {
  const fs::path one =
      makeSource("one", {{"ReadMe.txt", "first\n"}, {"Sub Folder/Data.Bin", randomBytes(9000, 3)}});
  const fs::path image = tmp_ / "udf-only-names.iso";
  ASSERT_EQ(run(quote(cliPath()) + " iso build --udf --no-rock-ridge --no-joliet -o " + quote(image) + " " +
                    quote(one) + " 2>&1",
                &out_),
            0)
      << out_;
  insert("cd-r80", "--from " + quote(image));
  ASSERT_EQ(cli("ls"), 0) << out_;
  EXPECT_NE(out_.find("ReadMe.txt\n"), std::string::npos) << out_;
  EXPECT_NE(out_.find("Sub Folder/"), std::string::npos) << out_;
  const fs::path two = makeSource("two", {{"second.txt", "second\n"}});
  ASSERT_EQ(cli("burn --verify --udf " + quote(two)), 0) << out_;
  const auto starts = sessionStarts();
  ASSERT_EQ(starts.size(), 2u) << out_;
  const std::string info = udfinfo(exportDisc(), starts[1]);
  EXPECT_NE(info.find("numfiles=3\n"), std::string::npos) << info;
  ASSERT_EQ(cli("extract 'Sub Folder/Data.Bin' " + quote(tmp_ / "x.out")), 0) << out_;
  EXPECT_TRUE(readFile(tmp_ / "x.out") == readFile(one / "Sub Folder/Data.Bin"));
}

} // namespace
} // namespace vantor::datadisc::test
