#include "datadisc/iso_layout.h"

#include "datadisc/datadisc_texts.h"
#include "datadisc/directory_records.h"
#include "datadisc/iso_structures.h"
#include "datadisc/iso_text.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace vantor::datadisc {

namespace {
uint64_t blocksOf(uint64_t bytes) { return (bytes + kBlockSize - 1) / kBlockSize; }

// The deepest level ISO 9660 allows; Rock Ridge relocates deeper directories.
constexpr uint8_t kMaxIsoLevel = 8;
// With Rock Ridge an ISO name leaves room in its record for the entries (a CE at least).
constexpr size_t kMaxShortRrName = 180;
// The key under which imported files are grouped by extent (no device has this number).
constexpr uint64_t kImportedDevice = ~uint64_t{0};
// A Joliet name that had to be shortened keeps to what every Joliet reader takes whole.
constexpr size_t kShortenedJoliet = 103;

// Compares two names as ECMA-119 9.3 orders records: the name (up to the first ".")
// then the extension, each as if padded with spaces; a version is ignored (always 1).
template <typename View> bool recordBefore(View a, View b) {
  using Unit = typename View::value_type;
  const auto split = [](View id, View& name, View& ext) {
    if (auto semi = id.find(Unit(';')); semi != View::npos) id = id.substr(0, semi);
    const auto dot = id.find(Unit('.'));
    name = dot == View::npos ? id : id.substr(0, dot);
    ext = dot == View::npos ? View() : id.substr(dot + 1);
  };
  const auto padded = [](View x, View y) {
    const size_t n = std::max(x.size(), y.size());
    for (size_t i = 0; i < n; ++i) {
      const auto cx = static_cast<uint32_t>(i < x.size() ? x[i] : Unit(' '));
      const auto cy = static_cast<uint32_t>(i < y.size() ? y[i] : Unit(' '));
      if (cx != cy) return cx < cy ? -1 : 1;
    }
    return 0;
  };
  View an, ae, bn, be;
  split(a, an, ae);
  split(b, bn, be);
  if (int c = padded(an, bn)) return c < 0;
  return padded(ae, be) < 0;
}

// A Joliet name: characters Joliet does not allow become "_", and a name longer than a
// Joliet record holds is shortened, keeping a short extension. Empty when the long name
// serves as it is.
std::string jolietNameOf(const std::string& longName, bool directory) {
  std::u16string u = toUtf16(longName);
  bool changed = false;
  for (char16_t& c : u)
    if (c < 0x20 || c == u'*' || c == u'/' || c == u':' || c == u';' || c == u'?' || c == u'\\') {
      c = u'_';
      changed = true;
    }
  const size_t limit = kMaxLongName;
  if (u.size() > limit) {
    const auto dot = directory ? std::u16string::npos : u.rfind(u'.');
    std::u16string ext = dot != std::u16string::npos && u.size() - dot <= 16 ? u.substr(dot) : u"";
    u = u.substr(0, kShortenedJoliet - ext.size()) + ext;
    changed = true;
  }
  if (!changed) return {};
  std::string out;
  for (size_t i = 0; i < u.size(); ++i) {
    char32_t c = u[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = u'_'; // half of a pair cut off
    }
    appendUtf8(out, c);
  }
  return out;
}

// name with "_n" (ISO) or "~n" (Joliet) before its extension, cut to keep within max bytes.
std::string numbered(const std::string& name, bool file, int n, char mark, size_t max) {
  const std::string suffix = mark + std::to_string(n);
  std::string ext;
  if (file) {
    // ISO: the extension after the first "."; Joliet: a short one after the last.
    const size_t dot = mark == '_' ? name.find('.') : name.rfind('.');
    if (dot != std::string::npos && (mark == '_' || name.size() - dot <= 16)) ext = name.substr(dot);
  }
  const std::string base = name.substr(0, name.size() - ext.size());
  return cutUtf8(base, max > ext.size() + suffix.size() ? max - ext.size() - suffix.size() : 0) + suffix +
         ext;
}
} // namespace

uint32_t recordedMode(const TFEntry& e) {
  if (e.Mode) return e.Mode;
  if (e.SubDir) return S_IFDIR | 0555;
  if (e.IsLink()) return S_IFLNK | 0777;
  return S_IFREG | 0444;
}

