// Backup, restore and verify on real trees in temporary folders.

#include "backup/archive_records.h"
#include "backup/file_time.h"
#include "backup/zidiz_ovu.h"
#include "platform/byte_order.h"
#include "platform/dispatcher.h"
#include "platform/file_attributes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include "backup/test_util.h"

using namespace vantor::backup;
namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

namespace {

// Relative name and contents of each file makeTree writes; later checks loop over this list for
// the expected data and file counts.
struct Tree {
  std::vector<std::pair<std::string, std::string>> files; // relative name, contents
};

// Writes nine files: empty, tiny, exactly one block and one block plus one byte, nested folders,
// all-zero and mixed data, and a non-ASCII path; then sets each file's access and modification
// times.
Tree makeTree(const fs::path &root) {
  Tree t;
  // The non-ASCII name literal is split after "\xB6" and "\x9F" because the following "de" and "e"
  // are hex digits and would otherwise be read as part of the escape.
  t.files = {
      {"empty.txt", ""},
      {"abc.txt", "abc"},
      {"block.bin", test::randomBytes(32768, 1)},
      {"block1.bin", test::randomBytes(32769, 2)},
      {"docs/report.txt", test::textBytes(150000, 3)},
      {"docs/deep/er/still.txt", test::textBytes(5000, 4)},
      {"docs/deep/zero.bin", std::string(70000, '\0')},
      {"large/mixed.bin", test::randomBytes(100000, 5) + test::textBytes(300000, 6)},
      {"\xC3\x9Cnic\xC3\xB6"
       "de \xE2\x9C\x93/gr\xC3\xBC\xC3\x9F"
       "e.txt",
       "non-ASCII names"},
  };
  for (const auto &[name, data] : t.files) writeFile(root / name, data);
  // Times in the past at an odd second, so restoring them is observable.
  for (const auto &[name, data] : t.files) {
    // Both times are set to 1600000001, an odd second; the round trip later expects 1600000000
    // back.
    struct timespec times[2] = {{1600000001, 0}, {1600000001, 0}};
    utimensat(AT_FDCWD, (root / name).c_str(), times, 0);
  }
  return t;
}

// Selects every file below src recursively through the "/S" suffix and writes a single archive
// named Backup into dest; tests change further settings on the same object afterwards.
void configure(TZIdizOvu &z, const fs::path &src, const fs::path &dest) {
  z.setIncludeNames({src.string() + "/*.* /S"});
  z.setBackupDestination(dest.string());
  z.setArchiveBaseName("Backup");
}

// The archive as records: catalog and, per file, its block headers.
struct Parsed {
  TArchiveHeader header;
  std::vector<TArchiveFileEntry> entries;
  std::vector<std::vector<TBlockHeader>> blocks;
  // Offset just past the last file's end-marker header; the archive file itself can be longer, as
  // the 554 bytes of content in a 32768-byte file show.
  std::size_t contentEnd = 0;
};

// Walks the archive as laid out: header at offset 0, a little-endian 32-bit file count after
// kHeaderSize bytes, that many fixed-size catalog entries, then per file a run of block headers
// each followed by its stored data, closed by a header whose writelen is 0. It reads without
// bounds checks, so callers pass only complete archives written by the engine.
Parsed parse(const std::string &bytes) {
  Parsed p;
  auto u = reinterpret_cast<const std::uint8_t *>(bytes.data());
  p.header = TArchiveHeader::decode(u);
  std::size_t pos = kHeaderSize;
  const auto count = static_cast<std::int32_t>(vantor::platform::getLE32(u + pos));
  pos += 4;
  for (int i = 0; i < count; ++i, pos += kFileEntrySize)
    p.entries.push_back(TArchiveFileEntry::decode(u + pos));
  for (int i = 0; i < count; ++i) {
    p.blocks.emplace_back();
    for (;;) {
      TBlockHeader h = TBlockHeader::decode(u + pos);
      pos += kBlockHeaderSize;
      p.blocks.back().push_back(h);
      if (h.writelen == 0) break;
      // The data skipped is storedLength of writelen with the header's encrypted flag, not
      // writelen itself, so encrypted blocks are stepped over by the room they take.
      pos += storedLength(h.writelen, p.header.encrypted);
    }
  }
  p.contentEnd = pos;
  return p;
}

// Splits at '\n' and drops a '\r' before it, so CRLF logs compare like LF ones; a last line
// without newline is kept, and a final newline adds no empty line.
std::vector<std::string> logLines(const fs::path &log) {
  std::vector<std::string> lines;
  std::string text = readFile(log), line;
  for (char c : text) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// True when any line holds text as a substring, so checks need not match leading timestamps.
bool contains(const std::vector<std::string> &lines, const std::string &text) {
  for (const auto &l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

// Probes whether dir's filesystem accepts a user extended attribute by setting one on a scratch
// file, which is removed either way.
bool xattrsWork(const fs::path &dir) {
  fs::path f = dir / ".probe";
  writeFile(f, "x");
  bool ok = setxattr(f.c_str(), "user.vantor.probe", "1", 1, 0) == 0;
  fs::remove(f);
  return ok;
}

} // namespace

TEST(Backup, OneEmptyFileIsOneBlockWith554BytesOfContent) {
  TempDir src("src"), dest("dest");
  writeFile(src.path() / "empty", "");
  TZIdizOvu z;
  z.setIncludeNames({(src.path() / "empty").string()});
  z.setBackupDestination(dest.str());
  z.setArchiveBaseName("Backup");
  ASSERT_EQ(z.Backup(), 0);
  const std::string archive = readFile(dest.path() / "Backup");
  // The archive file is 32768 bytes while its records end at 554, as checked next.
  ASSERT_EQ(archive.size(), 32768u);
  Parsed p = parse(archive);
  EXPECT_EQ(p.contentEnd, 554u);
  EXPECT_EQ(p.header.magic, kArchiveMagic);
  EXPECT_FALSE(p.header.compressed || p.header.encrypted || p.header.spanned);
  EXPECT_EQ(p.header.comment, "");
  ASSERT_EQ(p.entries.size(), 1u);
  EXPECT_EQ(p.entries[0].name, (src.path() / "empty").string());
  EXPECT_EQ(p.entries[0].size, 0);
  // The expected CRC of zero bytes is 0xFFFFFFFF, not 0; compare the 0 stored when NoFileCRCs is
  // set in ToOriginalLocationsAndCrcHandling.
  EXPECT_EQ(p.entries[0].crc, 0xFFFFFFFFu);
  ASSERT_EQ(p.blocks[0].size(), 1u);
  // With no data, the only block header is the end marker.
  EXPECT_TRUE(p.blocks[0][0].isEndMarker());
}

TEST(Backup, FilesAreCutIntoBlocksOf32768Bytes) {
  TempDir src("src"), dest("dest");
  writeFile(src.path() / "a", test::randomBytes(32768, 1));
  writeFile(src.path() / "b", test::randomBytes(32769, 2));
  writeFile(src.path() / "c", "abc");
  TZIdizOvu z;
  configure(z, src.path(), dest.path());
  z.setCompressData(TCompressData::CDM_QuickCompression);
  ASSERT_EQ(z.Backup(), 0);
  Parsed p = parse(readFile(dest.path() / "Backup"));
  ASSERT_EQ(p.entries.size(), 3u);
  EXPECT_TRUE(p.header.compressed);
  // 32768 random bytes make one full block plus the end marker, so two headers.
  ASSERT_EQ(p.blocks[0].size(), 2u);
  EXPECT_EQ(p.blocks[0][0].orglen, 32768);
  EXPECT_EQ(p.blocks[0][0].compressed, 0); // random data stays raw
  // 32769 bytes give a full block, a 1-byte block and the end marker.
  ASSERT_EQ(p.blocks[1].size(), 3u);
  EXPECT_EQ(p.blocks[1][0].orglen, 32768);
  EXPECT_EQ(p.blocks[1][1].orglen, 1);
  EXPECT_EQ(p.entries[2].crc, 0xCADBBE3Du);
  // A freshly backed-up file carries kAttrArchive in its stored attributes.
  EXPECT_EQ(p.entries[2].attributes & kAttrArchive, kAttrArchive);
}

struct RoundTripCase {
  TCompressData compress;
  bool encrypt;
  // 0 writes a single archive file; otherwise the value turns spanning on and is the volume size
  // in bytes.
  std::int64_t split; // 0: one file
};

// Builds the instance name from the case, e.g. {Quick, encrypted, 65536} gives
// "QuickEncryptedSplit64k". levels is indexed by the enum's integer value, so its order must
// follow TCompressData's enumerators.
std::string roundTripName(const ::testing::TestParamInfo<RoundTripCase> &info) {
  static const char *const levels[] = {"Stored", "Quick", "Max"};
  return std::string(levels[static_cast<int>(info.param.compress)]) +
         (info.param.encrypt ? "Encrypted" : "") +
         (info.param.split ? "Split" + std::to_string(info.param.split / 1024) + "k" : "");
}

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, RestoreGivesIdenticalFilesAndVerifyFindsChanges) {
  const auto c = GetParam();
  TempDir src("src"), dest("dest"), out("out");
  const Tree tree = makeTree(src.path());
  TZIdizOvu z;
  configure(z, src.path(), dest.path());
  z.setCompressData(c.compress);
  z.setEncryptData(c.encrypt);
  z.setEncryptKey(c.encrypt ? "correct horse battery" : "");
  z.setSpanDisks(c.split > 0);
  z.setMaxSplitSize(c.split);
  z.setComment("round trip");
  int lastPercent = -1, lastDone = -1;
  // Keeps only the latest statistic; the checks below need the final call to report 100 percent
  // and all nine files done.
  z.OnStatistic = [&](const TBackupStatistic &s, bool &) {
    lastPercent = s.Percent;
    lastDone = s.FilesDone;
  };
  ASSERT_EQ(z.Backup(), 0);
  EXPECT_EQ(lastPercent, 100);
  EXPECT_EQ(lastDone, static_cast<int>(tree.files.size()));
  // The tree holds more than 131072 bytes of random data, so every split case yields at least two
  // volumes.
  if (c.split) {
    EXPECT_TRUE(fs::exists(dest.path() / "Backup.001"));
    EXPECT_TRUE(fs::exists(dest.path() / "Backup.002"));
  }

  std::string comment;
  ASSERT_EQ(z.RetrieveComment(comment), 0);
  EXPECT_EQ(comment, "round trip");

  z.setRedirectRestore(true);
  z.setRestoreTo(out.str());
  z.setIncludeNames({"*.*"});
  z.setRecurseSubDir(true);
  ASSERT_EQ(z.Restore(), 0);
  EXPECT_TRUE(z.FileErrors().empty()) << z.FileErrors().front();
  // Redirected restore puts each stored absolute path below the target folder, so src's leading
  // '/' is dropped before joining.
  const std::string rel = src.str().substr(1); // the stored path below the restore folder
  for (const auto &[name, data] : tree.files) {
    const fs::path restored = out.path() / rel / name;
    ASSERT_TRUE(fs::exists(restored)) << restored;
    EXPECT_EQ(readFile(restored), data) << name;
    struct stat st {};
    stat(restored.c_str(), &st);
    EXPECT_EQ(st.st_mtime, 1600000000) << "time at two-second resolution: " << name;
  }

  EXPECT_EQ(z.Verify(), 0);
  // One file changed and one removed: of the nine, seven still verify.
  writeFile(src.path() / "docs/report.txt", test::textBytes(150000, 99));
  fs::remove(src.path() / "abc.txt");
  const fs::path log = out.path() / "verify.log";
  z.setLogFileMode(TLogFileMode::LFM_CreateNew);
  z.setLogFileName(log.string());
  // 98 is the result when files differ or are missing; the unchanged tree just above gave 0.
  EXPECT_EQ(z.Verify(), 98);
  auto lines = logLines(log);
  EXPECT_TRUE(contains(lines, "docs/report.txt differs from file on backup"));
  EXPECT_TRUE(contains(lines, "abc.txt file missing or locked during verification"));
  // The second log line carries the success count, 9 - 2 = 7.
  EXPECT_EQ(lines[1], std::to_string(tree.files.size() - 2) + " File(s) did verify successfully");
  EXPECT_TRUE(contains(lines, "   1 File(s) were missing on harddisk"));
  EXPECT_TRUE(contains(lines, "   1 File(s) differed from original files"));
}

// Every compression level plain, each level also encrypted, and split sizes of 64, 96 and 128 KiB.
INSTANTIATE_TEST_SUITE_P(Modes, RoundTrip,
                         ::testing::Values(RoundTripCase{TCompressData::CDM_NoCompression, false, 0},
                                           RoundTripCase{TCompressData::CDM_QuickCompression, false, 0},
                                           RoundTripCase{TCompressData::CDM_MaxCompression, false, 0},
                                           RoundTripCase{TCompressData::CDM_NoCompression, true, 0},
                                           RoundTripCase{TCompressData::CDM_QuickCompression, true, 65536},
                                           RoundTripCase{TCompressData::CDM_MaxCompression, true, 98304},
                                           RoundTripCase{TCompressData::CDM_NoCompression, false, 131072}),
                         roundTripName);

TEST(Backup, EmptyFilesReachAHundredPercentWithoutANestedMessageLoop) {
  TempDir src("src"), dest("dest");
  for (const char *n : {"a", "b", "c"}) writeFile(src.path() / n, "");
  // The operation runs on the engine's worker: nothing pumps the front end's loop.
  struct Counting : vantor::platform::Dispatcher {
    int runs = 0;
    void post(std::function<void()> fn) override { fn(); }
    void send(std::function<void()> fn) override { fn(); }
    void processMessages() override { ++runs; }
  } loop;
  vantor::platform::ScopedDispatcher scope(loop);
  TZIdizOvu z;
  configure(z, src.path(), dest.path());
  z.setRunInBackground(true);
  std::vector<int> percents;
  z.setUseExtStatistic(true);
  // Records every percent delivered; the last must be 100 even when the files hold no bytes to
  // count.
  z.OnExtStatistic = [&](const TExtBackupStatistic &s, bool &) { percents.push_back(s.Percent); };
  ASSERT_EQ(z.Backup(), 0);
  vantor::platform::setDispatcher(nullptr);
  EXPECT_EQ(loop.runs, 0);
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100) << "the latest value always arrives";

  // Cancelling from the statistics event ends the backup as a user abortion; the
  // question that was still queued behind it is never shown.
  z.OnEndFileScan = [&](const std::string &, TReaction &) { fs::remove(src.path() / "c"); };
  // Counts open-error questions; c removed after the scan would raise one if the backup got that
  // far.
  int asked = 0;
  z.OnCantOpenFile = [&](const std::string &, TReaction &) { ++asked; };
  // Replaces the statistics handler with one that cancels at its first call.
  z.OnExtStatistic = [](const TExtBackupStatistic &, bool &cancel) { cancel = true; };
  // 12 marks a user abort; Restore returns it too when OnNextDisk answers AW_ABORT.
  EXPECT_EQ(z.Backup(), 12);
  EXPECT_EQ(asked, 0);
}

TEST(Backup, VerifyWordingAndAttributeList) {
  TempDir src("src"), dest("dest"), cwd("cwd");
  writeFile(src.path() / "a", "a");
  writeFile(src.path() / "b", "b");
  const fs::path log = dest.path() / "log";
  TZIdizOvu z;
  configure(z, src.path(), dest.path());
  z.setLogFileMode(TLogFileMode::LFM_CreateNew);
  z.setLogFileName(log.string());
  z.setVerifyDuringBackup(true);
  // Debug attributes make the backup write UABIT.TXT into the current folder, one stored name per
  // CRLF-ended line.
  z.setDebugAttrib(true);
  const fs::path before = fs::current_path();
  // The current folder is switched to a scratch one so the list lands where it can be read and
  // removed, and switched back before any ASSERT could end the test early.
  fs::current_path(cwd.path());
  const int result = z.Backup();
  fs::current_path(before);
  ASSERT_EQ(result, 0);
  auto lines = logLines(log);
  // The third log line announces verification, after the start and backup-mode lines.
  EXPECT_EQ(lines[2], "Verifying files during backup");
  EXPECT_TRUE(
      contains(lines, "File " + (src.path() / "a").string() + " backed up and verified successfully"));
  // Every byte written was read back and compared.
  EXPECT_EQ(z.Statistic().BytesVerified, z.Statistic().BytesWritten);
  EXPECT_EQ(readFile(cwd.path() / "UABIT.TXT"),
            (src.path() / "a").string() + "\r\n" + (src.path() / "b").string() + "\r\n");
}

TEST(Backup, ParameterChecksAndTheirTexts) {
  TempDir src("src"), dest("dest");
  writeFile(src.path() / "a", "a");
  const fs::path log = dest.path() / "log.txt";
  // Each case breaks one setting of an otherwise valid backup: encryption without key, no include
  // names, spanning with a base name that has an extension, and a 5-character key; the first three
  // give 1, the short key 14.
  struct Case {
    std::function<void(TZIdizOvu &)> set;
    int code;
  } cases[] = {
      {[](TZIdizOvu &z) { z.setEncryptData(true); }, 1},
      {[](TZIdizOvu &z) { z.setIncludeNames({}); }, 1},
      {[](TZIdizOvu &z) {
         z.setSpanDisks(true);
         z.setArchiveBaseName("Backup.zip");
       },
       1},
      {[](TZIdizOvu &z) {
         z.setEncryptData(true);
         z.setEncryptKey("short");
       },
       14},
  };
  for (const auto &c : cases) {
    TZIdizOvu z;
    configure(z, src.path(), dest.path());
    z.setLogFileMode(TLogFileMode::LFM_CreateNew);
    z.setLogFileName(log.string());
    c.set(z);
    EXPECT_EQ(z.Backup(), c.code);
    auto lines = logLines(log);
    // A parameter error stops before any file is read, so the fresh log holds only the abort line.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Backup aborted due to " + TZIdizOvu::ErrorText(c.code));
  }
  EXPECT_EQ(TZIdizOvu::ErrorText(1), "Error due to illegal values of parameters");
  // Codes without their own text fall back to a generic one carrying the number.
  EXPECT_EQ(TZIdizOvu::ErrorText(42), "Other error (Error code 42)");
  // The same name is accepted for an FTP archive, which has no volumes.
  TZIdizOvu z;
  configure(z, src.path(), dest.path());
  z.setSpanDisks(true);
  // FTP archives have no numbered volumes, so the base-name check for spanning does not apply.
  z.setBackupToFTP(true);
  z.setArchiveBaseName("Backup.zip");
  EXPECT_EQ(z.Backup(), 15); // no FTP target yet: the connection fails, not the name
}

TEST(Backup, LogWithSummaryThenAppend) {
  TempDir src("src"), dest("dest");
  for (const char *n : {"a.txt", "b.txt", "c.txt"}) writeFile(src.path() / n, n);
  const fs::path log = dest.path() / "backup.log";
  TZIdizOvu z;
  configure(z, src.path(), dest.path());
  // The second pattern names a folder that does not exist; it becomes the single warning in the
  // summary.
  z.setIncludeNames({src.str() + "/*.txt", src.str() + "/missing/*.*"});
  z.setLogFileMode(TLogFileMode::LFM_CreateNew);
  z.setLogFileName(log.string());
  z.setCompressData(TCompressData::CDM_QuickCompression);
  ASSERT_EQ(z.Backup(), 0);
  auto first = logLines(log);
  // Fixed summary lines come first (start, mode, end, errors, warnings, counts, compression,
  // time), then warnings, then one line per file.
  ASSERT_GE(first.size(), 13u);
  EXPECT_EQ(first[0].rfind("Start backup to " + dest.str() + "/Backup at ", 0), 0u) << first[0];
  EXPECT_EQ(first[1], "Full backup performed");
  EXPECT_EQ(first[2].rfind("Backup ended at ", 0), 0u);
  EXPECT_EQ(first[3], "No Errors during backup");
  EXPECT_EQ(first[4], "Warnings during backup: 1");
  EXPECT_EQ(first[5], "Backed up 3 files");
  // Each file holds its own 5-character name, so 3 * 5 = 15 bytes read, right-aligned in six
  // columns.
  EXPECT_EQ(first[6], "    15 read");
  EXPECT_EQ(first[7].substr(first[7].size() - 8), " written");
  // Quick compression was on, yet 15 bytes are reported as 1:1.
  EXPECT_EQ(first[8], "Compression : 1:1 (no compression)");
  EXPECT_EQ(first[9].rfind("Backed up at ", 0), 0u);
  EXPECT_EQ(first[10], "WARNING :" + src.str() + "/missing/*.* was not found");
  EXPECT_EQ(first[11], "File " + src.str() + "/a.txt backed up successfully");
  EXPECT_EQ(first.back(), "File " + src.str() + "/c.txt backed up successfully");

  // Append mode keeps the earlier log untouched and starts a new section below it.
  z.setLogFileMode(TLogFileMode::LFM_Append);
  z.setIncludeNames({src.str() + "/a.txt"});
  ASSERT_EQ(z.Backup(), 0);
  auto second = logLines(log);
  ASSERT_GT(second.size(), first.size());
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(second[i], first[i]);
  EXPECT_EQ(second[first.size()].rfind("Start backup to ", 0), 0u);
  EXPECT_EQ(second.back(), "File " + src.str() + "/a.txt backed up successfully");

  // Everything excluded: no archive, but still a summary.
  fs::remove(dest.path() / "Backup");
  z.setLogFileMode(TLogFileMode::LFM_CreateNew);
  // Excluding *.txt leaves nothing to store: no archive is written, though the summary still is.
  z.setExcludeNames({"*.txt"});
  ASSERT_EQ(z.Backup(), 0);
  EXPECT_FALSE(fs::exists(dest.path() / "Backup"));
  EXPECT_TRUE(contains(logLines(log), "Backed up 0 files"));
}

TEST(Backup, TheArchiveIsNeverReadIntoItself) {
  TempDir src("src");
  writeFile(src.path() / "a.txt", "a");
  writeFile(src.path() / "Backup", test::randomBytes(100000, 1)); // an earlier archive
  writeFile(src.path() / "Split.001", "old volume");
  TZIdizOvu z;
  // Source and destination are one folder, so the archive being written lies among the files
  // found.
  configure(z, src.path(), src.path());
  ASSERT_EQ(z.Backup(), 0);
  std::vector<std::string> names;
  for (const auto &e : z.FileList()) names.push_back(e.name.substr(src.str().size() + 1));
  // Only the archive's own name is skipped: the old "Backup" is replaced rather than read, while
  // "Split.001" is an ordinary file here.
  EXPECT_EQ(names, (std::vector<std::string>{"Split.001", "a.txt"}));
  // The 100000-byte old archive was overwritten by a new one of 32768 bytes.
  EXPECT_EQ(fs::file_size(src.path() / "Backup"), 32768u);
  // With spanning and base name Split, Split.001 is now a volume of this archive and is left out.
  z.setSpanDisks(true);
  z.setArchiveBaseName("Split");
  ASSERT_EQ(z.Backup(), 0);
  ASSERT_EQ(z.FileList().size(), 2u); // the plain "Backup" is a file like any other now
}

TEST(Backup, IncludeAndExcludeEntries) {
  TempDir src("src"), dest("dest");
  for (const char *n : {"a.tmp", "c.txt", "Sub/b.tmp", "Sub/d.txt", "Old/a.txt", "Old/Sub/b.doc", ".hidden"})
    writeFile(src.path() / n, n);
  TZIdizOvu z;
  configure(z, src.path(), dest.path());
  // *.tmp without a folder matches in every folder, a.tmp and Sub/b.tmp; the /S pattern drops
  // everything below Old.
  z.setExcludeNames({"*.tmp", src.str() + "/Old/*.* /S"});
  ASSERT_EQ(z.Backup(), 0);
  std::vector<std::string> names;
  for (const auto &e : z.FileList()) names.push_back(e.name.substr(src.str().size() + 1));
  // .hidden is skipped by default, leaving c.txt and Sub/d.txt.
  EXPECT_EQ(names, (std::vector<std::string>{"c.txt", "Sub/d.txt"}));

  // Hidden files only on request; a file named twice is stored twice.
  z.setExcludeNames({});
  z.setBackupHiddenSysFiles(true);
  // .hidden is named explicitly and also matched by *.*, so with a.tmp and c.txt the top level
  // yields four entries, .hidden first.
  z.setIncludeNames({src.str() + "/.hidden", src.str() + "/*.*"});
  ASSERT_EQ(z.Backup(), 0);
  EXPECT_EQ(z.FileList().size(), 4u);
  EXPECT_EQ(z.FileList()[0].attributes & kAttrHidden, kAttrHidden);
}

TEST(Backup, ArchiveBitsByMode) {
  TempDir src("src"), dest("dest");
  if (!xattrsWork(src.path())) GTEST_SKIP() << "no user extended attributes";
  writeFile(src.path() / "a", "a");
  writeFile(src.path() / "b", "b");
  TZIdizOvu z;
  configure(z, src.path(), dest.path());
  z.setBackupMode(TBackupMode::BM_Differential);
  ASSERT_EQ(z.Backup(), 0);
  EXPECT_EQ(z.FileList().size(), 2u);
  ASSERT_EQ(z.Backup(), 0);
  EXPECT_EQ(z.FileList().size(), 2u) << "differential leaves the marks";
  z.setBackupMode(TBackupMode::BM_Incremental);
  ASSERT_EQ(z.Backup(), 0);
  EXPECT_EQ(z.FileList().size(), 2u);
  // An incremental backup clears the mark of each file it stored.
  EXPECT_FALSE(vantor::platform::archiveBit(src.path() / "a"));
  writeFile(src.path() / "b", "changed");
  // b gets new contents and a later modification time, so it is the only file marked as changed.
  struct timespec later[2] = {{2000000000, 0}, {2000000000, 0}};
  utimensat(AT_FDCWD, (src.path() / "b").c_str(), later, 0);
  const fs::path log = dest.path() / "log";
  z.setLogFileMode(TLogFileMode::LFM_CreateNew);
  z.setLogFileName(log.string());
  ASSERT_EQ(z.Backup(), 0);
  ASSERT_EQ(z.FileList().size(), 1u);
  EXPECT_EQ(z.FileList()[0].name, (src.path() / "b").string());
  // The log states how many files were found and how many were left out as unchanged.
  EXPECT_TRUE(
      contains(logLines(log), "Found 2 files for backup. 1 files were unchanged and remained unsaved"));
  // Keeping the flags leaves the changed file marked.
  writeFile(src.path() / "a", "changed too");
  // With KeepArchiveFlags the changed file is stored but its mark stays set.
  z.setKeepArchiveFlags(true);
  ASSERT_EQ(z.Backup(), 0);
  EXPECT_TRUE(vantor::platform::archiveBit(src.path() / "a"));
}

TEST(Backup, AFileThatCannotBeOpenedIsKeptEmpty) {
  TempDir src("src"), dest("dest"), out("out");
  writeFile(src.path() / "a", "a");
  writeFile(src.path() / "gone", "will vanish");
  TZIdizOvu z;
  configure(z, src.path(), dest.path());
  // Deleting gone between scan and read makes its open fail, which raises OnCantOpenFile.
  z.OnEndFileScan = [&](const std::string &, TReaction &) { fs::remove(src.path() / "gone"); };
  std::vector<std::string> asked;
  z.OnCantOpenFile = [&](const std::string &name, TReaction &r) {
    asked.push_back(name);
    // AW_IGNORE keeps the entry in the archive with no data and records one file error.
    r = TReaction::AW_IGNORE;
  };
  ASSERT_EQ(z.Backup(), 0);
  ASSERT_EQ(asked.size(), 1u);
  ASSERT_EQ(z.FileErrors().size(), 1u);
  EXPECT_EQ(z.FileErrors()[0],
            "ERROR #1: File " + (src.path() / "gone").string() + " not backed up due to open error");
  z.setRedirectRestore(true);
  z.setFlatRestore(true);
  z.setRestoreTo(out.str());
  z.setIncludeNames({"*"});
  z.setNoFileCRCs(true); // the catalog holds the CRC of the file as it was
  ASSERT_EQ(z.Restore(), 0);
  // The restored gone is empty, not the text it held when scanned.
  EXPECT_EQ(readFile(out.path() / "gone"), "");
  EXPECT_EQ(readFile(out.path() / "a"), "a");

  // Aborting instead ends the backup with the open error.
  writeFile(src.path() / "gone", "again");
  z.setIncludeNames({src.str() + "/*"});
  z.OnCantOpenFile = [](const std::string &, TReaction &r) { r = TReaction::AW_ABORT; };
  // AW_ABORT ends the backup with result 4.
  EXPECT_EQ(z.Backup(), 4);
}

TEST(Restore, ModesRedirectFlatAndAttributes) {
  TempDir src("src"), dest("dest"), out("out");
  writeFile(src.path() / "new.txt", "new");
  writeFile(src.path() / "old.txt", "old");
  writeFile(src.path() / "sub/ro.txt", "read only");
  std::error_code ec;
  // Read-only is set before the backup so the stored attributes carry it, and cleared right after.
  vantor::platform::setReadOnly(src.path() / "sub/ro.txt", true, ec);
  TZIdizOvu z;
  configure(z, src.path(), dest.path());
  ASSERT_EQ(z.Backup(), 0);
  vantor::platform::setReadOnly(src.path() / "sub/ro.txt", false, ec);

  z.setIncludeNames({"*.*"});
  z.setRecurseSubDir(true);
  z.setRedirectRestore(true);
  z.setFlatRestore(true);
  z.setRestoreTo(out.str());
  // The disk copy of old.txt is newer than the archive: both "newer" modes keep it.
  writeFile(out.path() / "old.txt", "kept");
  // RM_Newer only replaces existing files older than their archived copy, so it neither overwrites
  // the newer old.txt nor creates new.txt.
  z.setRestoreMode(TRestoreMode::RM_Newer);
  ASSERT_EQ(z.Restore(), 0);
  EXPECT_EQ(readFile(out.path() / "old.txt"), "kept");
  EXPECT_FALSE(fs::exists(out.path() / "new.txt"));
  // RM_NewerAndNew also creates files missing from the target.
  z.setRestoreMode(TRestoreMode::RM_NewerAndNew);
  ASSERT_EQ(z.Restore(), 0);
  EXPECT_EQ(readFile(out.path() / "old.txt"), "kept");
  EXPECT_EQ(readFile(out.path() / "new.txt"), "new");
  // An older disk copy is replaced.
  struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  // Moving old.txt back to 1000000000 makes it older than the archived copy, so the next restore
  // replaces it.
  utimensat(AT_FDCWD, (out.path() / "old.txt").c_str(), old, 0);
  ASSERT_EQ(z.Restore(), 0);
  EXPECT_EQ(readFile(out.path() / "old.txt"), "old");
  EXPECT_TRUE(fs::exists(out.path() / "ro.txt")) << "flat: no sub-folder";
  z.setRestoreMode(TRestoreMode::RM_All);
  // With RestoreAttributes the stored read-only flag is applied to ro.txt; new.txt had none.
  z.setRestoreAttributes(true);
  ASSERT_EQ(z.Restore(), 0);
  EXPECT_TRUE(vantor::platform::fileAttributes(out.path() / "ro.txt", ec).readOnly);
  EXPECT_FALSE(vantor::platform::fileAttributes(out.path() / "new.txt", ec).readOnly);

  // Nothing selected: the archive is read through and nothing is written.
  TempDir none("none");
  z.setRestoreTo(none.str());
  // An empty include list selects nothing; the only entry left in the target is the log file.
  z.setIncludeNames({});
  const fs::path log = none.path() / "restore.log";
  z.setLogFileMode(TLogFileMode::LFM_CreateNew);
  z.setLogFileName(log.string());
  ASSERT_EQ(z.Restore(), 0);
  auto lines = logLines(log);
  EXPECT_EQ(lines.back().rfind("Restore ended at ", 0), 0u);
  EXPECT_EQ(lines[1], "Restore to " + none.str() + " instead of original locations");
  EXPECT_EQ(std::distance(fs::directory_iterator(none.path()), fs::directory_iterator()), 1);
}

TEST(Restore, ToOriginalLocationsAndCrcHandling) {
  TempDir src("src"), dest("dest");
  writeFile(src.path() / "a.txt", "original");
  TZIdizOvu z;
  configure(z, src.path(), dest.path());
  // With NoFileCRCs the catalog stores 0 as CRC, as the next check shows.
  z.setNoFileCRCs(true);
  ASSERT_EQ(z.Backup(), 0);
  EXPECT_EQ(z.FileList()[0].crc, 0u);
  writeFile(src.path() / "a.txt", "changed");
  // No redirection: the file is written back to its own path over the changed contents.
  z.setIncludeNames({src.str() + "/a.txt"});
  const fs::path log = dest.path() / "log";
  z.setLogFileMode(TLogFileMode::LFM_CreateNew);
  z.setLogFileName(log.string());
  ASSERT_EQ(z.Restore(), 0);
  EXPECT_EQ(readFile(src.path() / "a.txt"), "original");
  const std::string name = (src.path() / "a.txt").string();
  auto lines = logLines(log);
  EXPECT_TRUE(contains(lines, name + " restored with CRC-Errors"));
  // The log frames each restored file with begin and end lines and lists its block headers.
  EXPECT_TRUE(contains(lines, "--- Begining of file \"" + name +
                                  " (Filesize=     8) -------------------------------------------"));
  EXPECT_TRUE(contains(lines, "Blockheader: orglen 8 / writelen 8N / N"));
  EXPECT_TRUE(contains(lines, "--- End of file \"" + name + " --------------------------------------------"));
  EXPECT_TRUE(contains(lines, name + " successfully restored to " + name));
  EXPECT_EQ(lines[0].rfind("Start restore from " + dest.str() + " at ", 0), 0u);
  EXPECT_EQ(lines[1], "Restore to original locations");
  // CRCs are now checked against the stored 0, which differs from the file's own CRC, so the
  // damaged-data error is logged while Restore still returns 0.
  z.setNoFileCRCs(false);
  ASSERT_EQ(z.Restore(), 0);
  EXPECT_TRUE(contains(logLines(log),
                       "Error (CRC checksum is different from original file and data most likely "
                       "damaged) occured during restore of "));
}

TEST(Restore, KeysAndWrongKeys) {
  TempDir src("src"), dest("dest"), out("out");
  writeFile(src.path() / "a.txt", test::textBytes(40000, 1));
  writeFile(src.path() / "b.txt", test::textBytes(1000, 2));
  TZIdizOvu z;
  configure(z, src.path(), dest.path());
  z.setEncryptData(true);
  z.setEncryptKey("the right key");
  z.setCompressData(TCompressData::CDM_QuickCompression);
  ASSERT_EQ(z.Backup(), 0);
  z.setRedirectRestore(true);
  z.setRestoreTo(out.str());
  z.setFlatRestore(true);
  z.setIncludeNames({"*.*"});
  z.setRecurseSubDir(true);

  // The archive is encrypted, so a missing key is the parameter error 1 for Restore, Verify and
  // RetrieveComment alike, and a 5-character key gives 14.
  z.setEncryptKey("");
  EXPECT_EQ(z.Restore(), 1);
  EXPECT_EQ(z.Verify(), 1);
  std::string comment;
  EXPECT_EQ(z.RetrieveComment(comment), 1);
  z.setEncryptKey("short");
  EXPECT_EQ(z.Restore(), 14);
  EXPECT_EQ(z.Verify(), 14);

  // A wrong key of valid length garbles the compressed stream.
  z.setEncryptKey("the wrong key");
  int code = -1;
  try {
    code = z.Restore();
  } catch (const std::exception &e) {
    code = z.LastResult();
    EXPECT_STREQ(e.what(), "error");
  }
  // Either code is accepted, provided no a.txt is left behind.
  EXPECT_TRUE(code == 99 || code == 3) << code;
  EXPECT_FALSE(fs::exists(out.path() / "a.txt")) << "no garbage is left in place of the file";

  // Uncompressed with CRCs: every file is written and each gets a CRC error.
  TempDir dest2("dest2"), out2("out2");
  // Without compression the wrong key still lets each file be written, only with wrong bytes, and
  // each fails its CRC check: two files, two errors.
  TZIdizOvu y;
  configure(y, src.path(), dest2.path());
  y.setEncryptData(true);
  y.setEncryptKey("the right key");
  ASSERT_EQ(y.Backup(), 0);
  y.setEncryptKey("the wrong key");
  y.setRedirectRestore(true);
  y.setFlatRestore(true);
  y.setRestoreTo(out2.str());
  y.setIncludeNames({"*.*"});
  ASSERT_EQ(y.Restore(), 0);
  EXPECT_EQ(y.FileErrors().size(), 2u);
  EXPECT_TRUE(fs::exists(out2.path() / "a.txt"));
  EXPECT_NE(readFile(out2.path() / "a.txt"), readFile(src.path() / "a.txt"));
}

// Keys longer than 65 characters leave the cipher unkeyed, so a 66-character key at backup and a
// 70-character one at restore agree, as cipher_test shows for the component.
TEST(Restore, SixtySixCharacterKeyMeansNoKey) {
  TempDir src("src"), dest("dest"), out("out");
  writeFile(src.path() / "a.txt", test::textBytes(50000, 1));
  TZIdizOvu z;
  configure(z, src.path(), dest.path());
  z.setEncryptData(true);
  z.setEncryptKey(std::string(66, 'k'));
  z.setCompressData(TCompressData::CDM_MaxCompression);
  ASSERT_EQ(z.Backup(), 0);
  z.setRedirectRestore(true);
  z.setFlatRestore(true);
  z.setRestoreTo(out.str());
  z.setIncludeNames({"*.*"});
  z.setEncryptKey(std::string(70, 'x'));
  ASSERT_EQ(z.Restore(), 0);
  EXPECT_EQ(readFile(out.path() / "a.txt"), readFile(src.path() / "a.txt"));
  fs::remove(out.path() / "a.txt");
  // Even with encryption switched off and no key, the test expects the same restored bytes.
  z.setEncryptData(false);
  z.setEncryptKey("");
  ASSERT_EQ(z.Restore(), 0);
  EXPECT_EQ(readFile(out.path() / "a.txt"), readFile(src.path() / "a.txt"));
}

TEST(Restore, DamagedTruncatedAndMissingArchives) {
  TempDir src("src"), dest("dest");
  writeFile(src.path() / "1.bin", test::randomBytes(40000, 1));
  writeFile(src.path() / "2.bin", test::randomBytes(40000, 2));
  writeFile(src.path() / "3.bin", test::randomBytes(40000, 3));
  TZIdizOvu z;
  configure(z, src.path(), dest.path());
  ASSERT_EQ(z.Backup(), 0);
  const std::string archive = readFile(dest.path() / "Backup");
  const Parsed p = parse(archive);

  auto restoreFrom = [&](const std::string &bytes, const fs::path &out) {
    writeFile(dest.path() / "Backup", bytes);
    z.setRedirectRestore(true);
    z.setFlatRestore(true);
    z.setRestoreTo(out.string());
    z.setIncludeNames({"*.*"});
    return z.Restore();
  };
  {
    // Cut inside the third file's data: the first two come back, the third is not left half-written.
    TempDir out("out");
    // 100000 bytes cover header, catalog and the first two files of 40000 bytes each, ending
    // inside the third; the result is 9 and only two files reach out.
    EXPECT_EQ(restoreFrom(archive.substr(0, 100000), out.path()), 9);
    EXPECT_EQ(readFile(out.path() / "1.bin"), readFile(src.path() / "1.bin"));
    EXPECT_EQ(readFile(out.path() / "2.bin"), readFile(src.path() / "2.bin"));
    EXPECT_FALSE(fs::exists(out.path() / "3.bin"));
    EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()), 2);
  }
  {
    // A damaged block header of the second file.
    std::string bad = archive;
    // Skips header, file count, three catalog entries and the first file's blocks: the headers of
    // its 32768- and 7232-byte blocks, their 40000 data bytes and its end marker, landing on the
    // first block header of 2.bin.
    const std::size_t second =
        kHeaderSize + 4 + 3 * kFileEntrySize + 2 * kBlockHeaderSize + 40000 + kBlockHeaderSize;
    const auto *badBytes = reinterpret_cast<const std::uint8_t *>(bad.data());
    ASSERT_EQ(static_cast<std::int32_t>(vantor::platform::getLE32(badBytes + second)), 32768);
    // Byte 3 is the top byte of the little-endian 32-bit field checked above, so 32768
    // (0x00008000) becomes 0x40008000.
    bad[second + 3] = 0x40;
    TempDir out("out");
    const fs::path log = out.path() / "log";
    z.setLogFileMode(TLogFileMode::LFM_CreateNew);
    z.setLogFileName(log.string());
    EXPECT_EQ(restoreFrom(bad, out.path()), 9);
    // Logging is switched off so the next cases do not write into this log.
    z.setLogFileMode(TLogFileMode::LFM_NoLog);
    EXPECT_TRUE(fs::exists(out.path() / "1.bin"));
    EXPECT_FALSE(fs::exists(out.path() / "2.bin"));
    auto lines = logLines(log);
    EXPECT_TRUE(contains(lines, "Error (Blockheader damaged) occured during restore of"));
    EXPECT_EQ(lines.back(), "Error during read of a backup archive");
  }
  {
    std::string bad = archive;
    bad[0] = 0;
    TempDir out("out");
    // Zeroing the first header byte makes the archive unreadable: Restore, Catalog and Verify all
    // return 8.
    EXPECT_EQ(restoreFrom(bad, out.path()), 8);
    EXPECT_EQ(z.Catalog(), 8);
    EXPECT_EQ(z.Verify(), 8);
  }
  // Puts the intact archive back in the engine's destination.
  writeFile(dest.path() / "Backup", archive);
  (void)p;
}

