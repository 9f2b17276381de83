// Images built by vantor-cli, read back by the real peers: xorriso, isoinfo, bsdtar, 7z.

#include "datadisc/test_support.h"
#include "peer_tools.h"

#include <gtest/gtest.h>

#include <map>

using namespace vantor::datadisc::test;

namespace {

using Listing = std::map<std::string, std::string>; // relative path -> content

// A file without a dot is recorded with one appended ("readme" becomes "readme."); some
// readers show that dot and some drop it.
std::string normalName(std::string name) {
  // Only a name whose single dot is its last character loses that dot. "readme." becomes "readme",
  // while "a.b." and "." stay as they are.
  if (name.size() > 1 && name.back() == '.' && name.find('.') == name.size() - 1) name.pop_back();
  return name;
}

// Every file below root (links followed, broken links left out), by relative path.
Listing listFiles(const fs::path& root, bool normalise) {
  Listing out;
  // Folder links are followed, so a linked folder is walked like a real one.
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::follow_directory_symlink);
       it != fs::recursive_directory_iterator(); ++it) {
    std::error_code ec;
    // is_regular_file follows links. The link to s2049.bin therefore counts, with that file's
    // content, while a broken link fails the test and is skipped; the error_code keeps it from
    // throwing.
    if (!fs::is_regular_file(it->path(), ec)) continue;
    std::string rel;
    // Joins the parts with '/' whatever the platform separator, so the keys match the literal
    // paths used in the tests.
    for (const auto& part : it->path().lexically_relative(root))
      rel += (rel.empty() ? "" : "/") + (normalise ? normalName(part.string()) : part.string());
    out[rel] = readFile(it->path());
  }
  return out;
}

// Map keys come out sorted, so two listings give equal vectors exactly when they hold the same
// paths.
std::vector<std::string> keys(const Listing& l) {
  std::vector<std::string> k;
  for (const auto& [name, _] : l) k.push_back(name);
  return k;
}

// The source tree: deep folders, long mixed-case and non-ASCII names, empty files and
// folders, hidden files, sizes around block boundaries, a link to a file, a broken link.
void makeSource(const fs::path& src) {
  fs::path deep = src;
  // Builds Level 1 through Level 12, each folder inside the one before.
  for (int i = 1; i <= 12; ++i) deep /= "Level " + std::to_string(i);
  writeFile(deep / "deep.txt", "twelve levels down");
  writeFile(src / "Ein sehr langer Dateiname mit Umlauten äöü ÄÖÜ ß und Mixed CASE – Jahresbericht 2024.pdf",
            randomBytes(12345, 1));
  writeFile(src / "日本語のファイル名.txt", "nihongo");
  writeFile(src / "Ελληνικά" / "αρχείο.doc", randomBytes(4096, 2));
  writeFile(src / "😀 smile.txt", "outside the basic plane");
  writeFile(src / "Mixed Case Folder Ñandú" / "ReadMe", "no dot");
  // Readers built on libarchive cut Joliet names after 103 characters.
  writeFile(src / (std::string(99, 'L') + ".txt"), "a name of 103 characters");
  writeFile(src / "empty.dat", "");
  fs::create_directories(src / "empty folder");
  writeFile(src / ".hidden", "hidden file");
  writeFile(src / ".config" / "settings.ini", "[hidden folder]");
  // These sizes sit on either side of the 2048-byte block and of 65536. Each file gets its own
  // seed, 10 plus its index.
  const size_t sizes[] = {1, 2047, 2048, 2049, 65535, 65537, 300000, 1 << 20};
  for (size_t i = 0; i < std::size(sizes); ++i)
    writeFile(src / "sizes" / ("s" + std::to_string(sizes[i]) + ".bin"), randomBytes(sizes[i], 10 + i));
  // One link to a regular file and one to nothing, so the peers' handling of both is covered.
  fs::create_symlink(src / "sizes" / "s2049.bin", src / "link to s2049.bin");
  fs::create_symlink(src / "nowhere", src / "broken link");
}

struct Built {
  int status;
  std::string output;
};

Built buildImage(const std::string& options, const fs::path& out, const fs::path& src) {
  Built b;
  // 2>&1 puts the tool's warnings into output; the Joliet test searches that output for BROKEN
  // LINK.
  b.status =
      run(cliPath() + " iso build -o " + quote(out) + " " + options + " " + quote(src) + " 2>&1", &b.output);
  return b;
}

