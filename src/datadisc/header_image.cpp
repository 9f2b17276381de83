// The metadata blocks of a prepared layout: system area, volume descriptors, path tables,
// directory records and boot catalog.

#include "datadisc/iso_layout.h"
#include "datadisc/iso_structures.h"

#include <chrono>

namespace vantor::datadisc {

namespace {
enum class TTree { Iso, Joliet };

void writePathTable(uint8_t* p, const std::vector<TDEntry*>& order, TTree tree, TByteOrder byteOrder,
                    uint32_t areaStart) {
  static const std::string rootName(1, '\0');
  p += writePathRecord(p, byteOrder, rootName, areaStart, 1);
  for (size_t i = 1; i < order.size(); ++i) {
    const TDEntry* d = order[i];
    const std::string name = tree == TTree::Iso ? d->ShortName : utf16BE(d->LongName);
    const uint32_t offset = tree == TTree::Iso ? d->IsoDirOffset : d->JolietDirOffset;
    p += writePathRecord(p, byteOrder, name, areaStart + offset, static_cast<uint16_t>(d->Parent->DirNumber));
  }
}

struct TDirWriter {
  const TIsoLayout& layout;
  const TCompilationTree& compilation;
  TTree tree;
  TRecordDate now;

  uint32_t areaStart() const { return tree == TTree::Iso ? layout.IsoDirStart : layout.JolietDirStart; }
  uint32_t extentOf(const TDEntry* d) const {
    return areaStart() + (tree == TTree::Iso ? d->IsoDirOffset : d->JolietDirOffset);
  }
  uint32_t sizeOf(const TDEntry* d) const {
    return static_cast<uint32_t>(tree == TTree::Iso ? d->IsoDirSize : d->JolietDirSize);
  }

  // Writes the records of one directory at p (the directory's first block).
  void write(uint8_t* p, const TDEntry* d) const {
    size_t pos = 0;
    pos += writeDirRecord(p + pos, std::string(1, '\0'), extentOf(d), sizeOf(d), now, kFlagDirectory);
    pos += writeDirRecord(p + pos, std::string(1, '\1'), extentOf(d->Parent), sizeOf(d->Parent), now,
                          kFlagDirectory);
    for (const TFEntry* c = d->FirstChild; c; c = c->NextEntry) {
      const std::string id = tree == TTree::Iso ? isoIdentifier(*c) : jolietIdentifier(*c);
      const size_t len = dirRecordLength(id.size());
      const TRecordDate date = recordDate(c->EntryDate, compilation.GmtOffset());
      uint8_t flags = (c->EntryAttr & faHidden) ? kFlagHidden : 0;
      if (c->SubDir) {
        flags |= kFlagDirectory;
        pos = place(pos, len);
        pos += writeDirRecord(p + pos, id, extentOf(c->SubDir), sizeOf(c->SubDir), date, flags);
        continue;
      }
      const uint64_t size = tree == TTree::Iso ? c->EntrySize : c->JolietEntrySize;
      uint32_t extent = 0;
      if (c->Imported)
        extent = tree == TTree::Iso ? c->IsoExtent : c->JolietExtent;
      else if (size > 0)
        extent = layout.FirstFileBlock + (tree == TTree::Iso ? c->IsoExtent : c->JolietExtent);
      // A file beyond one extent's reach is recorded in sections, all but the last
      // marked as continued, each section following the previous one on the disc.
      uint64_t left = size;
      const uint32_t sections = recordSections(*c);
      for (uint32_t s = 0; s < sections; ++s) {
        const uint64_t part = std::min(left, kMaxExtentBytes);
        const uint8_t sectionFlags = s + 1 < sections ? (flags | kFlagMultiExtent) : flags;
        const uint32_t sectionExtent =
            extent == 0 ? 0 : extent + static_cast<uint32_t>(s * (kMaxExtentBytes / kBlockSize));
        pos = place(pos, len);
        pos += writeDirRecord(p + pos, id, sectionExtent, static_cast<uint32_t>(part), date, sectionFlags);
        left -= part;
      }
    }
  }

