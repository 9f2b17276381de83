#pragma once
// The layout of a compilation as an ISO 9660 volume with an optional Joliet tree and an
// optional El Torito boot image: directory numbers in path table order, directory sizes,
// the block of every structure and file (Prepare), the metadata blocks themselves
// (BuildHeaderImage), and the byte stream a target receives (StreamPlan).

#include "datadisc/compilation_tree.h"
#include "datadisc/stream_plan.h"
#include "datadisc/udf_structures.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vantor::datadisc {

// Blocks below which no file starts, and the least size of a written session.
constexpr uint32_t kFirstFileBlockMin = 150;
constexpr uint32_t kPostGapBlocks = 300;
// Blocks of the UDF volume structures, counted from the session start: the main and the
// reserve volume descriptor sequence, the integrity sequence, and the anchor where every
// UDF reader looks first.
constexpr uint32_t kUdfMainSequenceBlock = 32;
constexpr uint32_t kUdfReserveSequenceBlock = 48;
constexpr uint32_t kUdfIntegrityBlock = 64;
constexpr uint32_t kUdfAnchorBlock = 256;

struct TVolumeOptions {
  std::string IdVolume, IdSystem, IdVolumeSet, IdPublisher, IdPreparer, IdApplication;
  std::string FileCopyright, FileAbstract, FileBibliographic;
  TDateTime DateCreation{}, DateModification{};
  bool JolietFileSystem = true;
  // Rock Ridge entries in the ISO tree: POSIX names, modes, owners, times, links, and
  // directories deeper than eight levels relocated as RRIP prescribes.
  bool RockRidge = true;
  bool WritePostGap = true;
  bool Bootable = false;
  std::string BootImagePath;
  // A UDF tree over the same files (an ISO 9660 / UDF bridge), in this revision.
  TUdfRevision Udf = TUdfRevision::None;
};

class TIsoLayout {
public:
  // Orders the directories and gives every structure its block. Fails only when the
  // volume would not fit in 32-bit block numbers (Error() tells).
  bool Prepare(TCompilationTree& tree, const TVolumeOptions& options, uint32_t sessionStart);
  // The metadata blocks from the session start through the boot catalog.
  std::shared_ptr<const std::vector<uint8_t>> BuildHeaderImage(const TCompilationTree& tree,
                                                               const TVolumeOptions& options) const;
  // The whole stream: header, boot image, padding, file data, and with the post-gap the
  // zero blocks that make a small session 300 blocks long.
  TStreamPlan StreamPlan(std::shared_ptr<const std::vector<uint8_t>> header, bool writePostGap) const;

  // VolumeBlocks minus SessionStart, at least 300 with the post-gap.
  uint64_t SessionBlocks(bool writePostGap) const;
  // A UDF anchor for the given block that points at this session's volume descriptors.
  std::vector<uint8_t> UdfAnchorAt(uint32_t block) const;
  const std::string& Error() const { return error_; }

  uint32_t SessionStart = 0;
  uint32_t IsoPathL = 0, IsoPathM = 0, JolietPathL = 0, JolietPathM = 0;
  uint32_t IsoPathTableSize = 0, JolietPathTableSize = 0;
  uint32_t IsoDirStart = 0, JolietDirStart = 0;
  // Rock Ridge continuation areas, right after the ISO directory area.
  uint32_t ContinuationStart = 0, ContinuationBlocks = 0;
  uint32_t BootCatalogBlock = 0, BootImageBlock = 0, BootImageBlocks = 0;
  uint64_t BootImageSize = 0;
  uint32_t FirstFileBlock = 0;
  // The end of the metadata blocks of the header image.
  uint32_t HeaderEnd = 0;
  uint64_t VolumeBlocks = 0;
  uint32_t PaddingBlocks = 0;
  bool Joliet = true;
  bool RockRidge = true;
  bool Bootable = false;
  std::string BootImagePath;
  // The UDF tree: its file set descriptor, the directories (each a file entry and its
  // identifiers) after the Joliet directories, the file entries of the files (one block
  // each, after the boot image), and the closing anchor (the last block of the volume).
  TUdfRevision Udf = TUdfRevision::None;
  uint32_t UdfFileSetBlock = 0, UdfEntryStart = 0, UdfEntryBlocks = 0, UdfEndAnchor = 0;
  uint32_t UdfTailBlocks = 0; // zero blocks before the closing anchor (a short volume)
  // The partition holds the tree and the files: from the block after the anchor, or
  // from block 0 when the tree lists files of earlier sessions.
  uint32_t UdfPartitionStart = 0;

  std::vector<TDEntry*> PathOrder;       // ISO path table order, root first
  std::vector<TDEntry*> JolietPathOrder; // Joliet path table order, root first
  std::vector<TDEntry*> CreationOrder;   // directory table order, root first
  std::vector<TDEntry*> IsoDirs;         // the ISO directory area: CreationOrder and the relocation directory
  std::vector<TFEntry*> FileTable;       // file table order

  // What Rock Ridge records of a directory itself (the root has no entry of its own).
  const TFEntry& DirInfo(const TDEntry* d) const { return d->OwnEntry ? *d->OwnEntry : rootInfo_; }
  const TDEntry* RelocationDir() const { return moved_.get(); }

private:
  void orderRecords(TDEntry* d);
  // UDF (udf_layout.cpp): unique names per directory, the blocks of the directories, the
  // file entries of the files, and the header's UDF blocks.
  void udfNames(TDEntry* d);
  uint64_t udfPlaceDirectories(uint64_t block);
  bool udfFileEntries(const std::vector<TFEntry*>& owners);
  TUdfVolumeFields udfVolume(const TCompilationTree& tree, const TVolumeOptions& o) const;
  void writeUdf(const TCompilationTree& tree, const TVolumeOptions& o, uint8_t* image) const;
  TStreamSegment udfEntrySegment() const;
  TStreamSegment udfEndAnchorSegment() const;
  std::shared_ptr<const std::vector<TUdfFile>> udfFiles_;
  TDateTime udfRecorded_{};
  std::string udfVolumeId_;
  std::string error_;
  TFEntry rootInfo_;
  // The directory that holds directories deeper than eight levels in the ISO tree.
  std::unique_ptr<TDEntry> moved_;
  std::unique_ptr<TFEntry> movedInfo_;
};

// Identifier of a child's record in one tree: the short name (with ";1" for files) or
// the Joliet name (JolietName, else the long name) in UTF-16 big-endian (with ";1" for
// files).
std::string isoIdentifier(const TFEntry& e);
std::string jolietIdentifier(const TFEntry& e);
// Number of records a file takes: one per section of at most kMaxExtentBytes.
uint32_t recordSections(const TFEntry& e);
// The POSIX mode a tree records for an entry (a default by kind when the source had none).
uint32_t recordedMode(const TFEntry& e);
// The UDF name of an entry.
inline const std::string& udfNameOf(const TFEntry& e) { return e.UdfName.empty() ? e.LongName : e.UdfName; }
// The Joliet name of an entry.
inline const std::string& jolietName(const TFEntry& e) {
  return e.JolietName.empty() ? e.LongName : e.JolietName;
}
// Whether identifier a comes before b in a directory (ECMA-119 9.3): by name, then by
// extension, each compared as if padded with spaces; for Joliet in UTF-16 units.
bool isoRecordBefore(std::string_view a, std::string_view b);
bool jolietRecordBefore(std::u16string_view a, std::u16string_view b);

} // namespace vantor::datadisc
