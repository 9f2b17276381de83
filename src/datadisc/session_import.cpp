// Reading the directory tree of a session from the disc into the compilation as imported
// entries (they keep their blocks and are not written again), and copying files out.

#include "datadisc/datadisc_texts.h"
#include "datadisc/disc_texts.h"
#include "datadisc/iso_structures.h"
#include "datadisc/kes_burner.h"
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
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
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

enum class TTreeKind { Iso, Joliet };

class TSessionReader {
public:
  TSessionReader(TKesBurner& burner, TCompilationTree& tree) : d_(burner), tree_(tree) {}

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
        if (kind == TTreeKind::Iso && r[0] == 0 && r[1] == 0 && r[2] == 0 && r[3] == 0 && r[5] == 0x55 &&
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
        std::string text;
        if (kind == TTreeKind::Joliet) {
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
        if (auto semi = text.find(';'); semi != std::string::npos) text.resize(semi);
        // An ISO file name always has its separator: "README." is the file README.
        if (kind == TTreeKind::Iso && !text.empty() && text.back() == '.' && text.find('.') == text.size() - 1)
          text.pop_back();
        if (text.empty()) continue;
        const uint8_t flags = r[25];
        TSearchRec rec;
        rec.Name = text;
        rec.Size = platform::getLE32(r + 10);
        rec.Time = recordDate(r + 18);
        rec.TimeValid = true;
        rec.Attr = ((flags & 0x02) ? 16u : 0u) | ((flags & 0x01) ? 2u : 0u);
        const uint32_t recExtent = platform::getLE32(r + 2);
        if (flags & 0x02) {
          TDEntry* sub = tree_.AddDirEntry(dir, rec);
          if (sub) readDir(recExtent, rec.Size, sub, kind, depth + 1);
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

  TKesBurner& d_;
  TCompilationTree& tree_;
  std::unordered_set<uint32_t> visited_;
};

} // namespace

bool TKesBurner::ImportSession(int number, TDEntry* target) {
  const int sessions = SessionCount();
  if (sessions == 0) return false;
  if (number < 0 || number == 255 || number > sessions) number = sessions;
  debug(texts::format(texts::kImporting, number), 1);
  if (!ReadTrackInfo(static_cast<uint8_t>(number))) {
    debug(texts::format(texts::kImportError, number), 4);
    return false;
  }
  const uint32_t start = TrackInfo.TrackStart;
  TDEntry* root = target ? target : tree_.Root();
  TSessionReader reader(*this, tree_);
  uint8_t block[kBlockSize];
  for (uint8_t wanted : {uint8_t{2}, uint8_t{1}}) {
    for (uint32_t lba = start + 16; lba <= start + 36; ++lba) {
      if (!Read10(lba, 1, sizeof block, block) || std::memcmp(block + 1, "CD001", 5) != 0) continue;
      if (block[0] == 255) break;
      if (block[0] != wanted) continue;
      reader.readDir(platform::getLE32(block + 158), platform::getLE32(block + 166), root,
                     wanted == 2 ? TTreeKind::Joliet : TTreeKind::Iso, 0);
      return true;
    }
  }
  debug(texts::format(texts::kImportNoIso, number), 4);
  return false;
}

bool TKesBurner::ExtractFile(const TFEntry* entry, const std::string& destination) {
  if (!entry || entry->SubDir) return false;
  debug(texts::format(texts::kExtracting, entry->LongName.c_str(), destination.c_str()), 1);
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
  const auto secs =
      std::chrono::duration_cast<std::chrono::seconds>(entry->EntryDate.time_since_epoch()).count();
  const timespec times[2] = {{static_cast<time_t>(secs), 0}, {static_cast<time_t>(secs), 0}};
  ::futimens(fd, times);
  ::close(fd);
  if (!ok) ::unlink(destination.c_str());
  return ok;
}

} // namespace vantor::datadisc
