// Reading the directory tree of a session from the disc into the compilation as imported
// entries (they keep their blocks and are not written again), and copying files out.

#include "datadisc/datadisc_texts.h"
#include "datadisc/disc_texts.h"
#include "datadisc/iso_structures.h"
#include "datadisc/iso_text.h"
#include "datadisc/kes_burner.h"
#include "datadisc/rock_ridge.h"
#include "datadisc/udf_import.h"
#include "drive/incomplete_track.h"
#include "platform/byte_order.h"
#include "platform/posix_io.h"

#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace vantor::datadisc {

namespace {

constexpr size_t kJolietNameMax = 214;
constexpr size_t kIsoNameMax = 240;
// Bounds for a damaged or hostile disc: nesting, and blocks of one directory.
constexpr int kMaxDepth = 64;
constexpr uint32_t kMaxDirBlocks = 65536;
constexpr uint32_t kExtractBlocks = 31;

// UTF-16 big-endian to UTF-8 (pairs joined, lone surrogates as U+FFFD).
std::string fromUtf16BE(const uint8_t* p, size_t bytes) {
  std::string out;
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    uint32_t c = platform::getBE16(p + i);
    if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes) {
      const uint32_t lo = platform::getBE16(p + i + 2);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        i += 2;
      } else {
        c = 0xFFFD;
      }
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    appendUtf8(out, c);
  }
  return out;
}

