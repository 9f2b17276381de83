// Images with a UDF tree, built by vantor-cli and read back through UDF alone: 7z (its
// UDF reader forced) lists and extracts them, udfinfo checks the volume structures.

#include "datadisc/test_support.h"
#include "peer_tools.h"

#include <gtest/gtest.h>

#include <map>

using namespace vantor::datadisc::test;

namespace {

using Listing = std::map<std::string, std::string>; // relative path -> content

Listing listFiles(const fs::path& root) {
  Listing out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_symlink() || !it->is_regular_file()) continue; // links are Rock Ridge's alone
    out[it->path().lexically_relative(root).string()] = readFile(it->path());
  }
  return out;
}

std::vector<std::string> keys(const Listing& l) {
  std::vector<std::string> k;
  for (const auto& [name, _] : l) k.push_back(name);
  return k;
}

std::string udfinfo(const fs::path& image, int* status) {
  std::string out;
  *status = run("udfinfo " + quote(image) + " 2>&1", &out);
  return out;
}

::testing::AssertionResult havePeers() {
  for (const char* t : {"7z", "udfinfo", "xorriso"})
    if (auto found = vantor::test::peer(t); !found) return found;
  return ::testing::AssertionSuccess();
}

} // namespace

TEST(UdfImage, EveryFileReadBackThroughUdfInBothRevisions) {
  ASSERT_TRUE(havePeers());
  TempDir dir;
  const fs::path src = dir / "src";
  fs::path deep = src;
  for (int i = 1; i <= 10; ++i) deep /= "Level " + std::to_string(i);
  writeFile(deep / "deep.txt", "ten levels down");
  writeFile(src / "日本語のファイル名.txt", "nihongo");
  writeFile(src / "Ελληνικά" / "αρχείο.doc", randomBytes(4096, 2));
  writeFile(src / "Mixed Case Ñandú" / "ReadMe", "no dot");
  writeFile(src / "empty.dat", "");
  writeFile(src / ".hidden", "hidden files stay visible");
  // A name of 255 bytes is one byte too long for a UDF identifier: shortened there,
  // keeping its extension.
  const std::string longName = std::string(251, 'n') + ".txt";
  writeFile(src / longName, "long");
  for (size_t size : {1, 2047, 2048, 2049, 65537, 1 << 20})
    writeFile(src / "sizes" / ("s" + std::to_string(size) + ".bin"), randomBytes(size, unsigned(size)));
  fs::create_symlink("sizes/s2049.bin", src / "link");
  const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  fs::last_write_time(src / "sizes" / "s2048.bin", stamp);

  Listing expected = listFiles(src);
  const std::string content = expected[longName];
  expected.erase(longName);
  expected[std::string(250, 'n') + ".txt"] = content;

  struct Case {
    const char* options;
    const char* revision;
  } cases[] = {{"--udf", "udfrev=1.02"}, {"--udf-revision 2.01", "udfrev=2.01"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const fs::path image = dir / "out.iso";
    std::string out;
    ASSERT_EQ(run(cliPath() + " iso build --store-links -o " + quote(image) + " " + c.options + " " +
                      quote(src) + " 2>&1",
                  &out),
              0)
        << out;
    int status = 0;
    const std::string info = udfinfo(image, &status);
    EXPECT_EQ(status, 0) << info;
    EXPECT_NE(info.find(c.revision), std::string::npos) << info;
    EXPECT_NE(info.find("integrity=closed"), std::string::npos) << info;
    EXPECT_EQ(info.find("Warning"), std::string::npos) << info;

    const fs::path target = dir / "x";
    fs::remove_all(target);
    ASSERT_EQ(run("7z x -tudf -y -o" + quote(target) + " " + quote(image) + " >/dev/null 2>&1"), 0);
    Listing got = listFiles(target);
    EXPECT_EQ(keys(got), keys(expected));
    for (const auto& [name, bytes] : expected) EXPECT_TRUE(got.count(name) && got[name] == bytes) << name;
    // Times as on the source, to the second.
    const auto seconds = [](fs::file_time_type t) {
      return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    };
    EXPECT_EQ(seconds(fs::last_write_time(target / "sizes" / "s2048.bin")), seconds(stamp));

    // The ISO 9660 trees are as without UDF: Rock Ridge still shows the link and modes.
    ASSERT_EQ(run("xorriso -indev " + quote(image) + " -find / -exec lsdl 2>/dev/null", &out), 0);
    EXPECT_NE(out.find("'/link' -> 'sizes/s2049.bin'"), std::string::npos) << out;
    EXPECT_NE(out.find(longName), std::string::npos) << out;
  }
}

TEST(UdfImage, FileOfMoreThanFourGiBIsOneFileInUdf) {
  ASSERT_TRUE(havePeers());
  TempDir dir;
  // A sparse file of 4.5 GiB with data at the start, across the 1 GiB extent limits and at
  // the end; the image keeps its holes, so this costs little disk.
  const fs::path big = dir / "src" / "huge.bin";
  fs::create_directories(big.parent_path());
  const uint64_t size = (9ull << 29) + 777;
  {
    std::ofstream f(big, std::ios::binary);
    for (uint64_t at : {uint64_t{0}, uint64_t{(1ull << 30) - 1000}, uint64_t{4ull << 30}, size - 3000}) {
      const std::string piece = randomBytes(3000, static_cast<unsigned>(at % 1000));
      f.seekp(static_cast<std::streamoff>(at));
      f.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    }
  }
  writeFile(dir / "src" / "after.txt", "after the big one");
  const fs::path image = dir / "big.iso";
  std::string out;
  ASSERT_EQ(run(cliPath() + " iso build --udf -o " + quote(image) + " " + quote(dir / "src") + " 2>&1", &out),
            0)
      << out;
  int status = 0;
  const std::string info = udfinfo(image, &status);
  EXPECT_EQ(status, 0) << info;
  EXPECT_EQ(info.find("Warning"), std::string::npos) << info;
  ASSERT_EQ(run("7z l -tudf " + quote(image), &out), 0);
  EXPECT_NE(out.find(std::to_string(size)), std::string::npos) << out;
  // Whole, byte for byte, streamed out of 7z into cmp.
  EXPECT_EQ(run("7z x -tudf -so " + quote(image) + " huge.bin 2>/dev/null | cmp -s - " + quote(big)), 0);
  ASSERT_EQ(run("7z x -tudf -so " + quote(image) + " after.txt 2>/dev/null", &out), 0);
  EXPECT_EQ(out, "after the big one");
}

TEST(UdfImage, UnknownRevisionIsBadUsage) {
  TempDir dir;
  writeFile(dir / "src" / "a.txt", "a");
  std::string out;
  EXPECT_EQ(run(cliPath() + " iso build --udf-revision 2.50 -o " + quote(dir / "x.iso") + " " +
                    quote(dir / "src") + " 2>&1",
                &out),
            2);
  EXPECT_NE(out.find("--udf-revision takes 1.02 or 2.01"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(dir / "x.iso"));
}
