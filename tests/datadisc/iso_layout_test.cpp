/*
 * Checks the bytes of the ISO 9660, Joliet, El Torito and UDF structures that TKesBurner and
 * TIsoLayout build. Most tests fill a burner's tree, call header() to prepare the layout and build
 * the header image, then read 2048-byte blocks at fixed offsets of those standards. They read the
 * descriptor types from block 16 on, path table records, directory records parsed by records(),
 * and UDF file identifiers. Layout figures such as path table, directory and first file blocks are
 * compared with the parsed bytes, and image files written by BuildImageFile are checked by size.
 * Joliet names are compared as UTF-16BE byte strings from utf16BE.
 */
#include "datadisc/iso_structures.h"
#include "datadisc/kes_burner.h"
#include "datadisc/test_support.h"
#include "platform/byte_order.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace vantor::datadisc;
using namespace vantor::platform;
using namespace vantor::datadisc::test;

namespace {
// One directory record: identifier bytes, extent (first block), data length and file flags.
struct Record {
  std::string name;
  uint32_t extent, size;
  uint8_t flags;
};

const uint8_t* block(const std::vector<uint8_t>& image, uint32_t n) {
  // size_t widens n before the multiplication, so byte offsets past 4 GiB do not wrap in 32 bits.
  return image.data() + size_t{n} * 2048;
}

// Walks a directory's records, checking that none crosses a block boundary.
std::vector<Record> records(const std::vector<uint8_t>& image, uint32_t extent, uint32_t size) {
  std::vector<Record> out;
  // Only whole blocks of the directory's size are walked. In each block a zero length byte ends
  // the records, because the rest of the block is padding.
  for (uint32_t b = 0; b < size / 2048; ++b) {
    const uint8_t* p = block(image, extent + b);
    for (size_t pos = 0; pos < 2048 && p[pos] != 0;) {
      const uint8_t len = p[pos];
      EXPECT_LE(pos + len, 2048u) << "record crosses a block";
      // Record offsets: 2 is the extent and 10 the data length, each stored in both byte orders;
      // 25 holds the flags, 32 the identifier length and 33 the identifier.
      EXPECT_TRUE(bothAgree32(p + pos + 2) && bothAgree32(p + pos + 10));
      out.push_back({std::string(reinterpret_cast<const char*>(p + pos + 33), p[pos + 32]),
                     getLE32(p + pos + 2), getLE32(p + pos + 10), p[pos + 25]});
      pos += len;
    }
  }
  return out;
}

TSearchRec fakeFile(const std::string& name, uint64_t size) {
  TSearchRec r;
  r.Name = name;
  r.Size = size;
  r.Attr = faArchive;
  return r;
}

// Builds the header of a burner's compilation; without Rock Ridge unless asked, so that
// records have their plain ISO 9660 lengths.
std::vector<uint8_t> header(TKesBurner& b, bool rockRidge = false) {
  b.SetRockRidge(rockRidge);
  EXPECT_TRUE(b.Prepare(true, nullptr));
  EXPECT_TRUE(b.BuildHeaderImage(true, nullptr));
  return b.HeaderImage();
}
} // namespace