::testing::AssertionResult havePeers() {
  // Returns the first failing lookup itself, so the assertion in SetUp reports which peer is
  // missing.
  for (const char* t : {"xorriso", "isoinfo", "bsdtar", "7z"})
    if (auto found = vantor::test::peer(t); !found) return found;
  return ::testing::AssertionSuccess();
}

} // namespace

class PeerReadback : public ::testing::Test {
protected:
  void SetUp() override {
    // An ASSERT in SetUp ends the test before any source is made when a peer is missing.
    ASSERT_TRUE(havePeers());
    makeSource(dir / "src");
    // The expected listing comes from the source with links followed. It holds "link to s2049.bin"
    // with that file's bytes and has no "broken link"; every peer's listing is compared with it.
    expected = listFiles(dir / "src", false);
  }
  // Extracts the image with each peer and compares every file with the source.
  void checkAllPeers(const fs::path& image) {
    struct Peer {
      const char* name;
      std::string command;
    } peers[] = {
        {"xorriso", "xorriso -osirrox on -indev " + quote(image) + " -extract / " + quote(dir / "x-xorriso")},
        {"bsdtar", "mkdir -p " + quote(dir / "x-bsdtar") + " && bsdtar -xf " + quote(image) + " -C " +
                       quote(dir / "x-bsdtar")},
        {"7z", "7z x -y -o" + quote(dir / "x-7z") + " " + quote(image)},
    };
    for (const Peer& p : peers) {
      // The same folder name as in the peer's command above.
      const fs::path target = dir / (std::string("x-") + p.name);
      // The peer's output is thrown away; only its exit status decides.
      ASSERT_EQ(run(p.command + " >/dev/null 2>&1"), 0) << p.name;
      Listing got = listFiles(target, false);
      // 7z also writes the boot image under [BOOT], so these names are dropped to leave only
      // source files to compare.
      got.erase("[BOOT]/Boot-1.44M.img");
      got.erase("[BOOT]/Boot-HardDisk.img");
      EXPECT_EQ(keys(got), keys(expected)) << p.name;
      for (const auto& [name, content] : expected)
        EXPECT_TRUE(got.count(name) && got[name] == content) << p.name << ": " << name;
    }
    // isoinfo extracts one file at a time, by its Joliet name.
    for (const char* name : {"sizes/s2049.bin",
                             "Level 1/Level 2/Level 3/Level 4/Level 5/Level 6/Level 7/"
                             "Level 8/Level 9/Level 10/Level 11/Level 12/deep.txt",
                             ".config/settings.ini"}) {
      std::string content;
      // ";1" is the ISO 9660 version suffix that isoinfo expects in the path.
      ASSERT_EQ(run("isoinfo -J -i " + quote(image) + " -x " + quote("/" + std::string(name) + ";1"),
                    &content),
                0);
      EXPECT_EQ(content, expected[name]) << "isoinfo: " << name;
    }
  }

  TempDir dir;
  Listing expected;
};

TEST_F(PeerReadback, JolietImageWithDisketteBootImage) {
  // 1474560 bytes are 720 blocks of 2048, the 1.44 MB diskette size that isoinfo reports as boot
  // media 2 further down.
  writeFile(dir / "boot.img", randomBytes(1474560, 7));
  const fs::path image = dir / "out.iso";
  Built b = buildImage("--volume 'Backup 2024' --boot " + quote(dir / "boot.img"), image, dir / "src");
  ASSERT_EQ(b.status, 0) << b.output;
  // The broken link in the source makes the build warn without failing.
  EXPECT_NE(b.output.find("BROKEN LINK"), std::string::npos) << b.output;
  checkAllPeers(image);

  // Joliet names as the peers list them.
  std::string list;
  // xorriso prints each found path in single quotes, so the quotes are part of the searched text.
  ASSERT_EQ(run("xorriso -indev " + quote(image) + " -find / -type f 2>/dev/null", &list), 0);
  for (const char* name : {"'/日本語のファイル名.txt'", "'/😀 smile.txt'", "'/Ελληνικά/αρχείο.doc'",
                           "'/Mixed Case Folder Ñandú/ReadMe'"})
    EXPECT_NE(list.find(name), std::string::npos) << name << " in\n" << list;
  EXPECT_EQ(list.find("empty folder"), std::string::npos) << "empty folders are left out";

  // The longest name a Joliet record holds.
  const fs::path longest = dir / "long" / (std::string(105, 'x') + ".txt");
  writeFile(longest, "109");
  // A separate source holds just this one file. list is then reused for each tool's output.
  ASSERT_EQ(buildImage("", dir / "long.iso", dir / "long").status, 0);
  ASSERT_EQ(run("xorriso -indev " + quote(dir / "long.iso") + " -find / -type f 2>/dev/null", &list), 0);
  EXPECT_NE(list.find(longest.filename().string()), std::string::npos) << list;
  ASSERT_EQ(run("7z l " + quote(dir / "long.iso"), &list), 0);
  EXPECT_NE(list.find(longest.filename().string()), std::string::npos) << list;

  std::string torito;
  ASSERT_EQ(run("xorriso -indev " + quote(image) + " -report_el_torito plain 2>/dev/null", &torito), 0);
  EXPECT_NE(torito.find("El Torito catalog"), std::string::npos) << torito;
  EXPECT_NE(torito.find("fd1.4"), std::string::npos) << torito;
  std::string info;
  ASSERT_EQ(run("isoinfo -d -i " + quote(image), &info), 0);
  // The volume name given as Backup 2024 comes back upper-cased.
  EXPECT_NE(info.find("Volume id: BACKUP 2024"), std::string::npos) << info;
  EXPECT_NE(info.find("Joliet with UCS level 3 found"), std::string::npos) << info;
  EXPECT_NE(info.find("Boot media 2 (1.44MB Floppy)"), std::string::npos) << info;
  // 7z also takes the boot image out of the catalog.
  EXPECT_EQ(readFile(dir / "x-7z" / "[BOOT]" / "Boot-1.44M.img"), readFile(dir / "boot.img"));
}