bool isoRecordBefore(std::string_view a, std::string_view b) { return recordBefore(a, b); }
bool jolietRecordBefore(std::u16string_view a, std::u16string_view b) { return recordBefore(a, b); }

std::string isoIdentifier(const TFEntry& e) { return e.SubDir ? e.ShortName : e.ShortName + ";1"; }
std::string jolietIdentifier(const TFEntry& e) {
  if (e.SubDir) return utf16BE(jolietName(e));
  // A file name of 109 characters with ";1" would need a record of 256 bytes; such a
  // name is recorded without the version, which readers take as version 1.
  std::string id = utf16BE(jolietName(e) + ";1");
  if (dirRecordLength(id.size()) > 255) id.resize(id.size() - 4);
  return id;
}
uint32_t recordSections(const TFEntry& e) {
  if (e.SubDir || e.EntrySize <= kMaxExtentBytes) return 1;
  return static_cast<uint32_t>((e.EntrySize + kMaxExtentBytes - 1) / kMaxExtentBytes);
}

// Orders the records of one directory in both trees, each by its own identifiers, and
// makes the identifiers of each tree unique in the directory: names cut to a record's
// size, or changed for Joliet, can meet.
void TIsoLayout::orderRecords(TDEntry* d) {
  // ISO: the children the ISO tree shows here (a relocated directory is shown by a
  // record of its own, the CL record, in its real parent as well).
  std::vector<std::pair<std::string, TFEntry*>> iso;
  std::vector<std::pair<std::u16string, TFEntry*>> joliet;
  const auto collect = [&](TFEntry* c) {
    if (c->IsLink() && !RockRidge) return;
    if (RockRidge && c->ShortName.size() > kMaxShortRrName - (c->SubDir ? 0 : 2)) {
      c->ShortName = cutUtf8(c->ShortName, kMaxShortRrName - (c->SubDir ? 0 : 2));
      if (c->SubDir) c->SubDir->ShortName = c->ShortName;
    }
    iso.emplace_back(isoIdentifier(*c), c);
  };
  if (d == moved_.get()) {
    for (TDEntry* m : IsoDirs)
      if (m->IsoParent == d) collect(m->OwnEntry);
  } else {
    for (TFEntry* c = d->FirstChild; c; c = c->NextEntry) collect(c);
    if (d->Parent == d && moved_) collect(movedInfo_.get());
  }
  const auto isoLess = [](const auto& a, const auto& b) {
    return recordBefore<std::string_view>(a.first, b.first);
  };
  std::stable_sort(iso.begin(), iso.end(), isoLess);
  bool renamed = false;
  for (size_t i = 1; i < iso.size(); ++i) {
    if (iso[i].first != iso[i - 1].first) continue;
    TFEntry* c = iso[i].second;
    const std::string name = c->ShortName;
    const size_t max = RockRidge ? kMaxShortRrName : (c->SubDir ? kMaxShortDirName : kMaxShortFileName);
    for (int n = 1; n < 100000; ++n) {
      c->ShortName = numbered(name, !c->SubDir, n, '_', c->SubDir ? max : max - 2);
      const std::string id = isoIdentifier(*c);
      if (std::none_of(iso.begin(), iso.end(), [&](const auto& x) { return x.first == id; })) break;
    }
    if (c->SubDir) c->SubDir->ShortName = c->ShortName;
    iso[i].first = isoIdentifier(*c);
    renamed = true;
  }
  if (renamed) std::stable_sort(iso.begin(), iso.end(), isoLess);
  d->IsoRecords.clear();
  d->IsoRecords.reserve(iso.size());
  for (auto& [id, c] : iso) d->IsoRecords.push_back(c);

  d->JolietRecords.clear();
  if (!Joliet || d == moved_.get()) return;
  for (TFEntry* c = d->FirstChild; c; c = c->NextEntry) {
    if (c->IsLink()) continue; // Joliet cannot show a link
    c->JolietName = jolietNameOf(c->LongName, c->SubDir != nullptr);
    joliet.emplace_back(toUtf16(jolietName(*c)), c);
  }
  const auto jolietLess = [](const auto& a, const auto& b) {
    return recordBefore<std::u16string_view>(a.first, b.first);
  };
  std::stable_sort(joliet.begin(), joliet.end(), jolietLess);
  renamed = false;
  for (size_t i = 1; i < joliet.size(); ++i) {
    if (joliet[i].first != joliet[i - 1].first) continue;
    TFEntry* c = joliet[i].second;
    const std::string name = jolietName(*c);
    for (int n = 1; n < 100000; ++n) {
      c->JolietName = numbered(name, !c->SubDir, n, '~', 4 * kShortenedJoliet);
      while (utf16Length(c->JolietName) > kMaxLongName)
        c->JolietName = numbered(cutUtf8(name, name.size() / 2), !c->SubDir, n, '~', 4 * kShortenedJoliet);
      const std::u16string id = toUtf16(c->JolietName);
      if (std::none_of(joliet.begin(), joliet.end(), [&](const auto& x) { return x.first == id; })) break;
    }
    joliet[i].first = toUtf16(c->JolietName);
    renamed = true;
  }
  if (renamed) std::stable_sort(joliet.begin(), joliet.end(), jolietLess);
  d->JolietRecords.reserve(joliet.size());
  for (auto& [id, c] : joliet) d->JolietRecords.push_back(c);
}

