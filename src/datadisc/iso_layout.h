#pragma once
// The layout of a compilation as an ISO 9660 volume with an optional Joliet tree and an
// optional El Torito boot image: directory numbers in path table order, directory sizes,
// the block of every structure and file (Prepare), the metadata blocks themselves
// (BuildHeaderImage), and the byte stream a target receives (StreamPlan).

#include "datadisc/compilation_tree.h"
#include "datadisc/stream_plan.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vantor::datadisc {

// Blocks below which no file starts, and the least size of a written session.
constexpr uint32_t kFirstFileBlockMin = 150;
constexpr uint32_t kPostGapBlocks = 300;

struct TVolumeOptions {
  std::string IdVolume, IdSystem, IdVolumeSet, IdPublisher, IdPreparer, IdApplication;
  std::string FileCopyright, FileAbstract, FileBibliographic;
  TDateTime DateCreation{}, DateModification{};
  bool JolietFileSystem = true;
  bool WritePostGap = true;
  bool Bootable = false;
  std::string BootImagePath;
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
  const std::string& Error() const { return error_; }

  uint32_t SessionStart = 0;
  uint32_t IsoPathL = 0, IsoPathM = 0, JolietPathL = 0, JolietPathM = 0;
  uint32_t IsoPathTableSize = 0, JolietPathTableSize = 0;
  uint32_t IsoDirStart = 0, JolietDirStart = 0;
  uint32_t BootCatalogBlock = 0, BootImageBlock = 0, BootImageBlocks = 0;
  uint64_t BootImageSize = 0;
  uint32_t FirstFileBlock = 0;
  uint64_t VolumeBlocks = 0;
  uint32_t PaddingBlocks = 0;
  bool Joliet = true;
  bool Bootable = false;
  std::string BootImagePath;

  std::vector<TDEntry*> PathOrder;     // path table order, root first
  std::vector<TDEntry*> CreationOrder; // directory table order, root first
  std::vector<TFEntry*> FileTable;     // file table order

private:
  std::string error_;
};

// Identifier of a child's record in one tree: the short name (with ";1" for files) or
// the Joliet name in UTF-16 big-endian (with ";1" for files).
std::string isoIdentifier(const TFEntry& e);
std::string jolietIdentifier(const TFEntry& e);
// Number of records a file takes: one per section of at most kMaxExtentBytes.
uint32_t recordSections(const TFEntry& e);

} // namespace vantor::datadisc
