/*
 * Encodes and decodes the Rock Ridge System Use entries of ISO 9660 directory records.
 * appendRockRidge builds the entry list for one record, with SP and ER only for the root's first
 * record. placeSystemUse splits a list too long for its record between the record and chained CE
 * continuation areas. systemUseInRecord predicts the in-record length without writing.
 * readRockRidge parses a record's entries back into TRrRead and follows CE links up to a fixed
 * number of hops.
 */
#include "datadisc/rock_ridge.h"

#include "platform/byte_order.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

namespace vantor::datadisc {

namespace {
// The extension reference of RRIP 1.10, as readers expect it in the root's "." record.
constexpr std::string_view kErId = "RRIP_1991A";
constexpr std::string_view kErDescriptor =
    "THE ROCK RIDGE INTERCHANGE PROTOCOL PROVIDES SUPPORT FOR POSIX FILE SYSTEM SEMANTICS";
constexpr std::string_view kErSource =
    "PLEASE CONTACT DISC PUBLISHER FOR SPECIFICATION SOURCE.  SEE PUBLISHER "
    "IDENTIFIER IN PRIMARY VOLUME DESCRIPTOR FOR CONTACT INFORMATION.";
// The longest entry: its length is one byte.
constexpr size_t kMaxEntry = 255;
// Continuation areas a reader follows for one record: a hostile disc cannot make it loop.
constexpr int kMaxContinuations = 16;

// Bits of the RR entry's flag byte, one for each kind of entry that follows it.
enum : uint8_t { rrPX = 1, rrSL = 4, rrNM = 8, rrCL = 16, rrPL = 32, rrRE = 64, rrTF = 128 };

// Appends a zeroed entry of length bytes carrying the signature, the length byte and version 1,
// and returns its offset. The offset, not a pointer, is returned because the resize may reallocate
// out. length must fit one byte.
size_t begin(std::vector<uint8_t>& out, const char* sig, size_t length) {
  const size_t at = out.size();
  out.resize(at + length, 0);
  out[at] = static_cast<uint8_t>(sig[0]);
  out[at + 1] = static_cast<uint8_t>(sig[1]);
  out[at + 2] = static_cast<uint8_t>(length);
  out[at + 3] = 1;
  return at;
}

// A time in the 7-byte form of a directory record, as UTC: exact wherever it is read.
void putTime(uint8_t* p, TDateTime t) {
  const auto secs = std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
  std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  // tm_year counts years since 1900 and the field holds one byte, so years before 1900 become 0
  // and years after 2155 become 255. The zero offset byte marks the time as UTC.
  p[0] = static_cast<uint8_t>(std::clamp(tm.tm_year, 0, 255));
  p[1] = static_cast<uint8_t>(tm.tm_mon + 1);
  p[2] = static_cast<uint8_t>(tm.tm_mday);
  p[3] = static_cast<uint8_t>(tm.tm_hour);
  p[4] = static_cast<uint8_t>(tm.tm_min);
  p[5] = static_cast<uint8_t>(tm.tm_sec);
  p[6] = 0;
}

TDateTime getTime(const uint8_t* p) {
  std::tm tm{};
  tm.tm_year = p[0];
  // Out-of-range fields fall back to defaults instead of failing the record.
  tm.tm_mon = p[1] >= 1 && p[1] <= 12 ? p[1] - 1 : 0;
  tm.tm_mday = p[2] >= 1 && p[2] <= 31 ? p[2] : 1;
  tm.tm_hour = p[3] < 24 ? p[3] : 0;
  tm.tm_min = p[4] < 60 ? p[4] : 0;
  tm.tm_sec = p[5] < 60 ? p[5] : 0;
  const auto offset = static_cast<int8_t>(p[6]);
  // The offset byte is signed and counts 15-minute steps: an offset of 4 subtracts 60 minutes to
  // turn local time into UTC.
  const std::time_t utc = timegm(&tm) - static_cast<std::time_t>(offset) * 15 * 60;
  return std::chrono::system_clock::from_time_t(utc);
}

// NM entries: a name longer than one entry holds continues in the next.
void appendName(std::string_view name, std::vector<uint8_t>& out) {
  // Each NM entry carries at most 250 name bytes. A 600-byte name becomes entries of 250, 250 and
  // 100 bytes, and the first two have the continue flag set.
  do {
    const size_t part = std::min(name.size(), kMaxEntry - 5);
    const size_t at = begin(out, "NM", 5 + part);
    out[at + 4] = part < name.size() ? 1 : 0;
    std::memcpy(out.data() + at + 5, name.data(), part);
    name.remove_prefix(part);
  } while (!name.empty());
}

// SL entries: the target as components ("/" the root, "." and ".." by flag); a component
// or a target longer than one entry holds continues.
void appendLink(std::string_view target, std::vector<uint8_t>& out) {
  struct Component {
    uint8_t flags;
    std::string_view text;
  };
  std::vector<Component> parts;
  // Flag 8 stands for the root component.
  if (!target.empty() && target.front() == '/') parts.push_back({8, {}});
  size_t start = 0;
  while (start <= target.size()) {
    size_t end = target.find('/', start);
    if (end == std::string_view::npos) end = target.size();
    std::string_view c = target.substr(start, end - start);
    // Flags 2 and 4 stand for "." and "..". Empty components, from doubled or trailing slashes,
    // are dropped; the loop runs to start == size so that the text after the last slash is still
    // taken.
    if (c == ".")
      parts.push_back({2, {}});
    else if (c == "..")
      parts.push_back({4, {}});
    else if (!c.empty())
      parts.push_back({0, c});
    start = end + 1;
  }
  size_t at = begin(out, "SL", 5);
  // room is the number of bytes still free in the current SL entry.
  const auto room = [&] { return kMaxEntry - (out.size() - at); };
  // Closes the current entry with its continue flag and final length, then opens a new one.
  const auto next = [&] {
    out[at + 4] = 1; // continues in the next SL
    out[at + 2] = static_cast<uint8_t>(out.size() - at);
    at = begin(out, "SL", 5);
  };
  for (const Component& c : parts) {
    std::string_view text = c.text;
    do {
      // A component that fits in one entry is never split across two (some readers
      // join such halves wrongly); only one longer than any entry continues.
      if (room() < 2 + std::min(text.size(), kMaxEntry - 7) || room() < 3) next();
      const size_t piece = std::min(text.size(), room() - 2);
      out.push_back(static_cast<uint8_t>(c.flags | (piece < text.size() ? 1 : 0)));
      out.push_back(static_cast<uint8_t>(piece));
      out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(piece));
      text.remove_prefix(piece);
    } while (!text.empty());
  }
  // The last entry keeps its continue flag clear.
  out[at + 2] = static_cast<uint8_t>(out.size() - at);
}
} // namespace

