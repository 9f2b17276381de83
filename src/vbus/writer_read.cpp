// Reading back: READ(10) for data blocks, READ CD for audio sectors and raw data sectors.

#include "vbus/cd_sector.h"
#include "vbus/mmc.h"
#include "vbus/writer.h"

#include <cstring>
#include <vector>

namespace vantor::vbus {

namespace {

enum class BlockKind { Data, Audio, Unreadable, Beyond };

struct Block {
  BlockKind kind = BlockKind::Beyond;
  uint8_t dataMode = 1;
};

Block classify(const Medium& m, uint32_t lba) {
  if (m.pressed()) return lba < m.capacity ? Block{BlockKind::Data, 1} : Block{};
  if (m.randomWritable()) return m.formatted && lba < m.capacity ? Block{BlockKind::Data, 1} : Block{};
  for (const auto& t : m.tracks)
    if (lba >= t.start && lba < t.nextWritable())
      return Block{t.content == TrackContent::Audio ? BlockKind::Audio : BlockKind::Data, t.dataMode};
  // Gaps, run-out blocks and unwritten parts of reserved tracks hold no readable data.
  return lba < m.recordedEnd() ? Block{BlockKind::Unreadable} : Block{};
}

Reply failAt(Sense s, uint32_t lba) {
  s.infoValid = true;
  s.information = lba;
  return Reply::check(s);
}

} // namespace

Reply Writer::read10(const Command& c) {
  if (auto r = checkMedium()) return *r;
  uint32_t lba = be32(c.cdb, 2);
  uint32_t blocks = be16(c.cdb, 7);
  Medium& m = medium();
  size_t room = c.data.size() / 2048;
  uint32_t n = static_cast<uint32_t>(std::min<size_t>(blocks, room));
  for (uint32_t i = 0; i < blocks; ++i) {
    Block b = classify(m, lba + i);
    if (b.kind == BlockKind::Beyond) return failAt(sense::LbaOutOfRange, lba + i);
    if (b.kind == BlockKind::Unreadable) return failAt(sense::UnrecoveredReadError, lba + i);
    if (b.kind == BlockKind::Audio) return failAt(sense::IllegalModeForTrack, lba + i);
  }
  for (uint32_t i = 0; i < n; ++i)
    store_.readSlot(DeviceStore::slotSize(m), lba + i, c.data.subspan(size_t{i} * 2048, 2048));
  return Reply::good(n * 2048);
}

Reply Writer::readCd(const Command& c) {
  if (auto r = checkMedium()) return *r;
  uint8_t expected = (c.cdb[1] >> 2) & 0x07;
  uint32_t lba = be32(c.cdb, 2);
  uint32_t blocks = uint32_t{c.cdb[6]} << 16 | uint32_t{c.cdb[7]} << 8 | c.cdb[8];
  uint8_t fields = c.cdb[9];
  uint8_t subChannel = c.cdb[10] & 0x07;
  Medium& m = medium();
  if (!m.cd()) return Reply::check(sense::CannotReadIncompatibleFormat);
  if (subChannel != 0 || expected > 5) return Reply::check(sense::InvalidFieldInCdb);
  uint8_t c2 = (fields >> 1) & 0x03;
  size_t c2Bytes = c2 == 1 ? 294 : c2 == 2 ? 296 : 0;
  if (c2 == 3) return Reply::check(sense::InvalidFieldInCdb);

  std::vector<uint8_t> out;
  std::vector<uint8_t> slot(DeviceStore::slotSize(m));
  std::array<uint8_t, kRawSectorSize> raw{};
  for (uint32_t i = 0; i < blocks; ++i) {
    uint32_t at = lba + i;
    Block b = classify(m, at);
    if (b.kind == BlockKind::Beyond) return failAt(sense::LbaOutOfRange, at);
    if (b.kind == BlockKind::Unreadable) return failAt(sense::UnrecoveredReadError, at);
    if (b.kind == BlockKind::Audio) {
      if (expected != 0 && expected != 1) return failAt(sense::IllegalModeForTrack, at);
      if (fields & 0xF8) { // any main channel field of CD-DA is the whole 2,352-byte sector
        store_.readSlot(static_cast<uint32_t>(slot.size()), at, slot);
        out.insert(out.end(), slot.begin(), slot.begin() + 2352);
      }
    } else {
      bool mode1 = b.dataMode == 1;
      if (expected == 1 || expected == 3 || expected == 5 || (expected == 2 && !mode1) ||
          (expected == 4 && mode1))
        return failAt(sense::IllegalModeForTrack, at);
      store_.readSlot(static_cast<uint32_t>(slot.size()), at, std::span<uint8_t>(slot).first(2048));
      bool userOnly = (fields & 0xF8) == 0x10;
      if (!mode1 && !userOnly && (fields & 0xF8)) return Reply::check(sense::InvalidFieldInCdb);
      if (fields & 0xF8) {
        buildMode1Sector(at, std::span<const uint8_t, 2048>(slot.data(), 2048), raw);
        if (fields & 0x80) out.insert(out.end(), raw.begin(), raw.begin() + 12); // sync
        if ((fields & 0x60) == 0x20 || (fields & 0x60) == 0x60)                  // header
          out.insert(out.end(), raw.begin() + 12, raw.begin() + 16);
        if (fields & 0x10) out.insert(out.end(), raw.begin() + 16, raw.begin() + 2064); // user data
        if (fields & 0x08) out.insert(out.end(), raw.begin() + 2064, raw.end());        // EDC and ECC
      }
    }
    if (c2Bytes) out.insert(out.end(), c2Bytes, 0);
  }
  return dataIn(c, out, out.size());
}

} // namespace vantor::vbus
