/*
 * Exercises TCompilationTree on its own, with no burner. Files and folders from a temporary
 * directory are added under backslash destination paths. The resulting entries are inspected
 * through Root(), the FirstChild/NextEntry sibling chain, FindDir and FindInDir, and the
 * FileCount, DirCount and DataBytes totals. Callbacks report offered files (OnAddFile), beeps and
 * debug messages, and the Debug helper records each message with its type number so a test can
 * check the last one. Separate tests cover limits set by ClearCompilation, duplicates, keep-path
 * options, symbolic links and archive bits.
 */
#include "datadisc/compilation_tree.h"
#include "datadisc/test_support.h"
#include "platform/file_attributes.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>

using namespace vantor::datadisc;
using namespace vantor::datadisc::test;

namespace {
// Long names of a directory's children, in the order of the sibling chain.
std::vector<std::string> childNames(const TDEntry* d) {
  std::vector<std::string> out;
  for (const TFEntry* c = d->FirstChild; c; c = c->NextEntry) out.push_back(c->LongName);
  return out;
}

struct Debug {
  std::vector<std::pair<std::string, int>> lines;
  void attach(TCompilationTree& t) {
    t.OnDebugMessage = [this](const std::string& m, int type) { lines.emplace_back(m, type); };
  }
};
} // namespace

TEST(CompilationTree, FileNamesFollowTheRules) {
  TempDir dir;
  writeFile(dir / "readme", "x");
  const std::string name109 = std::string(109, 'n');
  const std::string name110 = std::string(110, 'n');
  writeFile(dir / name109, "a");
  writeFile(dir / name110, "b");
  TCompilationTree t;
  t.RockRidge = false; // the Joliet limit decides alone
  std::vector<std::string> offered;
  t.OnAddFile = [&](std::string_view, std::string& l, std::string&, TDateTime&, uint32_t, uint64_t,
                    bool& skip) { offered.push_back(l + (skip ? " skip" : "")); };
  // AddFile returns 1 even for name110, which the OnAddFile handler sees with skip set; a missing
  // source gives 255.
  EXPECT_EQ(t.AddFile("\\", (dir / "readme").string(), false), 1);
  EXPECT_EQ(t.AddFile("\\", (dir / name109).string(), false), 1);
  EXPECT_EQ(t.AddFile("\\", (dir / name110).string(), false), 1);
  EXPECT_EQ(t.AddFile("\\", (dir / "missing").string(), false), 255);
  // The long name stays as found; the ISO name gets the separator an ISO file name needs.
  EXPECT_EQ(childNames(t.Root()), (std::vector<std::string>{"readme", name109}));
  EXPECT_EQ(t.Root()->FirstChild->ShortName, "README.");
  ASSERT_EQ(offered.size(), 3u);
  EXPECT_EQ(offered[2], name110 + " skip") << "a name over 109 characters is offered with Skip set";
  // readme and the 109-character file each take a whole 2048-byte block for one byte, and name110
  // adds nothing.
  EXPECT_EQ(t.DataBytes(), 2u * 2048);
}

TEST(CompilationTree, DuplicatesAreSkippedOrReplaced) {
  TempDir dir;
  writeFile(dir / "a" / "Same.txt", "first");
  writeFile(dir / "b" / "same.TXT", std::string(5000, 'x'));
  TCompilationTree t;
  // Same.txt and same.TXT differ only in case and count as one name, so the second is dropped
  // while ReplaceFile is off.
  t.AddFile("\\", (dir / "a" / "Same.txt").string(), false);
  t.AddFile("\\", (dir / "b" / "same.TXT").string(), false);
  ASSERT_EQ(t.FileCount(), 1u);
  EXPECT_EQ(t.Root()->FirstChild->SourcePath, (dir / "a" / "Same.txt").string());
  // The five bytes of "first" round up to one block.
  EXPECT_EQ(t.DataBytes(), 2048u);

  t.ReplaceFile = true;
  t.AddFile("\\", (dir / "b" / "same.TXT").string(), false);
  ASSERT_EQ(t.FileCount(), 1u);
  const TFEntry* e = t.Root()->FirstChild;
  EXPECT_EQ(e->SourcePath, (dir / "b" / "same.TXT").string());
  EXPECT_EQ(e->EntrySize, 5000u);
  // 5000 bytes round up to three blocks (5000 / 2048 = 2.44), and the first entry's block is taken
  // off the total rather than added to.
  EXPECT_EQ(t.DataBytes(), 3u * 2048) << "the replaced entry gives back its share";
}

