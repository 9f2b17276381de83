/*
 * Builds the in-memory directory tree of a disc compilation. TDEntry directories and TFEntry
 * entries are owned by the dirs_ and files_ tables; removal resets a slot to null, so every
 * TableIndex stays fixed. Each directory keeps its children in insertion order as a doubly linked
 * list, plus a ChildIndex keyed by the lowerAZ long name. dirIndex_ maps upper-cased backslash
 * paths to directories. The add paths (AddFile; AddFolder, then addFolderInto, AddDirEntry and
 * AddFileEntry; MakeDir and ForceDir) check name length, the file and directory limits and
 * duplicates. They call the OnAddFile and OnAddDir hooks, which may rename or skip, and report
 * through OnDebugMessage: type 4 for an item, type 3 for a capacity limit.
 */
#include "datadisc/compilation_tree.h"

#include "datadisc/datadisc_texts.h"
#include "platform/file_attributes.h"

#include <algorithm>
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor::datadisc {

namespace {
constexpr uint64_t kBlock = 2048;
// Rounds up to whole 2048-byte blocks: 0 gives 0, 1 gives 2048, 2048 gives 2048, 2049 gives 4096.
uint64_t roundedBlocks(uint64_t size) { return (size + kBlock - 1) / kBlock * kBlock; }

// The modification time, kept to the nanosecond.
TDateTime statTime(const struct stat& st) {
  using namespace std::chrono;
  return TDateTime(
      duration_cast<system_clock::duration>(seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec)));
}

// Empty parts are dropped, so "\A\\B\" gives {"A", "B"} and an empty path gives none.
std::vector<std::string> splitPath(std::string_view path, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(sep, start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

TDateTime statTime(const timespec& t) {
  using namespace std::chrono;
  return TDateTime(duration_cast<system_clock::duration>(seconds(t.tv_sec) + nanoseconds(t.tv_nsec)));
}

// Device and inode are recorded only for regular files with more than one hard link; other entries
// keep the defaults.
void posixDetails(TSearchRec& rec, const struct stat& st) {
  rec.Mode = st.st_mode;
  rec.Uid = st.st_uid;
  rec.Gid = st.st_gid;
  rec.AccessTime = statTime(st.st_atim);
  rec.ChangeTime = statTime(st.st_ctim);
  if (S_ISREG(st.st_mode) && st.st_nlink > 1) {
    rec.Device = st.st_dev;
    rec.Inode = st.st_ino;
  }
}

// The root is its own parent, so its children get "\NAME" rather than "\\NAME". The name is
// upper-cased for A to Z only, so parent "\DOCS" and name "a" give "\DOCS\A". Lookups in dirIndex_
// ignore that case.
std::string childPath(const TDEntry* parent, std::string_view name) {
  std::string path = parent->Parent == parent ? "" : parent->DirPath;
  path += '\\';
  path += upperAZ(name);
  return path;
}
} // namespace

TCompilationTree::TCompilationTree() { ClearCompilation(kDefaultMaxFiles, kDefaultMaxDirs); }
TCompilationTree::~TCompilationTree() = default;

void TCompilationTree::debug(const std::string& message, int type) const {
  if (OnDebugMessage) OnDebugMessage(message, type);
}

// With Rock Ridge the limit is counted in bytes against kMaxPosixName; otherwise in UTF-16 units
// against kMaxLongName.
bool TCompilationTree::nameTooLong(std::string_view name) const {
  return RockRidge ? name.size() > kMaxPosixName : utf16Length(name) > kMaxLongName;
}

void TCompilationTree::nameTooLongMessage(const std::string& what) const {
  debug(texts::format(RockRidge ? texts::kPosixNameTooLong : texts::kNameTooLong, what.c_str()), 4);
}

// Under Rock Ridge a name over the Joliet limit is still accepted; only a warning is raised.
void TCompilationTree::noteJolietName(std::string_view name, const std::string& what) const {
  if (RockRidge && utf16Length(name) > kMaxLongName)
    debug(texts::format(texts::kJolietShortened, what.c_str()), 4);
}

// Everything is reset, the limits are set and a fresh root is created. The local time-zone offset
// is captured here, at clear time.
void TCompilationTree::ClearCompilation(uint32_t maxFiles, uint32_t maxDirs) {
  dirs_.clear();
  files_.clear();
  dirIndex_.clear();
  fileCount_ = 0;
  dirCount_ = 0;
  maxFiles_ = maxFiles;
  // Path tables number parents in 16 bits: more directories cannot be recorded.
  maxDirs_ = std::min<uint32_t>(maxDirs, 65535);
  dataBytes_ = 0;
  gmtOffset_ = gmtOffsetQuarters();
  // The root is always created first, so it sits at dirs_[0], which RemoveEmptyDirs stops short
  // of.
  root_ = newDir();
  root_->ShortName = "CD_ROOT";
  root_->LongName = "CD Root Directory";
  root_->DirPath = "\\";
  root_->Parent = root_;
  root_->Level = 1;
  dirIndex_[root_->DirPath] = root_;
  Prepared = false;
}

// TableIndex is the slot in dirs_, used later by freeDir to reset exactly this slot.
TDEntry* TCompilationTree::newDir() {
  auto d = std::make_unique<TDEntry>();
  d->TableIndex = dirs_.size();
  dirs_.push_back(std::move(d));
  ++dirCount_;
  return dirs_.back().get();
}

TFEntry* TCompilationTree::newFile() {
  auto e = std::make_unique<TFEntry>();
  e->TableIndex = files_.size();
  files_.push_back(std::move(e));
  ++fileCount_;
  return files_.back().get();
}

// ChildIndex is keyed by the lowerAZ name, so two names differing only in A to Z case take the
// same key.
void TCompilationTree::appendChild(TDEntry* dir, TFEntry* e) {
  e->Owner = dir;
  e->NextEntry = nullptr;
  e->PrevEntry = dir->LastChild;
  if (dir->LastChild)
    dir->LastChild->NextEntry = e;
  else
    dir->FirstChild = e;
  dir->LastChild = e;
  dir->ChildIndex[lowerAZ(e->LongName)] = e;
}

// Detaches the entry from its directory's list and index but frees nothing; callers free it
// afterwards.
void TCompilationTree::unlink(TFEntry* e) {
  TDEntry* dir = e->Owner;
  if (e->PrevEntry)
    e->PrevEntry->NextEntry = e->NextEntry;
  else
    dir->FirstChild = e->NextEntry;
  if (e->NextEntry)
    e->NextEntry->PrevEntry = e->PrevEntry;
  else
    dir->LastChild = e->PrevEntry;
  dir->ChildIndex.erase(lowerAZ(e->LongName));
  e->NextEntry = e->PrevEntry = nullptr;
}

// Data bytes are subtracted only for non-imported file entries, mirroring what AddFileEntry added.
// The slot is reset rather than erased, so other indices stay valid.
void TCompilationTree::freeEntry(TFEntry* e) {
  if (!e->SubDir && !e->Imported) dataBytes_ -= roundedBlocks(e->EntrySize);
  --fileCount_;
  files_[e->TableIndex].reset();
}

// Frees every descendant with its own entry, but not d's OwnEntry, which the caller unlinks and
// frees. next is read before its entry is freed.
void TCompilationTree::freeDir(TDEntry* d) {
  for (TFEntry* c = d->FirstChild; c;) {
    TFEntry* next = c->NextEntry;
    if (c->SubDir) freeDir(c->SubDir);
    freeEntry(c);
    c = next;
  }
  dirIndex_.erase(d->DirPath);
  --dirCount_;
  dirs_[d->TableIndex].reset();
}

// Null slots of removed directories are skipped; the order is creation order.
std::vector<TDEntry*> TCompilationTree::Dirs() const {
  std::vector<TDEntry*> out;
  out.reserve(dirCount_);
  for (const auto& d : dirs_)
    if (d) out.push_back(d.get());
  return out;
}

std::vector<TFEntry*> TCompilationTree::Files() const {
  std::vector<TFEntry*> out;
  out.reserve(fileCount_);
  for (const auto& e : files_)
    if (e) out.push_back(e.get());
  return out;
}

// An empty path gives the root, and one trailing backslash is dropped except on "\" itself. For
// example, "\docs\" looks up "\DOCS".
TDEntry* TCompilationTree::FindDir(std::string_view path) const {
  std::string key = upperAZ(path);
  if (key.empty()) return root_;
  if (key.size() > 1 && key.back() == '\\') key.pop_back();
  auto it = dirIndex_.find(key);
  return it == dirIndex_.end() ? nullptr : it->second;
}

TFEntry* TCompilationTree::FindInDir(TDEntry* dir, std::string_view name) const {
  if (!dir) return nullptr;
  auto it = dir->ChildIndex.find(lowerAZ(name));
  return it == dir->ChildIndex.end() ? nullptr : it->second;
}

// Leading and trailing backslashes are stripped from the name. An existing directory at the same
// path is returned as success, while a file with that name is refused as taken. Both limits are
// checked because a directory also takes a file entry.
TDEntry* TCompilationTree::MakeDir(TDEntry* parent, std::string_view name, uint32_t attributes) {
  while (!name.empty() && name.front() == '\\') name.remove_prefix(1);
  while (!name.empty() && name.back() == '\\') name.remove_suffix(1);
  if (!parent || name.empty()) return nullptr;
  if (nameTooLong(name)) {
    nameTooLongMessage(std::string(name));
    return nullptr;
  }
  std::string path = childPath(parent, name);
  if (TDEntry* d = FindDir(path)) return d;
  if (FindInDir(parent, name)) {
    debug(texts::format(texts::kNameTaken, std::string(name).c_str()), 4);
    return nullptr;
  }
  if (dirCount_ >= maxDirs_) {
    debug(texts::format(texts::kMaxDirs, static_cast<int>(maxDirs_)), 3);
    return nullptr;
  }
  if (fileCount_ >= maxFiles_) {
    debug(texts::format(texts::kMaxFiles, static_cast<int>(maxFiles_)), 3);
    return nullptr;
  }
  // Names cut to 13 characters can meet: a reader of the ISO names alone would find only
  // the first of two equal ones, so a later one gets a number.
  std::string shortName = madeShortName(name);
  const auto taken = [&](const std::string& candidate) {
    for (const TFEntry* c = parent->FirstChild; c; c = c->NextEntry)
      if (c->ShortName == candidate) return true;
    return false;
  };
  // For example, if "LONGFOLDERNAM" is taken, the next try is its first 11 characters plus "_1",
  // keeping 13 characters. After "_9999" the loop stops, and that candidate is used even if still
  // taken.
  for (int n = 1; taken(shortName) && n < 10000; ++n) {
    const std::string suffix = "_" + std::to_string(n);
    shortName = madeShortName(name).substr(0, 13 - suffix.size()) + suffix;
  }
  TDEntry* d = newDir();
  TFEntry* e = newFile();
  d->LongName = e->LongName = std::string(name);
  d->ShortName = e->ShortName = shortName;
  d->DirPath = path;
  d->Parent = parent;
  // Level is capped at 255 to fit in its byte.
  d->Level = static_cast<uint8_t>(std::min(255, parent->Level + 1));
  d->OwnEntry = e;
  e->SubDir = d;
  e->EntryAttr = attributes | faDirectory;
  // A directory made here has no source folder, so it gets the current time, mode 0755 and the
  // current user and group.
  e->EntryDate = e->AccessDate = e->ChangeDate = std::chrono::system_clock::now();
  e->Mode = S_IFDIR | 0755;
  e->Uid = getuid();
  e->Gid = getgid();
  appendChild(parent, e);
  noteJolietName(name, std::string(name));
  dirIndex_[path] = d;
  Prepared = false;
  return d;
}

// Each missing level is made in turn; for example, "\A\B" with A present makes only B. If one
// level fails, null is returned, and the levels already made stay.
TDEntry* TCompilationTree::ForceDir(std::string_view path) {
  if (TDEntry* d = FindDir(path)) return d;
  TDEntry* cur = root_;
  for (const std::string& part : splitPath(path, '\\')) {
    TDEntry* next = FindDir(childPath(cur, part));
    if (!next) next = MakeDir(cur, part, faDirectory);
    if (!next) return nullptr;
    cur = next;
  }
  return cur;
}

namespace {
// The name is the part after the last '/'. The entry is read-only when no write bit is set, and
// the size is 0 for anything other than a regular file.
TSearchRec searchRec(const std::string& path, const struct stat& st) {
  TSearchRec rec;
  const bool hidden = platform::isHiddenName(path);
  const bool archive = platform::archiveBit(path);
  const bool readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  size_t slash = path.find_last_of('/');
  rec.Name = slash == std::string::npos ? path : path.substr(slash + 1);
  rec.Attr = (S_ISDIR(st.st_mode) ? faDirectory : 0) | (hidden ? faHidden : 0) | (archive ? faArchive : 0) |
             (readOnly ? faReadOnly : 0);
  rec.Size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  rec.Time = statTime(st);
  rec.TimeValid = true;
  posixDetails(rec, st);
  return rec;
}
} // namespace

// stat follows symbolic links, so a link is described by its target; false when that fails.
bool TCompilationTree::Search(const std::string& path, TSearchRec& rec) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  rec = searchRec(path, st);
  return true;
}

bool TCompilationTree::AddFileEntry(TDEntry* dir, const TSearchRec& rec, bool archiveOnly,
                                    uint32_t importedExtent, const std::string& fullPath) {
  if (!dir) return false;
  // The long name is the name as found; only the ISO name needs the separator that an
  // ISO 9660 file identifier always has ("README" is recorded as "README.;1" there).
  std::string longName = rec.Name;
  std::string shortName = rec.AlternateName.empty() ? isoFileName(longName) : rec.AlternateName;
  TDateTime date = rec.TimeValid ? rec.Time : std::chrono::system_clock::now();

  // skip starts true for a too long name, so the hook sees the case and can list it or let it
  // through under a new name.
  bool skip = nameTooLong(longName);
  if (OnAddFile) OnAddFile(fullPath, longName, shortName, date, rec.Attr, rec.Size, skip);
  if (skip) return false;
  // A handler may have let a name through that no record can hold.
  if (longName.empty() || shortName.empty() || nameTooLong(longName) ||
      longName.find('/') != std::string::npos) {
    nameTooLongMessage(fullPath.empty() ? longName : fullPath);
    return false;
  }
  TFEntry* found = FindInDir(dir, longName);
  // An existing entry is replaced only when ReplaceFile is set and the entry is not a directory.
  if (found && (!ReplaceFile || found->SubDir)) return false;

  TFEntry* e = found;
  if (!e) {
    if (fileCount_ >= maxFiles_) {
      debug(texts::format(texts::kMaxFiles, static_cast<int>(maxFiles_)), 3);
      return false;
    }
    e = newFile();
    e->LongName = longName;
    appendChild(dir, e);
  } else if (!e->Imported) {
    // The old size leaves the byte count before the new size is added below; imported entries
    // never added theirs.
    dataBytes_ -= roundedBlocks(e->EntrySize);
  }
  // The ISO name is upper-cased, then cut to kMaxShortFileName.
  e->ShortName = cutUtf8(upperAZ(shortName), kMaxShortFileName);
  e->LongName = longName;
  e->EntrySize = e->JolietEntrySize = rec.Size;
  e->EntryAttr = rec.Attr;
  e->EntryDate = date;
  e->SourcePath = fullPath;
  e->ArchiveOnlyMark = archiveOnly;
  e->Mode = rec.Mode;
  e->Uid = rec.Uid;
  e->Gid = rec.Gid;
  // A zero access or change time falls back to the entry's date.
  e->AccessDate = rec.AccessTime == TDateTime{} ? date : rec.AccessTime;
  e->ChangeDate = rec.ChangeTime == TDateTime{} ? date : rec.ChangeTime;
  e->Device = rec.Device;
  e->Inode = rec.Inode;
  e->LinkTarget = rec.LinkTarget;
  if (!found && !fullPath.empty()) noteJolietName(longName, fullPath); // imported names were noted once
  // An imported entry keeps the extent it was given and adds no data bytes, so only new file data
  // counts toward dataBytes_.
  if (importedExtent != 0) {
    e->IsoExtent = e->JolietExtent = importedExtent;
    e->Imported = true;
  } else {
    e->Imported = false;
    e->IsoExtent = e->JolietExtent = 0;
    dataBytes_ += roundedBlocks(rec.Size);
  }
  Prepared = false;
  return true;
}

// Works like MakeDir but takes its name, dates and mode from rec. There is no numbering of equal
// short names, and hitting the file limit returns null without a message.
TDEntry* TCompilationTree::AddDirEntry(TDEntry* parent, const TSearchRec& rec) {
  if (!parent || rec.Name.empty()) return nullptr;
  std::string path = childPath(parent, rec.Name);
  if (TDEntry* d = FindDir(path)) return d;
  if (FindInDir(parent, rec.Name)) {
    debug(texts::format(texts::kNameTaken, rec.Name.c_str()), 4);
    return nullptr;
  }
  if (dirCount_ >= maxDirs_) {
    debug(texts::format(texts::kMaxDirs, static_cast<int>(maxDirs_)), 3);
    return nullptr;
  }
  if (fileCount_ >= maxFiles_) return nullptr;
  TDEntry* d = newDir();
  TFEntry* e = newFile();
  d->LongName = e->LongName = rec.Name;
  std::string shortName = rec.AlternateName.empty() ? upperAZ(rec.Name) : rec.AlternateName;
  d->ShortName = e->ShortName = cutUtf8(upperAZ(shortName), kMaxShortDirName);
  d->DirPath = path;
  d->Parent = parent;
  d->Level = static_cast<uint8_t>(std::min(255, parent->Level + 1));
  d->OwnEntry = e;
  e->SubDir = d;
  e->EntryAttr = rec.Attr | faDirectory;
  e->EntryDate = rec.TimeValid ? rec.Time : std::chrono::system_clock::now();
  // A zero mode falls back to a plain directory with mode 0755.
  e->Mode = rec.Mode ? rec.Mode : S_IFDIR | 0755;
  e->Uid = rec.Uid;
  e->Gid = rec.Gid;
  e->AccessDate = rec.AccessTime == TDateTime{} ? e->EntryDate : rec.AccessTime;
  e->ChangeDate = rec.ChangeTime == TDateTime{} ? e->EntryDate : rec.ChangeTime;
  appendChild(parent, e);
  dirIndex_[path] = d;
  Prepared = false;
  return d;
}

TDEntry* TCompilationTree::keepPathDir(TDEntry* base, const std::string& localFolder) {
  std::vector<std::string> parts = splitPath(localFolder, '/');
  if (KeepLastFolderOnly && parts.size() > 1) parts.erase(parts.begin(), parts.end() - 1);
  std::string path = base == root_ ? "" : base->DirPath;
  for (const std::string& p : parts) path += "\\" + p;
  return path.empty() ? base : ForceDir(path);
}

// Returns 0 for a destination that cannot be found. It returns 255 for a path that is missing, a
// directory, or not a regular file. It returns 1 once the entry is offered to AddFileEntry,
// whatever that returns.
int TCompilationTree::AddFile(std::string_view destDir, const std::string& fullPath, bool keepPath) {
  TDEntry* dest = nullptr;
  if (keepPath) {
    // With keepPath, destDir is ignored: the file's own folder is rebuilt from the root. A name
    // with no slash lands at the root.
    size_t slash = fullPath.find_last_of('/');
    dest = keepPathDir(root_, slash == std::string::npos ? std::string() : fullPath.substr(0, slash));
  } else {
    dest = FindDir(destDir);
  }
  if (!dest) {
    debug(texts::kInvalidDestination, 4);
    return 0;
  }
  TSearchRec rec;
  if (!Search(fullPath, rec) || (rec.Attr & faDirectory)) return 255;
  struct stat st {};
  if (stat(fullPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    debug(texts::format(texts::kSpecialFile, fullPath.c_str()), 4);
    return 255;
  }
  AddFileEntry(dest, rec, false, 0, fullPath);
  return 1;
}

bool TCompilationTree::AddFolder(std::string_view destDir, const std::string& folder, bool archiveOnly,
                                 bool keepPath, bool recurse, uint32_t attrMask, std::string_view fileMask) {
  // Trailing slashes are trimmed, but "/" itself is kept.
  std::string local = folder;
  while (local.size() > 1 && local.back() == '/') local.pop_back();
  struct stat st {};
  if (stat(local.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    debug(texts::format(texts::kCantReadFolder, folder.c_str()), 4);
    return false;
  }
  TDEntry* dest = FindDir(destDir);
  if (dest && keepPath) dest = keepPathDir(dest, local);
  if (!dest) {
    debug(texts::kInvalidDestination, 4);
    return false;
  }
  // fnmatch would demand a dot for "*.*", so that mask and an empty one both become "*".
  std::string mask = fileMask.empty() || fileMask == "*.*" ? std::string("*") : std::string(fileMask);
  // walk_ holds the device and inode of each folder on the current path, starting with this one,
  // so a folder that leads back to an ancestor is caught.
  walk_.assign(1, {st.st_dev, st.st_ino});
  bool ok = addFolderInto(dest, local, archiveOnly, recurse, attrMask, mask);
  walk_.clear();
  Prepared = false;
  return ok;
}

bool TCompilationTree::addFolderInto(TDEntry* dest, const std::string& folder, bool archiveOnly, bool recurse,
                                     uint32_t attrMask, const std::string& mask) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    debug(texts::format(texts::kCantReadFolder, folder.c_str()), 4);
    return false;
  }
  // All names are read and the directory closed before any recursion, so no handle stays open
  // during descent.
  std::vector<std::string> names;
  while (dirent* de = readdir(dir)) {
    std::string n = de->d_name;
    if (n != "." && n != "..") names.push_back(std::move(n));
  }
  closedir(dir);
  // The order of a directory listing depends on the file system; byte order makes the
  // compilation, and so the image, the same wherever the folder lives.
  std::sort(names.begin(), names.end());
  const std::string prefix = folder == "/" ? folder : folder + "/";

  struct Item {
    std::string path;
    std::string name;
    struct stat st;
  };
  std::vector<Item> subdirs, files;
  std::vector<Item> links;
  for (std::string& n : names) {
    Item item{prefix + n, std::move(n), {}};
    // Links are kept as links only with both StoreLinks and RockRidge; otherwise stat below
    // follows them to their target.
    if (StoreLinks && RockRidge && lstat(item.path.c_str(), &item.st) == 0 && S_ISLNK(item.st.st_mode)) {
      if (!platform::isHiddenName(item.name) || (attrMask & faHidden)) links.push_back(std::move(item));
      continue;
    }
    if (stat(item.path.c_str(), &item.st) != 0) {
      struct stat lst {};
      if (lstat(item.path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode))
        debug(texts::format(texts::kBrokenLink, item.path.c_str()), 4);
      continue; // gone since the listing, or a link to nothing
    }
    const bool hidden = platform::isHiddenName(item.name);
    if (hidden && !(attrMask & faHidden)) continue;
    if (S_ISDIR(item.st.st_mode))
      subdirs.push_back(std::move(item));
    else if (S_ISREG(item.st.st_mode))
      files.push_back(std::move(item));
    else
      debug(texts::format(texts::kSpecialFile, item.path.c_str()), 4);
  }

  // Subfolders are entered only when recurse is set and attrMask includes faDirectory.
  if (recurse && (attrMask & faDirectory)) {
    for (Item& sub : subdirs) {
      auto id = std::make_pair(sub.st.st_dev, sub.st.st_ino);
      // A subfolder that is the same folder as one on the current path would recurse without end,
      // so it is skipped with a message.
      if (std::find(walk_.begin(), walk_.end(), id) != walk_.end()) {
        debug(texts::format(texts::kFolderLoop, sub.path.c_str()), 4);
        continue;
      }
      std::string longName = sub.name;
      std::string shortName = upperAZ(longName);
      bool skip = nameTooLong(longName);
      if (OnAddDir) OnAddDir(longName, shortName, skip);
      if (skip) continue;
      if (longName.empty() || nameTooLong(longName)) {
        nameTooLongMessage(sub.path);
        continue;
      }
      TSearchRec rec;
      rec.Name = longName;
      rec.AlternateName = shortName;
      rec.Attr = faDirectory | (platform::isHiddenName(sub.name) ? faHidden : 0);
      rec.Time = statTime(sub.st);
      rec.TimeValid = true;
      posixDetails(rec, sub.st);
      // AddDirEntry may return a directory already in the tree, so its contents are merged into
      // it.
      TDEntry* child = AddDirEntry(dest, rec);
      if (!child) continue;
      noteJolietName(longName, sub.path);
      if (longName == "Installer" && OnBeep) OnBeep();
      walk_.push_back(id);
      addFolderInto(child, sub.path, archiveOnly, recurse, attrMask, mask);
      walk_.pop_back();
      // A folder that ended up with no children, because it was empty or everything in it was
      // filtered, is taken out again.
      if (!child->FirstChild) RemoveEntry(dest == root_ ? "\\" : dest->DirPath, child->LongName);
    }
  }

  for (Item& f : files) {
    // The mask filters files and links only, never folders.
    if (fnmatch(mask.c_str(), f.name.c_str(), 0) != 0) continue;
    TSearchRec rec = searchRec(f.path, f.st);
    // In archive-only mode a file without the archive bit is passed over.
    if (archiveOnly && !(rec.Attr & faArchive)) continue;
    AddFileEntry(dest, rec, archiveOnly, 0, f.path);
  }
  for (Item& l : links) {
    if (fnmatch(mask.c_str(), l.name.c_str(), 0) != 0) continue;
    std::string target(4096, '\0');
    const ssize_t n = readlink(l.path.c_str(), target.data(), target.size());
    // A target that fills the whole buffer may be cut short, so such a link is skipped.
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) continue;
    target.resize(static_cast<size_t>(n));
    TSearchRec rec = searchRec(l.path, l.st);
    rec.Attr &= ~faArchive;
    rec.LinkTarget = target;
    rec.Size = 0;
    // Links get no source path, so no data is read for them and ClearArchiveBits passes them over.
    AddFileEntry(dest, rec, false, 0, "");
  }
  Prepared = false;
  return true;
}