void appendRockRidge(const TRrRecord& r, std::vector<uint8_t>& out) {
  if (r.FirstOfRoot) {
    const size_t sp = begin(out, "SP", 7);
    out[sp + 4] = 0xBE;
    out[sp + 5] = 0xEF;
  }
  // RR: which entries follow (RRIP 1.09 readers look for it).
  const size_t rr = begin(out, "RR", 5);
  // PX and TF are written in every record; the other entries are written only when their field is
  // set.
  uint8_t flags = rrPX | rrTF;
  // Four both-endian 32-bit fields, the mode, links, uid and gid, at offsets 4, 12, 20 and 28.
  const size_t px = begin(out, "PX", 36);
  platform::putBoth32(out.data() + px + 4, r.Mode);
  platform::putBoth32(out.data() + px + 12, r.Links);
  platform::putBoth32(out.data() + px + 20, r.Uid);
  platform::putBoth32(out.data() + px + 28, r.Gid);
  // TF: modification, access and attribute change times.
  const size_t tf = begin(out, "TF", 5 + 3 * 7);
  // These flag bits select three 7-byte times: modification, access and attribute change.
  // readRockRidge maps bits 1 to 3 in the same way.
  out[tf + 4] = 0x02 | 0x04 | 0x08;
  putTime(out.data() + tf + 5, r.Modified);
  putTime(out.data() + tf + 12, r.Accessed);
  putTime(out.data() + tf + 19, r.Changed);
  if (!r.LinkTarget.empty()) {
    flags |= rrSL;
    appendLink(r.LinkTarget, out);
  }
  if (!r.Name.empty()) {
    flags |= rrNM;
    appendName(r.Name, out);
  }
  if (r.ChildLink) {
    flags |= rrCL;
    platform::putBoth32(out.data() + begin(out, "CL", 12) + 4, r.ChildLink);
  }
  if (r.ParentLink) {
    flags |= rrPL;
    platform::putBoth32(out.data() + begin(out, "PL", 12) + 4, r.ParentLink);
  }
  if (r.Relocated) {
    flags |= rrRE;
    begin(out, "RE", 4);
  }
  // The RR flags are filled in last, once every optional entry is known.
  out[rr + 4] = flags;
  if (r.FirstOfRoot) {
    // The entry length is stored in one byte, so the three ER texts plus 8 must stay within 255.
    const size_t er = begin(out, "ER", 8 + kErId.size() + kErDescriptor.size() + kErSource.size());
    uint8_t* p = out.data() + er;
    p[4] = static_cast<uint8_t>(kErId.size());
    p[5] = static_cast<uint8_t>(kErDescriptor.size());
    p[6] = static_cast<uint8_t>(kErSource.size());
    p[7] = 1;
    std::memcpy(p + 8, kErId.data(), kErId.size());
    std::memcpy(p + 8 + kErId.size(), kErDescriptor.data(), kErDescriptor.size());
    std::memcpy(p + 8 + kErId.size() + kErDescriptor.size(), kErSource.data(), kErSource.size());
  }
}