TEST(IsoLayout, EmptyCompilationFigures) {
  TKesBurner b;
  b.IdVolume = "my disc";
  std::vector<uint8_t> h = header(b);
  const TIsoLayout& l = b.Layout();
  // Block 16 holds the primary descriptor (type 1), block 17 the Joliet supplementary descriptor
  // (type 2) and block 18 the terminator (255).
  EXPECT_EQ(block(h, 16)[0], 1);
  EXPECT_EQ(block(h, 17)[0], 2);
  EXPECT_EQ(block(h, 18)[0], 255);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block(h, 16) + 1), 5), "CD001");
  // Each of the four path tables of an empty volume takes one block, 19 to 22, followed by the ISO
  // root at 23 and the Joliet root at 24.
  EXPECT_EQ(std::vector<uint32_t>({l.IsoPathL, l.IsoPathM, l.JolietPathL, l.JolietPathM}),
            std::vector<uint32_t>({19, 20, 21, 22}));
  EXPECT_EQ(l.IsoDirStart, 23u);
  EXPECT_EQ(l.JolietDirStart, 24u);
  // 125 padding blocks after block 24 put the first file block at 25 + 125 = 150. An empty volume
  // is those 150 blocks, and its session is 300.
  EXPECT_EQ(l.PaddingBlocks, 125u);
  EXPECT_EQ(b.FirstFileBlock(), 150u);
  EXPECT_EQ(b.VolumeBlocks(), 150u);
  EXPECT_EQ(b.SessionBlocks(), 300u);
  // Offset 80 of the primary descriptor is the volume space size, and offset 40 is the volume
  // identifier, uppercased and padded with spaces.
  EXPECT_EQ(getLE32(block(h, 16) + 80), 150u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block(h, 16) + 40), 8), "MY DISC ");
  EXPECT_EQ(block(h, 16)[88], 0) << "the primary descriptor keeps its reserved bytes zero";
  // Offset 88 of the Joliet descriptor starts its escape sequence, whose first byte is 0x25.
  EXPECT_EQ(block(h, 17)[88], 0x25);
  // Offset 156 is the root directory record, and its extent at +2 points at each tree's own root
  // directory.
  EXPECT_EQ(getLE32(block(h, 16) + 156 + 2), 23u);
  EXPECT_EQ(getLE32(block(h, 17) + 156 + 2), 24u);
  // The Joliet volume identifier is UTF-16BE, so the first unit of "my disc" stays a lowercase m.
  EXPECT_EQ(getBE16(block(h, 17) + 40), u'm') << "Joliet identifiers keep their case";

  // Without Joliet the terminator moves to 17, the L table to 18, the M table to 19 and the ISO
  // root to 20.
  b.JolietFileSystem = false;
  h = header(b);
  EXPECT_EQ(block(h, 17)[0], 255);
  EXPECT_EQ(b.Layout().IsoPathL, 18u);
  EXPECT_EQ(b.Layout().IsoDirStart, 20u);
}

TEST(IsoLayout, ImageSizesWithPostGap) {
  TempDir dir;
  writeFile(dir / "small.bin", randomBytes(100 * 1024, 1));
  writeFile(dir / "mib.bin", randomBytes(1024 * 1024, 2));
  struct Case {
    const char* file;
    uint64_t imageBytes, volumeBlocks;
  } cases[] = {{nullptr, 614400, 150}, {"small.bin", 614400, 200}, {"mib.bin", 662 * 2048, 662}};
  for (const auto& c : cases) {
    TKesBurner b;
    if (c.file) b.AddFile("\\", (dir / c.file).string(), false);
    const fs::path out = dir / "out.iso";
    std::string result = "not called";
    b.OnWriteDone = [&](const std::string& e) { result = e; };
    ASSERT_TRUE(b.BuildImageFile(out.string(), TImageBuild::Quick));
    EXPECT_EQ(result, "");
    std::vector<uint8_t> image = readBytes(out);
    ASSERT_EQ(image.size(), c.imageBytes) << (c.file ? c.file : "empty");
    EXPECT_EQ(getLE32(block(image, 16) + 80), c.volumeBlocks);
    if (c.file) {
      const std::string content = readFile(dir / c.file);
      // File data starts at block 150, the first file block.
      EXPECT_EQ(0, memcmp(block(image, 150), content.data(), content.size()));
    }
  }
}