// Blocks are decoded on helper threads while the next ones are read: a damaged block in the
// middle of an encrypted, compressed file ends the restore with that file left out, and the
// same engine then restores and verifies the intact archive (no block left in flight).
TEST(Restore, ADamagedBlockAmongThoseDecodedAheadEndsTheRestore) {
  TempDir src("src"), dest("dest");
  std::string text;
  // Builds at least 12 * 32768 bytes of varied lines so compression still leaves several blocks;
  // the checks below need at least eight.
  for (int i = 0; text.size() < 12 * 32768; ++i)
    text += "line " + std::to_string(i * 7919 % 100000) + " of a letter\n";
  writeFile(src.path() / "letter.txt", text);
  TZIdizOvu z;
  configure(z, src.path(), dest.path());
  z.setCompressData(TCompressData::CDM_QuickCompression);
  z.setEncryptData(true);
  z.setEncryptKey("correct horse battery");
  ASSERT_EQ(z.Backup(), 0);
  const std::string archive = readFile(dest.path() / "Backup");
  const Parsed p = parse(archive);
  ASSERT_EQ(p.blocks.size(), 1u);
  ASSERT_GE(p.blocks[0].size(), 8u);
  // The stored bytes of the fourth block.
  std::size_t pos = kHeaderSize + 4 + kFileEntrySize;
  for (int b = 0; b < 3; ++b) pos += kBlockHeaderSize + storedLength(p.blocks[0][b].writelen, true);
  pos += kBlockHeaderSize;
  std::string bad = archive;
  // XORs 64 stored bytes, starting 40 bytes in, with 0x5A, damaging the block's data while its
  // header stays intact.
  for (std::size_t i = 0; i < 64; ++i) bad[pos + 40 + i] = static_cast<char>(bad[pos + 40 + i] ^ 0x5A);

  z.setRedirectRestore(true);
  z.setFlatRestore(true);
  z.setIncludeNames({"*.*"});
  {
    TempDir out("out");
    writeFile(dest.path() / "Backup", bad);
    z.setRestoreTo(out.path().string());
    // A stream zlib rejects is passed on as the exception it is; a wrong length is result 3.
    int result = 0;
    try {
      result = z.Restore();
    } catch (const ECompressionError &) {
      result = -1;
    }
    EXPECT_NE(result, 0);
    // Whatever the result, out stays empty, with no partial letter.txt.
    EXPECT_TRUE(fs::is_empty(out.path()));
  }
  TempDir out("out");
  writeFile(dest.path() / "Backup", archive);
  z.setRestoreTo(out.path().string());
  ASSERT_EQ(z.Restore(), 0);
  EXPECT_EQ(readFile(out.path() / "letter.txt"), text);
  EXPECT_EQ(z.Verify(), 0);
}

