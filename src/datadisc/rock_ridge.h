#pragma once
// Rock Ridge (RRIP 1.10) and System Use Sharing Protocol entries: the POSIX side of an
// ISO 9660 directory record. Writing builds a record's entries into a buffer and places
// them in the record and, where they do not fit, in continuation areas (CE); reading
// gathers the entries of a record, following its continuation areas.

#include "datadisc/iso_text.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantor::datadisc {

// Bytes of a CE entry, and the room a record keeps for one.
constexpr size_t kCeEntryBytes = 28;

// What one record says in Rock Ridge.
struct TRrRecord {
  uint32_t Mode = 0, Links = 1, Uid = 0, Gid = 0;
  TDateTime Modified{}, Accessed{}, Changed{};
  std::string_view Name;       // NM; empty for "." and ".."
  std::string_view LinkTarget; // SL
  bool FirstOfRoot = false;    // SP first, ER (the root's "." record)
  uint32_t ChildLink = 0;      // CL: the relocated directory's block
  uint32_t ParentLink = 0;     // PL: the real parent's block
  bool Relocated = false;      // RE
};

// Appends the entries of a record to out.
void appendRockRidge(const TRrRecord& r, std::vector<uint8_t>& out);

// Where continuation areas go: a cursor over the blocks of the continuation area, never
// letting one area cross a block.
struct TContinuationArea {
  uint32_t StartBlock = 0;  // absolute block of the area (known when writing)
  uint8_t* Bytes = nullptr; // the area's bytes when writing, null while sizing
  uint64_t Block = 0;       // next free place, relative to the area
  uint32_t Used = 0;
  uint64_t Blocks() const { return Block + (Used > 0 ? 1 : 0); }
};

// Places the entries su (whole entries, back to back) in a record with room bytes for
// them: what fits stays in the record (written to record when not null), the rest goes
// to continuation areas behind a CE entry. Returns the bytes used in the record.
size_t systemUseInRecord(const std::vector<uint8_t>& su, size_t room);
size_t placeSystemUse(const std::vector<uint8_t>& su, size_t room, TContinuationArea& area, uint8_t* record);

// What a reader takes from the Rock Ridge entries of one record.
struct TRrRead {
  bool HasRockRidge = false; // any entry of RRIP seen
  std::string Name;          // NM, joined
  bool NameCurrentOrParent = false;
  uint32_t Mode = 0, Links = 0, Uid = 0, Gid = 0;
  bool HasMode = false;
  TDateTime Modified{}, Accessed{}, Changed{};
  bool HasModified = false, HasAccessed = false, HasChanged = false;
  std::string LinkTarget; // SL, joined
  bool HasLink = false;
  uint32_t ChildLink = 0;       // CL
  bool Relocated = false;       // RE
  bool SharingProtocol = false; // SP seen (root "." only)
  uint8_t SkipBytes = 0;        // SP's LEN_SKP
};

// Reads the entries of a system use area; readBlock fetches a continuation area's block
// (false when it cannot). At most a few continuation areas are followed.
void readRockRidge(const uint8_t* su, size_t length, const std::function<bool(uint32_t, uint8_t*)>& readBlock,
                   TRrRead& out);

} // namespace vantor::datadisc
