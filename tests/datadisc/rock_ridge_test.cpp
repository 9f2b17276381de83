// One tree of the names and file kinds Linux users have, written as an image and burnt as a
// multisession disc on the virtual bus, then read back by every reader of each tree:
// Rock Ridge (xorriso, bsdtar, isoinfo -R, our own import) and Joliet (xorriso without
// Rock Ridge, 7z, isoinfo -J).

#include "burn_support.h"

#include <algorithm>
#include <sys/stat.h>

namespace vantor::datadisc::test {
namespace {

// What a reader shows of a file: its bytes (or "-> target" for a link), mode and time.
struct Shown {
  std::string content;
  unsigned mode = 0;
  time_t mtime = 0;
};
using Listing = std::map<std::string, Shown>;

constexpr time_t kFixedTime = 1588748889; // 2020-05-06, a time no test run produces

const std::string kLongName = std::string(251, 'n') + ".txt"; // 255 bytes
const std::string kDeep = "d01/d02/d03/d04/d05/d06/d07/d08/d09/d10/d11/d12/deep.txt";

// Files and links below root, by relative path (lstat: links stay links).
Listing listTree(const fs::path& root) {
  Listing out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    struct stat st {};
    if (lstat(it->path().c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    Shown s;
    s.content = S_ISLNK(st.st_mode) ? "-> " + fs::read_symlink(it->path()).string() : readFile(it->path());
    s.mode = st.st_mode & 07777;
    s.mtime = st.st_mtime;
    out[it->path().lexically_relative(root).string()] = s;
  }
  return out;
}

// The tree: names without an extension, ending in a dot, with several dots, spaces and
// non-ASCII characters, characters Joliet cannot hold, 255 bytes, twelve folders deep;
// executable and read-only files, symbolic links and two hard links.
fs::path makeTree(const fs::path& root) {
  const std::map<std::string, std::string> files = {
      {"README", "no extension"},
      {"notes.", "ends in a dot"},
      {"backup.2024.tar.gz", randomBytes(70000, 1)},
      {"Grüße aus Köln – 日本語.txt", "non-ASCII"},
      {"what? *really*.txt", "characters Joliet cannot hold"},
      {kLongName, "a name of 255 bytes"},
      {kDeep, "twelve levels down"},
      {"run.sh", "#!/bin/sh\necho hi\n"},
      {"read-only.txt", "do not touch"},
      {"hard-a.bin", randomBytes(5000, 2)},
  };
  for (const auto& [path, content] : files) writeFile(root / path, content);
  fs::permissions(root / "run.sh", fs::perms(0755));
  fs::permissions(root / "read-only.txt", fs::perms(0444));
  fs::create_hard_link(root / "hard-a.bin", root / "hard-b.bin");
  fs::create_symlink("README", root / "link to readme");
  // A target longer than one SL entry and than the record: continued entries in a CE area.
  std::string far;
  for (int i = 0; i < 150; ++i) far += "dir/";
  fs::create_symlink("../" + far + "file", root / "long link");
  run("find " + quote(root) + " -exec touch -h -d @" + std::to_string(kFixedTime) + " {} +");
  return root;
}

enum class Tree { RockRidge, Joliet };

struct Reader {
  const char* name;
  Tree tree;
  bool keepsModes; // restores modes and times on extraction
  // Extracts image into dir.
  std::string command(const fs::path& image, const fs::path& dir) const {
    const std::string n = name;
    if (n == "xorriso") return "xorriso -osirrox on -indev " + quote(image) + " -extract / " + quote(dir);
    if (n == "xorriso -read_fs norock")
      return "xorriso -read_fs norock -osirrox on -indev " + quote(image) + " -extract / " + quote(dir);
    if (n == "bsdtar")
      return "mkdir -p " + quote(dir) + " && bsdtar -xpf " + quote(image) + " -C " + quote(dir);
    return "7z x -y -o" + quote(dir) + " " + quote(image);
  }
};

const Reader kReaders[] = {
    {"xorriso", Tree::RockRidge, true},
    {"bsdtar", Tree::RockRidge, true},
    {"xorriso -read_fs norock", Tree::Joliet, false},
    {"7z", Tree::Joliet, false},
};

class RockRidgeReaders : public BurnBus {
protected:
  void SetUp() override {
    BurnBus::SetUp();
    for (const char* t : {"xorriso", "isoinfo", "bsdtar", "7z"}) ASSERT_TRUE(vantor::test::peer(t));
    src_ = makeTree(tmp_ / "tree");
    expected_ = listTree(src_);
    ASSERT_EQ(expected_.size(), 13u);
  }

  // What a reader of the given tree should list: a Rock Ridge reader everything as on
  // the source; a Joliet reader no link, the names Joliet cannot hold changed, and a
  // name's last dot dropped (Joliet readers drop it from "notes.;1", as Windows does).
  Listing expectedFor(Tree tree) const {
    Listing want = expected_;
    if (tree == Tree::Joliet) {
      want.erase("link to readme");
      want.erase("long link");
      want["notes"] = want["notes."];
      want.erase("notes.");
      want["what_ _really_.txt"] = want["what? *really*.txt"];
      want.erase("what? *really*.txt");
      want.erase(kLongName); // shortened: checked on its own
    }
    return want;
  }

  // Every reader lists every file under its own name with the same bytes; Rock Ridge
  // readers also show the modes and times.
  void checkReaders(const fs::path& image) {
    for (const Reader& r : kReaders) {
      const fs::path out = tmp_ / ("x-" + std::to_string(runs_++));
      std::string log;
      ASSERT_EQ(run(r.command(image, out) + " 2>&1", &log), 0) << r.name << "\n" << log;
      Listing got = listTree(out);
      Listing want = expectedFor(r.tree);
      if (r.tree == Tree::Joliet) {
        // The 255-byte name is shown shortened, with its bytes.
        auto longOne = std::find_if(got.begin(), got.end(), [](const auto& e) {
          return e.first.size() < kLongName.size() && e.first.rfind("nnnnnnnnnn", 0) == 0;
        });
        ASSERT_NE(longOne, got.end()) << r.name;
        EXPECT_EQ(longOne->second.content, expected_.at(kLongName).content) << r.name;
        EXPECT_LE(longOne->first.size(), 103u) << r.name;
        got.erase(longOne);
      }
      std::vector<std::string> gotNames, wantNames;
      for (const auto& [path, _] : got) gotNames.push_back(path);
      for (const auto& [path, _] : want) wantNames.push_back(path);
      EXPECT_EQ(gotNames, wantNames) << r.name;
      for (const auto& [path, shown] : want) {
        if (!got.count(path)) continue;
        // libarchive joins the first component of a continued SL entry to the last one
        // without a "/" (it reads xorriso's long links the same way).
        if (std::string(r.name) == "bsdtar" && path == "long link") continue;
        EXPECT_TRUE(got[path].content == shown.content) << r.name << ": " << path;
        if (!r.keepsModes || shown.content.rfind("-> ", 0) == 0) continue;
        EXPECT_EQ(got[path].mode, shown.mode) << r.name << ": " << path;
        EXPECT_EQ(got[path].mtime, shown.mtime) << r.name << ": " << path;
      }
    }
  }

  fs::path src_;
  Listing expected_;
  int runs_ = 0;
};

TEST_F(RockRidgeReaders, ImageShowsTheTreeToEveryReader) {
  const fs::path image = tmp_ / "rr.iso";
  ASSERT_EQ(cli("iso build --store-links -o " + quote(image) + " " + quote(src_)), 0) << out_;
  EXPECT_NE(out_.find("note: >>> NAME TOO LONG FOR JOLIET"), std::string::npos) << out_;
  checkReaders(image);

  // isoinfo: Rock Ridge and Joliet names, hard links as one extent, links as links.
  std::string listing;
  ASSERT_EQ(run("isoinfo -R -l -i " + quote(image), &listing), 0);
  EXPECT_NE(listing.find("-rwxr-xr-x"), std::string::npos) << listing;
  EXPECT_NE(listing.find("lrwxrwxrwx"), std::string::npos) << listing;
  EXPECT_NE(listing.find(" " + kLongName), std::string::npos) << listing;
  std::string content;
  for (const char* name : {"README", "notes.", "hard-b.bin", "Grüße aus Köln – 日本語.txt"}) {
    ASSERT_EQ(run("isoinfo -R -i " + quote(image) + " -x " + quote("/" + std::string(name)), &content), 0);
    EXPECT_EQ(content, expected_[name].content) << "isoinfo -R: " << name;
    if (static_cast<unsigned char>(name[2]) >= 0x80) continue; // isoinfo -J shows Latin-1 names only
    ASSERT_EQ(run("isoinfo -J -i " + quote(image) + " -x " + quote("/" + std::string(name) + ";1"), &content),
              0);
    EXPECT_EQ(content, expected_[name].content) << "isoinfo -J: " << name;
  }
  ASSERT_EQ(run("isoinfo -J -i " + quote(image) + " -x " + quote("/" + kDeep + ";1"), &content), 0);
  EXPECT_EQ(content, expected_[kDeep].content);
  std::string xorriso;
  ASSERT_EQ(run("xorriso -indev " + quote(image) + " -find / -name 'hard-*' -exec report_lba -- 2>/dev/null",
                &xorriso),
            0);
  const auto first = xorriso.find("File data lba:"), second = xorriso.rfind("File data lba:");
  ASSERT_NE(first, second) << xorriso;
  EXPECT_EQ(xorriso.substr(first + 14, 20), xorriso.substr(second + 14, 20)) << "hard links share data\n"
                                                                             << xorriso;
}

TEST_F(RockRidgeReaders, WithoutRockRidgeTheLayoutKeepsJolietAndIsoNames) {
  const fs::path image = tmp_ / "plain.iso";
  ASSERT_EQ(cli("iso build --no-rock-ridge -o " + quote(image) + " " + quote(src_)), 0) << out_;
  EXPECT_NE(out_.find("skipped, name longer than 109 characters"), std::string::npos) << out_;
  std::string info;
  ASSERT_EQ(run("isoinfo -R -l -i " + quote(image), &info), 0);
  EXPECT_EQ(info.find("-rwxr-xr-x"), std::string::npos) << "no Rock Ridge entries\n" << info;
  // Joliet readers list every file that was taken under its own name; links are followed.
  const fs::path out = tmp_ / "x7";
  ASSERT_EQ(run("7z x -y -o" + quote(out) + " " + quote(image) + " >/dev/null"), 0);
  Listing got = listTree(out);
  EXPECT_EQ(got["README"].content, "no extension");
  EXPECT_EQ(got["notes"].content, "ends in a dot");
  EXPECT_EQ(got["link to readme"].content, "no extension");
  EXPECT_EQ(got[kDeep].content, "twelve levels down");
  EXPECT_EQ(got.count(kLongName), 0u);
}

TEST_F(RockRidgeReaders, MultisessionDiscKeepsNamesModesAndTimes) {
  insert("cd-r80");
  ASSERT_EQ(cli("burn --store-links " + quote(src_)), 0) << out_;
  // The second session lists the first one's files from their Rock Ridge entries.
  const fs::path more = tmp_ / "more";
  writeFile(more / "second session", "added later");
  fs::permissions(more / "second session", fs::perms(0700));
  run("touch -d @" + std::to_string(kFixedTime + 60) + " " + quote(more / "second session"));
  ASSERT_EQ(cli("burn " + quote(more)), 0) << out_;
  ASSERT_EQ(sessionStarts().size(), 2u);

  // xorriso reads the second session of the whole disc.
  const uint32_t second = sessionStarts().back();
  const fs::path disc = exportDisc();
  const fs::path out = tmp_ / "x-disc";
  std::string log;
  ASSERT_EQ(run("xorriso -load sbsector " + std::to_string(second) + " -osirrox on -indev " + quote(disc) +
                    " -extract / " + quote(out) + " 2>&1",
                &log),
            0)
      << log;
  Listing got = listTree(out);
  Listing want = expected_;
  want["second session"] = {"added later", 0700, kFixedTime + 60};
  ASSERT_EQ(got.size(), want.size()) << log;
  for (const auto& [path, shown] : want) {
    ASSERT_TRUE(got.count(path)) << path;
    EXPECT_TRUE(got[path].content == shown.content) << path;
    if (shown.content.rfind("-> ", 0) == 0) continue;
    EXPECT_EQ(got[path].mode, shown.mode) << path;
    EXPECT_EQ(got[path].mtime, shown.mtime) << path;
  }

  // Our own listing and extraction: the whole name, the mode and the time.
  ASSERT_EQ(cli("ls"), 0) << out_;
  EXPECT_NE(out_.find(kLongName), std::string::npos) << out_;
  EXPECT_NE(out_.find("link to readme"), std::string::npos) << out_;
  EXPECT_EQ(out_.find("rr_moved"), std::string::npos) << "the relocation directory is no folder\n" << out_;
  EXPECT_EQ(out_.find("NAME TOO LONG FOR JOLIET"), std::string::npos) << "noted when added, not when read\n"
                                                                      << out_;
  const fs::path target = tmp_ / "extracted";
  fs::create_directories(target);
  for (const std::string& name : {std::string("run.sh"), std::string("read-only.txt"), kLongName}) {
    ASSERT_EQ(cli("extract " + quote(name) + " " + quote(target)), 0) << out_;
    struct stat st {};
    ASSERT_EQ(stat((target / name).c_str(), &st), 0) << name;
    EXPECT_EQ(readFile(target / name), expected_[name].content) << name;
    EXPECT_EQ(st.st_mode & 07777, expected_[name].mode) << name;
    EXPECT_EQ(st.st_mtime, kFixedTime) << name;
  }
  ASSERT_EQ(cli("extract " + quote("d01/d02/d03/d04/d05/d06/d07/d08/d09/d10/d11/d12/deep.txt") + " " +
                quote(target)),
            0)
      << out_;
  EXPECT_EQ(readFile(target / "deep.txt"), "twelve levels down");
}

// extract -r and --all copy what xorriso copies from the same disc: names, bytes, links,
// modes and times; files that exist are left alone unless --force.
TEST_F(RockRidgeReaders, ExtractFoldersAndSessionsAsXorrisoDoes) {
  insert("cd-r80");
  ASSERT_EQ(cli("burn --store-links " + quote(src_)), 0) << out_;
  const fs::path peer = tmp_ / "x-peer";
  std::string log;
  ASSERT_EQ(run("xorriso -osirrox on -indev " + quote(exportDisc()) + " -extract / " + quote(peer) + " 2>&1",
                &log),
            0)
      << log;
  const Listing want = listTree(peer);
  ASSERT_EQ(want.size(), expected_.size()) << log;

  const fs::path ours = tmp_ / "ours";
  ASSERT_EQ(cli("extract --all -o " + quote(ours)), 0) << out_;
  EXPECT_NE(out_.find("extracted 13 files in 12 folders"), std::string::npos) << out_;
  Listing got = listTree(ours);
  ASSERT_EQ(got.size(), want.size()) << out_;
  for (const auto& [path, shown] : want) {
    ASSERT_TRUE(got.count(path)) << path;
    EXPECT_TRUE(got[path].content == shown.content) << path;
    EXPECT_EQ(got[path].mode, shown.mode) << path;
    if (shown.content.rfind("-> ", 0) != 0) {
      EXPECT_EQ(got[path].mtime, shown.mtime) << path;
    }
  }
  struct stat folder {};
  ASSERT_EQ(stat((ours / "d01/d02").c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mtime, kFixedTime) << "a folder's time is set after its contents";

  // One folder with everything below it, under its own name.
  const fs::path part = tmp_ / "part";
  ASSERT_EQ(cli("extract -r /d01/d02 -o " + quote(part)), 0) << out_;
  EXPECT_EQ(readFile(part / "d02/d03/d04/d05/d06/d07/d08/d09/d10/d11/d12/deep.txt"), "twelve levels down");
  EXPECT_FALSE(fs::exists(part / "d01"));
  EXPECT_EQ(cli("extract -r /nothing -o " + quote(part)), 1);
  EXPECT_NE(out_.find("no file or folder \"/nothing\" in the session"), std::string::npos) << out_;

  // What exists stays as it is without --force, and each such file is named.
  writeFile(ours / "README", "changed here");
  EXPECT_EQ(cli("extract --all -o " + quote(ours)), 1) << out_;
  EXPECT_NE(out_.find("README: " + (ours / "README").string() + " exists (--force replaces it)"),
            std::string::npos)
      << out_;
  EXPECT_EQ(readFile(ours / "README"), "changed here");
  EXPECT_EQ(cli("extract README " + quote(ours / "README")), 1) << out_;
  EXPECT_EQ(readFile(ours / "README"), "changed here");
  // --force replaces a link in a file's place instead of writing through it.
  fs::remove(ours / "README");
  fs::create_symlink(tmp_ / "outside.txt", ours / "README");
  writeFile(tmp_ / "outside.txt", "not to be touched");
  ASSERT_EQ(cli("extract --all --force -o " + quote(ours)), 0) << out_;
  EXPECT_EQ(readFile(ours / "README"), "no extension");
  EXPECT_FALSE(fs::is_symlink(ours / "README"));
  EXPECT_EQ(readFile(tmp_ / "outside.txt"), "not to be touched");
}

// A disc whose Rock Ridge name leads out of the target folder: that entry is left out and
// named, the rest is extracted.
TEST_F(RockRidgeReaders, ExtractRefusesNamesThatLeaveTheFolder) {
  const fs::path src = makeSource("evil", {{"aaaaaaaaa", "escaped"}, {"good.txt", "fine"}});
  const fs::path image = tmp_ / "evil.iso";
  ASSERT_EQ(run("xorriso -as mkisofs -quiet -R -o " + quote(image) + " " + quote(src) + " 2>&1"), 0);
  // The NM entry of "aaaaaaaaa" (length 5 + 9, version 1, no flags) becomes "../escape".
  std::string bytes = readFile(image);
  const std::string nm = std::string("NM\x0e\x01\x00", 5) + "aaaaaaaaa";
  const auto at = bytes.find(nm);
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at + 5, 9, "../escape");
  writeFile(image, bytes);
  insert("cd-r80");
  ASSERT_EQ(cli("burn-image " + quote(image)), 0) << out_;

  const fs::path into = tmp_ / "into";
  EXPECT_EQ(cli("extract --all -o " + quote(into)), 0) << out_;
  EXPECT_NE(out_.find(">>> SKIPPING UNSAFE NAME ON THE DISC \"../escape\""), std::string::npos) << out_;
  EXPECT_EQ(readFile(into / "good.txt"), "fine");
  EXPECT_FALSE(fs::exists(tmp_ / "escape"));
}

} // namespace
} // namespace vantor::datadisc::test