bool TIsoLayout::Prepare(TCompilationTree& tree, const TVolumeOptions& options, uint32_t sessionStart) {
  error_.clear();
  SessionStart = sessionStart > 0xFF000000u ? 0 : sessionStart;
  Joliet = options.JolietFileSystem;
  RockRidge = options.RockRidge;
  Udf = options.Udf;
  CreationOrder = tree.Dirs();
  FileTable = tree.Files();
  TDEntry* root = tree.Root();

  // What Rock Ridge records of the root, which has no entry of its own.
  rootInfo_ = TFEntry{};
  rootInfo_.Mode = S_IFDIR | 0755;
  rootInfo_.Uid = getuid();
  rootInfo_.Gid = getgid();
  rootInfo_.EntryDate = rootInfo_.AccessDate = rootInfo_.ChangeDate = std::chrono::system_clock::now();

  // 1. Depth: with Rock Ridge a directory deeper than ISO 9660 allows is recorded in the
  // relocation directory (RR_MOVED at the root) and linked from its parent (CL/PL/RE).
  moved_.reset();
  movedInfo_.reset();
  root->IsoParent = root;
  root->IsoLevel = 1;
  IsoDirs = CreationOrder;
  for (TDEntry* d : CreationOrder) {
    if (d == root) continue;
    d->IsoParent = d->Parent;
    d->IsoLevel = static_cast<uint8_t>(std::min(255, d->Parent->IsoLevel + 1));
    if (!RockRidge || d->IsoLevel <= kMaxIsoLevel) continue;
    if (!moved_) {
      moved_ = std::make_unique<TDEntry>();
      movedInfo_ = std::make_unique<TFEntry>();
      moved_->ShortName = movedInfo_->ShortName = "RR_MOVED";
      moved_->LongName = movedInfo_->LongName = ".rr_moved";
      moved_->Parent = moved_->IsoParent = root;
      moved_->IsoLevel = 2;
      moved_->OwnEntry = movedInfo_.get();
      movedInfo_->SubDir = moved_.get();
      movedInfo_->Owner = root;
      movedInfo_->EntryAttr = faDirectory | faHidden;
      movedInfo_->Mode = S_IFDIR | 0755;
      movedInfo_->EntryDate = movedInfo_->AccessDate = movedInfo_->ChangeDate = rootInfo_.EntryDate;
      // Right after the root: readers that walk the area in order meet every directory
      // after the one that holds its record.
      IsoDirs.insert(IsoDirs.begin() + 1, moved_.get());
    }
    d->IsoParent = moved_.get();
    d->IsoLevel = 3;
  }

  // 2. Hard links share one extent: the names a file has in the compilation, and the
  // first of them carries the data. Directories count their subdirectories.
  std::unordered_map<uint64_t, std::unordered_map<uint64_t, TFEntry*>> firstName;
  for (TFEntry* e : FileTable) {
    e->SharedData = false;
    e->Links = 1;
  }
  for (TFEntry* e : FileTable) {
    if (e->SubDir) {
      e->Links = 2;
      for (TFEntry* c = e->SubDir->FirstChild; c; c = c->NextEntry)
        if (c->SubDir) ++e->Links;
      continue;
    }
    if (e->IsLink() || e->EntrySize == 0) continue;
    // Imported names of one file already share its extent; they are only counted.
    if (e->Imported) {
      auto [it, first] = firstName[kImportedDevice].try_emplace(e->IsoExtent, e);
      if (!first) ++it->second->Links;
      continue;
    }
    if (e->Inode == 0) continue;
    auto [it, first] = firstName[e->Device].try_emplace(e->Inode, e);
    if (!first) {
      e->SharedData = true;
      ++it->second->Links;
    }
  }
  rootInfo_.Links = 2;
  for (TFEntry* c = root->FirstChild; c; c = c->NextEntry)
    if (c->SubDir) ++rootInfo_.Links;
  for (TFEntry* e : FileTable) {
    if (e->SharedData) e->Links = firstName[e->Device][e->Inode]->Links;
    if (e->Imported && !e->SubDir && e->EntrySize > 0)
      e->Links = firstName[kImportedDevice][e->IsoExtent]->Links;
  }
  if (moved_) movedInfo_->Links = 2;

  // 3. Records of each directory in the standard's order, per tree.
  for (TDEntry* d : IsoDirs) orderRecords(d);
  if (Udf != TUdfRevision::None)
    for (TDEntry* d : CreationOrder) udfNames(d);

  // 4. Path table order, per tree: level by level, by parent number, then by name.
  const auto pathOrder = [&](std::vector<TDEntry*>& order, bool iso) {
    order.assign(1, root);
    (iso ? root->DirNumber : root->JolietDirNumber) = 1;
    for (size_t i = 0; i < order.size(); ++i) {
      const TDEntry* p = order[i];
      for (TFEntry* c : iso ? p->IsoRecords : p->JolietRecords) {
        if (!c->SubDir || (iso && c->SubDir->IsoParent != p)) continue;
        order.push_back(c->SubDir);
        (iso ? c->SubDir->DirNumber : c->SubDir->JolietDirNumber) = static_cast<uint32_t>(order.size());
      }
    }
  };
  pathOrder(PathOrder, true);
  if (Joliet) {
    pathOrder(JolietPathOrder, false);
  } else {
    JolietPathOrder.clear();
  }

  // 5. Directory sizes and their offsets in each directory area, in creation order; the
  // Rock Ridge continuation areas follow the ISO directories.
  uint64_t isoDirBlocks = 0, jolietDirBlocks = 0;
  TContinuationArea measure;
  TDirectoryRecords isoRecords(*this, tree, TTree::Iso, rootInfo_.EntryDate);
  TDirectoryRecords jolietRecords(*this, tree, TTree::Joliet, rootInfo_.EntryDate);
  for (TDEntry* d : IsoDirs) {
    d->IsoDirSize = isoRecords.write(d, nullptr, measure);
    d->IsoDirOffset = static_cast<uint32_t>(isoDirBlocks);
    isoDirBlocks += d->IsoDirSize / kBlockSize;
  }
  for (TDEntry* d : CreationOrder) {
    d->JolietDirSize = Joliet ? jolietRecords.write(d, nullptr, measure) : 0;
    d->JolietDirOffset = static_cast<uint32_t>(jolietDirBlocks);
    jolietDirBlocks += d->JolietDirSize / kBlockSize;
  }
  ContinuationBlocks = static_cast<uint32_t>(measure.Blocks());

  uint64_t isoPath = 10, jolietPath = 10;
  for (size_t i = 1; i < PathOrder.size(); ++i) isoPath += pathRecordLength(PathOrder[i]->ShortName.size());
  for (size_t i = 1; i < JolietPathOrder.size(); ++i)
    jolietPath += pathRecordLength(2 * utf16Length(jolietName(*JolietPathOrder[i]->OwnEntry)));
  IsoPathTableSize = static_cast<uint32_t>(isoPath);
  JolietPathTableSize = Joliet ? static_cast<uint32_t>(jolietPath) : 0;

  // The boot image must be a readable regular file with something in it.
  Bootable = false;
  BootImagePath.clear();
  BootImageBlocks = 0;
  BootImageSize = 0;
  if (options.Bootable && !options.BootImagePath.empty()) {
    struct stat st {};
    if (stat(options.BootImagePath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      Bootable = true;
      BootImagePath = options.BootImagePath;
      BootImageSize = static_cast<uint64_t>(st.st_size);
      BootImageBlocks = static_cast<uint32_t>(blocksOf(BootImageSize));
    }
  }

  // 3. Block allocation.
  uint64_t b = SessionStart + 16;
  ++b; // primary descriptor
  if (Bootable) ++b;
  if (Joliet) ++b;
  ++b; // terminator
  // The UDF volume structures take the blocks up to the anchor at 256 (udf_layout.cpp).
  if (Udf != TUdfRevision::None) b = SessionStart + kUdfAnchorBlock + 1;
  IsoPathL = static_cast<uint32_t>(b);
  b += blocksOf(IsoPathTableSize);
  IsoPathM = static_cast<uint32_t>(b);
  b += blocksOf(IsoPathTableSize);
  if (Joliet) {
    JolietPathL = static_cast<uint32_t>(b);
    b += blocksOf(JolietPathTableSize);
    JolietPathM = static_cast<uint32_t>(b);
    b += blocksOf(JolietPathTableSize);
  } else {
    JolietPathL = JolietPathM = 0;
  }
  IsoDirStart = static_cast<uint32_t>(b);
  b += isoDirBlocks;
  ContinuationStart = static_cast<uint32_t>(b);
  b += ContinuationBlocks;
  JolietDirStart = Joliet ? static_cast<uint32_t>(b) : 0;
  b += jolietDirBlocks;
  if (Udf != TUdfRevision::None) b = udfPlaceDirectories(b);
  if (Bootable) {
    BootCatalogBlock = static_cast<uint32_t>(b++);
    HeaderEnd = static_cast<uint32_t>(b);
    BootImageBlock = static_cast<uint32_t>(b);
    b += BootImageBlocks;
  } else {
    HeaderEnd = static_cast<uint32_t>(b);
    BootCatalogBlock = BootImageBlock = 0;
  }
  // UDF: one file entry for every file, shared by the names of one file.
  std::vector<TFEntry*> udfOwners;
  UdfEntryStart = static_cast<uint32_t>(b);
  if (Udf != TUdfRevision::None) {
    const auto owner = [&](TFEntry* e) {
      if (e->SharedData) return firstName[e->Device][e->Inode];
      if (e->Imported && !e->IsLink() && e->EntrySize > 0) return firstName[kImportedDevice][e->IsoExtent];
      return e;
    };
    for (TFEntry* e : FileTable)
      if (!e->SubDir && !e->IsLink() && owner(e) == e) {
        e->UdfEntry = static_cast<uint32_t>(std::min<uint64_t>(b++, 0xFFFFFFFFu));
        udfOwners.push_back(e);
      }
    for (TFEntry* e : FileTable)
      if (!e->SubDir && !e->IsLink()) e->UdfEntry = owner(e)->UdfEntry;
  }
  UdfEntryBlocks = static_cast<uint32_t>(b - UdfEntryStart);
  if (b < kFirstFileBlockMin) {
    PaddingBlocks = static_cast<uint32_t>(kFirstFileBlockMin - b);
    b = kFirstFileBlockMin;
  } else {
    PaddingBlocks = 0;
  }
  FirstFileBlock = static_cast<uint32_t>(std::min<uint64_t>(b, 0xFFFFFFFFu));

  uint64_t relative = 0;
  for (TFEntry* e : FileTable) {
    if (e->SubDir) {
      e->IsoExtent = e->SubDir->IsoDirOffset;
      e->JolietExtent = e->SubDir->JolietDirOffset;
      e->EntrySize = e->SubDir->IsoDirSize;
      e->JolietEntrySize = e->SubDir->JolietDirSize;
      continue;
    }
    if (e->Imported || e->SharedData) continue;
    if (e->EntrySize == 0 || e->IsLink()) {
      e->IsoExtent = e->JolietExtent = 0;
      continue;
    }
    e->IsoExtent = e->JolietExtent = static_cast<uint32_t>(std::min<uint64_t>(relative, 0xFFFFFFFFu));
    relative += blocksOf(e->EntrySize);
  }
  for (TFEntry* e : FileTable)
    if (e->SharedData) {
      const TFEntry* first = firstName[e->Device][e->Inode];
      e->IsoExtent = first->IsoExtent;
      e->JolietExtent = first->JolietExtent;
    }
  VolumeBlocks = b + relative;
  UdfTailBlocks = UdfEndAnchor = 0;
  if (Udf != TUdfRevision::None) {
    // The closing anchor is the last block, also of a volume the post-gap lengthens.
    const uint64_t blocks = VolumeBlocks + 1 - SessionStart;
    if (options.WritePostGap && blocks < kPostGapBlocks)
      UdfTailBlocks = static_cast<uint32_t>(kPostGapBlocks - blocks);
    UdfEndAnchor = static_cast<uint32_t>(std::min<uint64_t>(VolumeBlocks + UdfTailBlocks, 0xFFFFFFFFu));
    VolumeBlocks += UdfTailBlocks + 1;
  }
  if (VolumeBlocks > 0xFFFFFFFFu) {
    error_ = texts::format(texts::kVolumeTooLarge, std::to_string(VolumeBlocks).c_str());
    tree.Prepared = false;
    return false;
  }
  if (Udf != TUdfRevision::None) {
    const bool reachesBack = std::any_of(FileTable.begin(), FileTable.end(), [](const TFEntry* e) {
      return e->Imported && !e->SubDir && !e->IsLink() && e->EntrySize > 0;
    });
    UdfPartitionStart = reachesBack ? 0 : SessionStart + kUdfAnchorBlock + 1;
  }
  if (Udf != TUdfRevision::None && !udfFileEntries(udfOwners)) {
    tree.Prepared = false;
    return false;
  }
  udfRecorded_ = rootInfo_.EntryDate;
  udfVolumeId_ = options.IdVolume;
  return true;
}

uint64_t TIsoLayout::SessionBlocks(bool writePostGap) const {
  uint64_t blocks = VolumeBlocks - SessionStart;
  if (writePostGap && blocks < kPostGapBlocks) blocks = kPostGapBlocks;
  return blocks;
}

TStreamPlan TIsoLayout::StreamPlan(std::shared_ptr<const std::vector<uint8_t>> header,
                                   bool writePostGap) const {
  TStreamPlan plan;
  TStreamSegment h;
  h.kind = TStreamSegment::Kind::Memory;
  h.bytes = h.padded = header->size();
  h.block = SessionStart;
  h.memory = std::move(header);
  plan.push_back(std::move(h));
  if (Bootable) {
    TStreamSegment s;
    s.kind = TStreamSegment::Kind::File;
    s.path = BootImagePath;
    s.padded = static_cast<uint64_t>(BootImageBlocks) * kBlockSize;
    s.bytes = BootImageSize;
    s.block = BootImageBlock;
    plan.push_back(std::move(s));
  }
  if (UdfEntryBlocks) plan.push_back(udfEntrySegment());
  if (PaddingBlocks) {
    TStreamSegment s;
    s.bytes = s.padded = static_cast<uint64_t>(PaddingBlocks) * kBlockSize;
    s.block = FirstFileBlock - PaddingBlocks;
    plan.push_back(std::move(s));
  }
  for (const TFEntry* e : FileTable) {
    if (e->SubDir || e->Imported || e->SharedData || e->EntrySize == 0) continue;
    if (e->SourcePath.empty() && !e->SourceDisc) continue;
    TStreamSegment s;
    s.kind = e->SourceDisc ? TStreamSegment::Kind::Disc : TStreamSegment::Kind::File;
    s.path = e->SourceDisc ? e->LongName : e->SourcePath;
    s.disc = e->SourceDisc;
    s.discBlock = e->SourceExtent;
    s.bytes = e->EntrySize;
    s.padded = blocksOf(e->EntrySize) * kBlockSize;
    s.block = FirstFileBlock + e->IsoExtent;
    plan.push_back(std::move(s));
  }
  if (Udf != TUdfRevision::None) {
    if (UdfTailBlocks) {
      TStreamSegment s;
      s.bytes = s.padded = uint64_t{UdfTailBlocks} * kBlockSize;
      s.block = UdfEndAnchor - UdfTailBlocks;
      plan.push_back(std::move(s));
    }
    plan.push_back(udfEndAnchorSegment());
  }
  for (auto it = plan.rbegin(); it != plan.rend(); ++it)
    if (it->kind == TStreamSegment::Kind::File || it->kind == TStreamSegment::Kind::Disc) {
      it->lastSource = true;
      break;
    }
  const uint64_t volumeBytes = (VolumeBlocks - SessionStart) * kBlockSize;
  if (writePostGap && volumeBytes < kPostGapBlocks * uint64_t{kBlockSize}) {
    TStreamSegment s;
    s.bytes = s.padded = kPostGapBlocks * uint64_t{kBlockSize} - volumeBytes;
    s.block = static_cast<uint32_t>(VolumeBlocks);
    plan.push_back(std::move(s));
  }
  return plan;
}

} // namespace vantor::datadisc
