// The metadata blocks of a prepared layout: system area, volume descriptors, path tables,
// directory records and boot catalog.

#include "datadisc/directory_records.h"
#include "datadisc/iso_layout.h"
#include "datadisc/iso_structures.h"

#include <chrono>

namespace vantor::datadisc {

namespace {
// Writes one path table. The root comes first, with a one-byte zero name and parent number 1; then
// each later directory of order follows, with its extent at areaStart plus its directory offset.
// order must begin with the root, as Prepare's pathOrder builds it, because index 0 is skipped.
void writePathTable(uint8_t* p, const std::vector<TDEntry*>& order, TTree tree, TByteOrder byteOrder,
                    uint32_t areaStart) {
  static const std::string rootName(1, '\0');
  p += writePathRecord(p, byteOrder, rootName, areaStart, 1);
  for (size_t i = 1; i < order.size(); ++i) {
    const TDEntry* d = order[i];
    const bool iso = tree == TTree::Iso;
    const std::string name = iso ? d->ShortName : utf16BE(jolietName(*d->OwnEntry));
    const uint32_t offset = iso ? d->IsoDirOffset : d->JolietDirOffset;
    // For the ISO tree the parent is IsoParent, which is RR_MOVED for a relocated directory. Its
    // number is the one that pathOrder assigned, so it points into this same table.
    const uint32_t parent = iso ? d->IsoParent->DirNumber : d->Parent->JolietDirNumber;
    p += writePathRecord(p, byteOrder, name, areaStart + offset, static_cast<uint16_t>(parent));
  }
}
} // namespace

std::shared_ptr<const std::vector<uint8_t>> TIsoLayout::BuildHeaderImage(const TCompilationTree& tree,
                                                                         const TVolumeOptions& o) const {
  const uint32_t end = HeaderEnd;
  // The image spans SessionStart to HeaderEnd and starts zero-filled, so the system area and any
  // gap left between structures read as zeros. A boot image is not part of it: it is written from
  // its own File segment right after HeaderEnd.
  auto image =
      std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(end - SessionStart) * kBlockSize, 0);
  // Maps an absolute block to its place in the image. For example, with SessionStart 1000, block
  // 1016 lies 16 blocks into the buffer.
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

  // The descriptors begin 16 blocks into the session, in the order primary, boot record, Joliet,
  // terminator. This is the same count Prepare uses when it allocates the path tables.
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
    // Unlike the primary descriptor, which is stamped with now, the Joliet descriptor takes its
    // creation and modification dates from the options.
    j.Creation = o.DateCreation;
    j.Modification = o.DateModification;
    writeVolumeDescriptor(at(b++), TDescriptorKind::Joliet, j);
  }
  writeTerminator(at(b++));
  // writeUdf is given the start of the image, not a block pointer. Its structures fill the blocks
  // up to the anchor, which Prepare reserved before the path tables.
  if (Udf != TUdfRevision::None) writeUdf(tree, o, image->data());

  writePathTable(at(IsoPathL), PathOrder, TTree::Iso, TByteOrder::Little, IsoDirStart);
  writePathTable(at(IsoPathM), PathOrder, TTree::Iso, TByteOrder::Big, IsoDirStart);
  if (Joliet) {
    writePathTable(at(JolietPathL), JolietPathOrder, TTree::Joliet, TByteOrder::Little, JolietDirStart);
    writePathTable(at(JolietPathM), JolietPathOrder, TTree::Joliet, TByteOrder::Big, JolietDirStart);
  }

  // The same walk as the layout's measuring, so every record and continuation area lands
  // where the layout counted it.
  TContinuationArea area;
  area.StartBlock = ContinuationStart;
  // With no continuation blocks the area has no buffer to write into.
  area.Bytes = ContinuationBlocks ? at(ContinuationStart) : nullptr;
  TDirectoryRecords iso(*this, tree, TTree::Iso, now);
  // The ISO records are written in IsoDirs order (RR_MOVED included) and the Joliet records in
  // CreationOrder, the same orders Prepare measured. Sharing one area makes each continuation
  // entry land at the offset that was counted.
  for (const TDEntry* d : IsoDirs) iso.write(d, at(IsoDirStart + d->IsoDirOffset), area);
  if (Joliet) {
    TDirectoryRecords joliet(*this, tree, TTree::Joliet, now);
    for (const TDEntry* d : CreationOrder) joliet.write(d, at(JolietDirStart + d->JolietDirOffset), area);
  }
  // The catalog names BootImageBlock, which equals HeaderEnd, so the image file segment follows
  // the header directly.
  if (Bootable) writeBootCatalog(at(BootCatalogBlock), BootImageBlock, BootImageBlocks);
  return image;
}

} // namespace vantor::datadisc