TEST(CompilationTree, FoldersEmptySubfoldersAndInstaller) {
  TempDir dir;
  fs::create_directories(dir / "src" / "empty1" / "empty2");
  writeFile(dir / "src" / "Installer" / "setup.bin", "s");
  writeFile(dir / "src" / "B" / "c.txt", "c");
  writeFile(dir / "src" / ".hidden", "h");
  writeFile(dir / "src" / "top.txt", "t");
  TCompilationTree t;
  int beeps = 0;
  t.OnBeep = [&] { ++beeps; };
  // As in the other tests, the third, fourth and fifth arguments switch archive-only, keep-path
  // and recursion.
  ASSERT_TRUE(t.AddFolder("\\", (dir / "src").string(), false, false, true, 63, "*.*"));
  // Folders come before files: B and Installer, then .hidden and top.txt. empty1 is missing
  // because it holds only an empty folder.
  EXPECT_EQ(childNames(t.Root()), (std::vector<std::string>{"B", "Installer", ".hidden", "top.txt"}));
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(t.DirCount(), 2u);
  // FindDir matches regardless of case and accepts a trailing backslash, and the empty path gives
  // the root.
  EXPECT_EQ(t.FindDir("\\installer\\")->LongName, "Installer");
  EXPECT_EQ(t.FindDir("\\B")->DirPath, "\\B");
  EXPECT_EQ(t.FindDir(""), t.Root());
  EXPECT_EQ(t.FindDir("\\EMPTY1"), nullptr) << "empty subfolders leave no directories";
  // FindInDir is given the uppercase form of .hidden and still finds the entry.
  const TFEntry* hidden = t.FindInDir(t.Root(), ".HIDDEN");
  ASSERT_NE(hidden, nullptr);
  EXPECT_TRUE(hidden->EntryAttr & faHidden);

  // Without recursion only the files of the folder itself.
  TCompilationTree flat;
  flat.AddFolder("\\", (dir / "src").string(), false, false, false, 63, "*.*");
  EXPECT_EQ(childNames(flat.Root()), (std::vector<std::string>{".hidden", "top.txt"}));
}

TEST(CompilationTree, KeepPathAndLastFolderOnly) {
  TempDir dir;
  const fs::path file = dir / "Data" / "Reports" / "q1.txt";
  writeFile(file, "q");
  TCompilationTree t;
  ASSERT_EQ(t.AddFile("\\", file.string(), true), 1);
  std::string expected;
  // The expected keep-path destination is every folder of the source path, uppercased by upperAZ
  // and joined with backslashes; the "/" root component is skipped.
  for (const auto& part : file.parent_path()) {
    if (part == "/") continue;
    expected += "\\" + upperAZ(part.string());
  }
  TDEntry* reports = t.FindDir(expected);
  ASSERT_NE(reports, nullptr) << expected;
  EXPECT_EQ(reports->ShortName, "REPORTS");
  EXPECT_EQ(reports->Parent->ShortName, "DATA");
  EXPECT_EQ(childNames(reports), std::vector<std::string>{"q1.txt"});

  TCompilationTree last;
  // With KeepLastFolderOnly only the file's own folder, REPORTS, is made, directly under the root.
  last.KeepLastFolderOnly = true;
  ASSERT_EQ(last.AddFile("\\", file.string(), true), 1);
  ASSERT_NE(last.FindDir("\\REPORTS"), nullptr);
  EXPECT_EQ(last.FindDir("\\REPORTS")->Parent, last.Root());
  // A folder with keep-path lands under its last folder name.
  ASSERT_TRUE(last.AddFolder("\\", (dir / "Data").string(), false, true, true, 63, "*.*"));
  // The folder Data becomes DATA, and its subfolder Reports lands beneath it.
  EXPECT_NE(last.FindDir("\\DATA\\REPORTS"), nullptr);

  Debug d;
  d.attach(t);
  // An unknown destination returns 0 and posts INVALID DESTINATION PATH with type 4.
  EXPECT_EQ(t.AddFile("\\NOWHERE", file.string(), false), 0);
  EXPECT_EQ(d.lines.back(), std::make_pair(std::string("INVALID DESTINATION PATH"), 4));
}

TEST(CompilationTree, RemoveEmptyDirsAndRemoveEntry) {
  TCompilationTree t;
  // ForceDir makes every missing level and returns the deepest, so this one call creates A, B and
  // C.
  TDEntry* a = t.ForceDir("\\A\\B\\C");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->ShortName, "C");
  EXPECT_EQ(t.DirCount(), 3u);
  TDEntry* keep = t.ForceDir("\\K");
  TempDir dir;
  writeFile(dir / "f.txt", "f");
  t.AddFile("\\K", (dir / "f.txt").string(), false);
  // Of A, B, C and K only K holds a file, so the A chain empties from the bottom up and all three
  // go.
  t.RemoveEmptyDirs();
  EXPECT_EQ(t.DirCount(), 1u) << "the whole empty chain goes";
  EXPECT_EQ(t.FindDir("\\A"), nullptr);
  EXPECT_EQ(t.FindDir("\\K"), keep);
  t.RemoveEmptyDirs();
  // RemoveEntry finds "k" regardless of case and removes K together with its file, so the file and
  // byte totals fall to zero.
  EXPECT_TRUE(t.RemoveEntry("\\", "k"));
  EXPECT_EQ(t.FileCount(), 0u);
  EXPECT_EQ(t.DataBytes(), 0u);
  t.RemoveEmptyDirs();
  EXPECT_EQ(t.Root()->FirstChild, nullptr) << "the root stays even when empty";
}

