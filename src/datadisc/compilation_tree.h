#pragma once
// The compilation: an in-memory tree of directories and files that is to become a data
// disc or an ISO image. Every entry carries an ISO 9660 name, a Joliet name, a date, a
// size and the path of its source. The tree gives names and keeps the capacities; the
// layout (iso_layout.h) gives block addresses.
//
// Lookups by path and by name in a directory go through hash indexes, so adding hundreds
// of thousands of files stays linear; the results are those of a scan of the tables.

#include "datadisc/iso_text.h"
#include "datadisc/stream_plan.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace vantor::datadisc {

// Attribute bits as entries record them.
constexpr uint32_t faReadOnly = 1;
constexpr uint32_t faHidden = 2;
constexpr uint32_t faSysFile = 4;
constexpr uint32_t faDirectory = 16;
constexpr uint32_t faArchive = 32;

// The longest long (Joliet) name, in UTF-16 units.
constexpr size_t kMaxLongName = 109;
// The longest name Rock Ridge records (a POSIX name), in bytes.
constexpr size_t kMaxPosixName = 255;
// The longest ISO names, in bytes, whose records (with ";1" for files) fit in 255 bytes.
constexpr size_t kMaxShortFileName = 219;
constexpr size_t kMaxShortDirName = 221;

constexpr uint32_t kDefaultMaxFiles = 65535;
constexpr uint32_t kDefaultMaxDirs = 8191;

struct TFEntry;

struct TDEntry {
  std::string ShortName;
  std::string LongName;
  uint8_t Reserved = 0;
  uint64_t IsoDirSize = 0;
  uint64_t JolietDirSize = 0;
  std::string DirPath;
  uint32_t IsoDirOffset = 0;
  uint32_t JolietDirOffset = 0;
  uint8_t Level = 1;
  uint32_t DirNumber = 0;
  TDEntry* Parent = nullptr;
  TFEntry* FirstChild = nullptr;

  // Bookkeeping of the tree: the tail of the child list, the case-blind name index of the
  // children, the entry in the parent's list, and the slot in the directory table.
  TFEntry* LastChild = nullptr;
  std::unordered_map<std::string, TFEntry*> ChildIndex;
  TFEntry* OwnEntry = nullptr;
  size_t TableIndex = 0;

  // Set by the layout: the number in the Joliet path table, the directory that holds the
  // ISO record (the parent, or the relocation directory for a directory deeper than ISO
  // 9660 allows), the ISO depth, and each tree's records in the order the standard
  // prescribes.
  uint32_t JolietDirNumber = 0;
  TDEntry* IsoParent = nullptr;
  uint8_t IsoLevel = 1;
  std::vector<TFEntry*> IsoRecords, JolietRecords;
  // Set by the layout with a UDF tree: the block of the directory's file entry (its
  // identifiers follow in the next blocks) and their bytes.
  uint32_t UdfEntry = 0;
  uint64_t UdfDirSize = 0;
};

struct TFEntry {
  std::string ShortName;
  std::string LongName;
  std::string SourcePath;
  bool Imported = false;
  TDateTime EntryDate{};
  uint64_t EntrySize = 0;
  uint64_t JolietEntrySize = 0;
  uint32_t IsoExtent = 0;
  uint32_t JolietExtent = 0;
  uint32_t EntryAttr = 0;
  bool ArchiveOnlyMark = false;
  TDEntry* SubDir = nullptr;
  TFEntry* NextEntry = nullptr;

  TFEntry* PrevEntry = nullptr;
  TDEntry* Owner = nullptr;
  size_t TableIndex = 0;

  // What Rock Ridge records: the POSIX mode (0: unknown, a default by kind is recorded),
  // owner, access and status-change times, and the target of a link stored as a link.
  // Device and inode are set for a source with several names, so hard links share data.
  uint32_t Mode = 0;
  uint32_t Uid = 0, Gid = 0;
  TDateTime AccessDate{}, ChangeDate{};
  std::string LinkTarget;
  uint64_t Device = 0, Inode = 0;
  // A file of another disc (SourcePath empty): written from SourceExtent, read through
  // SourceDisc while the volume is written.
  std::shared_ptr<const TBlockSource> SourceDisc;
  uint32_t SourceExtent = 0;
  // Set by the layout: the Joliet name when the long name cannot be one (empty: the long
  // name), the names the file has in the compilation, and whether an earlier name of
  // the same file carries the data.
  std::string JolietName;
  uint32_t Links = 1;
  bool SharedData = false;
  // With a UDF tree: the name there when the long name cannot be one (empty: the long
  // name), and the block of the file entry (shared by the names of one file).
  std::string UdfName;
  uint32_t UdfEntry = 0;
  bool IsLink() const { return !LinkTarget.empty(); }
};

// What the file system says of one file or folder.
struct TSearchRec {
  std::string Name;
  std::string AlternateName; // the short name to use instead of the rule's, when set
  uint32_t Attr = 0;
  uint64_t Size = 0;
  TDateTime Time{};
  bool TimeValid = false;
  // POSIX details (Rock Ridge); Mode 0 when unknown.
  uint32_t Mode = 0, Uid = 0, Gid = 0;
  TDateTime AccessTime{}, ChangeTime{};
  uint64_t Device = 0, Inode = 0; // set when the file has several names
  std::string LinkTarget;
};