TEST(Restore, MissingVolumeAndFirstVolume) {
  TempDir src("src"), dest("dest"), out("out");
  writeFile(src.path() / "1.bin", test::randomBytes(40000, 1));
  writeFile(src.path() / "2.bin", test::randomBytes(200000, 2));
  TZIdizOvu z;
  configure(z, src.path(), dest.path());
  z.setSpanDisks(true);
  // 65536-byte volumes for 240000 bytes of random data make at least four volumes, so Backup.003
  // sits mid-chain.
  z.setMaxSplitSize(65536);
  ASSERT_EQ(z.Backup(), 0);
  fs::remove(dest.path() / "Backup.003");
  z.setRedirectRestore(true);
  z.setFlatRestore(true);
  z.setRestoreTo(out.str());
  z.setIncludeNames({"*.*"});
  int asked = 0;
  // Asked once for the missing disk 3; answering AW_ABORT ends the restore with 12, after 1.bin
  // was already written.
  z.OnNextDisk = [&](int disk, TReaction &r) {
    ++asked;
    EXPECT_EQ(disk, 3);
    r = TReaction::AW_ABORT;
  };
  EXPECT_EQ(z.Restore(), 12);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(readFile(out.path() / "1.bin"), readFile(src.path() / "1.bin"));
  // With no handler the missing volume gives 7.
  z.OnNextDisk = nullptr;
  EXPECT_EQ(z.Restore(), 7);

  fs::remove(dest.path() / "Backup.001");
  // Without asking for disks, a missing first volume makes Restore return 13 and end its log with
  // the first-medium line.
  z.setAskForNextDisk(false);
  EXPECT_EQ(z.Catalog(), 99); // the catalog does not classify a missing medium
  const fs::path log = out.path() / "log";
  z.setLogFileMode(TLogFileMode::LFM_CreateNew);
  z.setLogFileName(log.string());
  EXPECT_EQ(z.Restore(), 13);
  EXPECT_EQ(logLines(log).back(), "Failed to detect first medium");
}

