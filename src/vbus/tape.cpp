/*
 * Emulates an SSC tape drive whose cartridge, position and faults live in a TapeStore on disk that
 * other processes also change. The constructor binds each opcode to a handler; dispatch wraps all
 * handlers except INQUIRY and REQUEST SENSE in the store's lock, reloads the state, serves armed
 * faults and a pending unit attention before the readiness check, then saves either the whole
 * state or only the position, as the handler flagged. Handlers move the tape through setPosition
 * and report conditions through helpers that put the residue in the information field.
 */
#include "vbus/tape.h"

#include <cstring>

namespace vantor::vbus {

namespace {
// SSC operation codes, kept here on purpose: the bus shares no list with the engines.
namespace op {
constexpr uint8_t TestUnitReady = 0x00;
constexpr uint8_t Rewind = 0x01;
constexpr uint8_t RequestSense = 0x03;
constexpr uint8_t ReadBlockLimits = 0x05;
constexpr uint8_t Read6 = 0x08;
constexpr uint8_t Write6 = 0x0A;
constexpr uint8_t WriteFilemarks = 0x10;
constexpr uint8_t Space = 0x11;
constexpr uint8_t Inquiry = 0x12;
constexpr uint8_t ModeSelect6 = 0x15;
constexpr uint8_t ModeSense6 = 0x1A;
constexpr uint8_t LoadUnload = 0x1B;
constexpr uint8_t PreventAllow = 0x1E;
constexpr uint8_t ReadPosition = 0x34;
} // namespace op

// A missing cartridge and an unloaded one get different additional sense codes, so checkReady
// tells the initiator whether a LOAD would help.
constexpr Sense kNoCartridge{SenseKey::NotReady, 0x3A, 0x00};
constexpr Sense kNeedsLoad{SenseKey::NotReady, 0x04, 0x02}; // initializing command required
constexpr Sense kWriteProtected{SenseKey::DataProtect, 0x27, 0x00};
constexpr Sense kParameterListLength{SenseKey::IllegalRequest, 0x1A, 0x00};
constexpr Sense kSavingNotSupported{SenseKey::IllegalRequest, 0x39, 0x00};

// Reads a 24-bit big-endian value: the length field in CDB bytes 2-4, or the block length in bytes
// 9-11 of a mode parameter list.
uint32_t be24(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at]} << 16 | uint32_t{b[at + 1]} << 8 | b[at + 2];
}

// A condition met on the way, with the residue in the information field.
Reply condition(SenseKey key, uint8_t asc, uint8_t ascq, int64_t residue, uint32_t transferred) {
  Sense s{key, asc, ascq};
  s.infoValid = true;
  // Going through int32_t makes a negative residue land as two's complement, e.g. -88 becomes
  // FFFFFFA8h.
  s.information = static_cast<uint32_t>(static_cast<int32_t>(residue));
  Reply r = Reply::check(s);
  // The byte count moved before the condition is kept alongside the CHECK CONDITION, so the host
  // still gets the data read.
  r.transferred = transferred;
  return r;
}

Reply filemarkMet(int64_t residue, uint32_t transferred) {
  Reply r = condition(SenseKey::NoSense, 0x00, 0x01, residue, transferred);
  r.sense.filemark = true;
  return r;
}

Reply endOfData(int64_t residue, uint32_t transferred) {
  return condition(SenseKey::BlankCheck, 0x00, 0x05, residue, transferred);
}

Reply beginningMet(int64_t residue) {
  Reply r = condition(SenseKey::NoSense, 0x00, 0x04, residue, 0);
  r.sense.endOfMedium = true;
  return r;
}

Reply incorrectLength(int64_t residue, uint32_t transferred) {
  Reply r = condition(SenseKey::NoSense, 0x00, 0x00, residue, transferred);
  r.sense.incorrectLength = true;
  return r;
}

Reply earlyWarning(int64_t residue, uint32_t transferred) {
  Reply r = condition(SenseKey::NoSense, 0x00, 0x02, residue, transferred);
  r.sense.endOfMedium = true;
  return r;
}

Reply volumeOverflow(int64_t residue, uint32_t transferred) {
  Reply r = condition(SenseKey::VolumeOverflow, 0x00, 0x02, residue, transferred);
  r.sense.endOfMedium = true;
  return r;
}

