#pragma once
// Byte formats of the volume: volume descriptors, path table records, directory records
// and the El Torito boot catalog. Each writer fills a caller's buffer; none of them knows
// where the structure goes on the disc.

#include "datadisc/iso_text.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vantor::datadisc {

constexpr uint32_t kBlockSize = 2048;
// The largest extent of one directory record: a file beyond it is recorded in sections.
constexpr uint64_t kMaxExtentBytes = 0xFFFFF800ull;

enum class TDescriptorKind { Primary, Joliet };

// What a primary or Joliet descriptor records.
struct TDescriptorFields {
  std::string IdSystem, IdVolume, IdVolumeSet, IdPublisher, IdPreparer, IdApplication;
  std::string FileCopyright, FileAbstract, FileBibliographic;
  uint32_t VolumeBlocks = 0;
  bool JolietEscape = false;
  uint32_t PathTableSize = 0;
  uint32_t PathTableL = 0, PathTableM = 0;
  uint32_t RootExtent = 0;
  uint32_t RootSize = 0;
  TDateTime Creation{}, Modification{};
};

// A 2048-byte primary (type 1) or Joliet supplementary (type 2) volume descriptor.
void writeVolumeDescriptor(uint8_t* block, TDescriptorKind kind, const TDescriptorFields& f);
// The El Torito boot record (type 0) pointing at the boot catalog.
void writeBootRecord(uint8_t* block, uint32_t catalogBlock);
// The volume descriptor set terminator (type 255).
void writeTerminator(uint8_t* block);

enum class TByteOrder { Little, Big };
// Bytes of a path table record with a name of n bytes.
inline size_t pathRecordLength(size_t n) { return 8 + n + (n & 1); }
// Writes one path table record; returns its length.
size_t writePathRecord(uint8_t* p, TByteOrder order, std::string_view name, uint32_t extent, uint16_t parent);

// Bytes of a directory record with an identifier of n bytes.
inline size_t dirRecordLength(size_t n) { return 33 + n + ((n & 1) == 0 ? 1 : 0); }
enum : uint8_t { kFlagHidden = 1, kFlagDirectory = 2, kFlagMultiExtent = 0x80 };
// A directory record date: local time as recorded, with the GMT offset in 15-minute units.
struct TRecordDate {
  uint8_t bytes[7] = {0, 0, 0, 0, 0, 0, 0};
};
TRecordDate recordDate(TDateTime t, int8_t gmtOffset);
// Writes one directory record; returns its length.
size_t writeDirRecord(uint8_t* p, std::string_view identifier, uint32_t extent, uint32_t length,
                      const TRecordDate& date, uint8_t flags);

// El Torito media type of a boot image of so many 2048-byte blocks: 1.2, 1.44 or 2.88 MB
// diskette emulation, else hard disk.
uint8_t bootMediaType(uint32_t imageBlocks);
// The one-block boot catalog: validation entry and initial entry.
void writeBootCatalog(uint8_t* block, uint32_t imageBlock, uint32_t imageBlocks);

} // namespace vantor::datadisc