TEST(Restore, UnsafeNamesAndUnwritableTargets) {
  TempDir dest("dest"), out("out");
  // A crafted archive: names with "..", absolute paths and a plain file.
  {
    TZIdizOvu z;
    TempDir src("src");
    writeFile(src.path() / "x", "evil");
    writeFile(src.path() / "ok", "good");
    configure(z, src.path(), dest.path());
    ASSERT_EQ(z.Backup(), 0);
  }
  std::string archive = readFile(dest.path() / "Backup");
  // Rewrites catalog entry index in place: decodes it at its fixed offset, swaps the name, encodes
  // it and copies the bytes back, leaving block data untouched.
  auto rename = [&](int index, const std::string &name) {
    TArchiveFileEntry e = TArchiveFileEntry::decode(reinterpret_cast<const std::uint8_t *>(archive.data()) +
                                                    kHeaderSize + 4 + index * kFileEntrySize);
    e.name = name;
    auto b = e.encode();
    std::memcpy(archive.data() + kHeaderSize + 4 + index * kFileEntrySize, b.data(), b.size());
  };
  const fs::path victim = out.path() / "victim";
  // The name climbs out of the restore target to reach victim; the restore must refuse it with the
  // "Unsafe file name" error.
  rename(1, "/../../" + victim.string().substr(1)); // index 1 is "x"
  // An ordinary absolute name is placed below the target as target/data/ok.
  rename(0, "/data/ok");
  writeFile(dest.path() / "Backup", archive);
  TZIdizOvu z;
  z.setBackupDestination(dest.str());
  z.setArchiveBaseName("Backup");
  z.setIncludeNames({"*"});
  z.setRecurseSubDir(true);
  z.setNoFileCRCs(true);
  z.setRedirectRestore(true);
  z.setRestoreTo((out.path() / "target").string());
  ASSERT_EQ(z.Restore(), 0);
  EXPECT_FALSE(fs::exists(victim));
  EXPECT_EQ(readFile(out.path() / "target/data/ok"), "good");
  ASSERT_EQ(z.FileErrors().size(), 1u);
  EXPECT_NE(z.FileErrors()[0].find("Unsafe file name"), std::string::npos);

  // A target below a plain file cannot be created; the next file still comes out right.
  writeFile(out.path() / "plain", "x");
  // The target lies below a plain file, so creating it fails and the error count grows to two.
  z.setRestoreTo((out.path() / "plain" / "t").string());
  ASSERT_EQ(z.Restore(), 0);
  ASSERT_EQ(z.FileErrors().size(), 2u);
  EXPECT_EQ(z.FileErrors()[0],
            "Error (File I/O error (#20) during creation of temporary file) occured during "
            "restore of /data/ok");
}