// Returns the record bytes the list takes: all of it when it fits; otherwise, the whole entries
// that fit while leaving room for a CE, plus that CE. It repeats the first loop of placeSystemUse,
// so the two must change together.
size_t systemUseInRecord(const std::vector<uint8_t>& su, size_t room) {
  if (su.size() <= room) return su.size();
  size_t pos = 0;
  while (pos < su.size() && pos + su[pos + 2] + kCeEntryBytes <= room) pos += su[pos + 2];
  return pos + kCeEntryBytes;
}

// With a null record or a null area.Bytes, nothing is copied, but area.Block and area.Used still
// advance, so a sizing pass reserves the same space as the writing pass.
size_t placeSystemUse(const std::vector<uint8_t>& su, size_t room, TContinuationArea& area, uint8_t* record) {
  const size_t total = su.size();
  if (total <= room) {
    if (record) std::memcpy(record, su.data(), total);
    return total;
  }
  const auto entryLength = [&](size_t pos) { return size_t{su[pos + 2]}; };
  size_t pos = 0;
  while (pos < total && pos + entryLength(pos) + kCeEntryBytes <= room) pos += entryLength(pos);
  if (record) std::memcpy(record, su.data(), pos);
  uint8_t* ce = record ? record + pos : nullptr;
  const size_t inRecord = pos + kCeEntryBytes;
  while (pos < total) {
    // One continuation area per block at most; a longer rest continues behind another CE.
    size_t chunk = 0;
    // A rest of up to 2048 bytes goes whole into one area. A longer rest takes as many whole
    // entries as fit in 2048 bytes together with a trailing CE.
    if (total - pos <= 2048) {
      chunk = total - pos;
    } else {
      while (pos + chunk < total && chunk + entryLength(pos + chunk) + kCeEntryBytes <= 2048)
        chunk += entryLength(pos + chunk);
    }
    const bool more = pos + chunk < total;
    const size_t need = chunk + (more ? kCeEntryBytes : 0);
    // A chunk that does not fit in what is left of the current block starts at the next block.
    if (area.Used + need > 2048) {
      ++area.Block;
      area.Used = 0;
    }
    const uint64_t block = area.Block;
    const uint32_t offset = area.Used;
    area.Used += static_cast<uint32_t>(need);
    // dest is null in a sizing pass.
    uint8_t* dest = area.Bytes ? area.Bytes + block * 2048 + offset : nullptr;
    if (ce) {
      ce[0] = 'C';
      ce[1] = 'E';
      ce[2] = kCeEntryBytes;
      ce[3] = 1;
      // The CE fields give the block, the offset and the length of the chunk, each as both-endian
      // 32 bits.
      platform::putBoth32(ce + 4, area.StartBlock + static_cast<uint32_t>(block));
      platform::putBoth32(ce + 12, offset);
      platform::putBoth32(ce + 20, static_cast<uint32_t>(need));
    }
    if (dest) std::memcpy(dest, su.data() + pos, chunk);
    // The next CE goes at the end of this chunk in the area and points to the following chunk.
    ce = dest && more ? dest + chunk : nullptr;
    pos += chunk;
  }
  return inRecord;
}