TEST(IsoLayout, PathTableOfExactly4096BytesTakesTwoBlocks) {
  TKesBurner b;
  // A path table record is 8 bytes plus the name, padded to an even length. The root takes 10,
  // each D%07d name 16 and each one-letter name 10: 10 + 251 * 16 + 7 * 10 = 4096 bytes.
  for (int i = 0; i < 251; ++i) {
    char name[16];
    snprintf(name, sizeof name, "\\D%07d", i);
    ASSERT_NE(b.ForceDir(name), nullptr);
  }
  for (char c = 'A'; c < 'A' + 7; ++c) ASSERT_NE(b.ForceDir(std::string("\\") + c), nullptr);
  header(b);
  EXPECT_EQ(b.Layout().IsoPathTableSize, 4096u);
  // Exactly 4096 bytes fill two blocks, so the M table starts two blocks after the L table.
  EXPECT_EQ(b.Layout().IsoPathM - b.Layout().IsoPathL, 2u);
}

TEST(IsoLayout, PathTableOrderAndRecords) {
  TKesBurner b;
  TCompilationTree& t = b.Tree();
  t.ForceDir("\\b\\c");
  t.ForceDir("\\a\\z");
  t.AddFileEntry(t.Root(), fakeFile("empty.txt", 0), false, 0, "/nonexistent/empty.txt");
  t.AddFileEntry(t.Root(), fakeFile("Data.bin", 3000), false, 0, "/nonexistent/Data.bin");
  std::vector<uint8_t> h = header(b);
  const TIsoLayout& l = b.Layout();
  std::vector<std::string> order;
  // Directories are numbered level by level and by name within their parent: root, then A and B at
  // level one, then Z (parent A) before C (parent B).
  for (const TDEntry* d : l.PathOrder) order.push_back(d->ShortName + "#" + std::to_string(d->DirNumber));
  EXPECT_EQ(order, (std::vector<std::string>{"CD_ROOT#1", "A#2", "B#3", "Z#4", "C#5"}));
  // Path table L: root, then A with parent 1 ... Z with parent 2.
  const uint8_t* p = block(h, l.IsoPathL);
  // In each L record byte 0 is the name length, 2 the extent, 6 the parent number and 8 the name;
  // the root's one-byte name makes its record 10 bytes.
  EXPECT_EQ(p[0], 1);
  EXPECT_EQ(getLE32(p + 2), l.IsoDirStart);
  p += 10;
  EXPECT_EQ(p[8], 'A');
  // Skipping A and B, 10 bytes each, reaches Z at offset 30.
  p += 10 + 10;
  EXPECT_EQ(p[8], 'Z');
  EXPECT_EQ(getLE16(p + 6), 2);
  // Z lies 30 bytes into the M table as well.
  const uint8_t* m = block(h, l.IsoPathM) + 30;
  EXPECT_EQ(getBE16(m + 6), 2) << "type M stores numbers most significant byte first";

  const TDEntry* root = t.Root();
  std::vector<Record> iso = records(h, l.IsoDirStart, static_cast<uint32_t>(root->IsoDirSize));
  // Six records: ".", "..", A, B and the two files.
  ASSERT_EQ(iso.size(), 6u);
  EXPECT_EQ(iso[2].name, "A") << "records are sorted by identifier, not by the order of adding";
  EXPECT_EQ(iso[5].name, "EMPTY.TXT;1");
  // An empty file gets no data block, so its extent and size are 0.
  EXPECT_EQ(iso[5].extent, 0u);
  EXPECT_EQ(iso[5].size, 0u);
  EXPECT_EQ(iso[4].name, "DATA.BIN;1");
  // Data.bin is the only file with data, so it starts at block 150; its 3000 bytes take two
  // blocks, making the volume 152.
  EXPECT_EQ(iso[4].extent, 150u);
  EXPECT_EQ(iso[4].size, 3000u);
  std::vector<Record> joliet = records(h, l.JolietDirStart, static_cast<uint32_t>(root->JolietDirSize));
  ASSERT_EQ(joliet.size(), 6u);
  EXPECT_EQ(joliet[0].size, root->JolietDirSize) << "\".\" carries the Joliet size";
  EXPECT_EQ(joliet[5].name, utf16BE("empty.txt;1"));
  EXPECT_EQ(joliet[5].extent, 0u);
  EXPECT_EQ(joliet[2].name, utf16BE("Data.bin;1")) << "Joliet sorts by its own names (\"D\" < \"a\")";
  EXPECT_EQ(joliet[2].extent, 150u);
  EXPECT_EQ(b.VolumeBlocks(), 152u);
}