  static size_t place(size_t pos, size_t len) {
    const size_t inBlock = pos % kBlockSize;
    if (inBlock + len > kBlockSize) pos += kBlockSize - inBlock;
    return pos;
  }
};
} // namespace

std::shared_ptr<const std::vector<uint8_t>> TIsoLayout::BuildHeaderImage(const TCompilationTree& tree,
                                                                         const TVolumeOptions& o) const {
  const uint32_t end = Bootable ? BootCatalogBlock + 1 : FirstFileBlock - PaddingBlocks;
  auto image =
      std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(end - SessionStart) * kBlockSize, 0);
  const auto at = [&](uint32_t block) {
    return image->data() + static_cast<size_t>(block - SessionStart) * kBlockSize;
  };
  const TDateTime now = std::chrono::system_clock::now();

  TDescriptorFields f;
  f.IdSystem = o.IdSystem;
  f.IdVolume = o.IdVolume;
  f.IdVolumeSet = o.IdVolumeSet;
  f.IdPublisher = o.IdPublisher;
  f.IdPreparer = o.IdPreparer;
  f.IdApplication = o.IdApplication;
  f.FileCopyright = o.FileCopyright;
  f.FileAbstract = o.FileAbstract;
  f.FileBibliographic = o.FileBibliographic;
  f.VolumeBlocks = static_cast<uint32_t>(VolumeBlocks);
  f.JolietEscape = Joliet;
  f.PathTableSize = IsoPathTableSize;
  f.PathTableL = IsoPathL;
  f.PathTableM = IsoPathM;
  f.RootExtent = IsoDirStart;
  f.RootSize = static_cast<uint32_t>(tree.Root()->IsoDirSize);
  f.Creation = f.Modification = now;

  uint32_t b = SessionStart + 16;
  writeVolumeDescriptor(at(b++), TDescriptorKind::Primary, f);
  if (Bootable) writeBootRecord(at(b++), BootCatalogBlock);
  if (Joliet) {
    TDescriptorFields j = f;
    j.PathTableSize = JolietPathTableSize;
    j.PathTableL = JolietPathL;
    j.PathTableM = JolietPathM;
    j.RootExtent = JolietDirStart;
    j.RootSize = static_cast<uint32_t>(tree.Root()->JolietDirSize);
    j.Creation = o.DateCreation;
    j.Modification = o.DateModification;
    writeVolumeDescriptor(at(b++), TDescriptorKind::Joliet, j);
  }
  writeTerminator(at(b++));

  writePathTable(at(IsoPathL), PathOrder, TTree::Iso, TByteOrder::Little, IsoDirStart);
  writePathTable(at(IsoPathM), PathOrder, TTree::Iso, TByteOrder::Big, IsoDirStart);
  if (Joliet) {
    writePathTable(at(JolietPathL), PathOrder, TTree::Joliet, TByteOrder::Little, JolietDirStart);
    writePathTable(at(JolietPathM), PathOrder, TTree::Joliet, TByteOrder::Big, JolietDirStart);
  }

  const TRecordDate nowDate = recordDate(now, tree.GmtOffset());
  TDirWriter iso{*this, tree, TTree::Iso, nowDate};
  for (const TDEntry* d : CreationOrder) iso.write(at(IsoDirStart + d->IsoDirOffset), d);
  if (Joliet) {
    TDirWriter joliet{*this, tree, TTree::Joliet, nowDate};
    for (const TDEntry* d : CreationOrder) joliet.write(at(JolietDirStart + d->JolietDirOffset), d);
  }
  if (Bootable) writeBootCatalog(at(BootCatalogBlock), BootImageBlock, BootImageBlocks);
  return image;
}

} // namespace vantor::datadisc
