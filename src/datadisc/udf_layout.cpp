// The UDF tree of a bridge volume. It shares the ISO 9660 trees' file data: every file
// entry points at the blocks the layout gave the file. The one partition ends with the
// volume and starts after the anchor, or at block 0 when a later session's tree lists
// files of the earlier ones (readers then warn that it overlaps the volume structures). The volume structures
// sit at fixed blocks of the session (32, 48, 64 and the anchor at 256), the directories after the Joliet
// directories, and the file entries of the files (a block each) right before the file data.

#include "datadisc/datadisc_texts.h"
#include "datadisc/iso_layout.h"
#include "datadisc/iso_structures.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unordered_set>

namespace vantor::datadisc {

namespace {
// The longest CS0 identifier a file identifier descriptor holds.
constexpr size_t kMaxUdfName = 255;

uint64_t blocksOf(uint64_t bytes) { return (bytes + kBlockSize - 1) / kBlockSize; }

// Links stored as links are Rock Ridge's alone, as in Joliet: UDF readers that do not
// know symbolic links (7z among them) refuse the whole volume over one.
bool shownInUdf(const TFEntry& c) { return !c.IsLink(); }

// The name cut (at a character) to fit a CS0 identifier, keeping an extension of up to
// 15 characters, with a mark and a number when one is given.
std::string fittedName(const std::string& name, bool directory, int number) {
  const std::string suffix = number ? "~" + std::to_string(number) : "";
  std::string ext;
  if (!directory) {
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0 && name.size() - dot <= 16) ext = name.substr(dot);
  }
  std::string base = name.substr(0, name.size() - ext.size());
  while (!base.empty() && !udfNameFits(base + suffix + ext, kMaxUdfName))
    base = cutUtf8(base, base.size() - 1);
  return base + suffix + ext;
}

uint16_t linkCount(uint64_t n) { return static_cast<uint16_t>(std::min<uint64_t>(n, 0xFFFF)); }
} // namespace

void TIsoLayout::udfNames(TDEntry* d) {
  std::unordered_set<std::string> taken;
  std::vector<TFEntry*> cut;
  for (TFEntry* c = d->FirstChild; c; c = c->NextEntry) {
    c->UdfName.clear();
    if (udfNameFits(c->LongName, kMaxUdfName))
      taken.insert(c->LongName);
    else
      cut.push_back(c);
  }
  // Names UDF cannot hold whole are shortened; a shortened name that meets another is
  // numbered.
  for (TFEntry* c : cut) {
    std::string name = fittedName(c->LongName, c->SubDir != nullptr, 0);
    for (int n = 1; taken.count(name) && n < 100000; ++n)
      name = fittedName(c->LongName, c->SubDir != nullptr, n);
    taken.insert(name);
    c->UdfName = name;
  }
}

uint64_t TIsoLayout::udfPlaceDirectories(uint64_t b) {
  UdfFileSetBlock = static_cast<uint32_t>(b);
  b += 2; // the file set descriptor and its terminator
  for (TDEntry* d : CreationOrder) {
    uint64_t bytes = udfFidLength(0); // the parent's identifier
    for (const TFEntry* c = d->FirstChild; c; c = c->NextEntry)
      if (shownInUdf(*c)) bytes += udfFidLength(udfName(udfNameOf(*c)).size());
    d->UdfDirSize = bytes;
    d->UdfEntry = static_cast<uint32_t>(std::min<uint64_t>(b, 0xFFFFFFFFu));
    b += 1 + blocksOf(bytes);
  }
  return b;
}

bool TIsoLayout::udfFileEntries(const std::vector<TFEntry*>& owners) {
  auto files = std::make_shared<std::vector<TUdfFile>>();
  files->reserve(owners.size());
  for (const TFEntry* e : owners) {
    if (blocksOf(e->EntrySize) > kUdfMaxShortAds * (kUdfMaxExtentBytes / kBlockSize)) {
      error_ = texts::format(texts::kUdfFileTooLarge, e->LongName.c_str());
      return false;
    }
    TUdfFile f;
    f.Links = linkCount(e->Links);
    f.Mode = recordedMode(*e);
    f.Uid = e->Uid;
    f.Gid = e->Gid;
    f.Modified = e->EntryDate;
    f.Accessed = e->AccessDate == TDateTime{} ? e->EntryDate : e->AccessDate;
    f.Changed = e->ChangeDate == TDateTime{} ? e->EntryDate : e->ChangeDate;
    f.UniqueId = e->UdfEntry;
    f.Size = e->EntrySize;
    if (e->Imported)
      f.Extent = e->IsoExtent - UdfPartitionStart;
    else if (e->EntrySize > 0)
      f.Extent = FirstFileBlock + e->IsoExtent - UdfPartitionStart;
    files->push_back(std::move(f));
  }
  udfFiles_ = std::move(files);
  return true;
}