// Raised for every file before it enters the tree; may change both names and the date,
// or set Skip.
using TAddFileEvent =
    std::function<void(std::string_view FullPath, std::string& LongFileName, std::string& ShortFileName,
                       TDateTime& DateTime, uint32_t Attr, uint64_t FileSize, bool& Skip)>;
// Raised for every subfolder found while adding a folder, before its directory is made.
using TAddDirEvent = std::function<void(std::string& LongName, std::string& ShortName, bool& Skip)>;
// An informative or error line with its type.
using TDebugEvent = std::function<void(const std::string& Message, int Type)>;

class TCompilationTree {
public:
  TCompilationTree();
  ~TCompilationTree();
  TCompilationTree(const TCompilationTree&) = delete;
  TCompilationTree& operator=(const TCompilationTree&) = delete;

  // Options and events.
  bool ReplaceFile = false;
  bool KeepLastFolderOnly = false;
  // Names up to 255 bytes are taken (Rock Ridge keeps them; the Joliet tree gets a
  // shortened name); without it a name over 109 characters is left out.
  bool RockRidge = true;
  // Symbolic links met in folders are stored as links (Rock Ridge) instead of followed.
  bool StoreLinks = false;
  TAddFileEvent OnAddFile;
  TAddDirEvent OnAddDir;
  TDebugEvent OnDebugMessage;
  std::function<void()> OnBeep;

  void ClearCompilation(uint32_t maxFiles, uint32_t maxDirs);

  int AddFile(std::string_view destDir, const std::string& fullPath, bool keepPath);
  bool AddFolder(std::string_view destDir, const std::string& folder, bool archiveOnly, bool keepPath,
                 bool recurse, uint32_t attrMask, std::string_view fileMask);
  bool AddFileEntry(TDEntry* dir, const TSearchRec& rec, bool archiveOnly, uint32_t importedExtent,
                    const std::string& fullPath);
  TDEntry* AddDirEntry(TDEntry* parent, const TSearchRec& rec);

  TDEntry* FindDir(std::string_view path) const;
  TDEntry* ForceDir(std::string_view path);
  TDEntry* MakeDir(TDEntry* parent, std::string_view name, uint32_t attributes);
  TFEntry* FindInDir(TDEntry* dir, std::string_view name) const;
  bool RemoveEntry(std::string_view dirPath, std::string_view longName);
  void RemoveEmptyDirs();
  // Clears the archive bit of every file added under the archive-only option; returns the
  // number of files whose bit could not be cleared.
  size_t ClearArchiveBits();
  static uint64_t FolderSize(const std::string& folder);

  uint32_t DirCount() const { return dirCount_ - 1; }
  uint32_t FileCount() const { return fileCount_; }
  uint64_t DataBytes() const { return dataBytes_; }
  uint32_t MaxFiles() const { return maxFiles_; }
  uint32_t MaxDirs() const { return maxDirs_; }
  int8_t GmtOffset() const { return gmtOffset_; }
  TDEntry* Root() const { return root_; }

  // Tables in creation order, without freed records.
  std::vector<TDEntry*> Dirs() const;
  std::vector<TFEntry*> Files() const;

  // Cleared by every change; the layout sets it.
  bool Prepared = false;

  // The search record of a local file or folder (links followed); false when it is gone.
  static bool Search(const std::string& path, TSearchRec& rec);

private:
  void debug(const std::string& message, int type) const;
  bool nameTooLong(std::string_view name) const;
  void nameTooLongMessage(const std::string& what) const;
  void noteJolietName(std::string_view name, const std::string& what) const;
  bool addFolderInto(TDEntry* dest, const std::string& folder, bool archiveOnly, bool recurse,
                     uint32_t attrMask, const std::string& fileMask);
  TDEntry* newDir();
  TFEntry* newFile();
  void appendChild(TDEntry* dir, TFEntry* e);
  void unlink(TFEntry* e);
  void freeEntry(TFEntry* e);
  void freeDir(TDEntry* d);
  TDEntry* keepPathDir(TDEntry* base, const std::string& localFolder);

  std::vector<std::unique_ptr<TDEntry>> dirs_;
  std::vector<std::unique_ptr<TFEntry>> files_;
  std::unordered_map<std::string, TDEntry*> dirIndex_;
  TDEntry* root_ = nullptr;
  uint32_t dirCount_ = 0;
  uint32_t fileCount_ = 0;
  uint32_t maxFiles_ = kDefaultMaxFiles;
  uint32_t maxDirs_ = kDefaultMaxDirs;
  uint64_t dataBytes_ = 0;
  int8_t gmtOffset_ = 0;
  // Folders being walked (device, inode), so a link back to one of them is not followed.
  std::vector<std::pair<dev_t, ino_t>> walk_;
};

} // namespace vantor::datadisc
