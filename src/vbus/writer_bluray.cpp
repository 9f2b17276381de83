// Formatting Blu-ray discs: FORMAT UNIT of a BD-RE (30h with spare areas, 31h without) or a
// blank BD-R (32h, sequential recording with spare areas), and the format descriptors READ
// FORMAT CAPACITIES lists for them.

#include "vbus/mmc.h"
#include "vbus/writer.h"

#include <algorithm>

namespace vantor::vbus {

namespace {
constexpr uint8_t kBdReWithSpare = 0x30, kBdReWithoutSpare = 0x31, kBdRWithSpare = 0x32;
// Format sub-types of 30h: quick reformat, no certification, full and quick certification.
constexpr uint8_t kQuickReformat = 0, kFullCertification = 2;
} // namespace

void Writer::addBluRayFormats(const Medium& m,
                              const std::function<void(uint32_t, uint8_t, uint32_t)>& add) const {
  const bool rewritable = m.randomWritable();
  // A BD-R takes a format only while blank.
  if (!rewritable && m.status() != DiscStatus::Empty) return;
  const auto spares = bdSpareClusters(m.kind);
  if (spares.empty()) return;
  add(bdFormattedBlocks(m.kind, spares[0]), 0x00, spares[0]);
  for (uint32_t spare : spares)
    add(bdFormattedBlocks(m.kind, spare), (rewritable ? kBdReWithSpare : kBdRWithSpare) << 2, spare);
  if (rewritable) add(m.info().capacity, kBdReWithoutSpare << 2, 0);
}

Reply Writer::formatBluRay(bool immediate, uint32_t blocks, uint8_t typeByte) {
  Medium& m = medium();
  const bool rewritable = m.randomWritable();
  const uint8_t type = typeByte >> 2, subtype = typeByte & 0x03;
  const auto spares = bdSpareClusters(m.kind);
  if (spares.empty()) return Reply::check(sense::IncompatibleMedium);
  // The size asked for must be one the drive offers for the type; FFFFFFFFh takes the default.
  auto withSpare = [&]() -> std::optional<uint32_t> {
    if (blocks == 0xFFFFFFFF) return bdFormattedBlocks(m.kind, spares[0]);
    for (uint32_t spare : spares)
      if (bdFormattedBlocks(m.kind, spare) == blocks) return blocks;
    return std::nullopt;
  };
  std::optional<uint32_t> capacity;
  if (rewritable) {
    if (type == 0x00 || type == kBdReWithSpare)
      capacity = withSpare();
    else if (type == kBdReWithoutSpare && (blocks == 0xFFFFFFFF || blocks == m.info().capacity))
      capacity = m.info().capacity;
    // A quick reformat keeps the format the disc has: it needs one.
    if (type == kBdReWithSpare && subtype == kQuickReformat && !m.formatted) capacity.reset();
  } else {
    if (m.status() != DiscStatus::Empty) return Reply::check(sense::CannotWriteIncompatibleFormat);
    if (type == kBdRWithSpare) capacity = withSpare();
  }
  if (!capacity) return Reply::check(sense::InvalidFieldInParameterList);

  // Certification reads back every block, which leaves it holding zeros; the quicker
  // formats leave what a formatted disc recorded where it was.
  const bool certify = rewritable && subtype == kFullCertification;
  becomeFormatted(rewritable && m.formatted && !certify, *capacity);
  const uint32_t quickMs = optionMs(config(), "format-ms", 2000);
  const uint32_t ms = certify ? optionMs(config(), "format-full-ms", int64_t{quickMs} * 4) : quickMs;
  if (immediate && ms) {
    startOperation(LongOperation::Format, ms);
    return Reply::good();
  }
  if (ms) pause(std::chrono::milliseconds(ms));
  formatEnded();
  return Reply::good();
}

void Writer::formatEnded() {
  // The disc's capacity changed: the drive tells every host once, as for a new disc.
  auto& s = store_.state();
  ++s.generation;
  generation_ = s.generation;
  unitAttention_ = true;
  changed();
}

} // namespace vantor::vbus
