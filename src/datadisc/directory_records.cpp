/*
 * Lays out the directory records of one directory for either the ISO 9660 or the Joliet tree: the
 * "." and ".." records first, then one record per child in the order the layout stored. Only
 * records of the ISO tree get Rock Ridge system use, and only when the layout has Rock Ridge set.
 * Block addresses and sizes come from the layout and the tree entries. Without an output buffer no
 * record bytes are written, but the size that write returns is still computed.
 */
#include "datadisc/directory_records.h"

#include <algorithm>
#include <sys/stat.h>

namespace vantor::datadisc {

namespace {
// The longest directory record with an even length.
constexpr size_t kMaxRecord = 254;
} // namespace

// The current time is converted once, with the tree's GMT offset, and used as the date of every
// "." and ".." record.
TDirectoryRecords::TDirectoryRecords(const TIsoLayout& layout, const TCompilationTree& tree, TTree kind,
                                     TDateTime now)
    : layout_(layout), tree_(tree), kind_(kind), now_(recordDate(now, tree.GmtOffset())) {}

// The directory's absolute block is its tree's directory start plus the directory's own offset.
uint32_t TDirectoryRecords::extentOf(const TDEntry* d) const {
  return kind_ == TTree::Iso ? layout_.IsoDirStart + d->IsoDirOffset
                             : layout_.JolietDirStart + d->JolietDirOffset;
}

uint32_t TDirectoryRecords::sizeOf(const TDEntry* d) const {
  return static_cast<uint32_t>(kind_ == TTree::Iso ? d->IsoDirSize : d->JolietDirSize);
}

// A zero access or change date falls back to the modification date.
TRrRecord TDirectoryRecords::rockRidge(const TFEntry& e) const {
  TRrRecord r;
  r.Mode = recordedMode(e);
  r.Links = e.Links;
  r.Uid = e.Uid;
  r.Gid = e.Gid;
  r.Modified = e.EntryDate;
  r.Accessed = e.AccessDate == TDateTime{} ? e.EntryDate : e.AccessDate;
  r.Changed = e.ChangeDate == TDateTime{} ? e.EntryDate : e.ChangeDate;
  return r;
}

void TDirectoryRecords::record(std::string_view id, uint32_t extent, uint32_t length, const TRecordDate& date,
                               uint8_t flags, const TRrRecord* rr) {
  // The system use bytes are capped so the whole record stays within kMaxRecord; an odd total gets
  // one pad byte. For example, base 40 and 23 system use bytes give a length of 64.
  const size_t base = dirRecordLength(id.size());
  size_t suBytes = 0;
  if (rr) {
    su_.clear();
    appendRockRidge(*rr, su_);
    suBytes = systemUseInRecord(su_, kMaxRecord - base);
  }
  const size_t len = base + suBytes + (suBytes & 1);
  const size_t inBlock = pos_ % kBlockSize;
  // A record may not cross a block boundary. If pos_ is 10 bytes short of a boundary and len is
  // 34, pos_ first moves those 10 bytes to the next block.
  if (inBlock + len > kBlockSize) pos_ += kBlockSize - inBlock;
  uint8_t* p = out_ ? out_ + pos_ : nullptr;
  if (p) writeDirRecord(p, id, extent, length, date, flags);
  if (rr) placeSystemUse(su_, kMaxRecord - base, *area_, p ? p + base : nullptr);
  // The length byte is set last so that it counts the system use bytes and the pad byte.
  if (p) p[0] = static_cast<uint8_t>(len);
  pos_ += len;
}

// Every call resets the output pointer, the continuation area and the position, so one object can
// lay out many directories in turn.
uint64_t TDirectoryRecords::write(const TDEntry* d, uint8_t* out, TContinuationArea& area) {
  out_ = out;
  area_ = &area;
  pos_ = 0;
  const bool iso = kind_ == TTree::Iso;
  const bool rr = iso && layout_.RockRidge;
  const TDEntry* root = tree_.Root();
  const TDEntry* parent = iso ? d->IsoParent : d->Parent;
  // Falls back to the tree parent when no ISO parent is set.
  if (!parent) parent = d->Parent;

  // The single-byte identifiers 0 and 1 are the "." and ".." records.
  static const std::string dot(1, '\0'), dotDot(1, '\1');
  TRrRecord self = rockRidge(layout_.DirInfo(d));
  self.FirstOfRoot = d == root;
  record(dot, extentOf(d), sizeOf(d), now_, kFlagDirectory, rr ? &self : nullptr);
  // The root's ".." describes the root itself.
  TRrRecord up = rockRidge(layout_.DirInfo(d == root ? d : d->Parent));
  // A relocated directory's ".." is its place in the ISO tree; PL names its real parent.
  if (iso && d->IsoParent != d->Parent) up.ParentLink = extentOf(d->Parent);
  record(dotDot, extentOf(parent), sizeOf(parent), now_, kFlagDirectory, rr ? &up : nullptr);

  const std::vector<TFEntry*>& children = iso ? d->IsoRecords : d->JolietRecords;
  for (const TFEntry* c : children) {
    const std::string id = iso ? isoIdentifier(*c) : jolietIdentifier(*c);
    const TRecordDate date = recordDate(c->EntryDate, tree_.GmtOffset());
    const uint8_t hidden = (c->EntryAttr & faHidden) ? kFlagHidden : 0;
    TRrRecord r;
    if (rr) {
      r = rockRidge(*c);
      r.Name = c->LongName;
      r.LinkTarget = c->LinkTarget;
    }
    if (c->SubDir) {
      // The subdirectory's ISO record lives elsewhere, so here it gets a zero-extent file record
      // instead.
      if (iso && c->SubDir->IsoParent != d) {
        // Left behind by a relocated directory: a file record whose CL leads to it.
        r.ChildLink = extentOf(c->SubDir);
        record(id, 0, 0, date, hidden, rr ? &r : nullptr);
        continue;
      }
      // RE marks a directory that stands here only because it was relocated.
      r.Relocated = iso && c->SubDir->Parent != d;
      record(id, extentOf(c->SubDir), sizeOf(c->SubDir), date, hidden | kFlagDirectory, rr ? &r : nullptr);
      continue;
    }
    // A stored link has no data: its extent and length are both zero.
    if (c->IsLink()) {
      record(id, 0, 0, date, hidden, rr ? &r : nullptr);
      continue;
    }
    const uint64_t size = iso ? c->EntrySize : c->JolietEntrySize;
    uint32_t extent = 0;
    // Imported extents are already absolute; the others are relative to FirstFileBlock. An empty
    // file gets extent 0.
    if (c->Imported)
      extent = iso ? c->IsoExtent : c->JolietExtent;
    else if (size > 0)
      extent = layout_.FirstFileBlock + (iso ? c->IsoExtent : c->JolietExtent);
    // A file beyond one extent's reach is recorded in sections, all but the last
    // marked as continued, each section following the previous one on the disc.
    uint64_t left = size;
    const uint32_t sections = recordSections(*c);
    for (uint32_t s = 0; s < sections; ++s) {
      const uint64_t part = std::min(left, kMaxExtentBytes);
      const uint8_t flags = s + 1 < sections ? (hidden | kFlagMultiExtent) : hidden;
      // Section s starts s × (kMaxExtentBytes / kBlockSize) blocks after the first; a zero extent
      // stays zero.
      const uint32_t sectionExtent =
          extent == 0 ? 0 : extent + static_cast<uint32_t>(s * (kMaxExtentBytes / kBlockSize));
      record(id, sectionExtent, static_cast<uint32_t>(part), date, flags, rr ? &r : nullptr);
      left -= part;
    }
  }
  // An empty result still takes one block, and any partial block counts as whole.
  const uint64_t blocks = pos_ == 0 ? 1 : (pos_ + kBlockSize - 1) / kBlockSize;
  return blocks * kBlockSize;
}

} // namespace vantor::datadisc
