// Recording: WRITE(10) at the next writable address, RESERVE TRACK, CLOSE TRACK/SESSION,
// SYNCHRONIZE CACHE, BLANK, FORMAT UNIT, SEND OPC INFORMATION, SEND DVD STRUCTURE.

#include "vbus/mmc.h"
#include "vbus/writer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <map>

namespace vantor::vbus {

namespace {
constexpr uint8_t kWritePacket = 0, kWriteTao = 1, kWriteSao = 2;
// A TAO data track ends with two run-out blocks, which count in its size but hold no data.
constexpr uint32_t kRunOutBlocks = 2;

// Bytes per block of a CD data block type (page 05h byte 4); 0 for types this drive refuses.
uint32_t cdBlockSize(uint8_t type) {
  switch (type) {
  case 0:
    return 2352; // raw audio
  case 8:
    return 2048; // Mode 1
  case 10:
    return 2048; // Mode 2 Form 1
  case 13:
    return 2336; // Mode 2, mixed form
  default:
    return 0;
  }
}

uint32_t alignUp(uint32_t v, uint32_t unit) { return (v + unit - 1) / unit * unit; }

} // namespace

uint32_t optionMs(const DeviceConfig& cfg, const char* key, long long fallback) {
  return static_cast<uint32_t>(std::clamp<long long>(cfg.getInt(key, fallback), 0, 24LL * 3600 * 1000));
}

bool Writer::testWrite() const {
  // DVD+ and BD media have no simulation mode: they ignore the write parameters page.
  const auto& m = store_.state().medium;
  bool plus = m && (m->kind == MediumKind::DvdPlusR || m->kind == MediumKind::DvdPlusRDl ||
                    m->kind == MediumKind::DvdPlusRw || m->bd());
  return (page05_[2] & 0x10) && !plus && config().getInt("test-write", 1) != 0;
}

Reply Writer::write10(const Command& c) {
  if (auto r = checkMedium()) return *r;
  auto& faults = store_.state().faults;
  if (faults.failWrite) {
    changed();
    if (--faults.failWrite == 0) return Reply::check(faults.writeSense);
  }
  Medium& m = medium();
  uint32_t lba = be32(c.cdb, 2);
  uint32_t blocks = be16(c.cdb, 7);
  if (!canWrite()) return Reply::check(sense::CannotWriteIncompatibleFormat);
  if (blocks == 0) return Reply::good();
  // Session at once on a CD follows the cue sheet; its first pre-gap has negative addresses.
  if (m.cd() && writeType() == kWriteSao && !m.finalized)
    return writeSessionAtOnce(c, static_cast<int32_t>(lba), blocks);

  // Random writable media: anywhere inside the formatted area.
  if (m.randomWritable()) {
    if (uint64_t{lba} + blocks > m.capacity) return Reply::check(sense::LbaOutOfRange);
    if (c.data.size() < uint64_t{blocks} * 2048) return Reply::check(sense::InvalidFieldInCdb);
    if (!m.formatted) return Reply::check(sense::MediumNotFormatted); // a blank DVD+RW needs FORMAT UNIT
    buffer_.arrive(blocks * 2048, currentWriteSpeed());
    store_.writeSlots(DeviceStore::slotSize(m), lba, 2048, c.data.first(size_t{blocks} * 2048));
    return Reply::good(); // the table of contents stays as it is
  }

  if (m.finalized) return Reply::check(sense::InvalidAddressForWrite);
  // A drive that records a BD-R only with spare areas wants a blank one formatted first.
  if (m.bd() && !m.formatted && m.status() == DiscStatus::Empty && config().getInt("bd-r-needs-format", 0))
    return Reply::check(sense::MediumNotFormatted);
  const bool dvdMinus = m.kind == MediumKind::DvdR || m.kind == MediumKind::DvdRw;
  uint8_t type = writeType();
  uint8_t blockType = page05_[4] & 0x0F;
  uint32_t blockSize = 2048;
  if (m.cd()) {
    if (type != kWriteTao && type != kWritePacket)
      return Reply::check(sense::IllegalModeForTrack); // no raw writing
    blockSize = cdBlockSize(blockType);
    if (blockSize == 0) return Reply::check(sense::IllegalModeForTrack);
    // Track mode bit 2 tells data from audio; it has to agree with the data block type.
    bool dataTrackMode = page05_[3] & 0x04;
    if (dataTrackMode != (blockType != 0)) return Reply::check(sense::IllegalModeForTrack);
  } else if (dvdMinus && type != kWritePacket && type != kWriteSao) {
    return Reply::check(sense::IllegalModeForTrack);
  }
  if (c.data.size() < uint64_t{blocks} * blockSize) return Reply::check(sense::InvalidFieldInCdb);
  const bool audio = m.cd() && blockType == 0;

  // Where the next block may go: the incomplete track, an open reserved track, or the start
  // of the invisible track.
  Track* target = nullptr;
  std::optional<Track> invisible = m.invisibleTrack(preGap());
  for (auto& t : m.tracks)
    if (!t.closed && !t.damaged && t.nextWritable() == lba && (t.reserved == 0 || t.written < t.reserved))
      target = &t;
  bool startsTrack = !target && invisible && invisible->start == lba;
  if (testWrite()) {
    // Simulation: the drive walks the track without recording anything.
    uint32_t expected = testNwa_ ? *testNwa_ : (target ? lba : invisible ? invisible->start : 0xFFFFFFFF);
    if (lba != expected) return Reply::check(sense::InvalidAddressForWrite);
    uint32_t start = target ? target->start : invisible ? invisible->start : lba;
    if (uint64_t{lba} + blocks > m.capacity ||
        (target && target->reserved && lba + blocks > start + target->reserved))
      return Reply::check(sense::EndOfUserArea);
    buffer_.arrive(blocks * blockSize, currentWriteSpeed());
    testNwa_ = lba + blocks;
    return Reply::good();
  }
  if (!target && !startsTrack) {
    Sense s = sense::InvalidAddressForWrite;
    s.infoValid = true;
    s.information = lba;
    return Reply::check(s);
  }
  if (startsTrack) {
    if (dvdMinus && type == kWriteSao)
      return Reply::check(sense::CommandSequenceError); // DAO needs a reservation
    Track t = *invisible;
    t.content = audio ? TrackContent::Audio : TrackContent::Data;
    t.trackMode = m.cd() ? static_cast<uint8_t>(page05_[3] & 0x0F) : 0x04;
    t.dataMode = audio ? 0x0F : (blockType == 8 || !m.cd() ? 1 : 2);
    t.packet = type == kWritePacket;
    m.tracks.push_back(t);
    target = &m.tracks.back();
  }
  if (m.cd() && (target->content == TrackContent::Audio) != audio)
    return Reply::check(sense::IllegalModeForTrack);
  uint64_t limit = target->reserved ? uint64_t{target->start} + target->reserved : m.capacity;
  if (uint64_t{lba} + blocks > limit) {
    if (startsTrack && target->written == 0) m.tracks.pop_back();
    return Reply::check(sense::EndOfUserArea);
  }
  if (buffer_.arrive(blocks * blockSize, currentWriteSpeed())) {
    ++m.underruns;
    changed();
    if (!(page05_[2] & 0x40)) {
      // No underrun protection: recording stopped and the track is spoilt.
      target->damaged = true;
      buffer_.stop();
      return Reply::check(sense::LossOfStreaming);
    }
    ++m.protectedUnderruns;
  }
  store_.writeSlots(DeviceStore::slotSize(m), lba, blockSize, c.data.first(size_t{blocks} * blockSize));
  target->written += blocks;
  if (target->reserved && target->written >= target->reserved) target->closed = true;
  if (startsTrack || target->closed)
    changed();
  else
    grew(target->number);
  return Reply::good();
}

Reply Writer::reserveTrack(const Command& c) {
  if (auto r = checkMedium()) return *r;
  Medium& m = medium();
  if (!canWrite() || m.randomWritable()) return Reply::check(sense::CannotWriteIncompatibleFormat);
  uint32_t size = be32(c.cdb, 5);
  if (c.cdb[1] & 0x01) return Reply::check(sense::InvalidFieldInCdb); // reservation by address: not offered
  auto invisible = m.invisibleTrack(preGap());
  if (!invisible)
    return Reply::check(m.incompleteTrack() ? sense::CommandSequenceError : sense::InvalidAddressForWrite);
  if (size == 0) return Reply::check(sense::InvalidFieldInCdb);
  if (!m.cd()) size = alignUp(size, m.blockUnit());
  if (uint64_t{invisible->start} + size > m.capacity) return Reply::check(sense::EndOfUserArea);
  Track t = *invisible;
  t.reserved = size;
  uint8_t blockType = page05_[4] & 0x0F;
  t.content = m.cd() && blockType == 0 ? TrackContent::Audio : TrackContent::Data;
  t.trackMode = m.cd() ? static_cast<uint8_t>(page05_[3] & 0x0F) : 0x04;
  t.dataMode = t.content == TrackContent::Audio ? 0x0F : (blockType == 8 || !m.cd() ? 1 : 2);
  m.tracks.push_back(t);
  changed();
  return Reply::good();
}

void Writer::closeTrack(Track& t) {
  const Medium& m = medium();
  if (t.closed) return;
  if (t.reserved) {
    // A reserved track keeps its size: the drive pads what the host did not write.
    t.written = t.reserved;
  } else if (m.cd()) {
    t.tail = t.content == TrackContent::Data && !t.packet ? kRunOutBlocks : 0;
  } else {
    t.tail = alignUp(t.written, m.blockUnit()) - t.written;
  }
  t.closed = true;
}

void Writer::closeSession(bool allowNext) {
  Medium& m = medium();
  bool any = false;
  for (auto& t : m.tracks)
    if (t.session == m.openSession()) {
      closeTrack(t);
      any = true;
    }
  if (!any) {
    // Closing an empty session ends a disc that already has sessions.
    if (m.closedSessions > 0) m.finalized = true;
    return;
  }
  ++m.closedSessions;
  // No room left for another session's lead-in and lead-out: the disc is closed for good.
  if (!allowNext || uint64_t{m.nextTrackStart()} + 1 >= m.capacity) m.finalized = true;
}

Reply Writer::closeTrackSession(const Command& c) {
  if (auto r = checkMedium()) return *r;
  bool immediate = c.cdb[1] & 0x01;
  uint8_t function = c.cdb[2] & 0x07;
  uint16_t number = be16(c.cdb, 4);
  Medium& m = medium();
  if (!canWrite()) return Reply::check(sense::CannotWriteIncompatibleFormat);
  buffer_.drain(currentWriteSpeed());
  if (testWrite()) {
    // The end of a simulated track or session: nothing was recorded, nothing to close.
    testNwa_.reset();
    return Reply::good();
  }
  const bool plusR = m.kind == MediumKind::DvdPlusR || m.kind == MediumKind::DvdPlusRDl;
  const bool bdR = m.kind == MediumKind::BdR || m.kind == MediumKind::BdRDl;
  const bool dvdMinus = m.kind == MediumKind::DvdR || m.kind == MediumKind::DvdRw;
  bool nextSessionAllowed = (page05_[3] >> 6) == 3;

  if (m.randomWritable()) {
    // DVD+RW: stop background formatting (02h quick, 03h compatible); restricted
    // overwrite and DVD-RAM need no closing.
    if (m.kind == MediumKind::DvdPlusRw && (function == 2 || function == 3)) {
      m.formatted = true;
      if (store_.state().operation == LongOperation::Format) store_.state().operation = LongOperation::None;
      changed();
      return Reply::good();
    }
    if (m.restrictedOverwrite && (function == 1 || function == 2)) return Reply::good();
    return Reply::check(sense::InvalidFieldInCdb);
  }

  switch (function) {
  case 1: { // close track
    Track* t = nullptr;
    for (auto& x : m.tracks)
      if (x.number == number || ((number == 0xFF || number == 0xFFFF) && !x.closed)) t = &x;
    if (!t) {
      // The invisible track: nothing written, nothing to close.
      auto inv = m.invisibleTrack();
      if (inv && (inv->number == number || number == 0xFF || number == 0xFFFF)) return Reply::good();
      return Reply::check(sense::InvalidFieldInCdb);
    }
    closeTrack(*t);
    changed();
    break;
  }
  case 2: // close session (a border on DVD-R/-RW); a BD-R stays appendable
    closeSession(plusR || bdR || nextSessionAllowed);
    changed();
    break;
  case 3: // DVD-R/-RW: finalize
    if (!dvdMinus) return Reply::check(sense::InvalidFieldInCdb);
    closeSession(false);
    m.finalized = true;
    changed();
    break;
  case 4: // DVD+R: close session, compatible with other players
    if (!plusR) return Reply::check(sense::InvalidFieldInCdb);
    closeSession(true);
    changed();
    break;
  case 5: // DVD+R: finalize the disc
  case 6: // DVD+R: finalize with minimal radius; BD-R: close the session and the disc
    if (!plusR && !(bdR && function == 6)) return Reply::check(sense::InvalidFieldInCdb);
    closeSession(false);
    m.finalized = true;
    changed();
    break;
  default:
    return Reply::check(sense::InvalidFieldInCdb);
  }
  uint32_t ms = optionMs(config(), "close-ms", 0);
  if (ms) {
    if (immediate)
      startOperation(LongOperation::Close, ms);
    else
      pause(std::chrono::milliseconds(ms));
  }
  return Reply::good();
}

Reply Writer::synchronizeCache(const Command& c) {
  if (auto r = checkMedium()) return *r;
  bool immediate = c.cdb[1] & 0x02;
  if (immediate)
    buffer_.stop(); // the drive records the rest on its own
  else
    buffer_.drain(currentWriteSpeed());
  // Track at once on a CD: the host has sent the whole track, so the drive ends it (run-out
  // blocks of a data track); the next WRITE starts a new track after its pre-gap.
  Medium& m = medium();
  if (m.cd() && writeType() == kWriteTao) {
    if (testWrite()) {
      testNwa_.reset();
    } else if (Track* t = m.incompleteTrack(); t && !t->packet && !t->damaged && t->written > 0) {
      closeTrack(*t);
      changed();
    }
  }
  return Reply::good();
}

uint32_t Writer::preGap() const {
  // Before an audio track: the pause the host set in page 05h (Audio Pause Length).
  bool audio = (page05_[4] & 0x0F) == 0;
  return audio ? be16(page05_, 14) : Medium::kCdPreGap;
}

Reply Writer::blank(const Command& c) {
  if (auto r = checkMedium()) return *r;
  bool immediate = c.cdb[1] & 0x10;
  uint8_t type = c.cdb[1] & 0x07;
  Medium& m = medium();
  bool rewritableSequential =
      m.kind == MediumKind::CdRw74 || m.kind == MediumKind::CdRw80 || m.kind == MediumKind::DvdRw;
  if (!rewritableSequential || !supports(m.kind)) return Reply::check(sense::IncompatibleMedium);
  uint32_t quickMs = optionMs(config(), "blank-ms", 2000);
  uint32_t ms = quickMs;
  switch (type) {
  case 0: // the whole disc
    ms = optionMs(config(), "blank-full-ms", int64_t{quickMs} * 4);
    [[fallthrough]];
  case 1: { // minimal: the table of contents, which leaves the disc blank
    Medium fresh = Medium::blank(m.kind);
    fresh.underruns = m.underruns;
    fresh.protectedUnderruns = m.protectedUnderruns;
    m = fresh;
    store_.clearData();
    break;
  }
  case 5: // unclose the last session
    if (m.closedSessions == 0 || m.restrictedOverwrite) return Reply::check(sense::InvalidFieldInCdb);
    --m.closedSessions;
    m.finalized = false;
    break;
  case 6: { // blank the last session
    if (m.restrictedOverwrite) return Reply::check(sense::InvalidFieldInCdb);
    int last = m.incompleteTrack() || (!m.tracks.empty() && m.tracks.back().session > m.closedSessions)
                   ? m.openSession()
                   : m.closedSessions;
    if (last == 0) return Reply::check(sense::InvalidFieldInCdb);
    std::erase_if(m.tracks, [&](const Track& t) { return t.session == last; });
    if (last <= m.closedSessions) m.closedSessions = last - 1;
    m.finalized = false;
    break;
  }
  default:
    return Reply::check(sense::InvalidFieldInCdb);
  }
  testNwa_.reset();
  changed();
  if (ms) {
    if (immediate)
      startOperation(LongOperation::Blank, ms);
    else
      pause(std::chrono::milliseconds(ms));
  }
  return Reply::good();
}

Reply Writer::formatUnit(const Command& c) {
  if (auto r = checkMedium()) return *r;
  bool fmtData = c.cdb[1] & 0x10;
  uint8_t code = c.cdb[1] & 0x07;
  Medium& m = medium();
  if (!supports(m.kind)) return Reply::check(sense::IncompatibleMedium);
  bool immediate = false;
  uint32_t blocks = m.capacity;
  uint8_t formatType = m.kind == MediumKind::DvdPlusRw ? 0x26 : 0x00;
  if (fmtData) {
    if (code != 1) return Reply::check(sense::InvalidFieldInCdb);
    if (c.data.size() < 12) return Reply::check(sense::ParameterListLengthError);
    std::span<const uint8_t> d = c.data;
    immediate = d[1] & 0x02;
    if (be16(d, 2) != 8) return Reply::check(sense::InvalidFieldInParameterList);
    blocks = be32(d, 4);
    formatType = d[8] >> 2;
    if (m.bd()) return formatBluRay(immediate, blocks, d[8]);
  } else if (code != 0 && code != 1) {
    return Reply::check(sense::InvalidFieldInCdb);
  }
  // Without a list a Blu-ray disc takes the drive's default format.
  if (m.bd()) return formatBluRay(false, 0xFFFFFFFF, m.randomWritable() ? 0x30 << 2 | 1 : 0x32 << 2);
  switch (m.kind) {
  case MediumKind::DvdPlusRw:
    if (formatType != 0x26) return Reply::check(sense::InvalidFieldInParameterList);
    break;
  case MediumKind::DvdRam:
    if (formatType != 0x00) return Reply::check(sense::InvalidFieldInParameterList);
    break;
  case MediumKind::DvdRw:
    // Full (10h) or quick (15h) format into restricted overwrite; 00h on a disc already in
    // it; quick grow of the last session (13h) on a restricted-overwrite disc, which keeps
    // what the disc holds.
    if (formatType != 0x10 && formatType != 0x15 && !(formatType == 0x00 && m.restrictedOverwrite) &&
        !(formatType == 0x13 && m.restrictedOverwrite))
      return Reply::check(sense::InvalidFieldInParameterList);
    break;
  default:
    return Reply::check(sense::IncompatibleMedium);
  }
  // All blocks or the maximum (FFFFFFFFh asks for it); never more than the disc holds.
  if (blocks != 0xFFFFFFFF && blocks > m.capacity) return Reply::check(sense::InvalidFieldInParameterList);
  becomeFormatted(formatType == 0x13, m.capacity);
  uint32_t ms = optionMs(config(), "format-ms", 2000);
  if (ms) {
    if (immediate)
      startOperation(LongOperation::Format, ms);
    else
      pause(std::chrono::milliseconds(ms));
  }
  return Reply::good();
}

void Writer::becomeFormatted(bool keepsData, uint32_t capacity) {
  Medium& m = medium();
  Medium fresh = keepsData ? m : Medium::blank(m.kind);
  fresh.capacity = capacity;
  fresh.formatted = true;
  fresh.restrictedOverwrite = m.kind == MediumKind::DvdRw;
  fresh.underruns = m.underruns;
  fresh.protectedUnderruns = m.protectedUnderruns;
  m = fresh;
  if (!keepsData) store_.clearData();
  testNwa_.reset();
  changed();
}

Reply Writer::sendOpcInformation(const Command& c) {
  if (auto r = checkMedium()) return *r;
  if (!canWrite()) return Reply::check(sense::CannotWriteIncompatibleFormat);
  return Reply::good();
}

Reply Writer::sendDvdStructure(const Command& c) {
  if (auto r = checkMedium()) return *r;
  uint8_t format = c.cdb[7];
  uint16_t length = be16(c.cdb, 8);
  Medium& m = medium();
  if (format != 0x0F) return Reply::check(sense::InvalidFieldInCdb);
  // The time stamp is a DVD-R/-RW structure.
  if (m.kind != MediumKind::DvdR && m.kind != MediumKind::DvdRw)
    return Reply::check(sense::IncompatibleMedium);
  if (length < 22 || c.data.size() < 22) return Reply::check(sense::ParameterListLengthError);
  std::span<const uint8_t> d = c.data;
  if (be16(d, 0) != 0x14) return Reply::check(sense::InvalidFieldInParameterList);
  std::string stamp(d.begin() + 8, d.begin() + 22);
  if (!std::all_of(stamp.begin(), stamp.end(),
                   [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); }))
    return Reply::check(sense::InvalidFieldInParameterList);
  m.timestamp = stamp;
  changed();
  return Reply::good();
}

} // namespace vantor::vbus