// Commands a drive answers without a loaded tape.
bool answeredWithoutTape(uint8_t opcode) {
  // These touch only drive settings or the load state, so dispatch skips checkReady for them.
  return opcode == op::ModeSense6 || opcode == op::ModeSelect6 || opcode == op::ReadBlockLimits ||
         opcode == op::PreventAllow || opcode == op::LoadUnload;
}
} // namespace

Tape::Tape(DeviceConfig config, std::filesystem::path stateDir)
    : Device(std::move(config), std::move(stateDir)), store_(this->stateDir()) {
  on(op::TestUnitReady, [this](const Command& c) { return testUnitReady(c); });
  on(op::Rewind, [this](const Command& c) { return rewind(c); });
  on(op::ReadBlockLimits, [this](const Command& c) { return readBlockLimits(c); });
  on(op::Read6, [this](const Command& c) { return read6(c); });
  on(op::Write6, [this](const Command& c) { return write6(c); });
  on(op::WriteFilemarks, [this](const Command& c) { return writeFilemarks(c); });
  on(op::Space, [this](const Command& c) { return space(c); });
  on(op::ModeSelect6, [this](const Command& c) { return modeSelect6(c); });
  on(op::ModeSense6, [this](const Command& c) { return modeSense6(c); });
  on(op::LoadUnload, [this](const Command& c) { return loadUnload(c); });
  on(op::PreventAllow, [this](const Command& c) { return preventAllow(c); });
  on(op::ReadPosition, [this](const Command& c) { return readPosition(c); });
}

Reply Tape::dispatch(const Command& c, const Handler& handler) {
  uint8_t opcode = c.opcode();
  // Bypassing the lock, faults and attention means these never consume a pending condition and
  // still answer when the state folder fails.
  if (opcode == op::Inquiry || opcode == op::RequestSense) return handler(c);
  try {
    TapeStore::Lock lock(store_);
    // Per-command flags: handlers set them and the end of dispatch reads them to choose what to
    // persist.
    dirty_ = false;
    moved_ = false;
    refresh();
    Reply r;
    auto& faults = store_.state().faults;
    if (faults.notReady) {
      // The count of commands still to fail is itself state, so spending one marks the state dirty
      // and the new count is saved.
      --faults.notReady;
      changed();
      r = Reply::check(faults.notReadySense);
    } else if (unitAttention_) {
      unitAttention_ = false;
      r = Reply::check(sense::MediumMayHaveChanged);
    } else if (auto notReady = answeredWithoutTape(opcode) ? std::nullopt : checkReady()) {
      r = *notReady;
    } else {
      r = handler(c);
    }
    // A full save includes the position; savePosition alone is the cheaper write for pure movement
    // such as READ or SPACE.
    if (dirty_)
      store_.save();
    else if (moved_)
      store_.savePosition();
    return r;
  } catch (const std::exception&) {
    // The state folder failed us (disk full, permissions): a drive's internal failure.
    return Reply::check(Sense{SenseKey::HardwareError, 0x44, 0x00});
  }
}