bool TCompilationTree::RemoveEntry(std::string_view dirPath, std::string_view longName) {
  TDEntry* dir = FindDir(dirPath);
  TFEntry* e = FindInDir(dir, longName);
  if (!e) return false;
  // The entry is unlinked first, because unlink reads its owner and name.
  unlink(e);
  if (e->SubDir) freeDir(e->SubDir);
  freeEntry(e);
  Prepared = false;
  return true;
}

void TCompilationTree::RemoveEmptyDirs() {
  // A directory is always made after its parent, so walking the table backwards empties
  // every chain of empty directories in one pass.
  for (size_t i = dirs_.size(); i-- > 1;) {
    TDEntry* d = dirs_[i].get();
    if (!d || d == root_ || d->FirstChild) continue;
    TFEntry* e = d->OwnEntry;
    unlink(e);
    freeDir(d);
    freeEntry(e);
    Prepared = false;
  }
}

// Only file entries added in archive-only mode that still carry the archive bit and a source path
// are cleared. The count of failures is returned.
size_t TCompilationTree::ClearArchiveBits() {
  size_t failed = 0;
  for (const auto& e : files_) {
    if (!e || e->SubDir || !e->ArchiveOnlyMark || !(e->EntryAttr & faArchive) || e->SourcePath.empty())
      continue;
    std::error_code ec;
    if (!platform::clearArchiveBit(e->SourcePath, ec)) ++failed;
  }
  return failed;
}