TEST(DeleteFiles, KeepsTheRestWithTheirBlocks) {
  TempDir src("src"), dest("dest"), out("out");
  writeFile(src.path() / "a.txt", test::textBytes(50000, 1));
  writeFile(src.path() / "b.tmp", test::textBytes(50000, 2));
  writeFile(src.path() / "c.txt", test::randomBytes(40000, 3));
  TZIdizOvu z;
  configure(z, src.path(), dest.path());
  z.setEncryptData(true);
  z.setEncryptKey("a long enough key");
  z.setCompressData(TCompressData::CDM_QuickCompression);
  ASSERT_EQ(z.Backup(), 0);
  // With an empty include list and *.tmp excluded, the excluded b.tmp is deleted and the other
  // files are kept with their blocks.
  z.setIncludeNames({});
  z.setExcludeNames({"*.tmp"});
  const fs::path log = out.path() / "delete.log";
  z.setLogFileMode(TLogFileMode::LFM_CreateNew);
  z.setLogFileName(log.string());
  ASSERT_EQ(z.DeleteFiles(), 0);
  auto lines = logLines(log);
  EXPECT_EQ(lines[0], "Archive contained 3 Files:");
  EXPECT_TRUE(contains(lines, "b.tmp deleted"));
  EXPECT_TRUE(contains(lines, "a.txt kept"));
  // Reading the catalog and verifying show the rewritten encrypted, compressed archive still
  // decodes.
  ASSERT_EQ(z.Catalog(), 0);
  ASSERT_EQ(z.FileList().size(), 2u);
  z.setLogFileMode(TLogFileMode::LFM_NoLog);
  EXPECT_EQ(z.Verify(), 0);
  z.setExcludeNames({});
  // With both lists empty DeleteFiles returns 1, the parameter error.
  EXPECT_EQ(z.DeleteFiles(), 1);

  // A split archive keeps its volume size and loses the volumes it no longer needs.
  TempDir split("split");
  TZIdizOvu s;
  configure(s, src.path(), split.path());
  s.setSpanDisks(true);
  s.setMaxSplitSize(65536);
  ASSERT_EQ(s.Backup(), 0);
  EXPECT_TRUE(fs::exists(split.path() / "Backup.003"));
  // With an include list only its matches are kept: b.tmp alone remains, as FileList's single
  // entry shows.
  s.setIncludeNames({"*.tmp"});
  ASSERT_EQ(s.DeleteFiles(), 0);
  // The first volume keeps its full 65536 bytes, and Backup.003 goes because the smaller archive
  // no longer reaches it.
  EXPECT_EQ(fs::file_size(split.path() / "Backup.001"), 65536u);
  EXPECT_FALSE(fs::exists(split.path() / "Backup.003"));
  ASSERT_EQ(s.Catalog(), 0);
  ASSERT_EQ(s.FileList().size(), 1u);
  EXPECT_EQ(s.Verify(), 0);
}