TUdfVolumeFields TIsoLayout::udfVolume(const TCompilationTree& tree, const TVolumeOptions& o) const {
  TUdfVolumeFields f;
  f.Revision = Udf;
  f.VolumeId = o.IdVolume;
  // The volume set identifier starts with 16 characters unique to this volume.
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(udfRecorded_.time_since_epoch());
  char unique[17];
  std::snprintf(unique, sizeof unique, "%016llX", static_cast<unsigned long long>(us.count()));
  f.VolumeSetId = unique;
  f.Recorded = udfRecorded_;
  f.MainSequence = SessionStart + kUdfMainSequenceBlock;
  f.ReserveSequence = SessionStart + kUdfReserveSequenceBlock;
  f.IntegrityBlock = SessionStart + kUdfIntegrityBlock;
  f.PartitionStart = UdfPartitionStart;
  f.PartitionLength = UdfEndAnchor - UdfPartitionStart; // the closing anchor stays outside
  f.FileSetBlock = UdfFileSetBlock - UdfPartitionStart;
  f.RootEntry = tree.Root()->UdfEntry - UdfPartitionStart;
  f.Files = static_cast<uint32_t>(udfFiles_ ? udfFiles_->size() : 0);
  f.Directories = static_cast<uint32_t>(CreationOrder.size());
  f.NextUniqueId = std::max<uint64_t>(VolumeBlocks, 16);
  return f;
}

void TIsoLayout::writeUdf(const TCompilationTree& tree, const TVolumeOptions& o, uint8_t* image) const {
  const auto at = [&](uint32_t block) {
    return image + static_cast<size_t>(block - SessionStart) * kBlockSize;
  };
  const TUdfVolumeFields f = udfVolume(tree, o);
  // Recognition right after the ISO 9660 descriptors and their terminator.
  const uint32_t descriptors = 2 + (Bootable ? 1 : 0) + (Joliet ? 1 : 0);
  writeUdfRecognition(at(SessionStart + 16 + descriptors), Udf);
  writeUdfVolumeSequence(at(f.MainSequence), f.MainSequence, f);
  writeUdfVolumeSequence(at(f.ReserveSequence), f.ReserveSequence, f);
  writeUdfIntegrity(at(f.IntegrityBlock), f);
  writeUdfAnchor(at(SessionStart + kUdfAnchorBlock), SessionStart + kUdfAnchorBlock, f);
  writeUdfFileSet(at(UdfFileSetBlock), f);

  const TDEntry* root = tree.Root();
  const auto lb = [&](uint32_t block) { return block - UdfPartitionStart; };
  const auto uniqueId = [&](const TDEntry* d) -> uint64_t { return d == root ? 0 : d->UdfEntry; };
  for (const TDEntry* d : CreationOrder) {
    const TFEntry& info = DirInfo(d);
    TUdfFile dir;
    dir.Type = kUdfTypeDirectory;
    uint64_t links = 1;
    for (const TFEntry* c = d->FirstChild; c; c = c->NextEntry)
      if (c->SubDir) ++links;
    dir.Links = linkCount(links);
    dir.Mode = recordedMode(info);
    dir.Uid = info.Uid;
    dir.Gid = info.Gid;
    dir.Modified = info.EntryDate;
    dir.Accessed = info.AccessDate == TDateTime{} ? info.EntryDate : info.AccessDate;
    dir.Changed = info.ChangeDate == TDateTime{} ? info.EntryDate : info.ChangeDate;
    dir.Size = d->UdfDirSize;
    dir.Extent = lb(d->UdfEntry + 1);
    dir.UniqueId = uniqueId(d);
    writeUdfFileEntry(at(d->UdfEntry), lb(d->UdfEntry), dir, Udf);

    uint8_t* data = at(d->UdfEntry + 1);
    const uint32_t first = lb(d->UdfEntry + 1);
    size_t pos = writeUdfFid(data, first, kUdfFidDirectory | kUdfFidParent, {}, lb(d->Parent->UdfEntry),
                             uniqueId(d->Parent), Udf);
    for (const TFEntry* c = d->FirstChild; c; c = c->NextEntry) {
      if (!shownInUdf(*c)) continue;
      const uint32_t location = first + static_cast<uint32_t>(pos / kBlockSize);
      const uint32_t entry = c->SubDir ? c->SubDir->UdfEntry : c->UdfEntry;
      pos += writeUdfFid(data + pos, location, c->SubDir ? kUdfFidDirectory : 0, udfName(udfNameOf(*c)),
                         lb(entry), entry, Udf);
    }
  }
}

TStreamSegment TIsoLayout::udfEntrySegment() const {
  TStreamSegment s;
  s.kind = TStreamSegment::Kind::Made;
  s.bytes = s.padded = uint64_t{UdfEntryBlocks} * kBlockSize;
  s.block = UdfEntryStart;
  const uint32_t start = UdfEntryStart - UdfPartitionStart;
  const TUdfRevision revision = Udf;
  s.make =
      std::make_shared<const TBlockMaker>([files = udfFiles_, start, revision](uint64_t index, uint8_t* dst) {
        writeUdfFileEntry(dst, start + static_cast<uint32_t>(index), (*files)[index], revision);
      });
  return s;
}

std::vector<uint8_t> TIsoLayout::UdfAnchorAt(uint32_t location) const {
  TUdfVolumeFields f;
  f.Revision = Udf;
  f.MainSequence = SessionStart + kUdfMainSequenceBlock;
  f.ReserveSequence = SessionStart + kUdfReserveSequenceBlock;
  std::vector<uint8_t> block(kBlockSize);
  writeUdfAnchor(block.data(), location, f);
  return block;
}

TStreamSegment TIsoLayout::udfEndAnchorSegment() const {
  auto block = std::make_shared<std::vector<uint8_t>>(UdfAnchorAt(UdfEndAnchor));
  TStreamSegment s;
  s.kind = TStreamSegment::Kind::Memory;
  s.bytes = s.padded = kBlockSize;
  s.block = UdfEndAnchor;
  s.memory = std::move(block);
  return s;
}

} // namespace vantor::datadisc
