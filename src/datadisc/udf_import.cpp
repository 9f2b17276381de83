/*
 * Reads a UDF volume from a session's blocks and adds its directories and files to a compilation
 * tree as imported entries. importUdfTree builds a TUdfReader and calls open, which follows the
 * anchor through the volume descriptor sequence and the file set to find the partition start and
 * the root entry. It then calls readRoot, which walks the directories depth first. Every block
 * read and skip report goes through the caller's TUdfImportIo. Partition-relative block numbers
 * become disc blocks by adding partitionStart_.
 */
#include "datadisc/udf_import.h"

#include "datadisc/datadisc_texts.h"
#include "datadisc/disc_texts.h"
#include "datadisc/iso_layout.h"
#include "datadisc/iso_structures.h"
#include "datadisc/udf_structures.h"
#include "platform/byte_order.h"

#include <sys/stat.h>
#include <unordered_set>
#include <vector>

namespace vantor::datadisc {

namespace {
using platform::getLE16;
using platform::getLE32;
using platform::getLE64;

// Tag identifier of an extended file entry, accepted by readEntry next to kUdfTagFileEntry and
// read at shifted offsets.
constexpr uint16_t kTagExtendedFileEntry = 266;
// Bounds for a damaged or hostile disc: nesting, descriptors read, blocks of a directory.
constexpr int kMaxDepth = 64;
constexpr uint32_t kMaxSequenceBlocks = 64;
constexpr uint64_t kMaxDirBytes = 64ull << 20;

// What the reader takes from a file entry.
struct TEntry {
  uint8_t Type = 0;
  uint64_t Size = 0;
  uint32_t Mode = 0, Uid = 0, Gid = 0;
  TDateTime Modified{}, Accessed{}, Changed{};
  // The data as runs of logical blocks (recorded ones only), or the bytes in the entry.
  std::vector<std::pair<uint32_t, uint64_t>> Runs; // first block, bytes
  // Used only for data recorded inside the entry, and never longer than Size.
  std::vector<uint8_t> Inline;
  bool Readable = true; // no unrecorded or continued extents, nothing of another partition
};

class TUdfReader {
public:
  TUdfReader(TCompilationTree& tree, const TUdfImportIo& io) : tree_(tree), io_(io) {}

  // Fails unless the anchor is valid and names its own block, and the sequence holds a partition
  // descriptor and a logical volume descriptor whose map names that partition.
  bool open(uint32_t sessionStart) {
    uint8_t b[kBlockSize];
    const uint32_t anchor = sessionStart + kUdfAnchorBlock;
    if (!io_.readBlock(anchor, b) || !udfTagValid(b, kUdfTagAnchor) || getLE32(b + 12) != anchor)
      return false;
    const uint32_t first = getLE32(b + 20);
    // The anchor gives the sequence length in bytes; for example, 32768 gives 16 blocks, and
    // anything over 64 blocks is cut to 64.
    const uint32_t blocks = std::min(getLE32(b + 16) / kBlockSize, kMaxSequenceBlocks);
    bool partition = false, volume = false;
    uint16_t partitionNumber = 0, mapped = 0;
    uint32_t fileSet = 0;
    for (uint32_t i = 0; i < blocks; ++i) {
      if (!io_.readBlock(first + i, b)) return false;
      const uint16_t id = getLE16(b);
      // A terminator ends the scan; unknown or damaged blocks are passed over.
      if (id == kUdfTagTerminating && udfTagValid(b, id)) break;
      if (id == kUdfTagPartition && udfTagValid(b, id)) {
        partitionNumber = getLE16(b + 22);
        partitionStart_ = getLE32(b + 188);
        partition = true;
      } else if (id == kUdfTagLogicalVolume && udfTagValid(b, id)) {
        // One partition map of type 1 (no virtual, sparable or metadata partitions).
        if (getLE32(b + 212) != kBlockSize || getLE32(b + 268) != 1 || b[440] != 1) return false;
        mapped = getLE16(b + 444);
        fileSet = getLE32(b + 252);
        volume = true;
      }
    }
    if (!partition || !volume || mapped != partitionNumber) return false;
    if (!io_.readBlock(partitionStart_ + fileSet, b) || !udfTagValid(b, kUdfTagFileSet)) return false;
    // This is the block part of the root's long allocation descriptor, relative to the partition.
    root_ = getLE32(b + 404);
    return true;
  }