void readRockRidge(const uint8_t* su, size_t length, const std::function<bool(uint32_t, uint8_t*)>& readBlock,
                   TRrRead& out) {
  std::vector<uint8_t> area;
  bool nameContinues = false, linkContinues = false, componentContinues = false;
  // The record itself plus at most kMaxContinuations areas.
  for (int hop = 0; hop <= kMaxContinuations; ++hop) {
    uint32_t ceBlock = 0, ceOffset = 0, ceLength = 0;
    for (size_t pos = 0; pos + 4 <= length;) {
      const uint8_t* e = su + pos;
      const size_t len = e[2];
      // An entry shorter than 4 bytes, or one that overruns the area, ends parsing of this area.
      if (len < 4 || pos + len > length) break;
      pos += len;
      const std::string_view sig(reinterpret_cast<const char*>(e), 2);
      if (sig == "ST") break;
      if (sig == "SP" && len >= 7 && e[4] == 0xBE && e[5] == 0xEF) {
        out.SharingProtocol = true;
        out.SkipBytes = e[6];
      } else if (sig == "CE" && len >= 28) {
        ceBlock = platform::getLE32(e + 4);
        ceOffset = platform::getLE32(e + 12);
        ceLength = platform::getLE32(e + 20);
      } else if (sig == "RR") {
        out.HasRockRidge = true;
      } else if (sig == "PX" && len >= 36) {
        out.HasRockRidge = out.HasMode = true;
        out.Mode = platform::getLE32(e + 4);
        out.Links = platform::getLE32(e + 12);
        out.Uid = platform::getLE32(e + 20);
        out.Gid = platform::getLE32(e + 28);
      } else if (sig == "NM" && len >= 5) {
        out.HasRockRidge = true;
        // Flags 2 and 4 mark a name for the current or the parent directory.
        if (e[4] & 6) {
          out.NameCurrentOrParent = true;
        } else {
          // nameContinues and the other continue flags are declared outside the hop loop, so a
          // name or link split across areas is joined.
          if (!nameContinues) out.Name.clear();
          out.Name.append(reinterpret_cast<const char*>(e + 5), len - 5);
        }
        nameContinues = (e[4] & 1) != 0;
      } else if (sig == "SL" && len >= 5) {
        out.HasRockRidge = out.HasLink = true;
        if (!linkContinues) out.LinkTarget.clear();
        for (size_t c = 5; c + 2 <= len;) {
          const uint8_t flags = e[c];
          const size_t n = e[c + 1];
          if (c + 2 + n > len) break;
          // A component continued from the previous one is appended without a separating '/'.
          const bool joined = componentContinues;
          if (!joined && !out.LinkTarget.empty() && out.LinkTarget.back() != '/')
            out.LinkTarget.push_back('/');
          // A root component replaces everything gathered so far with "/".
          if (flags & 8)
            out.LinkTarget.assign(1, '/');
          else if (flags & 2)
            out.LinkTarget.push_back('.');
          else if (flags & 4)
            out.LinkTarget.append(2, '.');
          else
            out.LinkTarget.append(reinterpret_cast<const char*>(e + c + 2), n);
          componentContinues = (flags & 1) != 0;
          c += 2 + n;
        }
        linkContinues = (e[4] & 1) != 0;
      } else if (sig == "TF" && len >= 5) {
        out.HasRockRidge = true;
        const uint8_t flags = e[4];
        // Bit 7 selects the 17-byte long form, whose times are skipped. Only the 7-byte form is
        // decoded: flags 0x0E read times at offsets 5, 12 and 19, as appendRockRidge writes them.
        const size_t size = (flags & 0x80) ? 17 : 7;
        size_t p = 5;
        for (int bit = 0; bit < 7; ++bit) {
          if (!(flags & (1 << bit))) continue;
          if (p + size > len) break;
          if (size == 7) {
            const TDateTime t = getTime(e + p);
            if (bit == 1) out.Modified = t, out.HasModified = true;
            if (bit == 2) out.Accessed = t, out.HasAccessed = true;
            if (bit == 3) out.Changed = t, out.HasChanged = true;
          }
          p += size;
        }
      } else if (sig == "CL" && len >= 12) {
        out.HasRockRidge = true;
        out.ChildLink = platform::getLE32(e + 4);
      } else if (sig == "RE") {
        out.HasRockRidge = out.Relocated = true;
      }
    }
    // The parse ends when there is no CE, or when there is no way to read blocks.
    if (ceLength == 0 || !readBlock) return;
    const uint64_t end = uint64_t{ceOffset} + ceLength;
    // For example, offset 2000 with length 100 ends at byte 2100 and needs 2 blocks.
    const uint32_t blocks = static_cast<uint32_t>((end + 2047) / 2048);
    if (blocks > 2) return; // a continuation area lies within a block or two at most
    area.assign(size_t{blocks} * 2048, 0);
    for (uint32_t b = 0; b < blocks; ++b)
      if (!readBlock(ceBlock + b, area.data() + size_t{b} * 2048)) return;
    // The next hop parses the area just read as if it were the record.
    su = area.data() + ceOffset;
    length = ceLength;
  }
}

} // namespace vantor::datadisc