namespace vantor::vbus {

// SEND CUE SHEET: the layout of a CD session written at once. Entries of 8 bytes: CTL/ADR,
// track number (AAh: lead-out), index, data form, SCMS, absolute M:S:F.
Reply Writer::sendCueSheet(const Command& c) {
  if (auto r = checkMedium()) return *r;
  Medium& m = medium();
  uint32_t length = uint32_t{c.cdb[6]} << 16 | uint32_t{c.cdb[7]} << 8 | c.cdb[8];
  if (!m.cd() || !canWrite()) return Reply::check(sense::CannotWriteIncompatibleFormat);
  if (writeType() != kWriteSao) return Reply::check(sense::CommandSequenceError);
  if (length == 0 || length % 8 || c.data.size() < length)
    return Reply::check(sense::ParameterListLengthError);
  auto invisible = m.invisibleTrack();
  if (!invisible || (!m.tracks.empty() && m.tracks.back().session == m.openSession()))
    return Reply::check(sense::CommandSequenceError);

  std::map<int, std::string> isrcs;
  CueSheet cue;
  bool leadIn = false, leadOut = false;
  int64_t last = INT64_MIN;
  auto printable = [](std::span<const uint8_t> b) {
    return std::all_of(b.begin(), b.end(), [](uint8_t x) { return std::isalnum(x); });
  };
  for (uint32_t at = 0; at < length; at += 8) {
    std::span<const uint8_t> e = c.data.subspan(at, 8);
    uint8_t tno = e[1], index = e[2], form = e[3];
    const uint8_t adr = e[0] & 0x0F;
    if (adr == 2 || adr == 3) {
      // Catalogue number (13 digits) or a track's ISRC (12 characters) in two entries.
      if (at + 16 > length || (c.data[at + 8] & 0x0F) != adr)
        return Reply::check(sense::InvalidFieldInParameterList);
      std::span<const uint8_t> f = c.data.subspan(at + 8, 8);
      std::string code;
      if (adr == 2) {
        if (!printable(e.subspan(1, 7)) || !printable(f.subspan(1, 6)) || !cue.mcn.empty())
          return Reply::check(sense::InvalidFieldInParameterList);
        code.assign(e.begin() + 1, e.end());
        code.append(f.begin() + 1, f.begin() + 7);
        cue.mcn = code;
      } else {
        if (f[1] != tno || !printable(e.subspan(2, 6)) || !printable(f.subspan(2, 6)) || tno == 0 || tno > 99)
          return Reply::check(sense::InvalidFieldInParameterList);
        code.assign(e.begin() + 2, e.end());
        code.append(f.begin() + 2, f.end());
        isrcs[tno] = code;
      }
      at += 8;
      continue;
    }
    // Times after the lead-in only grow from 00:00:00, so 90 minutes and more are program
    // area (a 90-minute disc), never lead-in.
    int64_t lba = int64_t{e[5]} * 4500 + e[6] * 75 + e[7] - 150;
    if (adr != 1 || e[6] >= 60 || e[7] >= 75) return Reply::check(sense::InvalidFieldInParameterList);
    if (tno == 0) { // lead-in
      if (leadIn || last != INT64_MIN) return Reply::check(sense::InvalidFieldInParameterList);
      leadIn = true;
      // Sub-channel form 01b: the host sends the lead-in's R-W sub-channel (CD-TEXT), 96
      // bytes a block; the main data the drive makes itself.
      cue.leadInText = (form & 0xC0) == 0x40;
      continue;
    }
    if (!leadIn || leadOut || lba < last) return Reply::check(sense::InvalidFieldInParameterList);
    last = lba;
    if (tno == 0xAA) {
      leadOut = true;
      cue.leadOut = lba;
      continue;
    }
    bool audio = (form & 0xF0) == 0x00;
    uint32_t size = audio ? 2352 : (form == 0x10 ? 2048 : 0);
    if (size == 0) return Reply::check(sense::InvalidFieldInParameterList); // only CD-DA and Mode 1 user data
    if (cue.tracks.empty() || cue.tracks.back().number != tno) {
      if (!cue.tracks.empty() && tno != cue.tracks.back().number + 1)
        return Reply::check(sense::InvalidFieldInParameterList);
      CueTrack t;
      t.number = tno;
      t.pregap = lba;
      t.start = lba;
      t.audio = audio;
      t.control = static_cast<uint8_t>(e[0] >> 4);
      t.blockSize = size;
      cue.tracks.push_back(t);
    }
    if (index == 1) cue.tracks.back().start = lba;
  }
  if (!leadOut || cue.tracks.empty()) return Reply::check(sense::InvalidFieldInParameterList);
  for (size_t i = 0; i < cue.tracks.size(); ++i)
    cue.tracks[i].end = i + 1 < cue.tracks.size() ? cue.tracks[i + 1].pregap : cue.leadOut;
  // The session must start where the disc's next session starts, and fit on the disc.
  const int firstNumber = static_cast<int>(m.tracks.size()) + 1;
  if (cue.tracks.front().number != firstNumber || cue.tracks.front().start != invisible->start ||
      cue.leadOut > int64_t{m.capacity})
    return Reply::check(sense::InvalidFieldInParameterList);
  for (auto& t : cue.tracks)
    if (auto i = isrcs.find(t.number); i != isrcs.end()) t.isrc = i->second;
  cue.leadIn = m.leadInStart();
  if (cue.leadInText && cue.leadIn >= cue.tracks.front().pregap)
    return Reply::check(sense::InvalidFieldInParameterList);
  cue.next = cue.leadInText ? cue.leadIn : cue.tracks.front().pregap;
  cue_ = cue;
  return Reply::good();
}

// Four CD-TEXT packs of 18 bytes in 24 six-bit symbols each; the host repeats its packs
// through the lead-in, so they are complete when the first one comes again.
void Writer::collectLeadInPacks(std::span<const uint8_t> block) {
  if (cue_->packsComplete) return;
  for (size_t k = 0; k < 4; ++k) {
    std::array<uint8_t, 18> pack{};
    for (size_t s = 0; s < 24; ++s) {
      const unsigned v = block[k * 24 + s] & 0x3F;
      const size_t bit = s * 6;
      // Six bits into the pack, most significant first; they may span two bytes.
      const unsigned shifted = v << (10 - bit % 8);
      pack[bit / 8] = static_cast<uint8_t>(pack[bit / 8] | shifted >> 8);
      if (bit / 8 + 1 < pack.size())
        pack[bit / 8 + 1] = static_cast<uint8_t>(pack[bit / 8 + 1] | (shifted & 0xFF));
    }
    if (std::all_of(pack.begin(), pack.end(), [](uint8_t b) { return b == 0; })) continue;
    if (cue_->packs.size() >= 18 && std::equal(pack.begin(), pack.end(), cue_->packs.begin())) {
      cue_->packsComplete = true;
      return;
    }
    // At most 8 blocks of 256 packs.
    if (cue_->packs.size() < 2048 * 18) cue_->packs.insert(cue_->packs.end(), pack.begin(), pack.end());
  }
}

Reply Writer::writeSessionAtOnce(const Command& c, int64_t lba, uint32_t blocks) {
  Medium& m = medium();
  if (!cue_) return Reply::check(sense::CommandSequenceError);
  if (lba != cue_->next) return Reply::check(sense::InvalidAddressForWrite);
  if (lba + blocks > cue_->leadOut) return Reply::check(sense::EndOfUserArea);
  // The lead-in's sub-channel comes first: 96 bytes a block, only its packs are kept.
  size_t offset = 0;
  const int64_t programStart = cue_->tracks.front().pregap;
  while (blocks > 0 && lba < programStart) {
    if (offset + 96 > c.data.size()) return Reply::check(sense::InvalidFieldInCdb);
    collectLeadInPacks(c.data.subspan(offset, 96));
    offset += 96;
    ++lba;
    --blocks;
  }
  if (blocks == 0) {
    cue_->next = lba;
    return Reply::good();
  }
  if (offset) {
    // A WRITE that crosses from the lead-in into the program area goes on with its data.
    Command rest = c;
    rest.data = c.data.subspan(offset);
    cue_->next = lba;
    return writeSessionAtOnce(rest, lba, blocks);
  }
  // Each block's size follows the data form of the area it falls in.
  std::vector<std::pair<int64_t, size_t>> placed; // block, offset in the data
  for (uint32_t i = 0; i < blocks; ++i) {
    int64_t at = lba + i;
    const CueTrack* t = nullptr;
    for (const auto& x : cue_->tracks)
      if (at >= x.pregap && at < x.end) t = &x;
    if (!t) return Reply::check(sense::InvalidAddressForWrite);
    if (offset + t->blockSize > c.data.size()) return Reply::check(sense::InvalidFieldInCdb);
    placed.push_back({at, offset});
    offset += t->blockSize;
  }
  if (buffer_.arrive(static_cast<uint32_t>(offset), currentWriteSpeed()) && !(page05_[2] & 0x40)) {
    ++m.underruns;
    cue_.reset();
    buffer_.stop();
    changed();
    return Reply::check(sense::LossOfStreaming);
  }
  bool simulate = testWrite();
  int lengthened = 0; // number of the track that grew
  for (size_t i = 0; i < placed.size(); ++i) {
    const auto [at, off] = placed[i];
    const CueTrack* t = nullptr;
    for (const auto& x : cue_->tracks)
      if (at >= x.start && at < x.end) t = &x;
    if (!t || simulate) continue; // pre-gap blocks are not kept
    // The blocks of this track in this WRITE go to the image in one piece.
    size_t run = 1;
    while (i + run < placed.size() && placed[i + run].first < t->end) ++run;
    Track* track = nullptr;
    for (auto& x : m.tracks)
      if (x.number == t->number) track = &x;
    if (!track) {
      Track n;
      n.number = t->number;
      n.session = m.openSession();
      n.start = static_cast<uint32_t>(t->start);
      n.content = t->audio ? TrackContent::Audio : TrackContent::Data;
      n.trackMode = t->control;
      n.dataMode = t->audio ? 0x0F : 1;
      n.isrc = t->isrc;
      m.tracks.push_back(n);
      track = &m.tracks.back();
      changed(); // a new track: the table of contents grows
    }
    store_.writeSlots(DeviceStore::slotSize(m), static_cast<uint32_t>(at), t->blockSize,
                      c.data.subspan(off, run * t->blockSize));
    track->written = static_cast<uint32_t>(at + static_cast<int64_t>(run) - t->start);
    lengthened = track->number;
    i += run - 1;
  }
  // Without a new track, one WRITE lengthens one track: a track is only created once the
  // WRITEs have passed the end of the one before.
  if (lengthened) grew(lengthened);
  cue_->next = lba + blocks;
  if (cue_->next == cue_->leadOut) {
    // The last block: the drive writes lead-in and lead-out and the session is complete.
    if (!simulate) {
      if (cue_->packsComplete && m.cdText.empty()) m.cdText = cue_->packs;
      if (!cue_->mcn.empty() && m.mcn.empty()) m.mcn = cue_->mcn;
    }
    cue_.reset();
    if (!simulate) {
      // Tracks of a session at once end where the next begins: no run-out blocks.
      for (auto& t : m.tracks)
        if (t.session == m.openSession()) t.closed = true;
      closeSession((page05_[3] >> 6) == 3);
      changed();
    }
  }
  return Reply::good();
}

} // namespace vantor::vbus