TEST(IsoLayout, FullDirectoriesStartRecordsInTheNextBlock) {
  TKesBurner b;
  TCompilationTree& t = b.Tree();
  t.ClearCompilation(1000, 10);
  // ClearCompilation(1000, 10) raises the file limit so that all 120 files fit.
  for (int i = 0; i < 120; ++i)
    t.AddFileEntry(t.Root(), fakeFile("file-with-a-long-name-" + std::to_string(1000 + i) + ".txt", 1), false,
                   0, "/x");
  std::vector<uint8_t> h = header(b);
  const TDEntry* root = t.Root();
  // Each ISO record takes 33 + 31 = 64 bytes: 32 per block, the first block 30 after "." and "..".
  EXPECT_EQ(root->IsoDirSize, 4u * 2048);
  EXPECT_EQ(records(h, b.Layout().IsoDirStart, static_cast<uint32_t>(root->IsoDirSize)).size(), 122u);
  // Joliet records take 33 + 62 + 1 = 96 bytes: 21 per block, a block's last 32 bytes wasted.
  EXPECT_EQ(root->JolietDirSize, 6u * 2048);
  EXPECT_EQ(records(h, b.Layout().JolietDirStart, static_cast<uint32_t>(root->JolietDirSize)).size(), 122u);
}

TEST(IsoLayout, BootImagePlacementAndCatalog) {
  TempDir dir;
  writeFile(dir / "floppy.img", randomBytes(1474560, 3));
  writeFile(dir / "odd.img", randomBytes(5000, 4));
  for (const char* name : {"floppy.img", "odd.img"}) {
    TKesBurner b;
    b.Bootable = true;
    b.BootImagePath = (dir / name).string();
    std::vector<uint8_t> h = header(b);
    const TIsoLayout& l = b.Layout();
    // A bootable volume puts the El Torito boot record (type 0) at block 17, with the catalog
    // block at its offset 71. Joliet and the terminator move to 18 and 19.
    EXPECT_EQ(block(h, 17)[0], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block(h, 17) + 7), 23), "EL TORITO SPECIFICATION");
    EXPECT_EQ(getLE32(block(h, 17) + 71), l.BootCatalogBlock);
    EXPECT_EQ(block(h, 18)[0], 2);
    EXPECT_EQ(block(h, 19)[0], 255);
    EXPECT_EQ(l.BootImageBlock, l.BootCatalogBlock + 1);
    const uint8_t* cat = block(h, l.BootCatalogBlock);
    // Catalog byte 33 is the default entry's media type: 2 for the 1474560-byte floppy image and 4
    // for the odd size. Offset 40 holds the image's block.
    EXPECT_EQ(cat[33], std::string(name) == "floppy.img" ? 2 : 4);
    EXPECT_EQ(getLE32(cat + 40), l.BootImageBlock);
  }
  TKesBurner missing;
  missing.Bootable = true;
  missing.BootImagePath = (dir / "none.img").string();
  std::vector<uint8_t> h = header(missing);
  EXPECT_FALSE(missing.Bootable) << "a missing boot image builds a plain volume";
  EXPECT_EQ(block(h, 17)[0], 2);
}

