// What the drive tells about its disc: READ DISC INFORMATION, READ TRACK INFORMATION,
// READ TOC/PMA/ATIP, READ CAPACITY, READ FORMAT CAPACITIES, READ BUFFER CAPACITY.

#include "vbus/mmc.h"
#include "vbus/writer.h"

#include <algorithm>

namespace vantor::vbus {

namespace {

// The tracks a table of contents can show: recorded tracks of sequential media, the one
// track of pressed and random writable media.
std::vector<Track> visibleTracks(const Medium& m) {
  // Pressed and random writable media expose one synthesized closed track whose written length is
  // the whole capacity, instead of the stored track list.
  if (m.pressed() || m.randomWritable()) {
    // An unformatted random writable disc yields no tracks, so READ TOC on it ends at the empty
    // check and answers InvalidFieldInCdb.
    if (!m.pressed() && !m.formatted) return {};
    Track t;
    t.written = m.capacity;
    t.closed = true;
    return {t};
  }
  // Sequential media return their stored tracks as they are, open ones included; READ TOC filters
  // them down to closed sessions itself.
  return m.tracks;
}

// Writes a four-byte address at `at`: a big-endian LBA, or a zero byte followed by minute, second
// and frame from lbaToMsf.
void putAddress(std::span<uint8_t> b, size_t at, int64_t lba, bool msf) {
  if (!msf) {
    putBe32(b, at, static_cast<uint32_t>(lba));
    return;
  }
  Msf t = lbaToMsf(lba);
  b[at] = 0;
  b[at + 1] = t.m;
  b[at + 2] = t.s;
  b[at + 3] = t.f;
}

uint8_t controlOf(const Medium& m, const Track& t) { return t.control(m.cd()); }

} // namespace

// Builds the 34-byte standard disc information block; the length field of 32 counts the bytes
// after itself.
Reply Writer::readDiscInformation(const Command& c) {
  if (auto r = checkMedium()) return *r;
  uint8_t dataType = c.cdb[1] & 0x07;
  uint16_t allocation = be16(c.cdb, 7);
  // Only data type 0 (standard disc information) is answered; other types are rejected.
  if (dataType != 0) return Reply::check(sense::InvalidFieldInCdb);
  const Medium& m = medium();
  std::vector<uint8_t> d(34, 0);
  std::span<uint8_t> s(d);
  putBe16(s, 0, 32);
  // Byte 2 packs the erasable bit (10h), the last session state shifted into bits 2-3 and the disc
  // status in bits 0-1.
  d[2] =
      static_cast<uint8_t>((m.info().erasable ? 0x10 : 0) | static_cast<uint8_t>(m.lastSessionState()) << 2 |
                           static_cast<uint8_t>(m.status()));
  // The first track on the disc is always reported as number 1.
  d[3] = 1;
  int sessions = m.sessionCount(), first = m.firstTrackInLastSession(), last = m.lastTrackInLastSession();
  d[4] = static_cast<uint8_t>(sessions);
  d[5] = static_cast<uint8_t>(first);
  d[6] = static_cast<uint8_t>(last);
  // Counts above 255 carry their high byte here, e.g. 300 sessions give 2Ch in byte 4 and 01h in
  // byte 9.
  d[9] = static_cast<uint8_t>(sessions >> 8);
  d[10] = static_cast<uint8_t>(first >> 8);
  d[11] = static_cast<uint8_t>(last >> 8);
  if (m.cd() && m.writable()) d[7] |= 0x20; // URU: unrestricted use disc
  // Background format status is set only for DVD+RW: 02h while a format operation is running, 03h
  // once formatted, otherwise it stays 0.
  if (m.kind == MediumKind::DvdPlusRw) {
    // Background format status: none, in progress, or complete.
    if (store_.state().operation == LongOperation::Format)
      d[7] |= 0x02;
    else if (m.formatted)
      d[7] |= 0x03;
  }
  if (m.cd()) {
    // The disc type byte is 20h (CD-ROM XA) as soon as any track is Mode 2, else 00h.
    bool xa = std::any_of(m.tracks.begin(), m.tracks.end(), [](const Track& t) { return t.dataMode == 2; });
    d[8] = xa ? 0x20 : 0x00;
  }
  // Random writable and finalized discs have no next session, so they fall to the all-FFh
  // addresses below.
  bool appendable = m.writable() && !m.finalized && !m.randomWritable();
  if (m.cd() && appendable) {
    // Where the next session's lead-in starts, and the last possible lead-out start (ATIP).
    putAddress(s, 16, m.leadInStart(), true);
    d[21] = m.info().atipLeadOut[0];
    d[22] = m.info().atipLeadOut[1];
    d[23] = m.info().atipLeadOut[2];
  } else if (appendable) {
    putBe32(s, 16, 0);
    putBe32(s, 20, m.capacity);
  } else {
    putBe32(s, 16, 0xFFFFFFFF);
    putBe32(s, 20, 0xFFFFFFFF);
  }
  return dataIn(c, d, allocation);
}

// Finds one track by LBA, track number or session. When no recorded track matches, it falls back
// to the invisible track, the one the next write would create.
Reply Writer::readTrackInformation(const Command& c) {
  if (auto r = checkMedium()) return *r;
  uint8_t type = c.cdb[1] & 0x03;
  uint32_t value = be32(c.cdb, 2);
  uint16_t allocation = be16(c.cdb, 7);
  const Medium& m = medium();
  auto tracks = visibleTracks(m);
  auto invisible = m.invisibleTrack(preGap());
  // A blank DVD+RW or BD-RE replaces whatever invisibleTrack returned with a default-constructed
  // Track.
  if ((m.kind == MediumKind::DvdPlusRw || m.bd()) && m.randomWritable() && !m.formatted) {
    // A blank DVD+RW or BD-RE: one blank track over the whole disc.
    Track t;
    invisible = t;
  }
  const Track* t = nullptr;
  Track found;
  bool isInvisible = false;
  // Copies the match into `found`, so `t` does not point into the local vectors or optionals it
  // came from.
  auto pick = [&](const Track* p) {
    if (p) found = *p, t = &found;
  };
  switch (type) {
  case 0: { // LBA
    // The max with 1 lets LBA 0 through even when the capacity is 0.
    if (value >= std::max<uint32_t>(m.capacity, 1)) return Reply::check(sense::LbaOutOfRange);
    for (const auto& x : tracks) {
      const Track* inc = m.incompleteTrack();
      // An incomplete track stretches to the disc's capacity, so an LBA beyond its written part
      // still selects it rather than the invisible track.
      uint32_t end = inc && inc->number == x.number ? m.capacity : x.end();
      if (value < end) {
        pick(&x);
        break;
      }
    }
    // An LBA past every recorded track belongs to the invisible track.
    if (!t && invisible) pick(&*invisible), isInvisible = true;
    break;
  }
  case 1: { // track number; FFh names the invisible track
    if (value == 0) return Reply::check(sense::InvalidFieldInCdb);
    if (value == 0xFF && invisible) {
      pick(&*invisible), isInvisible = true;
      break;
    }
    // There is no break here, so if two tracks share a number, the last one wins.
    for (const auto& x : tracks)
      if (static_cast<uint32_t>(x.number) == value) pick(&x);
    if (!t && invisible && static_cast<uint32_t>(invisible->number) == value)
      pick(&*invisible), isInvisible = true;
    break;
  }
  case 2: { // session number: its first track
    if (value == 0) return Reply::check(sense::InvalidFieldInCdb);
    for (const auto& x : tracks)
      if (static_cast<uint32_t>(x.session) == value) {
        pick(&x);
        break;
      }
    if (!t && invisible && static_cast<uint32_t>(invisible->session) == value)
      pick(&*invisible), isInvisible = true;
    break;
  }
  default:
    return Reply::check(sense::InvalidFieldInCdb);
  }
  // Type 0 misses are reported as LBA out of range, the other types as an invalid field.
  if (!t) return Reply::check(type == 0 ? sense::LbaOutOfRange : sense::InvalidFieldInCdb);

  // The 48-byte track information block, length field 46; track and session numbers keep their low
  // bytes in 2-3 and high bytes in 32-33.
  std::vector<uint8_t> d(48, 0);
  std::span<uint8_t> s(d);
  putBe16(s, 0, 46);
  d[2] = static_cast<uint8_t>(t->number);
  d[3] = static_cast<uint8_t>(t->session);
  d[32] = static_cast<uint8_t>(t->number >> 8);
  d[33] = static_cast<uint8_t>(t->session >> 8);
  // The fixed packet size defaults to 0 on CD and to the medium's block unit elsewhere.
  uint32_t fixedPacket = m.cd() ? 0 : m.blockUnit();
  // The invisible track is described from mode page 05h: the CD track mode comes from byte 3's low
  // nibble, and the data mode from the block type. Block type 8 gives 1, 0 gives 0Fh (audio) and
  // any other value gives 2. Every non-CD medium counts as packet and reports data mode 1.
  if (isInvisible) {
    // The next track: its mode follows the write parameters the host has set.
    uint8_t blockType = page05_[4] & 0x0F;
    bool packet = writeType() == 0 || !m.cd();
    d[5] = m.cd() ? page05_[3] & 0x0F : (packet ? 0x05 : 0x04);
    // With the FP bit (20h of byte 3) set on CD, the fixed packet size comes from page bytes
    // 10-13.
    if (m.cd() && (page05_[3] & 0x20)) fixedPacket = be32(page05_, 10);
    d[6] = static_cast<uint8_t>(0x40 | (packet ? 0x20 : 0) | (m.cd() && (page05_[3] & 0x20) ? 0x10 : 0) |
                                (m.cd() ? (blockType == 8   ? 1
                                           : blockType == 0 ? 0x0F
                                                            : 2)
                                        : 1));
    d[7] = 0x01; // NWA valid
    // The whole rest of the disc is free: the start doubles as the next writable address, and the
    // track size equals the free blocks.
    uint32_t free = m.capacity - t->start;
    putBe32(s, 8, t->start);
    putBe32(s, 12, t->start);
    putBe32(s, 16, free);
    putBe32(s, 20, fixedPacket);
    putBe32(s, 24, free);
    return dataIn(c, d, allocation);
  }
  const Track* inc = m.incompleteTrack();
  // Only sequential media report an incomplete track with a next writable address running to the
  // disc end.
  bool incomplete = inc && inc->number == t->number && !m.randomWritable();
  bool reservedOpen = t->reserved && !t->closed;
  d[5] = static_cast<uint8_t>((t->damaged ? 0x20 : 0) | controlOf(m, *t));
  // Byte 6 bits: 80h reserved and still open, 40h blank (nothing written, not closed), 20h packet,
  // and data mode 0Fh for audio.
  d[6] =
      static_cast<uint8_t>((reservedOpen ? 0x80 : 0) | (t->written == 0 && !t->closed ? 0x40 : 0) |
                           (t->packet ? 0x20 : 0) | (t->content == TrackContent::Audio ? 0x0F : t->dataMode));
  putBe32(s, 8, t->start);
  putBe32(s, 20, fixedPacket);
  if (t->written) {
    d[7] |= 0x02; // LRA valid
    // The last recorded address is start + written − 1, e.g. start 0 with 1000 blocks written
    // gives 999.
    putBe32(s, 28, t->start + t->written - 1);
  }
  if (incomplete) {
    // A damaged incomplete track keeps its NWA field filled but leaves the NWA valid bit clear.
    if (!t->damaged) d[7] |= 0x01;
    putBe32(s, 12, t->nextWritable());
    putBe32(s, 16, m.capacity - t->nextWritable());
    putBe32(s, 24, m.capacity - t->start);
  } else if (reservedOpen) {
    d[7] |= 0x01;
    putBe32(s, 12, t->nextWritable());
    // A reserved open track counts free blocks within its reservation, not to the disc end.
    putBe32(s, 16, t->reserved - t->written);
    putBe32(s, 24, t->reserved);
  } else {
    putBe32(s, 24, t->size());
  }
  return dataIn(c, d, allocation);
}

// The Q sub-channel's codes: the catalogue number (format 2) and a track's ISRC (format 3),
// as a session written at once recorded them. The current position (format 1) is not kept:
// the drive plays nothing.
Reply Writer::readSubChannel(const Command& c) {
  if (auto r = checkMedium()) return *r;
  const uint8_t format = c.cdb[3];
  const uint16_t allocation = be16(c.cdb, 7);
  const Medium& m = medium();
  // With the SubQ bit (byte 2, 40h) clear, only a four-byte zeroed header is returned, on any
  // medium.
  if (!(c.cdb[2] & 0x40)) return dataIn(c, std::vector<uint8_t>(4, 0), allocation); // header only
  if (!m.cd() || (format != 2 && format != 3)) return Reply::check(sense::InvalidFieldInCdb);
  std::vector<uint8_t> d(24, 0);
  d[1] = 0x15; // audio status: no current status
  putBe16(d, 2, 20);
  d[4] = format;
  if (format == 2) {
    // The MCN is flagged valid (80h) only when exactly 13 characters are stored; otherwise the
    // bytes stay zero.
    if (m.mcn.size() == 13) {
      d[8] = 0x80;
      std::copy(m.mcn.begin(), m.mcn.end(), d.begin() + 9);
    }
    return dataIn(c, d, allocation);
  }
  const Track* track = nullptr;
  // The track number comes from CDB byte 6; if several tracks match, the last one is used.
  for (const auto& t : m.tracks)
    if (t.number == c.cdb[6]) track = &t;
  if (!track) return Reply::check(sense::InvalidFieldInCdb);
  d[5] = static_cast<uint8_t>(0x10 | controlOf(m, *track));
  d[6] = static_cast<uint8_t>(track->number);
  if (track->isrc.size() == 12) {
    d[8] = 0x80;
    std::copy(track->isrc.begin(), track->isrc.end(), d.begin() + 9);
  }
  return dataIn(c, d, allocation);
}

Reply Writer::readToc(const Command& c) {
  if (auto r = checkMedium()) return *r;
  bool msf = c.cdb[1] & 0x02;
  uint8_t format = c.cdb[2] & 0x0F;
  uint8_t number = c.cdb[6];
  uint16_t allocation = be16(c.cdb, 7);
  // Hosts of the first CD-ROM command set put the format in the control byte.
  if (format == 0 && (c.cdb[9] >> 6)) format = c.cdb[9] >> 6;
  const Medium& m = medium();
  const auto& info = m.info();

  if (format == 4) { // ATIP
    // ATIP exists only on recordable CDs, never on pressed ones.
    if (!m.cd() || m.pressed()) return Reply::check(sense::InvalidFieldInCdb);
    std::vector<uint8_t> d(32, 0);
    putBe16(d, 0, 30);
    d[4] = 0x50 | 0x02; // indicative writing power, reference speed
    d[6] = static_cast<uint8_t>(0x80 | (info.erasable ? 0x40 : 0x00)); // disc type: CD-RW
    std::copy_n(info.atipLeadIn, 3, d.begin() + 8);
    std::copy_n(info.atipLeadOut, 3, d.begin() + 12);
    return dataIn(c, d, allocation);
  }
  if (format == 5) { // CD-TEXT: the packs of a lead-in written at once
    if (!m.cd()) return Reply::check(sense::InvalidFieldInCdb);
    // The CD-TEXT header's length counts from byte 2 on, so with no packs stored it reads 2.
    std::vector<uint8_t> d{0x00, 0x02, 0x00, 0x00};
    d.insert(d.end(), m.cdText.begin(), m.cdText.end());
    putBe16(d, 0, static_cast<uint16_t>(d.size() - 2));
    return dataIn(c, d, allocation);
  }

  // Tracks of complete sessions only: an open session has no TOC yet.
  auto all = visibleTracks(m);
  // Pressed and random writable media count as one complete session.
  int lastClosed = m.pressed() || m.randomWritable() ? 1 : m.closedSessions;
  std::vector<Track> tracks;
  for (const auto& t : all)
    if (t.session <= lastClosed) tracks.push_back(t);
  if (tracks.empty()) return Reply::check(sense::InvalidFieldInCdb);
  auto leadOutOf = [&](int session) {
    if (m.pressed() || m.randomWritable()) return m.capacity;
    return m.sessionEnd(session);
  };

  if (format == 0) {
    // Track numbers above the last listed track are rejected, while AAh asks for the lead-out
    // entry alone. Number 0 lists every track.
    if (number != 0xAA && number > tracks.back().number) return Reply::check(sense::InvalidFieldInCdb);
    std::vector<uint8_t> d(4, 0);
    d[2] = static_cast<uint8_t>(tracks.front().number);
    d[3] = static_cast<uint8_t>(tracks.back().number);
    auto add = [&](uint8_t control, uint8_t no, int64_t lba) {
      size_t at = d.size();
      d.resize(at + 8, 0);
      d[at + 1] = static_cast<uint8_t>(0x10 | control);
      d[at + 2] = no;
      putAddress(d, at + 4, lba, msf);
    };
    if (number != 0xAA)
      for (const auto& t : tracks)
        if (t.number >= number) add(controlOf(m, t), static_cast<uint8_t>(t.number), t.start);
    // The lead-out entry borrows the last track's control nibble and sits at the end of the last
    // complete session.
    add(controlOf(m, tracks.back()), 0xAA, leadOutOf(lastClosed));
    putBe16(d, 0, static_cast<uint16_t>(d.size() - 2));
    return dataIn(c, d, allocation);
  }
  if (format == 1) { // session information
    std::vector<uint8_t> d(12, 0);
    putBe16(d, 0, 10);
    d[2] = 1;
    d[3] = static_cast<uint8_t>(lastClosed);
    auto first =
        std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) { return t.session == lastClosed; });
    d[5] = static_cast<uint8_t>(0x10 | controlOf(m, *first));
    d[6] = static_cast<uint8_t>(first->number);
    putAddress(d, 8, first->start, msf);
    return dataIn(c, d, allocation);
  }
  // Each full TOC entry is 11 bytes. Per session there are A0 (first track, disc type), A1 (last
  // track) and A2 (lead-out) entries, then one entry per track.
  if (format == 2) { // full TOC: CD only, addresses always as M:S:F
    if (!m.cd()) return Reply::check(sense::InvalidFieldInCdb);
    if (number > lastClosed) return Reply::check(sense::InvalidFieldInCdb);
    std::vector<uint8_t> d(4, 0);
    d[2] = 1;
    d[3] = static_cast<uint8_t>(lastClosed);
    auto add = [&](int session, uint8_t adrControl, uint8_t point, Msf atime, uint8_t zero, Msf p) {
      size_t at = d.size();
      d.resize(at + 11, 0);
      d[at] = static_cast<uint8_t>(session);
      d[at + 1] = adrControl;
      d[at + 3] = point;
      d[at + 4] = atime.m;
      d[at + 5] = atime.s;
      d[at + 6] = atime.f;
      d[at + 7] = zero;
      d[at + 8] = p.m;
      d[at + 9] = p.s;
      d[at + 10] = p.f;
    };
    // The number selects the first session listed; 0 is treated as 1.
    for (int s = std::max<int>(number, 1); s <= lastClosed; ++s) {
      std::vector<Track> st;
      for (const auto& t : tracks)
        if (t.session == s) st.push_back(t);
      if (st.empty()) continue;
      bool xa = std::any_of(st.begin(), st.end(), [](const Track& t) { return t.dataMode == 2; });
      uint8_t ctl = controlOf(m, st.front());
      add(s, static_cast<uint8_t>(0x10 | ctl), 0xA0, {}, 0,
          Msf{static_cast<uint8_t>(st.front().number), static_cast<uint8_t>(xa ? 0x20 : 0x00), 0});
      add(s, static_cast<uint8_t>(0x10 | controlOf(m, st.back())), 0xA1, {}, 0,
          Msf{static_cast<uint8_t>(st.back().number), 0, 0});
      add(s, static_cast<uint8_t>(0x10 | controlOf(m, st.back())), 0xA2, {}, 0, lbaToMsf(leadOutOf(s)));
      for (const auto& t : st)
        add(s, static_cast<uint8_t>(0x10 | controlOf(m, t)), static_cast<uint8_t>(t.number), {}, 0,
            lbaToMsf(t.start));
      bool more = s < lastClosed || (m.writable() && !m.finalized);
      if (m.writable() && more) {
        // B0: where the next session's program area may start, and the last possible lead-out.
        uint32_t next = s < lastClosed ? tracks[0].start : m.nextTrackStart();
        for (const auto& t : tracks)
          if (t.session == s + 1) {
            next = t.start;
            break;
          }
        // Byte 7 is 2 in session 1, which also gets a C0 entry, and 1 in later sessions.
        add(s, 0x50, 0xB0, lbaToMsf(next), s == 1 ? 2 : 1,
            Msf{info.atipLeadOut[0], info.atipLeadOut[1], info.atipLeadOut[2]});
        if (s == 1) // C0: recording power and the start of the first lead-in (ATIP)
          add(s, 0x50, 0xC0, Msf{0x50, 0, 0}, 0,
              Msf{info.atipLeadIn[0], info.atipLeadIn[1], info.atipLeadIn[2]});
      }
    }
    putBe16(d, 0, static_cast<uint16_t>(d.size() - 2));
    return dataIn(c, d, allocation);
  }
  return Reply::check(sense::InvalidFieldInCdb);
}