  bool readRoot(TDEntry* root) {
    TEntry e;
    // Only a missing or non-directory root fails the import; a subdirectory that cannot be read is
    // just left empty.
    if (!readEntry(root_, e) || e.Type != kUdfTypeDirectory) return false;
    visited_.insert(root_); // an identifier leading back to the root is not followed
    readDir(e, root, 0);
    return true;
  }

private:
  bool readEntry(uint32_t lb, TEntry& e) {
    uint8_t b[kBlockSize];
    if (!io_.readBlock(partitionStart_ + lb, b)) return false;
    const uint16_t id = getLE16(b);
    if ((id != kUdfTagFileEntry && id != kTagExtendedFileEntry) || !udfTagValid(b, id)) return false;
    const bool extended = id == kTagExtendedFileEntry;
    e.Type = b[27];
    const uint16_t flags = getLE16(b + 34);
    e.Uid = getLE32(b + 36);
    e.Gid = getLE32(b + 40);
    const uint32_t p = getLE32(b + 44);
    // UDF keeps five permission bits per class, at bits 0, 5 and 10; for example, owner rwx is
    // 0x1C00, and 0x1C00 >> 4 & 0700 gives 0700.
    e.Mode = (p & 07) | (p >> 2 & 070) | (p >> 4 & 0700);
    if (flags & 0x40) e.Mode |= 04000;
    if (flags & 0x80) e.Mode |= 02000;
    if (flags & 0x100) e.Mode |= 01000;
    e.Size = getLE64(b + 56);
    e.Accessed = udfTimestampValue(b + 72);
    e.Modified = udfTimestampValue(b + (extended ? 92 : 84));
    e.Changed = udfTimestampValue(b + (extended ? 116 : 96));
    const size_t header = extended ? 216 : kUdfFileEntryHeader;
    const uint32_t ea = getLE32(b + (extended ? 208 : 168)), ad = getLE32(b + (extended ? 212 : 172));
    // The sum is taken in 64 bits so large area lengths cannot wrap past the check.
    if (header + uint64_t{ea} + ad > kBlockSize) return false;
    const uint8_t* a = b + header + ea;
    switch (flags & 7) {
    case 3:
      e.Inline.assign(a, a + std::min<uint64_t>(ad, e.Size));
      break;
    case 0:
    case 1: {
      const size_t step = (flags & 7) == 0 ? 8 : 16;
      for (size_t i = 0; i + step <= ad; i += step) {
        const uint32_t length = getLE32(a + i);
        if ((length & 0x3FFFFFFF) == 0) break;
        // The top two length bits mark unrecorded or continued extents, and a long descriptor may
        // name another partition; such runs are kept, but the file is later refused.
        if (length >> 30 != 0 || (step == 16 && getLE16(a + i + 8) != 0)) e.Readable = false;
        e.Runs.emplace_back(getLE32(a + i + 4), length & 0x3FFFFFFF);
      }
      break;
    }
    default:
      // Other allocation kinds are not decoded, so the entry keeps no runs.
      e.Readable = false;
    }
    return true;
  }

  // The data of a directory entry, bounded.
  bool dirData(const TEntry& e, std::vector<uint8_t>& out) {
    if (!e.Readable) return false;
    if (e.Runs.empty()) {
      out = e.Inline;
      return true;
    }
    uint8_t b[kBlockSize];
    // Each run is read block by block, and its last block is copied only up to the run's byte
    // count; after kMaxDirBytes, no further block is read.
    for (const auto& [block, bytes] : e.Runs)
      for (uint64_t done = 0; done < bytes && out.size() < kMaxDirBytes; done += kBlockSize) {
        if (!io_.readBlock(partitionStart_ + block + static_cast<uint32_t>(done / kBlockSize), b))
          return false;
        out.insert(out.end(), b, b + std::min<uint64_t>(kBlockSize, bytes - done));
      }
    out.resize(std::min<uint64_t>(out.size(), e.Size));
    return true;
  }