TEST(IsoLayout, FilesOfFourGiBAndMoreTakeSeveralExtents) {
  TKesBurner b;
  TCompilationTree& t = b.Tree();
  // 5 GiB is more than a 32-bit data length can hold, so the file is recorded as several extents.
  const uint64_t big = 5ull << 30;
  t.AddFileEntry(t.Root(), fakeFile("big.bin", big), false, 0, "/x/big.bin");
  t.AddFileEntry(t.Root(), fakeFile("after.bin", 10), false, 0, "/x/after.bin");
  std::vector<uint8_t> h = header(b);
  std::vector<Record> iso = records(h, b.Layout().IsoDirStart, static_cast<uint32_t>(t.Root()->IsoDirSize));
  ASSERT_EQ(iso.size(), 5u);
  EXPECT_EQ(iso[3].name, "BIG.BIN;1");
  EXPECT_EQ(iso[3].flags, kFlagMultiExtent);
  EXPECT_EQ(iso[3].extent, 150u);
  // The first extent takes 0xFFFFF800 bytes, the largest multiple of 2048 below 4 GiB (2097151
  // blocks), and is flagged as continued. The second starts right after it with the remaining 1
  // GiB + 2048 bytes.
  EXPECT_EQ(iso[3].size, 0xFFFFF800u);
  EXPECT_EQ(iso[4].name, "BIG.BIN;1");
  EXPECT_EQ(iso[4].flags, 0);
  EXPECT_EQ(iso[4].extent, 150u + 0xFFFFF800u / 2048);
  EXPECT_EQ(uint64_t{iso[3].size} + iso[4].size, big);
  EXPECT_EQ(iso[2].name, "AFTER.BIN;1");
  // after.bin follows the 2621440 blocks of big.bin, and its 10 bytes add one block to the volume.
  EXPECT_EQ(iso[2].extent, 150u + big / 2048);
  EXPECT_EQ(b.VolumeBlocks(), 150 + big / 2048 + 1);
}

TEST(IsoLayout, LongestNamesFitTheirRecords) {
  TKesBurner b;
  b.SetRockRidge(false); // names by the Joliet limit
  TCompilationTree& t = b.Tree();
  const std::string n109 = std::string(105, 'a') + ".txt";
  const std::string n108 = std::string(104, 'b') + ".txt";
  std::string wide; // 109 characters of three UTF-8 bytes each
  for (int i = 0; i < 105; ++i) wide += "\xE2\x82\xAC";
  wide += ".txt";
  ASSERT_TRUE(t.AddFileEntry(t.Root(), fakeFile(n109, 1), false, 0, "/x/1"));
  ASSERT_TRUE(t.AddFileEntry(t.Root(), fakeFile(n108, 1), false, 0, "/x/2"));
  ASSERT_TRUE(t.AddFileEntry(t.Root(), fakeFile(wide, 1), false, 0, "/x/3"));
  ASSERT_NE(t.MakeDir(t.Root(), std::string(109, 'd'), 0), nullptr);
  std::vector<uint8_t> h = header(b);
  std::vector<Record> iso = records(h, b.Layout().IsoDirStart, static_cast<uint32_t>(t.Root()->IsoDirSize));
  ASSERT_EQ(iso.size(), 6u);
  // 33 fixed bytes and 221 name bytes make a 254-byte record, within its one-byte length.
  EXPECT_EQ(iso[5].name.size(), 221u) << "an ISO name is cut so that its record fits";
  std::vector<Record> joliet =
      records(h, b.Layout().JolietDirStart, static_cast<uint32_t>(t.Root()->JolietDirSize));
  ASSERT_EQ(joliet.size(), 6u);
  EXPECT_EQ(joliet[2].name, utf16BE(n109)) << "109 characters leave no room for \";1\"";
  EXPECT_EQ(joliet[3].name, utf16BE(n108 + ";1"));
  EXPECT_EQ(joliet[5].name, utf16BE(wide));
  EXPECT_EQ(joliet[4].name, utf16BE(std::string(109, 'd')));
}