// Consumes a one-shot stall armed for this opcode: returns its delay and disarms it in the saved
// state, so only the first matching command waits; any store failure means no stall.
std::optional<uint32_t> Tape::takeStall(const Command& c) {
  try {
    TapeStore::Lock lock(store_);
    refresh();
    auto& f = store_.state().faults;
    if (f.stallOpcode < 0 || f.stallOpcode != c.opcode()) return std::nullopt;
    uint32_t ms = f.stallMs;
    f.stallOpcode = -1;
    f.stallMs = 0;
    store_.save();
    return ms;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void Tape::refresh() {
  if (!store_.refresh()) return;
  // A cartridge put in by another process is announced once, as a drive announces a load.
  uint64_t g = store_.state().generation;
  // The first refresh only learns the generation, so starting up raises no attention; later a
  // change raises it only when a cartridge is present and loaded, so an eject goes unannounced.
  if (knowGeneration_ && g != generation_) unitAttention_ = store_.hasCartridge() && store_.state().loaded;
  generation_ = g;
  knowGeneration_ = true;
}

std::optional<Reply> Tape::checkReady() {
  if (!store_.hasCartridge()) return Reply::check(kNoCartridge);
  if (!store_.state().loaded) return Reply::check(kNeedsLoad);
  return std::nullopt;
}

std::optional<Reply> Tape::checkWritable() {
  if (store_.cartridge().writeProtect) return Reply::check(kWriteProtected);
  return std::nullopt;
}

void Tape::setPosition(uint64_t p) {
  // Flagging only a real change means a REWIND already at object 0 writes nothing.
  if (p != store_.state().position) moved_ = true;
  store_.state().position = p;
}

bool Tape::inEarlyWarning() const {
  const Cartridge& c = store_.cartridge();
  // Compares usedBytes with the capacity less the cartridge's early-warning margin.
  return store_.usedBytes() >= c.capacity - c.earlyWarning();
}

Reply Tape::testUnitReady(const Command&) { return Reply::good(); }

Reply Tape::rewind(const Command&) {
  // Immediate or not, rewinding a file takes no time worth modelling.
  setPosition(0);
  return Reply::good();
}

Reply Tape::readBlockLimits(const Command& c) {
  // Maximum block length in bytes 1-3, minimum block length 1 in bytes 4-5.
  uint8_t d[6] = {0,
                  static_cast<uint8_t>(kMaxTapeBlock >> 16),
                  static_cast<uint8_t>(kMaxTapeBlock >> 8),
                  static_cast<uint8_t>(kMaxTapeBlock),
                  0,
                  1};
  return dataIn(c, d, sizeof d);
}

Reply Tape::read6(const Command& c) {
  bool fixed = c.cdb[1] & 0x01;
  bool sili = c.cdb[1] & 0x02;
  uint32_t length = be24(c.cdb, 2);
  const auto& objects = store_.objects();
  uint64_t pos = position();
  if (fixed) {
    uint32_t bl = store_.state().blockLength;
    // Fixed mode needs a block length set by MODE SELECT, and SILI together with FIXED is refused.
    if (bl == 0 || sili) return Reply::check(sense::InvalidFieldInCdb);
    uint32_t done = 0;
    // pos is reloaded from position() each round because the body has already advanced it.
    for (uint32_t i = 0; i < length; ++i, pos = position()) {
      // The residue counts blocks not read: asking for 5 and meeting end of data after 2 gives 3,
      // with 2 * bl bytes transferred.
      if (pos >= objects.size()) return endOfData(length - i, done);
      const TapeObject& o = objects[pos];
      setPosition(pos + 1);
      // The position is already past the filemark, so the next READ starts after it.
      if (o.filemark) return filemarkMet(length - i, done);
      // room guards a buffer shorter than length * bl: copying stops at its end while the block
      // count goes on.
      size_t room = c.data.size() > done ? c.data.size() - done : 0;
      size_t take = std::min<size_t>(room, std::min(o.length, bl));
      if (take) store_.read(o, c.data.subspan(done, take));
      // A block of another length ends the command; the bytes reported include up to bl bytes of
      // that block.
      if (o.length != bl) return incorrectLength(length - i, done + std::min(o.length, bl));
      done += bl;
    }
    return Reply::good(done);
  }
  // Variable mode reads one object per command; a zero length transfers nothing and does not move.
  if (length == 0) return Reply::good();
  if (pos >= objects.size()) return endOfData(length, 0);
  const TapeObject& o = objects[pos];
  setPosition(pos + 1);
  if (o.filemark) return filemarkMet(length, 0);
  uint32_t n = std::min({o.length, length, static_cast<uint32_t>(c.data.size())});
  store_.read(o, c.data.first(n));
  // A shorter block passes only with SILI: asking 512 of a 100-byte block gives good with 100
  // bytes, or residue +412 without SILI; a 600-byte block gives residue -88 with 512 bytes.
  if (o.length == length || (o.length < length && sili)) return Reply::good(n);
  // The residue: positive when the block was shorter, negative when it was longer.
  return incorrectLength(int64_t{length} - int64_t{o.length}, n);
}

Reply Tape::write6(const Command& c) {
  if (auto wp = checkWritable()) return *wp;
  bool fixed = c.cdb[1] & 0x01;
  uint32_t length = be24(c.cdb, 2);
  // Fixed mode reads length as a count of blockLength-sized blocks; variable mode reads it as the
  // size of one block, zero meaning none.
  uint32_t bl = fixed ? store_.state().blockLength : length;
  uint32_t count = fixed ? length : (length ? 1 : 0);
  if (fixed && bl == 0) return Reply::check(sense::InvalidFieldInCdb);
  // The product is taken in 64 bits so a large count times bl cannot wrap past the buffer check.
  if (bl > kMaxTapeBlock || uint64_t{bl} * count > c.data.size())
    return Reply::check(sense::InvalidFieldInCdb);
  auto& faults = store_.state().faults;
  if (faults.failWrite) {
    changed();
    // Only the write that brings the counter to zero fails, e.g. 3 lets two writes through and
    // fails the third; it runs before truncation, so a failed write leaves the tape as it was.
    if (--faults.failWrite == 0) return Reply::check(faults.writeSense);
  }
  if (count == 0) return Reply::good();
  // Writing anywhere ends the recorded data there.
  store_.truncate(position());
  changed();
  const Cartridge& cart = store_.cartridge();
  for (uint32_t i = 0; i < count; ++i) {
    // Each block is checked with its header against capacity before it is appended, so the blocks
    // that fit stay written; the residue is blocks left in fixed mode, the requested bytes in
    // variable mode.
    if (store_.usedBytes() + kTapeObjectHeader + bl > cart.capacity)
      return volumeOverflow(fixed ? count - i : length, i * bl);
    store_.appendBlock(c.data.subspan(size_t{i} * bl, bl));
    setPosition(store_.objects().size());
  }
  // Early warning comes after the data is written, with residue 0 and the full count transferred.
  if (inEarlyWarning()) return earlyWarning(0, count * bl);
  return Reply::good(count * bl);
}

Reply Tape::writeFilemarks(const Command& c) {
  if (c.cdb[1] & 0x02) return Reply::check(sense::InvalidFieldInCdb); // setmarks
  uint32_t count = be24(c.cdb, 2);
  // Zero filemarks only flush the buffer, which a write-protected tape allows too.
  if (count == 0) return Reply::good();
  if (auto wp = checkWritable()) return *wp;
  store_.truncate(position());
  changed();
  for (uint32_t i = 0; i < count; ++i) {
    // A filemark takes only a header's worth of space.
    if (store_.usedBytes() + kTapeObjectHeader > store_.cartridge().capacity)
      return volumeOverflow(count - i, 0);
    store_.appendFilemark();
    setPosition(store_.objects().size());
  }
  if (inEarlyWarning()) return earlyWarning(0, 0);
  return Reply::good();
}

Reply Tape::space(const Command& c) {
  uint8_t code = c.cdb[1] & 0x07;
  // Shifting left then arithmetically right extends the sign of bit 23, e.g. FFFFFEh becomes -2.
  int32_t count = static_cast<int32_t>(be24(c.cdb, 2) << 8) >> 8; // 24-bit two's complement
  const auto& objects = store_.objects();
  uint64_t pos = position();
  // Code 3 goes to end of data, just past the last object.
  if (code == 3) {
    setPosition(objects.size());
    return Reply::good();
  }
  if (code != 0 && code != 1) return Reply::check(sense::InvalidFieldInCdb);
  bool blocks = code == 0;
  if (count > 0) {
    for (int32_t i = 0; i < count; ++i) {
      if (blocks) {
        if (pos >= objects.size()) return endOfData(count - i, 0);
        setPosition(++pos);
        // Spacing forward over blocks stops just past a filemark it crosses and reports the blocks
        // still to go.
        if (objects[pos - 1].filemark) return filemarkMet(count - i, 0);
      } else {
        // Spacing forward over filemarks walks object by object until count filemarks are passed;
        // end of data first reports the filemarks still to go.
        while (true) {
          if (pos >= objects.size()) return endOfData(count - i, 0);
          setPosition(++pos);
          if (objects[pos - 1].filemark) break;
        }
      }
    }
  } else if (count < 0) {
    int32_t n = -count;
    for (int32_t i = 0; i < n; ++i) {
      if (blocks) {
        if (pos == 0) return beginningMet(n - i);
        if (objects[pos - 1].filemark) {
          // Stops on the beginning side of the filemark.
          setPosition(pos - 1);
          return filemarkMet(n - i, 0);
        }
        setPosition(--pos);
      } else {
        // Spacing back over filemarks leaves the position at the filemark's own index, on its
        // beginning side.
        while (true) {
          if (pos == 0) return beginningMet(n - i);
          setPosition(--pos);
          if (objects[pos].filemark) break;
        }
      }
    }
  }
  return Reply::good();
}

Reply Tape::modeSense6(const Command& c) {
  bool dbd = c.cdb[1] & 0x08;
  uint8_t page = c.cdb[2] & 0x3F;
  uint8_t control = c.cdb[2] >> 6;
  // Page control 3 asks for saved values, and this drive keeps none.
  if (control == 3) return Reply::check(kSavingNotSupported);
  if (page != 0x00 && page != 0x3F) return Reply::check(sense::InvalidFieldInCdb);
  // A 4-byte header plus an 8-byte block descriptor unless DBD; no page bytes follow for either
  // accepted page code.
  std::vector<uint8_t> d(dbd ? 4 : 12, 0);
  bool wp = store_.hasCartridge() && store_.cartridge().writeProtect;
  d[2] = static_cast<uint8_t>((wp ? 0x80 : 0x00) | 0x10); // write protect, buffered mode 1
  if (!dbd) {
    d[3] = 8;
    // The block length goes in descriptor bytes 5-7, bytes 9-11 of the data; density and block
    // count stay zero.
    uint32_t bl = control == 2 ? 0 : store_.state().blockLength; // defaults: variable
    d[9] = static_cast<uint8_t>(bl >> 16);
    d[10] = static_cast<uint8_t>(bl >> 8);
    d[11] = static_cast<uint8_t>(bl);
  }
  // The mode data length excludes its own byte: 11 with a descriptor, 3 without.
  d[0] = static_cast<uint8_t>(d.size() - 1);
  return dataIn(c, d, c.cdb[4]);
}

Reply Tape::modeSelect6(const Command& c) {
  // Uses the smaller of the parameter list length and the data actually received.
  size_t length = std::min<size_t>(c.cdb[4], c.data.size());
  if (c.cdb[4] == 0) return Reply::good();
  if (length < 4) return Reply::check(kParameterListLength);
  std::span<const uint8_t> d = c.data.first(length);
  uint8_t bdl = d[3];
  // Either no descriptor or one 8-byte descriptor in bytes 4-11, with the block length at 9-11.
  if (bdl != 0 && bdl != 8) return Reply::check(sense::InvalidFieldInParameterList);
  // e.g. a descriptor length of 8 in a 10-byte list fails, since 4 + 8 = 12 > 10.
  if (4u + bdl > length) return Reply::check(kParameterListLength);
  // No mode pages are changeable; buffered modes 0 and 1 are.
  if (length > 4u + bdl || ((d[2] >> 4) & 0x07) > 1) return Reply::check(sense::InvalidFieldInParameterList);
  if (bdl == 8) {
    uint32_t bl = be24(d, 9);
    if (bl > kMaxTapeBlock) return Reply::check(sense::InvalidFieldInParameterList);
    // Only a real change marks the state dirty; the position is untouched.
    if (bl != store_.state().blockLength) changed();
    store_.state().blockLength = bl;
  }
  return Reply::good();
}

Reply Tape::loadUnload(const Command& c) {
  if (!store_.hasCartridge()) return Reply::check(kNoCartridge);
  bool load = c.cdb[4] & 0x01;
  if (c.cdb[4] & 0x04) return Reply::check(sense::InvalidFieldInCdb); // to the end of tape: not supported
  // LOAD and UNLOAD both go back to object 0; an unload keeps the cartridge in the drive,
  // unthreaded, so later commands get kNeedsLoad.
  store_.state().loaded = load;
  store_.state().position = 0;
  changed();
  return Reply::good();
}

Reply Tape::preventAllow(const Command&) { return Reply::good(); }

Reply Tape::readPosition(const Command& c) {
  uint8_t action = c.cdb[1] & 0x1F;
  // Only service actions 0 and 1 are answered, both with the same 20-byte layout.
  if (action > 1) return Reply::check(sense::InvalidFieldInCdb);
  std::vector<uint8_t> d(20, 0);
  uint64_t pos = position();
  // Bit 7 flags the beginning of the tape; bit 6 is set while in the early-warning zone.
  d[0] = static_cast<uint8_t>((pos == 0 ? 0x80 : 0) | (inEarlyWarning() ? 0x40 : 0));
  // First and last block location both hold the object index truncated to 32 bits, filemarks
  // counted as objects.
  putBe32(d, 4, static_cast<uint32_t>(pos));
  putBe32(d, 8, static_cast<uint32_t>(pos));
  return dataIn(c, d, d.size());
}

} // namespace vantor::vbus