  void readDir(const TEntry& d, TDEntry* dir, int depth) {
    std::vector<uint8_t> data;
    if (depth > kMaxDepth || !dirData(d, data)) return;
    size_t pos = 0;
    while (pos + 38 <= data.size()) {
      const uint8_t* f = data.data() + pos;
      if (getLE16(f) != kUdfTagFileIdentifier || !udfTagValid(f, kUdfTagFileIdentifier)) break;
      const uint8_t characteristics = f[18];
      const size_t nameBytes = f[19], use = getLE16(f + 36);
      // Each descriptor is padded to a multiple of 4; for example, a use length of 0 and a 9-byte
      // name give 47 bytes, rounded up to 48.
      const size_t length = (38 + use + nameBytes + 3) & ~size_t{3};
      if (pos + 38 + use + nameBytes > data.size()) break;
      const uint32_t entry = getLE32(f + 24);
      const std::string name = udfNameText(f + 38 + use, nameBytes);
      pos += length;
      if (characteristics & (kUdfFidParent | 4)) continue; // the parent, or deleted
      // A name is one path component: a disc cannot lead a copy out of its folder.
      if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
          name.find('\0') != std::string::npos || name.size() > kMaxPosixName) {
        io_.skipped(texts::format(texts::kImportUnsafeName, name.c_str()));
        continue;
      }
      // A directory whose entry was met before is skipped, which stops loops; a file met again is
      // imported under each name.
      if (!visited_.insert(entry).second && (characteristics & kUdfFidDirectory)) continue;
      TEntry e;
      if (!readEntry(entry, e)) continue;
      TSearchRec rec;
      rec.Name = name;
      rec.Size = e.Size;
      rec.Time = e.Modified;
      rec.TimeValid = true;
      rec.Mode = e.Mode | (e.Type == kUdfTypeDirectory ? S_IFDIR : S_IFREG);
      rec.Uid = e.Uid;
      rec.Gid = e.Gid;
      rec.AccessTime = e.Accessed;
      rec.ChangeTime = e.Changed;
      rec.Attr = characteristics & 1 ? faHidden : 0;
      if (e.Type == kUdfTypeDirectory) {
        rec.Attr |= faDirectory;
        // When AddDirEntry returns null, the subtree is not read.
        rec.Size = 0;
        if (TDEntry* sub = tree_.AddDirEntry(dir, rec)) readDir(e, sub, depth + 1);
        continue;
      }
      if (e.Type != kUdfTypeFile) continue; // links, devices: nothing a later session can list
      // The ISO 9660 trees of a later session record a file as one run of blocks.
      bool oneRun = e.Readable && (e.Size == 0 || !e.Runs.empty());
      // Each run but the last must be whole blocks and end where the next begins. For example,
      // (100, 4096) then (102, 500) pass, but (100, 4096) then (105, 500) do not.
      for (size_t i = 1; oneRun && i < e.Runs.size(); ++i)
        oneRun = e.Runs[i - 1].second % kBlockSize == 0 &&
                 e.Runs[i].first == e.Runs[i - 1].first + e.Runs[i - 1].second / kBlockSize;
      if (!oneRun) {
        io_.skipped(texts::format(texts::kImportNotOneRun, name.c_str()));
        continue;
      }
      // The tree takes absolute blocks; an empty file records block 0.
      const uint32_t extent = e.Runs.empty() ? 0 : partitionStart_ + e.Runs.front().first;
      tree_.AddFileEntry(dir, rec, false, extent, "");
    }
  }

  TCompilationTree& tree_;
  const TUdfImportIo& io_;
  uint32_t partitionStart_ = 0, root_ = 0;
  std::unordered_set<uint32_t> visited_;
};

} // namespace

bool importUdfTree(TCompilationTree& tree, uint32_t sessionStart, TDEntry* root, const TUdfImportIo& io) {
  TUdfReader reader(tree, io);
  // readRoot runs only after open has set partitionStart_ and root_.
  return reader.open(sessionStart) && reader.readRoot(root);
}

} // namespace vantor::datadisc