TEST(IsoLayout, ALaterSessionRecordsAbsoluteBlocks) {
  TCompilationTree t;
  t.ForceDir("\\Docs");
  t.AddFileEntry(t.FindDir("\\DOCS"), fakeFile("a.txt", 5000), false, 0, "/x/a.txt");
  TIsoLayout l;
  TVolumeOptions o;
  o.RockRidge = false;
  ASSERT_TRUE(l.Prepare(t, o, 20000));
  auto h = l.BuildHeaderImage(t, o);
  // The built header begins at the session's first block, 20000, so the primary descriptor is 16
  // blocks into it.
  const uint8_t* pvd = h->data() + 16 * 2048; // the header starts at the session
  EXPECT_EQ(pvd[0], 1);
  // 20000 plus the descriptor (16), Joliet (17) and terminator (18) puts the L path table at
  // 20019; descriptor offset 140 records that absolute block.
  EXPECT_EQ(l.IsoPathL, 20019u);
  EXPECT_EQ(getLE32(pvd + 140), 20019u);
  EXPECT_EQ(l.PaddingBlocks, 0u) << "files start right after the metadata";
  // Two Joliet directories, the root and Docs, lie between JolietDirStart and the first file.
  EXPECT_EQ(l.FirstFileBlock, l.JolietDirStart + 2);
  // a.txt's 5000 bytes take three blocks after FirstFileBlock, and the volume size counts absolute
  // blocks.
  EXPECT_EQ(getLE32(pvd + 80), l.FirstFileBlock + 3);
  EXPECT_EQ(l.SessionBlocks(true), 300u);
  // The subdirectory's record in the root points at its absolute block.
  const uint8_t* root = h->data() + size_t{l.IsoDirStart - 20000} * 2048;
  const uint8_t* docs = root + 68;
  EXPECT_EQ(getLE32(docs + 2), l.IsoDirStart + 1);
  const uint8_t* file = h->data() + size_t{l.IsoDirStart + 1 - 20000} * 2048 + 68;
  EXPECT_EQ(getLE32(file + 2), l.FirstFileBlock);
}

TEST(IsoLayout, RecordOrderOfTheStandard) {
  // Name, then extension, each padded with spaces: "A.B" sorts before "AB" and "A-B".
  const struct {
    const char *before, *after;
  } iso[] = {{"A.B;1", "AB"},
             {"A.X;1", "A-B;1"},
             {"README.;1", "README.TXT;1"},
             {"B;1", "a"},
             {"FILE.TXT;1", "FILE1.TXT;1"},
             {"D", "D.TXT;1"}};
  // "A.X" precedes "A-B" because the name "A" is padded with a space (0x20), which is below '-'.
  // "B;1" precedes "a" by byte value. "D" precedes "D.TXT;1" because its empty extension is padded
  // with spaces.
  for (const auto& c : iso) {
    EXPECT_TRUE(isoRecordBefore(c.before, c.after)) << c.before << " < " << c.after;
    EXPECT_FALSE(isoRecordBefore(c.after, c.before)) << c.after << " > " << c.before;
  }
  EXPECT_TRUE(jolietRecordBefore(u"Data.bin;1", u"a"));
  // Joliet compares UTF-16 units, and 0x00E9 is below 0x65E5.
  EXPECT_TRUE(jolietRecordBefore(u"\u00e9t\u00e9", u"\u65e5"));
}

TEST(IsoLayout, NamesThatMeetInATreeAreNumbered) {
  TKesBurner b;
  TCompilationTree& t = b.Tree();
  // "readme" and "README." share the ISO name README.; two 255-byte names share the
  // first bytes that the ISO and Joliet names keep.
  ASSERT_TRUE(t.AddFileEntry(t.Root(), fakeFile("readme", 1), false, 0, "/x/1"));
  ASSERT_TRUE(t.AddFileEntry(t.Root(), fakeFile("README.", 1), false, 0, "/x/2"));
  const std::string a = std::string(246, 'x') + "A.txt", c = std::string(246, 'x') + "B.txt";
  ASSERT_TRUE(t.AddFileEntry(t.Root(), fakeFile(a, 1), false, 0, "/x/3"));
  ASSERT_TRUE(t.AddFileEntry(t.Root(), fakeFile(c, 1), false, 0, "/x/4"));
  std::vector<uint8_t> h = header(b, true);
  std::set<std::string> isoNames, jolietNames;
  for (const Record& r : records(h, b.Layout().IsoDirStart, static_cast<uint32_t>(t.Root()->IsoDirSize)))
    EXPECT_TRUE(isoNames.insert(r.name).second) << r.name;
  for (const Record& r :
       records(h, b.Layout().JolietDirStart, static_cast<uint32_t>(t.Root()->JolietDirSize))) {
    EXPECT_TRUE(jolietNames.insert(r.name).second) << r.name.size();
    // A Joliet identifier holds at most 109 UTF-16 units, which is 218 bytes.
    EXPECT_LE(r.name.size(), 2u * 109);
  }
  EXPECT_EQ(isoNames.size(), 6u);
  // readme and README. both map to the ISO name README.; one keeps it and the other becomes
  // README_1.
  EXPECT_TRUE(isoNames.count("README.;1") && isoNames.count("README_1.;1"));
  EXPECT_EQ(jolietNames.size(), 6u);
  // In Joliet the two keep their own case and do not collide.
  EXPECT_TRUE(jolietNames.count(utf16BE("readme;1")) && jolietNames.count(utf16BE("README.;1")));
}

