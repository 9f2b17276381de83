#pragma once
// Byte formats of the UDF side of a bridge volume (ECMA-167 as the OSTA UDF revisions
// 1.02 and 2.01 restrict it): the volume recognition blocks, the volume descriptors, the
// anchor, the integrity descriptor, the file set descriptor, file entries and file
// identifier descriptors. Each writer fills a caller's buffer; none of them knows where
// the structure goes. Blocks in the volume structures are blocks of the disc; those in
// the file set, file entries and identifiers are logical blocks of the one partition.

#include "datadisc/iso_text.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vantor::datadisc {

// The UDF revision recorded (0: no UDF tree).
enum class TUdfRevision : uint16_t { None = 0, V102 = 0x0102, V201 = 0x0201 };
// "1.02" or "2.01" (as users name them); None for anything else.
TUdfRevision udfRevisionFromText(std::string_view text);

enum : uint16_t {
  kUdfTagPrimary = 1,
  kUdfTagAnchor = 2,
  kUdfTagImplementationUse = 4,
  kUdfTagPartition = 5,
  kUdfTagLogicalVolume = 6,
  kUdfTagUnallocatedSpace = 7,
  kUdfTagTerminating = 8,
  kUdfTagIntegrity = 9,
  kUdfTagFileSet = 256,
  kUdfTagFileIdentifier = 257,
  kUdfTagFileEntry = 261,
};

// File types of an ICB tag.
enum : uint8_t { kUdfTypeDirectory = 4, kUdfTypeFile = 5 };

// The longest extent one allocation descriptor records: 2^30 bytes less one block.
constexpr uint64_t kUdfMaxExtentBytes = 0x3FFFF800ull;
// Bytes of a file entry before its allocation descriptors.
constexpr size_t kUdfFileEntryHeader = 176;
// Allocation descriptors one file entry block holds (8 bytes each).
constexpr size_t kUdfMaxShortAds = (2048 - kUdfFileEntryHeader) / 8;

// CRC of ECMA-167 7.2.6 (CCITT polynomial, initial value 0).
uint16_t udfCrc(const uint8_t* p, size_t n);
// Completes the 16-byte tag at the start of a descriptor of `length` bytes (the tag
// included) that is recorded at `location`: identifier, version, checksum and CRC.
void udfTag(uint8_t* descriptor, uint16_t id, TUdfRevision revision, uint32_t location, size_t length);
// Reads a tag: true when its checksum holds and it carries the identifier asked for.
bool udfTagValid(const uint8_t* descriptor, uint16_t id);

// A name in OSTA compressed Unicode: the compression byte (8 when every character fits
// one byte, else 16) followed by the characters. Empty for an empty name.
std::string udfName(std::string_view utf8);
// Characters of a name (UTF-8) the CS0 form of udfName can hold in maxBytes bytes.
bool udfNameFits(std::string_view utf8, size_t maxBytes);
// The name a CS0 identifier holds, as UTF-8 (an unknown compression gives "").
std::string udfNameText(const uint8_t* p, size_t n);
// A timestamp in UTC (type 1, offset 0).
void udfTimestamp(uint8_t* p, TDateTime t);
TDateTime udfTimestampValue(const uint8_t* p);

// What a file entry records.
struct TUdfFile {
  uint8_t Type = kUdfTypeFile;
  uint16_t Links = 1;
  uint32_t Mode = 0; // POSIX mode: permissions and the set-id and sticky bits
  uint32_t Uid = 0, Gid = 0;
  uint64_t Size = 0;
  uint32_t Extent = 0; // first block of the data; the data are one run of blocks
  uint64_t UniqueId = 0;
  TDateTime Modified{}, Accessed{}, Changed{};
};
// A 2048-byte file entry recorded at `location`. The data follow in allocation
// descriptors of at most kUdfMaxExtentBytes each (the caller checks that they fit).
void writeUdfFileEntry(uint8_t* block, uint32_t location, const TUdfFile& f, TUdfRevision revision);

// Bytes of a file identifier descriptor with a CS0 identifier of n bytes.
inline size_t udfFidLength(size_t n) { return (38 + n + 3) & ~size_t{3}; }
enum : uint8_t { kUdfFidDirectory = 2, kUdfFidParent = 8 };
// One file identifier descriptor; returns its length. `location` is the block that holds
// its first byte, `entry` the block of the file entry it names.
size_t writeUdfFid(uint8_t* p, uint32_t location, uint8_t characteristics, std::string_view cs0Name,
                   uint32_t entry, uint64_t uniqueId, TUdfRevision revision);

// What the volume structures record.
struct TUdfVolumeFields {
  TUdfRevision Revision = TUdfRevision::V102;
  std::string VolumeId, VolumeSetId;
  TDateTime Recorded{};
  uint32_t MainSequence = 0, ReserveSequence = 0; // 16 blocks each
  uint32_t IntegrityBlock = 0;                    // the integrity descriptor and its terminator
  uint32_t PartitionStart = 0, PartitionLength = 0;
  uint32_t FileSetBlock = 0, RootEntry = 0; // logical blocks
  uint32_t Files = 0, Directories = 0;
  uint64_t NextUniqueId = 16;
};
// The three volume recognition blocks that follow the ISO 9660 descriptors: BEA01,
// NSR02 or NSR03, TEA01.
void writeUdfRecognition(uint8_t* threeBlocks, TUdfRevision revision);
// A volume descriptor sequence of six blocks starting at `first`: primary, implementation
// use, partition, logical volume, unallocated space and terminating descriptors.
void writeUdfVolumeSequence(uint8_t* sixBlocks, uint32_t first, const TUdfVolumeFields& f);
// The logical volume integrity descriptor (closed) and a terminating descriptor.
void writeUdfIntegrity(uint8_t* twoBlocks, const TUdfVolumeFields& f);
// An anchor volume descriptor pointer recorded at `location`.
void writeUdfAnchor(uint8_t* block, uint32_t location, const TUdfVolumeFields& f);
// The file set descriptor and a terminating descriptor after it.
void writeUdfFileSet(uint8_t* twoBlocks, const TUdfVolumeFields& f);

} // namespace vantor::datadisc