TEST_F(PeerReadback, BootImageOfAnotherSize) {
  // 5000 bytes match no diskette size, yet the image must still carry a catalog and a boot image.
  // checkAllPeers drops whatever 7z extracts for it under [BOOT].
  writeFile(dir / "boot.bin", randomBytes(5000, 8));
  const fs::path image = dir / "hd.iso";
  Built b = buildImage("--boot " + quote(dir / "boot.bin"), image, dir / "src");
  ASSERT_EQ(b.status, 0) << b.output;
  std::string torito;
  ASSERT_EQ(run("xorriso -indev " + quote(image) + " -report_el_torito plain 2>/dev/null", &torito), 0);
  EXPECT_NE(torito.find("El Torito catalog"), std::string::npos) << torito;
  EXPECT_NE(torito.find("El Torito boot img"), std::string::npos) << torito;
  checkAllPeers(image);
}

TEST_F(PeerReadback, IsoNamesOnlyWithoutJoliet) {
  const fs::path image = dir / "plain.iso";
  // As the expectations below show, --path last files the tree under the source folder's own name,
  // SRC.
  Built b = buildImage("--no-joliet --no-rock-ridge --path last", image, dir / "src");
  ASSERT_EQ(b.status, 0) << b.output;
  std::string info;
  // The status is not checked here; only the printed text decides.
  run("isoinfo -d -i " + quote(image), &info);
  EXPECT_NE(info.find("NO Joliet present"), std::string::npos) << info;
  const fs::path target = dir / "x-bsdtar";
  fs::create_directories(target);
  ASSERT_EQ(run("bsdtar -xf " + quote(image) + " -C " + quote(target)), 0);
  Listing got = listFiles(target, false);
  // ISO names are the long names with a to z upper-cased, under the folder's own name.
  EXPECT_EQ(got["SRC/SIZES/S2049.BIN"], expected["sizes/s2049.bin"]);
  EXPECT_EQ(got["SRC/.CONFIG/SETTINGS.INI"], expected[".config/settings.ini"]);
  // Only a to z are upper-cased, so Ñ and ú keep their case and Ñandú becomes ÑANDú.
  EXPECT_EQ(got["SRC/MIXED CASE FOLDER ÑANDú/README"], expected["Mixed Case Folder Ñandú/ReadMe"]);
  // Compares counts only; names beyond the three above are not matched one by one.
  EXPECT_EQ(got.size(), expected.size());
  std::string content;
  // Without Joliet, the path is the upper-case ISO name with its ;1 suffix.
  ASSERT_EQ(run("isoinfo -i " + quote(image) + " -x '/SRC/SIZES/S65537.BIN;1'", &content), 0);
  EXPECT_EQ(content, expected["sizes/s65537.bin"]);
}