TEST(IsoLayout, UdfNamesStayUniqueAndHardLinksShareOneEntry) {
  TKesBurner b;
  b.Udf = TUdfRevision::V201;
  TCompilationTree& t = b.Tree();
  // 255-byte names are one byte too long for a UDF identifier: both are shortened to the
  // same name, and the second is numbered.
  const std::string a = std::string(250, 'x') + "A.txt", c = std::string(250, 'x') + "B.txt";
  ASSERT_TRUE(t.AddFileEntry(t.Root(), fakeFile(a, 1), false, 0, "/x/1"));
  ASSERT_TRUE(t.AddFileEntry(t.Root(), fakeFile(c, 1), false, 0, "/x/2"));
  for (const char* name : {"one.bin", "two.bin"}) {
    TSearchRec r = fakeFile(name, 5000);
    // The same device and inode mark one.bin and two.bin as two names for one file.
    r.Device = 7;
    r.Inode = 9;
    ASSERT_TRUE(t.AddFileEntry(t.Root(), r, false, 0, std::string("/x/") + name));
  }
  std::vector<uint8_t> h = header(b, true);
  // The root's file identifiers start in the block after its file entry.
  const uint32_t first = t.Root()->UdfEntry + 1;
  std::vector<uint8_t> fids(block(h, first), block(h, first) + t.Root()->UdfDirSize);
  std::map<std::string, uint32_t> entries;
  for (size_t pos = 0; pos < fids.size();) {
    const uint8_t* f = fids.data() + pos;
    ASSERT_TRUE(udfTagValid(f, kUdfTagFileIdentifier)) << pos;
    // Each identifier's tag records its block relative to the partition start, advancing with
    // every 2048 bytes into the directory.
    EXPECT_EQ(getLE32(f + 12), first - b.Layout().UdfPartitionStart + pos / 2048) << "tag location";
    // The tag CRC at offset 8 covers the descriptor after its 16-byte tag, for as many bytes as
    // the length at offset 10 gives.
    EXPECT_EQ(udfCrc(f + 16, getLE16(f + 10)), getLE16(f + 8));
    // Parent entries, flagged in byte 18, are skipped. Byte 19 is the identifier length, the name
    // starts at 38, and the file entry's location is at 24.
    if (!(f[18] & kUdfFidParent)) {
      EXPECT_LE(f[19], 255);
      EXPECT_TRUE(entries.emplace(udfNameText(f + 38, f[19]), getLE32(f + 24)).second);
    }
    // udfFidLength gives the padded length of an identifier with that name length, which moves pos
    // to the next identifier.
    pos += udfFidLength(f[19]);
  }
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_TRUE(entries.count(std::string(250, 'x') + ".txt"));
  // The first long name is cut to 250 x's plus ".txt"; the second would match it, so it becomes
  // 248 x's plus "~1.txt".
  EXPECT_TRUE(entries.count(std::string(248, 'x') + "~1.txt"));
  EXPECT_EQ(entries["one.bin"], entries["two.bin"]) << "one file entry for both names";
}