TEST(BackupSet, RoundTripAndEncoding) {
  TempDir dir("set");
  const fs::path set = dir.path() / "my.set";
  TZIdizOvu a;
  a.setLogFileMode(TLogFileMode::LFM_Append);
  a.setLogFileName("/var/log/b.log");
  a.setEncryptData(true);
  a.setEncryptKey("secret key!");
  a.setCompressData(TCompressData::CDM_MaxCompression);
  // Quote, backslash and non-ASCII bytes in the comment are written as \xNN escapes and must come
  // back unchanged.
  a.setComment("It's a \\ test \xC3\xA4");
  // The include list is saved as one line with a tab after every entry, so the tab inside
  // "two\tparts" splits it into two names on load.
  a.setIncludeNames({"/home/My 'Docs'/*.* /S", "two\tparts"});
  a.setExcludeNames({"*.tmp"});
  a.setRecurseSubDir(true);
  a.setBackupMode(TBackupMode::BM_Special);
  a.setSpecialBackupDate(dayCountFromTime(1600000000));
  a.setHandleOpenError(TReaction::AW_IGNORE);
  a.setBackupDestination("/mnt/backup");
  a.setArchiveBaseName("Backup");
  a.setFTPConnection({"ftp.example.org", 2121, "me", "ftp secret"});
  a.setSpanDisks(true);
  a.setRestoreMode(TRestoreMode::RM_NewerAndNew);
  a.setRestoreTo("/restore");
  // Saved without TSetSecrets, the file holds an empty EncryptKey and no FTP password, while
  // EncryptData itself is kept.
  a.SaveSet(set);
  const std::string text = readFile(set);
  EXPECT_EQ(text.rfind("[ZIDIZOvu]\r\nMagicnumber=2059128029\r\nCreated=", 0), 0u);
  EXPECT_NE(text.find("IncludeNames=/home/My \\x27Docs\\x27/*.* /S\\x09two\\x09parts\\x09\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("Comment=It\\x27s a \\x5C test \\xC3\\xA4\r\n"), std::string::npos);
  EXPECT_NE(text.find("EncryptKey=\r\n"), std::string::npos) << "no key unless asked for";
  EXPECT_EQ(text.find("secret"), std::string::npos);

  TZIdizOvu b;
  b.LoadSet(set);
  EXPECT_EQ(b.LogFileMode(), a.LogFileMode());
  EXPECT_EQ(b.LogFileName(), a.LogFileName());
  EXPECT_EQ(b.EncryptData(), true);
  EXPECT_EQ(b.EncryptKey(), "");
  EXPECT_EQ(b.Comment(), a.Comment());
  EXPECT_EQ(b.IncludeNames(), (TStrings{"/home/My 'Docs'/*.* /S", "two", "parts"}));
  EXPECT_EQ(b.ExcludeNames(), a.ExcludeNames());
  EXPECT_EQ(b.Messages(), a.Messages());
  EXPECT_EQ(b.SpecialBackupDate(), a.SpecialBackupDate());
  EXPECT_EQ(b.HandleOpenError(), TReaction::AW_IGNORE);
  EXPECT_EQ(b.FTPConnection().HostName, "ftp.example.org");
  EXPECT_EQ(b.FTPConnection().Port, 2121);
  EXPECT_EQ(b.FTPConnection().Password, "");
  EXPECT_EQ(b.SpanDisks(), true);
  EXPECT_EQ(b.RestoreMode(), TRestoreMode::RM_NewerAndNew);
  EXPECT_EQ(b.RestoreTo(), "/restore");
  EXPECT_EQ(b.RecurseSubDir(), true);

  // TSetSecrets::InClear writes key and password, so a load restores them.
  a.SaveSet(set, TSetSecrets::InClear);
  struct stat st {};
  stat(set.c_str(), &st);
  TZIdizOvu c;
  c.LoadSet(set);
  EXPECT_EQ(c.EncryptKey(), "secret key!");
  EXPECT_EQ(c.FTPConnection().Password, "ftp secret");
}

TEST(BackupSet, MagicNumberAndDefaults) {
  TempDir dir("set");
  const fs::path set = dir.path() / "bad.set";
  writeFile(set, "[ZIDIZOvu]\r\nComment=x\r\n");
  TZIdizOvu z;
  z.setComment("unchanged");
  // A set without Magicnumber is refused with a runtime_error before any value is taken, so
  // Comment keeps its old value.
  try {
    z.LoadSet(set);
    FAIL();
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "Magic number is not correct");
  }
  EXPECT_EQ(z.Comment(), "unchanged");
  // An escape with only one hex digit stays literal text; FTP settings absent from the file fall
  // back to port 21, user anonymous and a non-empty password.
  writeFile(set, "[ZIDIZOvu]\r\nMagicnumber=2059128029\r\nComment=ends in \\x4\r\n");
  z.LoadSet(set);
  EXPECT_EQ(z.FTPConnection().Port, 21);
  EXPECT_EQ(z.FTPConnection().UserName, "anonymous");
  EXPECT_FALSE(z.FTPConnection().Password.empty());
  EXPECT_EQ(z.Comment(), "ends in \\x4");
}
