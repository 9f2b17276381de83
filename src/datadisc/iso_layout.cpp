#include "datadisc/iso_layout.h"

#include "datadisc/datadisc_texts.h"
#include "datadisc/iso_structures.h"

#include <algorithm>
#include <sys/stat.h>

namespace vantor::datadisc {

namespace {
uint64_t blocksOf(uint64_t bytes) { return (bytes + kBlockSize - 1) / kBlockSize; }

// Bytes of a directory's records in one tree: records never cross a block boundary, so
// a record that does not fit starts the next block; the size counts every block touched.
template <typename IdLength> uint64_t directoryBytes(const TDEntry* d, IdLength idLength) {
  uint64_t blocks = 1;
  uint64_t used = 68; // "." and ".."
  for (const TFEntry* c = d->FirstChild; c; c = c->NextEntry) {
    const uint64_t len = dirRecordLength(idLength(*c));
    for (uint32_t s = recordSections(*c); s > 0; --s) {
      if (used + len > kBlockSize) {
        ++blocks;
        used = 0;
      }
      used += len;
    }
  }
  return blocks * kBlockSize;
}
} // namespace

std::string isoIdentifier(const TFEntry& e) { return e.SubDir ? e.ShortName : e.ShortName + ";1"; }
std::string jolietIdentifier(const TFEntry& e) {
  if (e.SubDir) return utf16BE(e.LongName);
  // A file name of 109 characters with ";1" would need a record of 256 bytes; such a
  // name is recorded without the version, which readers take as version 1.
  std::string id = utf16BE(e.LongName + ";1");
  if (dirRecordLength(id.size()) > 255) id.resize(id.size() - 4);
  return id;
}
uint32_t recordSections(const TFEntry& e) {
  if (e.SubDir || e.EntrySize <= kMaxExtentBytes) return 1;
  return static_cast<uint32_t>((e.EntrySize + kMaxExtentBytes - 1) / kMaxExtentBytes);
}

bool TIsoLayout::Prepare(TCompilationTree& tree, const TVolumeOptions& options, uint32_t sessionStart) {
  error_.clear();
  SessionStart = sessionStart > 0xFF000000u ? 0 : sessionStart;
  Joliet = options.JolietFileSystem;
  CreationOrder = tree.Dirs();
  FileTable = tree.Files();

  // 1. Path table order: level by level, the children of each parent in the order of the
  // parents' numbers and, for one parent, by short name byte for byte.
  PathOrder.clear();
  PathOrder.push_back(tree.Root());
  tree.Root()->DirNumber = 1;
  for (size_t i = 0; i < PathOrder.size(); ++i) {
    std::vector<TDEntry*> children;
    for (TFEntry* c = PathOrder[i]->FirstChild; c; c = c->NextEntry)
      if (c->SubDir) children.push_back(c->SubDir);
    std::stable_sort(children.begin(), children.end(),
                     [](const TDEntry* a, const TDEntry* b) { return a->ShortName < b->ShortName; });
    for (TDEntry* c : children) {
      PathOrder.push_back(c);
      c->DirNumber = static_cast<uint32_t>(PathOrder.size());
    }
  }

  // 2. Directory sizes and their offsets in each directory area, in creation order.
  uint64_t isoDirBlocks = 0, jolietDirBlocks = 0;
  const auto isoLen = [](const TFEntry& e) { return isoIdentifier(e).size(); };
  const auto jolietLen = [](const TFEntry& e) { return jolietIdentifier(e).size(); };
  for (TDEntry* d : CreationOrder) {
    d->IsoDirSize = directoryBytes(d, isoLen);
    d->IsoDirOffset = static_cast<uint32_t>(isoDirBlocks);
    isoDirBlocks += d->IsoDirSize / kBlockSize;
    d->JolietDirSize = Joliet ? directoryBytes(d, jolietLen) : 0;
    d->JolietDirOffset = static_cast<uint32_t>(jolietDirBlocks);
    jolietDirBlocks += d->JolietDirSize / kBlockSize;
  }

  uint64_t isoPath = 10, jolietPath = 10;
  for (size_t i = 1; i < PathOrder.size(); ++i) {
    isoPath += pathRecordLength(PathOrder[i]->ShortName.size());
    jolietPath += pathRecordLength(2 * utf16Length(PathOrder[i]->LongName));
  }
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
  JolietDirStart = Joliet ? static_cast<uint32_t>(b) : 0;
  b += jolietDirBlocks;
  if (Bootable) {
    BootCatalogBlock = static_cast<uint32_t>(b++);
    BootImageBlock = static_cast<uint32_t>(b);
    b += BootImageBlocks;
  } else {
    BootCatalogBlock = BootImageBlock = 0;
  }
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
    if (e->Imported) continue;
    if (e->EntrySize == 0) {
      e->IsoExtent = e->JolietExtent = 0;
      continue;
    }
    e->IsoExtent = e->JolietExtent = static_cast<uint32_t>(std::min<uint64_t>(relative, 0xFFFFFFFFu));
    relative += blocksOf(e->EntrySize);
  }
  VolumeBlocks = b + relative;
  if (VolumeBlocks > 0xFFFFFFFFu) {
    error_ = texts::format(texts::kVolumeTooLarge, std::to_string(VolumeBlocks).c_str());
    tree.Prepared = false;
    return false;
  }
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
  if (PaddingBlocks) {
    TStreamSegment s;
    s.bytes = s.padded = static_cast<uint64_t>(PaddingBlocks) * kBlockSize;
    s.block = FirstFileBlock - PaddingBlocks;
    plan.push_back(std::move(s));
  }
  for (const TFEntry* e : FileTable) {
    if (e->SubDir || e->Imported || e->EntrySize == 0 || e->SourcePath.empty()) continue;
    TStreamSegment s;
    s.kind = TStreamSegment::Kind::File;
    s.path = e->SourcePath;
    s.bytes = e->EntrySize;
    s.padded = blocksOf(e->EntrySize) * kBlockSize;
    s.block = FirstFileBlock + e->IsoExtent;
    plan.push_back(std::move(s));
  }
  for (auto it = plan.rbegin(); it != plan.rend(); ++it)
    if (it->kind == TStreamSegment::Kind::File) {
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