// A record date (years since 1900, month, day, hour, minute, second) as local time; an
// impossible date gives the first day of its month.
TDateTime recordDate(const uint8_t* d) {
  std::tm tm{};
  tm.tm_year = d[0];
  tm.tm_mon = d[1] >= 1 && d[1] <= 12 ? d[1] - 1 : 0;
  tm.tm_mday = d[2] >= 1 && d[2] <= 31 ? d[2] : 1;
  tm.tm_hour = d[3] < 24 ? d[3] : 0;
  tm.tm_min = d[4] < 60 ? d[4] : 0;
  tm.tm_sec = d[5] < 60 ? d[5] : 0;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// The primary tree read with its Rock Ridge entries, the Joliet tree, or the primary
// tree by its ISO names.
enum class TTreeKind { RockRidge, Joliet, Iso };

// Where a record's system use area starts: after the identifier and its padding byte.
size_t systemUseOffset(const uint8_t* r) { return 33 + r[32] + ((r[32] & 1) == 0 ? 1 : 0); }

class TSessionReader {
public:
  TSessionReader(TKesBurner& burner, TCompilationTree& tree) : d_(burner), tree_(tree) {}

  // Whether the tree at this root directory carries Rock Ridge: the root's "." record
  // starts with SP and holds RRIP entries. Sets the bytes each area skips.
  bool findRockRidge(uint32_t rootExtent) {
    uint8_t block[kBlockSize];
    if (!d_.Read10(rootExtent, 1, sizeof block, block)) return false;
    const size_t len = block[0];
    if (len < 34 || block[32] != 1) return false;
    const size_t su = systemUseOffset(block);
    if (su >= len) return false;
    TRrRead rr;
    readRockRidge(block + su, len - su, readBlock(), rr);
    skip_ = rr.SkipBytes;
    return rr.SharingProtocol && rr.HasRockRidge;
  }

  void readDir(uint32_t extent, uint64_t length, TDEntry* dir, TTreeKind kind, int depth) {
    if (depth > kMaxDepth || !visited_.insert(extent).second) return;
    const uint64_t blocks = std::min<uint64_t>((length + kBlockSize - 1) / kBlockSize, kMaxDirBlocks);
    uint8_t block[kBlockSize];
    // A file of several sections comes as several records of one name.
    TSearchRec pending;
    uint32_t pendingExtent = 0;
    bool havePending = false;
    for (uint64_t b = 0; b < blocks; ++b) {
      if (!d_.Read10(static_cast<uint32_t>(extent + b), 1, sizeof block, block)) return;
      size_t off = 0;
      while (off < 2015) {
        const uint8_t* r = block + off;
        if (kind != TTreeKind::Joliet && r[0] == 0 && r[1] == 0 && r[2] == 0 && r[3] == 0 && r[5] == 0x55 &&
            r[6] == 0x58 && r[7] == 0x41) {
          off += 14;
          continue;
        }
        const size_t len = r[0];
        if (len == 0 || off + len > kBlockSize || len < 34) break;
        off += len;
        const size_t nameLen = r[32];
        if (33 + nameLen > len) continue;
        const uint8_t* name = r + 33;
        if (nameLen == 1 && (name[0] == 0 || name[0] == 1)) continue;
        TRrRead rr;
        if (kind == TTreeKind::RockRidge) {
          const size_t su = systemUseOffset(r) + skip_;
          if (su < len) readRockRidge(r + su, len - su, readBlock(), rr);
          if (rr.Relocated) continue; // listed where its CL record stands
        }
        std::string text;
        if (kind == TTreeKind::RockRidge && !rr.Name.empty()) {
          text = rr.Name;
        } else if (kind == TTreeKind::Joliet) {
          if (nameLen > kJolietNameMax) {
            longName(std::string(reinterpret_cast<const char*>(name), nameLen));
            continue;
          }
          text = fromUtf16BE(name, nameLen);
        } else {
          if (nameLen >= kIsoNameMax) {
            longName(std::string(reinterpret_cast<const char*>(name), nameLen));
            continue;
          }
          text.assign(reinterpret_cast<const char*>(name), nameLen);
        }
        if (kind != TTreeKind::RockRidge || rr.Name.empty()) {
          if (auto semi = text.find(';'); semi != std::string::npos) text.resize(semi);
          // An ISO file name always has its separator: "README." is the file README.
          if (kind != TTreeKind::Joliet && !text.empty() && text.back() == '.' &&
              text.find('.') == text.size() - 1)
            text.pop_back();
        }
        if (text.size() > kMaxPosixName) {
          longName(text.substr(0, 120));
          continue;
        }
        // A name is one path component: a disc cannot lead a copy out of its folder.
        if (text.empty() || text == "." || text == ".." || text.find('/') != std::string::npos ||
            text.find('\0') != std::string::npos) {
          d_.debug(texts::format(texts::kImportUnsafeName, text.c_str()), 4);
          continue;
        }
        uint8_t flags = r[25];
        TSearchRec rec;
        rec.Name = text;
        rec.Size = platform::getLE32(r + 10);
        rec.Time = recordDate(r + 18);
        rec.TimeValid = true;
        uint32_t recExtent = platform::getLE32(r + 2);
        if (rr.HasMode) {
          rec.Mode = rr.Mode;
          rec.Uid = rr.Uid;
          rec.Gid = rr.Gid;
        }
        if (rr.HasModified) rec.Time = rr.Modified;
        if (rr.HasAccessed) rec.AccessTime = rr.Accessed;
        if (rr.HasChanged) rec.ChangeTime = rr.Changed;
        if (rr.ChildLink) {
          // A directory relocated by Rock Ridge: its own "." record tells its size.
          uint8_t first[kBlockSize];
          if (!d_.Read10(rr.ChildLink, 1, sizeof first, first) || first[0] < 34) continue;
          recExtent = rr.ChildLink;
          rec.Size = platform::getLE32(first + 10);
          flags |= 0x02;
        }
        if (rr.HasLink && !(flags & 0x02)) {
          rec.LinkTarget = rr.LinkTarget;
          rec.Size = 0;
          recExtent = 0;
          if (rec.LinkTarget.empty()) continue;
        }
        rec.Attr = ((flags & 0x02) ? 16u : 0u) | ((flags & 0x01) ? 2u : 0u);
        if (flags & 0x02) {
          TDEntry* sub = tree_.AddDirEntry(dir, rec);
          if (sub) readDir(recExtent, rec.Size, sub, kind, depth + 1);
          // The relocation directory at the root holds only what CL records lead to:
          // left empty, it is no folder of the user's (a new session makes its own).
          if (sub && !sub->FirstChild && depth == 0 && kind == TTreeKind::RockRidge &&
              upperAZ(std::string_view(reinterpret_cast<const char*>(name), nameLen)) == "RR_MOVED")
            tree_.RemoveEntry(dir == tree_.Root() ? "\\" : dir->DirPath, sub->LongName);
          continue;
        }
        if (havePending && pending.Name == rec.Name) {
          pending.Size += rec.Size;
        } else {
          if (havePending) tree_.AddFileEntry(dir, pending, false, pendingExtent, "");
          pending = rec;
          pendingExtent = recExtent;
        }
        havePending = true;
        if (!(flags & 0x80)) {
          tree_.AddFileEntry(dir, pending, false, pendingExtent, "");
          havePending = false;
        }
      }
    }
    if (havePending) tree_.AddFileEntry(dir, pending, false, pendingExtent, "");
  }

private:
  void longName(const std::string& raw) { d_.debug(texts::format(texts::kImportLongName, raw.c_str()), 4); }

  std::function<bool(uint32_t, uint8_t*)> readBlock() {
    return [this](uint32_t lba, uint8_t* out) { return d_.Read10(lba, 1, kBlockSize, out); };
  }

  TKesBurner& d_;
  TCompilationTree& tree_;
  std::unordered_set<uint32_t> visited_;
  uint8_t skip_ = 0;
};

} // namespace

