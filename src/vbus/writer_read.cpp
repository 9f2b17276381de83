// Reading back: READ(10) for data blocks, READ CD for audio sectors and raw data sectors.

#include "vbus/cd_sector.h"
#include "vbus/mmc.h"
#include "vbus/writer.h"

#include <array>
#include <cstring>
#include <vector>

namespace vantor::vbus {

namespace {

enum class BlockKind { Data, Audio, Silence, Unreadable, Beyond };

struct Block {
  BlockKind kind = BlockKind::Beyond;
  uint8_t dataMode = 1;
  const Track* track = nullptr; // the track the block belongs to (its pre-gap included)
};

Block classify(const Medium& m, uint32_t lba) {
  if (m.pressed()) return lba < m.capacity ? Block{BlockKind::Data, 1} : Block{};
  if (m.randomWritable()) return m.formatted && lba < m.capacity ? Block{BlockKind::Data, 1} : Block{};
  for (size_t i = 0; i < m.tracks.size(); ++i) {
    const Track& t = m.tracks[i];
    if (lba >= t.start && lba < t.nextWritable())
      return Block{t.content == TrackContent::Audio ? BlockKind::Audio : BlockKind::Data, t.dataMode, &t};
    // The pause before an audio track that follows another in its session: the drive
    // records it as digital silence (index 0).
    if (i > 0 && t.content == TrackContent::Audio && m.tracks[i - 1].session == t.session &&
        lba >= m.tracks[i - 1].end() && lba < t.start)
      return Block{BlockKind::Silence, 0x0F, &t};
  }
  // Other gaps, run-out blocks and unwritten parts of reserved tracks hold no readable data.
  return lba < m.recordedEnd() ? Block{BlockKind::Unreadable} : Block{};
}

uint8_t bcd(uint32_t v) { return static_cast<uint8_t>(v / 10 << 4 | v % 10); }

// The formatted Q sub-channel of a block (READ CD sub-channel 010b): mode 1 position data
// with the track, the index (0 in a pre-gap), the time within the track (counting down
// to index 1 in a pre-gap) and the time on the disc, in BCD as the disc carries them.
std::array<uint8_t, 16> formattedQ(const Medium& m, const Block& b, uint32_t lba) {
  std::array<uint8_t, 16> q{};
  if (!b.track) return q;
  const Track& t = *b.track;
  q[0] = static_cast<uint8_t>(t.control(m.cd()) << 4 | 0x01);
  q[1] = bcd(static_cast<uint32_t>(t.number));
  q[2] = b.kind == BlockKind::Silence ? 0x00 : 0x01;
  const Msf relative = lbaToMsf(int64_t{lba < t.start ? t.start - lba : lba - t.start} - 150);
  const Msf absolute = lbaToMsf(lba);
  q[3] = bcd(relative.m), q[4] = bcd(relative.s), q[5] = bcd(relative.f);
  q[7] = bcd(absolute.m), q[8] = bcd(absolute.s), q[9] = bcd(absolute.f);
  return q;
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
  const Faults& faults = store_.state().faults;
  size_t room = c.data.size() / 2048;
  uint32_t n = static_cast<uint32_t>(std::min<size_t>(blocks, room));
  for (uint32_t i = 0; i < blocks; ++i) {
    Block b = classify(m, lba + i);
    if (b.kind == BlockKind::Beyond) return failAt(sense::LbaOutOfRange, lba + i);
    if (b.kind == BlockKind::Unreadable || faults.unreadable(lba + i))
      return failAt(sense::UnrecoveredReadError, lba + i);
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
  constexpr uint8_t kFormattedQ = 2;
  if ((subChannel != 0 && subChannel != kFormattedQ) || expected > 5)
    return Reply::check(sense::InvalidFieldInCdb);
  uint8_t c2 = (fields >> 1) & 0x03;
  size_t c2Bytes = c2 == 1 ? 294 : c2 == 2 ? 296 : 0;
  if (c2 == 3) return Reply::check(sense::InvalidFieldInCdb);

  // Every block is checked first, as a drive refuses a request it cannot finish; the data
  // stops where the host's buffer ends.
  const Faults& faults = store_.state().faults;
  std::vector<Block> kinds;
  for (uint32_t i = 0; i < blocks; ++i) {
    uint32_t at = lba + i;
    Block b = classify(m, at);
    if (b.kind == BlockKind::Beyond) return failAt(sense::LbaOutOfRange, at);
    if (b.kind == BlockKind::Unreadable || faults.unreadable(at))
      return failAt(sense::UnrecoveredReadError, at);
    bool audio = b.kind == BlockKind::Audio || b.kind == BlockKind::Silence;
    bool mode1 = b.dataMode == 1;
    if (audio ? expected != 0 && expected != 1
              : expected == 1 || expected == 3 || expected == 5 || (expected == 2 && !mode1) ||
                    (expected == 4 && mode1))
      return failAt(sense::IllegalModeForTrack, at);
    if (!audio && !mode1 && (fields & 0xF8) && (fields & 0xF8) != 0x10)
      return Reply::check(sense::InvalidFieldInCdb);
    if (kinds.size() < c.data.size()) kinds.push_back(b); // every block gives at least a byte, or none
  }

  std::vector<uint8_t> out;
  std::vector<uint8_t> slot(DeviceStore::slotSize(m));
  std::array<uint8_t, kRawSectorSize> raw{};
  for (size_t i = 0; i < kinds.size() && out.size() < c.data.size(); ++i) {
    const Block& b = kinds[i];
    uint32_t at = lba + static_cast<uint32_t>(i);
    if (b.kind == BlockKind::Audio || b.kind == BlockKind::Silence) {
      if (fields & 0xF8) { // any main channel field of CD-DA is the whole 2,352-byte sector
        if (b.kind == BlockKind::Silence)
          std::fill(slot.begin(), slot.end(), 0);
        else
          store_.readSlot(static_cast<uint32_t>(slot.size()), at, slot);
        out.insert(out.end(), slot.begin(), slot.begin() + 2352);
      }
    } else {
      store_.readSlot(static_cast<uint32_t>(slot.size()), at, std::span<uint8_t>(slot).first(2048));
      if (fields & 0xF8) {
        buildMode1Sector(at, std::span<const uint8_t, 2048>(slot.data(), 2048), raw);
        if (fields & 0x80) out.insert(out.end(), raw.begin(), raw.begin() + 12); // sync
        if ((fields & 0x60) == 0x20 || (fields & 0x60) == 0x60)                  // header
          out.insert(out.end(), raw.begin() + 12, raw.begin() + 16);
        if (fields & 0x10) out.insert(out.end(), raw.begin() + 16, raw.begin() + 2064); // user data
        if (fields & 0x08) out.insert(out.end(), raw.begin() + 2064, raw.end());        // EDC and ECC
      }
    }
    if (c2Bytes) out.insert(out.end(), c2Bytes, 0); // no C2 errors: every pointer bit clear
    if (subChannel == kFormattedQ) {
      auto q = formattedQ(m, b, at);
      out.insert(out.end(), q.begin(), q.end());
    }
  }
  return dataIn(c, out, out.size());
}

} // namespace vantor::vbus