Reply Writer::readCapacity(const Command& c) {
  if (auto r = checkMedium()) return *r;
  const Medium& m = medium();
  // A recordable disc reports only its recorded end. The last block is end − 1, or 0 on an empty
  // disc, and the block length is always 2048.
  uint32_t end = m.pressed() ? m.capacity : m.recordedEnd();
  std::vector<uint8_t> d(8, 0);
  putBe32(d, 0, end ? end - 1 : 0);
  putBe32(d, 4, 2048);
  return dataIn(c, d, 8);
}

// Capacity list: a four-byte header whose byte 3 is the list length, then eight-byte descriptors.
// Each holds the blocks, a type byte (format type shifted left by 2, or the descriptor type in its
// low bits) and a three-byte parameter.
Reply Writer::readFormatCapacities(const Command& c) {
  uint16_t allocation = be16(c.cdb, 7);
  std::vector<uint8_t> d(4, 0);
  auto add = [&](uint32_t blocks, uint8_t typeByte, uint32_t param) {
    size_t at = d.size();
    d.resize(at + 8, 0);
    putBe32(d, at, blocks);
    d[at + 4] = typeByte;
    d[at + 5] = static_cast<uint8_t>(param >> 16);
    d[at + 6] = static_cast<uint8_t>(param >> 8);
    d[at + 7] = static_cast<uint8_t>(param);
  };
  // Current/maximum descriptor types: 01b unformatted or blank, 10b formatted, 11b no medium.
  const auto& st = store_.state();
  if (!st.mediumPresent() || !supports(st.medium->kind)) {
    // Without a usable medium there is a single descriptor: 0 blocks, type 11b.
    add(0, 0x03, 2048);
  } else {
    const Medium& m = *st.medium;
    // Sequential media count as formatted once anything is recorded.
    bool formatted = m.pressed() || m.formatted || (!m.randomWritable() && m.status() != DiscStatus::Empty);
    uint32_t current = m.pressed() ? m.capacity : m.capacity;
    add(current, formatted ? 0x02 : 0x01, 2048);
    switch (m.kind) {
    case MediumKind::DvdPlusRw:
      add(m.capacity, 0x26 << 2, 0);
      break;
    case MediumKind::DvdRw:
      // A DVD-RW in restricted overwrite mode also lists format 00h. Both lists carry formats 10h
      // and 15h with the ECC block size as their parameter.
      if (m.restrictedOverwrite) add(m.capacity, 0x00, 2048);
      add(m.capacity, 0x10 << 2, Medium::kEccBlock);
      add(m.capacity, 0x15 << 2, Medium::kEccBlock);
      break;
    case MediumKind::DvdRam:
      add(m.capacity, 0x00, 2048);
      break;
    case MediumKind::BdR:
    case MediumKind::BdRDl:
    case MediumKind::BdRe:
    case MediumKind::BdReDl:
      addBluRayFormats(m, add);
      break;
    default:
      break;
    }
  }
  d[3] = static_cast<uint8_t>(d.size() - 4);
  return dataIn(c, d, allocation);
}

Reply Writer::readBufferCapacity(const Command& c) {
  bool blocks = c.cdb[1] & 0x01;
  uint16_t allocation = be16(c.cdb, 7);
  // Free space depends on the current write speed. Block mode reports only free blocks of 2048
  // bytes, e.g. 1048576 free bytes give 512.
  uint32_t size = buffer_.size(), free = buffer_.freeBytes(currentWriteSpeed());
  std::vector<uint8_t> d(12, 0);
  putBe16(d, 0, 10);
  if (blocks) {
    d[3] = 0x01; // block
    putBe32(d, 8, free / 2048);
  } else {
    putBe32(d, 4, size);
    putBe32(d, 8, free);
  }
  return dataIn(c, d, allocation);
}

} // namespace vantor::vbus