TEST(PeerReadbackLarge, FileOfMoreThanFourGiBIsReadInSections) {
  ASSERT_TRUE(havePeers());
  TempDir dir;
  // A sparse file: 4 GiB + 5000 bytes with data at both ends.
  const fs::path big = dir / "src" / "huge.bin";
  fs::create_directories(big.parent_path());
  // 4 GiB + 5000 = 4294972296 bytes, more than the 32-bit size field of one ISO 9660 extent holds,
  // so the file needs more than one section.
  const uint64_t size = (4ull << 30) + 5000;
  const std::string head = randomBytes(3000, 1), tail = randomBytes(3000, 2);
  {
    std::ofstream f(big, std::ios::binary);
    f.write(head.data(), head.size());
    // Seeking past the head before writing the tail leaves a hole, so the file takes little disk
    // space.
    f.seekp(static_cast<std::streamoff>(size - tail.size()));
    f.write(tail.data(), tail.size());
  }
  // A small file next to the big one, read back at the end to show it is intact.
  writeFile(dir / "src" / "after.txt", "after the big one");
  const fs::path image = dir / "big.iso";
  Built b = buildImage("", image, dir / "src");
  ASSERT_EQ(b.status, 0) << b.output;

  std::string out;
  ASSERT_EQ(run("xorriso -indev " + quote(image) + " -find /huge.bin -exec lsdl 2>/dev/null", &out), 0);
  // Each of the three peers must report the full byte count.
  EXPECT_NE(out.find(std::to_string(size)), std::string::npos) << out;
  ASSERT_EQ(run("bsdtar -tvf " + quote(image), &out), 0);
  EXPECT_NE(out.find(std::to_string(size)), std::string::npos) << out;
  ASSERT_EQ(run("7z l " + quote(image), &out), 0);
  EXPECT_NE(out.find(std::to_string(size)), std::string::npos) << out;
  for (const auto& [offset, expect] :
       {std::make_pair(uint64_t{0}, head), std::make_pair(size - 3000, tail)}) {
    const fs::path piece = dir / "piece";
    // Removed first, so the second round cannot read the first round's piece.
    fs::remove(piece);
    ASSERT_EQ(run("xorriso -osirrox on -indev " + quote(image) + " -extract_cut /huge.bin " +
                  std::to_string(offset) + " 3000 " + quote(piece) + " >/dev/null 2>&1"),
              0);
    EXPECT_EQ(readFile(piece), expect) << offset;
  }
  ASSERT_EQ(run("bsdtar -xOf " + quote(image) + " after.txt", &out), 0);
  EXPECT_EQ(out, "after the big one");
}

TEST(IsoCommand, BadInputGetsAClearMessageAndAnExitCode) {
  TempDir dir;
  writeFile(dir / "src" / "a.txt", "a");
  writeFile(dir / "src" / "b.txt", "b");
  writeFile(dir / "src" / (std::string(110, 'x') + ".txt"), "too long");
  // 110 x's and ".txt" make 114 characters, beyond the 109 accepted. With Rock Ridge off, that
  // name is skipped with a note and the build still succeeds. In this table the status is 2 for
  // option mistakes and 1 for inputs that fail while building. Messages are matched as substrings
  // of the combined output.
  struct Case {
    std::string args;
    int status;
    std::string message;
  } cases[] = {
      {"-o " + quote(dir / "no" / "such" / "x.iso") + " " + quote(dir / "src"), 1,
       "CAN'T CREATE FILE \"" + (dir / "no" / "such" / "x.iso").string() + "\""},
      {"-o " + quote(dir / "x.iso") + " " + quote(dir / "missing"), 1, "no such file or folder"},
      {"-o " + quote(dir / "x.iso") + " --path sideways " + quote(dir / "src"), 2,
       "--path takes keep, last or none"},
      {quote(dir / "src"), 2, "-o OUT.iso"},
      {"-o " + quote(dir / "x.iso") + " --boot " + quote(dir / "none.img") + " " + quote(dir / "src"), 1,
       "boot image"},
      {"-o " + quote(dir / "x.iso") + " --max-files 1 " + quote(dir / "src"), 1,
       "do not fit in one image: MAXIMUM FILES CAN BE 1"},
      {"-o " + quote(dir / "ok.iso") + " --no-rock-ridge " + quote(dir / "src"), 0,
       "skipped, name longer than 109 characters"},
      {"-o " + quote(dir / "x.iso") + " --no-rock-ridge --store-links " + quote(dir / "src"), 2,
       "--store-links needs Rock Ridge"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(run(cliPath() + " iso build " + c.args + " 2>&1", &out), c.status) << c.args << "\n" << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.args << "\n" << out;
  }
  // Every case aimed at x.iso fails, and none may leave the file behind; ok.iso is built despite
  // the skipped name.
  EXPECT_FALSE(fs::exists(dir / "x.iso"));
  EXPECT_TRUE(fs::exists(dir / "ok.iso"));
}