TEST(CompilationTree, MadeDirectoriesGetDistinctShortNames) {
  TCompilationTree t;
  TDEntry* a = t.ForceDir("\\Photos 2024 Summer");
  TDEntry* b = t.ForceDir("\\Photos 2024 Spring");
  TDEntry* c = t.ForceDir("\\Photos 2024 Sunset");
  ASSERT_TRUE(a && b && c);
  // Spaces become underscores and the name is cut to 13 characters. A clash then replaces the last
  // character with a running number: _1, then _2.
  EXPECT_EQ(a->ShortName, "PHOTOS_2024_S");
  EXPECT_EQ(b->ShortName, "PHOTOS_2024_1");
  EXPECT_EQ(c->ShortName, "PHOTOS_2024_2");
}

TEST(CompilationTree, CapacitiesRefuseWithMessages) {
  TempDir dir;
  for (int i = 0; i < 3; ++i) writeFile(dir / ("f" + std::to_string(i)), "x");
  TCompilationTree t;
  Debug d;
  d.attach(t);
  // At most 2 files and 2 directories: the folder's third file is refused with MAXIMUM FILES CAN
  // BE 2, type 3.
  t.ClearCompilation(2, 2);
  t.AddFolder("\\", dir.path().string(), false, false, true, 63, "*.*");
  EXPECT_EQ(t.FileCount(), 2u);
  EXPECT_EQ(d.lines.back(), std::make_pair(std::string("MAXIMUM FILES CAN BE 2"), 3));
  EXPECT_EQ(t.ForceDir("\\D1"), nullptr) << "a directory needs an entry in its parent too";
  // With ten file slots D1 fits, but the root and D1 already make two directories, so D2 is
  // refused.
  t.ClearCompilation(10, 2);
  EXPECT_NE(t.ForceDir("\\D1"), nullptr);
  EXPECT_EQ(t.ForceDir("\\D2"), nullptr);
  EXPECT_EQ(d.lines.back(), std::make_pair(std::string("MAXIMUM DIRECTORIES CAN BE 2"), 3));
}

TEST(CompilationTree, LinksAreFollowedSkippedOrCutAtLoops) {
  TempDir dir;
  writeFile(dir / "src" / "real.txt", "real");
  writeFile(dir / "outside" / "o.txt", "o");
  fs::create_symlink(dir / "src" / "real.txt", dir / "src" / "link.txt");
  fs::create_symlink(dir / "nothing", dir / "src" / "dangling");
  fs::create_directories(dir / "src" / "sub");
  fs::create_directory_symlink(dir / "src", dir / "src" / "sub" / "loop");
  fs::create_directory_symlink(dir / "outside", dir / "src" / "elsewhere");
  TCompilationTree t;
  Debug d;
  d.attach(t);
  ASSERT_TRUE(t.AddFolder("\\", (dir / "src").string(), false, false, true, 63, "*.*"));
  // dangling and sub are missing: the broken link is skipped, and sub held only the loop back to
  // src. elsewhere is followed into outside.
  EXPECT_EQ(childNames(t.Root()), (std::vector<std::string>{"elsewhere", "link.txt", "real.txt"}));
  // The link is followed, so its size is that of real.txt: four bytes.
  EXPECT_EQ(t.FindInDir(t.Root(), "link.txt")->EntrySize, 4u);
  EXPECT_NE(t.FindDir("\\ELSEWHERE"), nullptr);
  EXPECT_EQ(t.FindDir("\\SUB"), nullptr) << "sub held only the loop";
  bool sawDangling = false, sawLoop = false;
  for (const auto& [m, type] : d.lines) {
    sawDangling |= m.find("BROKEN LINK") != std::string::npos;
    sawLoop |= m.find("FOLDER LOOP") != std::string::npos;
  }
  EXPECT_TRUE(sawDangling);
  EXPECT_TRUE(sawLoop);
  // FolderSize follows links too: real.txt 4, link.txt 4 and elsewhere/o.txt 1.
  EXPECT_EQ(TCompilationTree::FolderSize((dir / "src").string()), 4u + 4u + 1u);
}

TEST(CompilationTree, ArchiveOnlyAndClearArchiveBits) {
  TempDir dir;
  writeFile(dir / "new.txt", "n");
  writeFile(dir / "old.txt", "o");
  // The test is skipped where the file system refuses user extended attributes.
  if (setxattr((dir / "new.txt").c_str(), "user.vantor.probe", "1", 1, 0) != 0)
    GTEST_SKIP() << "no user extended attributes here";
  std::error_code ec;
  ASSERT_TRUE(vantor::platform::clearArchiveBit(dir / "old.txt", ec));
  TCompilationTree t;
  // Archive-only mode (third argument true) adds only files whose archive bit is set, so old.txt,
  // whose bit was cleared, is left out.
  t.AddFolder("\\", dir.path().string(), true, false, true, 63, "*.*");
  EXPECT_EQ(childNames(t.Root()), std::vector<std::string>{"new.txt"});
  EXPECT_TRUE(t.Root()->FirstChild->ArchiveOnlyMark);
  EXPECT_EQ(t.ClearArchiveBits(), 0u);
  EXPECT_FALSE(vantor::platform::archiveBit(dir / "new.txt"));
}