bool TKesBurner::ImportSession(int number, TDEntry* target) {
  const int sessions = SessionCount();
  if (sessions == 0) return false;
  const bool last = number < 0 || number == 255 || number > sessions;
  if (last) number = sessions;
  // The session of a track a cut-short write left open is no volume to read: the last
  // complete one stands in for "the last", and asked for by number it is refused.
  if (const drive::TIncompleteTrack open = drive::FindIncompleteTrack(*this);
      open.found() && open.Session == number) {
    debug(texts::format(texts::kImportIncomplete, number), 4);
    if (!last || number == 1) return false;
    --number;
  }
  debug(texts::format(texts::kImporting, number), 1);
  if (!ReadTrackInfo(static_cast<uint8_t>(number))) {
    debug(texts::format(texts::kImportError, number), 4);
    return false;
  }
  const uint32_t start = TrackInfo.TrackStart;
  TDEntry* root = target ? target : tree_.Root();
  TSessionReader reader(*this, tree_);
  // Rock Ridge first (names, modes, times and links as on the source), then UDF (names,
  // modes and times), then Joliet, then ISO.
  uint8_t block[kBlockSize];
  // The first volume descriptor of a type in the session, into block.
  const auto findDescriptor = [&](uint8_t type) {
    for (uint32_t lba = start + 16; lba <= start + 36; ++lba) {
      if (!Read10(lba, 1, sizeof block, block) || std::memcmp(block + 1, "CD001", 5) != 0) continue;
      if (block[0] == 255) return false;
      if (block[0] == type) return true;
    }
    return false;
  };
  if (findDescriptor(1) && reader.findRockRidge(platform::getLE32(block + 158))) {
    reader.readDir(platform::getLE32(block + 158), platform::getLE32(block + 166), root, TTreeKind::RockRidge,
                   0);
    return true;
  }
  TUdfImportIo io;
  io.readBlock = [this](uint32_t lba, uint8_t* out) { return Read10(lba, 1, kBlockSize, out); };
  io.skipped = [this](const std::string& message) { debug(message, 4); };
  if (importUdfTree(tree_, start, root, io)) return true;
  for (TTreeKind kind : {TTreeKind::Joliet, TTreeKind::Iso}) {
    if (!findDescriptor(kind == TTreeKind::Joliet ? 2 : 1)) continue;
    reader.readDir(platform::getLE32(block + 158), platform::getLE32(block + 166), root, kind, 0);
    return true;
  }
  debug(texts::format(texts::kImportNoIso, number), 4);
  return false;
}

bool TKesBurner::ExtractFile(const TFEntry* entry, const std::string& destination) {
  if (!entry || entry->SubDir) return false;
  debug(texts::format(texts::kExtracting, entry->LongName.c_str(), destination.c_str()), 1);
  if (entry->IsLink()) {
    // A link recorded as a link is made again as one (an existing file is not replaced).
    if (::symlink(entry->LinkTarget.c_str(), destination.c_str()) == 0) return true;
    debug(texts::format(texts::kCantCreateFile, destination.c_str()), 0);
    return false;
  }
  const int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    debug(texts::format(texts::kCantCreateFile, destination.c_str()), 0);
    return false;
  }
  std::vector<uint8_t> buf(kExtractBlocks * kBlockSize);
  uint64_t done = 0;
  bool ok = true;
  while (done < entry->EntrySize) {
    const uint64_t piece = std::min<uint64_t>(entry->EntrySize - done, buf.size());
    const auto blocks = static_cast<uint16_t>((piece + kBlockSize - 1) / kBlockSize);
    const auto lba = static_cast<uint32_t>(entry->IsoExtent + done / kBlockSize);
    if (!Read10(lba, blocks, blocks * kBlockSize, buf.data())) {
      debug(texts::format(texts::kCantReadDisc, lba, LastErrorText.c_str()), 0);
      ok = false;
      break;
    }
    if (!platform::writeFull(fd, buf.data(), piece).complete(piece)) {
      debug(texts::format(texts::kCantWriteFile, destination.c_str(), "write failed"), 0);
      ok = false;
      break;
    }
    done += piece;
  }
  // The recorded permissions (never set-user-ID, set-group-ID or sticky bits from a disc)
  // and times.
  if (ok && entry->Mode != 0) ::fchmod(fd, static_cast<mode_t>(entry->Mode & 0777));
  const auto stamp = [](TDateTime t) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  };
  const TDateTime accessed = entry->AccessDate == TDateTime{} ? entry->EntryDate : entry->AccessDate;
  const timespec times[2] = {stamp(accessed), stamp(entry->EntryDate)};
  ::futimens(fd, times);
  ::close(fd);
  if (!ok) ::unlink(destination.c_str());
  return ok;
}

} // namespace vantor::datadisc
