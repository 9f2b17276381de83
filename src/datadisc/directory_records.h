#pragma once
// The directory records of one directory in one tree, as the layout measures them and
// the header image holds them: "." and "..", then the children in the order of the tree
// (multi-extent files in sections), with the Rock Ridge entries of the ISO tree.

#include "datadisc/iso_layout.h"
#include "datadisc/iso_structures.h"
#include "datadisc/rock_ridge.h"

#include <vector>

namespace vantor::datadisc {

enum class TTree { Iso, Joliet };

class TDirectoryRecords {
public:
  TDirectoryRecords(const TIsoLayout& layout, const TCompilationTree& tree, TTree kind, TDateTime now);
  // Writes the records of d at out (its first block), or only measures them when out is
  // null; continuation areas go to area either way. Returns the bytes of the blocks it
  // takes (at least one block).
  uint64_t write(const TDEntry* d, uint8_t* out, TContinuationArea& area);

private:
  uint32_t extentOf(const TDEntry* d) const;
  uint32_t sizeOf(const TDEntry* d) const;
  // Places one record with its Rock Ridge entries (none in the Joliet tree).
  void record(std::string_view id, uint32_t extent, uint32_t length, const TRecordDate& date, uint8_t flags,
              const TRrRecord* rr);
  TRrRecord rockRidge(const TFEntry& e) const;

  const TIsoLayout& layout_;
  const TCompilationTree& tree_;
  TTree kind_;
  TRecordDate now_;
  uint8_t* out_ = nullptr;
  TContinuationArea* area_ = nullptr;
  size_t pos_ = 0;
  std::vector<uint8_t> su_;
};

} // namespace vantor::datadisc