namespace {
// Sums regular file sizes through every subfolder, following links the way stat does. A folder
// already on the path is skipped, and an unreadable folder counts 0. A file with several hard
// links is counted once per link.
uint64_t folderSize(const std::string& folder, std::vector<std::pair<dev_t, ino_t>>& walk) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return 0;
  std::vector<std::string> names;
  while (dirent* de = readdir(dir)) {
    std::string n = de->d_name;
    if (n != "." && n != "..") names.push_back(std::move(n));
  }
  closedir(dir);
  uint64_t total = 0;
  for (const std::string& n : names) {
    std::string path = (folder == "/" ? folder : folder + "/") + n;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode)) {
      total += static_cast<uint64_t>(st.st_size);
    } else if (S_ISDIR(st.st_mode)) {
      auto id = std::make_pair(st.st_dev, st.st_ino);
      if (std::find(walk.begin(), walk.end(), id) != walk.end()) continue;
      walk.push_back(id);
      total += folderSize(path, walk);
      walk.pop_back();
    }
  }
  return total;
}
} // namespace

// Returns 0 when the folder cannot be stat'ed. Trailing slashes are trimmed, but "/" itself is
// kept.
uint64_t TCompilationTree::FolderSize(const std::string& folder) {
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0) return 0;
  std::vector<std::pair<dev_t, ino_t>> walk{{st.st_dev, st.st_ino}};
  std::string f = folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  return folderSize(f, walk);
}

} // namespace vantor::datadisc
