#include "vbus/writer.h"

#include "vbus/mmc.h"

#include <algorithm>
#include <array>
#include <optional>
#include <sstream>
#include <thread>

namespace vantor::vbus {

namespace {
// The default speed lists, KB/s as MMC counts them (1,000 bytes a second): CD 1X is 176.4,
// DVD 1X is 1,385, BD 1X is 4,495 (12X, the fastest here, still fits the 16-bit fields of
// page 2Ah and SET CD SPEED).
constexpr char kCdWriteSpeeds[] = "8467,7056,5645,4234,2822,1411,706";
constexpr char kDvdWriteSpeeds[] = "22160,16620,11080,5540,2770,1385";
constexpr char kBdWriteSpeeds[] = "53940,35960,26970,17980,8990,4495";
constexpr uint32_t kCdReadSpeed = 8467;
constexpr uint32_t kDvdReadSpeed = 22160;
constexpr uint32_t kBdReadSpeed = 35960;

std::vector<uint32_t> parseSpeeds(const std::string& text) {
  std::vector<uint32_t> out;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    try {
      // 32 bits: a BD's speeds above 14X pass FFFFh KB/s.
      long long v = std::stoll(item);
      if (v > 0 && v < 0xFFFFFFFFLL) out.push_back(static_cast<uint32_t>(v));
    } catch (const std::exception&) {
    }
  }
  std::sort(out.rbegin(), out.rend());
  return out;
}

// Commands a drive answers whatever state its medium is in.
// Media event codes of GET EVENT STATUS NOTIFICATION.
constexpr uint8_t kNewMedia = 2;
constexpr uint8_t kMediaRemoval = 3;

bool alwaysAnswered(uint8_t op) {
  return op == op::Inquiry || op == op::RequestSense || op == op::GetConfiguration ||
         op == op::GetEventStatusNotification;
}

// A read-only drive (a CD-ROM or DVD-ROM drive, option read-only=1) refuses what such
// drives refuse: the recording commands and READ TRACK INFORMATION are unknown opcodes to
// it, and it has no write parameters page and no default values of its pages.
std::optional<Sense> readOnlyRefusal(const Command& c) {
  switch (c.opcode()) {
  case op::ReadTrackInformation:
  case op::ReadFormatCapacities:
  case op::Write10:
  case op::ReserveTrack:
  case op::SendOpcInformation:
  case op::ModeSelect10:
  case op::CloseTrackSession:
  case op::ReadBufferCapacity:
  case op::SendCueSheet:
  case op::Blank:
  case op::FormatUnit:
  case op::SetStreaming:
  case op::GetPerformance:
  case op::SendDvdStructure:
    return sense::InvalidOpcode;
  case op::ModeSense10:
    if ((c.cdb[2] >> 6) != 0 || (c.cdb[2] & 0x3F) == 0x05) return sense::InvalidFieldInCdb;
    break;
  default:
    break;
  }
  return std::nullopt;
}
} // namespace

Writer::Writer(DeviceConfig config, std::filesystem::path stateDir)
    : Device(std::move(config), std::move(stateDir)), store_(this->stateDir()) {
  const auto& cfg = this->config();
  buffer_.configure(static_cast<uint32_t>(std::clamp<long long>(cfg.getInt("buffer-kb", 2048), 64, 1 << 20) *
                                          1024),
                    cfg.getInt("realtime", 0) ? Pacing::RealTime : Pacing::Off);
  // Write parameters page defaults: track at once, data Mode 1 (2,048-byte blocks), no
  // further session, pause length 150 for audio.
  page05_[0] = 0x05;
  page05_[1] = kPage05Length - 2;
  page05_[2] = 0x01;
  page05_[3] = 0x04;
  page05_[4] = 0x08;
  page05_[15] = 150;

  on(op::TestUnitReady, [this](const Command& c) { return testUnitReady(c); });
  on(op::RezeroUnit, [this](const Command& c) { return rezeroUnit(c); });
  on(op::FormatUnit, [this](const Command& c) { return formatUnit(c); });
  on(op::StartStopUnit, [this](const Command& c) { return startStopUnit(c); });
  on(op::PreventAllow, [this](const Command& c) { return preventAllow(c); });
  on(op::ReadFormatCapacities, [this](const Command& c) { return readFormatCapacities(c); });
  on(op::ReadCapacity, [this](const Command& c) { return readCapacity(c); });
  on(op::Read10, [this](const Command& c) { return read10(c); });
  on(op::Write10, [this](const Command& c) { return write10(c); });
  on(op::SynchronizeCache, [this](const Command& c) { return synchronizeCache(c); });
  on(op::ReadToc, [this](const Command& c) { return readToc(c); });
  on(op::ReadSubChannel, [this](const Command& c) { return readSubChannel(c); });
  on(op::GetConfiguration, [this](const Command& c) { return getConfiguration(c); });
  on(op::ReadDiscInformation, [this](const Command& c) { return readDiscInformation(c); });
  on(op::ReadTrackInformation, [this](const Command& c) { return readTrackInformation(c); });
  on(op::ReserveTrack, [this](const Command& c) { return reserveTrack(c); });
  on(op::SendOpcInformation, [this](const Command& c) { return sendOpcInformation(c); });
  on(op::ModeSelect10, [this](const Command& c) { return modeSelect(c); });
  on(op::ModeSense10, [this](const Command& c) { return modeSense(c); });
  on(op::CloseTrackSession, [this](const Command& c) { return closeTrackSession(c); });
  on(op::ReadBufferCapacity, [this](const Command& c) { return readBufferCapacity(c); });
  on(op::SendCueSheet, [this](const Command& c) { return sendCueSheet(c); });
  on(op::GetEventStatusNotification, [this](const Command& c) { return getEventStatus(c); });
  on(op::Blank, [this](const Command& c) { return blank(c); });
  on(op::SetStreaming, [this](const Command& c) { return setStreaming(c); });
  on(op::GetPerformance, [this](const Command& c) { return getPerformance(c); });
  on(op::ReadCd, [this](const Command& c) { return readCd(c); });
  on(op::SetCdSpeed, [this](const Command& c) { return setCdSpeed(c); });
  on(op::SendDvdStructure, [this](const Command& c) { return sendDvdStructure(c); });
}

Reply Writer::dispatch(const Command& given, const Handler& handler) {
  Command c = given;
  std::array<uint8_t, 16> atapiCdb{};
  if (config().getInt("read-only", 0)) {
    if (auto refused = readOnlyRefusal(c)) return Reply::check(*refused);
    // It reads the READ TOC format as older ATAPI drives do, from byte 9 bits 7-6 alone
    // (so ATIP, format 4 in byte 2, is answered with the TOC).
    if (c.opcode() == op::ReadToc && c.cdb.size() >= 10 && c.cdb.size() <= atapiCdb.size()) {
      std::copy(c.cdb.begin(), c.cdb.end(), atapiCdb.begin());
      atapiCdb[2] = static_cast<uint8_t>((atapiCdb[2] & 0xF0) | (atapiCdb[9] >> 6));
      atapiCdb[9] &= 0x3F;
      c.cdb = std::span<const uint8_t>(atapiCdb.data(), given.cdb.size());
    }
  }
  uint8_t opcode = c.opcode();
  // INQUIRY needs no state; REQUEST SENSE reads it under its own lock (currentCondition).
  if (opcode == op::Inquiry || opcode == op::RequestSense) return handler(c);
  try {
    DeviceStore::Lock lock(store_);
    dirty_ = false;
    grownTrack_ = 0;
    refresh();
    finishOperationIfDone();
    Reply r;
    auto& faults = store_.state().faults;
    if (faults.notReady && opcode != op::Inquiry && opcode != op::RequestSense) {
      --faults.notReady;
      changed();
      r = Reply::check(faults.notReadySense);
    } else if (unitAttention_ && !alwaysAnswered(opcode)) {
      unitAttention_ = false;
      r = Reply::check(sense::MediumMayHaveChanged);
    } else if (store_.state().operation != LongOperation::None && !alwaysAnswered(opcode) &&
               opcode != op::ReadBufferCapacity) {
      r = Reply::check(operationSense());
    } else {
      r = handler(c);
    }
    if (dirty_)
      store_.save();
    else if (grownTrack_)
      saveProgress();
    if (opcode == op::Write10) buffer_.settle();
    return r;
  } catch (const std::exception&) {
    // The state folder failed us (disc full, permissions): a drive's internal failure.
    return Reply::check(Sense{SenseKey::HardwareError, 0x44, 0x00});
  }
}

void Writer::refresh() {
  if (!store_.refresh()) return;
  // Another process changed the medium (inserted, ejected, removed): report it once.
  uint64_t g = store_.state().generation;
  if (knowGeneration_ && g != generation_) {
    // A disc that became ready is announced by unit attention; one that went away shows
    // as MEDIUM NOT PRESENT on its own.
    unitAttention_ = store_.state().mediumPresent();
    mediaEvent_ = store_.state().mediumPresent() ? kNewMedia : kMediaRemoval;
    testNwa_.reset();
    buffer_.stop();
  }
  generation_ = g;
  knowGeneration_ = true;
}

void Writer::saveProgress() {
  if (!store_.state().medium) return;
  for (const auto& t : medium().tracks)
    if (t.number == grownTrack_) store_.saveProgress(t);
}

std::vector<uint8_t> Writer::inquiryData() const {
  auto d = Device::inquiryData();
  putBe16(d, 62, 0x02A0); // version descriptor: MMC-5
  return d;
}

Sense Writer::currentCondition() {
  try {
    DeviceStore::Lock lock(store_);
    refresh();
    finishOperationIfDone();
    if (dirty_) store_.save();
    dirty_ = false;
  } catch (const std::exception&) {
    return Sense{};
  }
  return store_.state().operation != LongOperation::None ? operationSense() : Sense{};
}

std::optional<uint32_t> Writer::takeStall(const Command& c) {
  try {
    // A look without the lock first: state.txt is only ever replaced whole, and a stall is
    // rare, so most commands cost no extra lock here.
    refresh();
    int armed = store_.state().faults.stallOpcode;
    if (armed < 0 || armed != c.opcode()) return std::nullopt;
    DeviceStore::Lock lock(store_);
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

// ---- readiness

std::optional<Reply> Writer::checkMedium() {
  const auto& s = store_.state();
  if (s.trayOpen) return Reply::check(sense::MediumNotPresentTrayOpen);
  if (!s.medium) return Reply::check(sense::MediumNotPresentTrayClosed);
  if (!supports(s.medium->kind)) return Reply::check(Sense{SenseKey::NotReady, 0x30, 0x00});
  return std::nullopt;
}

bool Writer::supports(MediumKind kind) const {
  std::string list = config().get("media");
  if (list.empty()) return true;
  std::istringstream in(list);
  std::string item;
  while (std::getline(in, item, ','))
    if (parseMediumKind(item) == kind) return true;
  return false;
}

std::vector<uint16_t> Writer::supportedProfiles() const {
  std::vector<uint16_t> out;
  for (const auto& k : allMediumKinds()) {
    if (!supports(k.kind)) continue;
    out.push_back(k.profile);
    if (k.kind == MediumKind::DvdRw) out.push_back(profile::DvdRwRestricted);
  }
  std::sort(out.rbegin(), out.rend());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool Writer::canWrite() const {
  const auto& m = store_.state().medium;
  return m && m->writable() && supports(m->kind);
}

std::vector<uint32_t> Writer::writeSpeeds() const {
  const auto& m = store_.state().medium;
  if (m && m->bd()) return parseSpeeds(config().get("bd-write-speeds", kBdWriteSpeeds));
  bool dvd = m && !m->cd();
  return parseSpeeds(
      config().get(dvd ? "dvd-write-speeds" : "cd-write-speeds", dvd ? kDvdWriteSpeeds : kCdWriteSpeeds));
}

uint32_t Writer::maxReadSpeed() const {
  const auto& m = store_.state().medium;
  bool dvd = m && !m->cd();
  long long speed = m && m->bd() ? config().getInt("bd-read-speed", kBdReadSpeed)
                                 : config().getInt(dvd ? "dvd-read-speed" : "cd-read-speed",
                                                   dvd ? kDvdReadSpeed : kCdReadSpeed);
  return static_cast<uint32_t>(std::clamp<long long>(speed, 1, 0xFFFE));
}

uint32_t Writer::currentWriteSpeed() const {
  auto speeds = writeSpeeds();
  if (speeds.empty()) return 0;
  // The fastest supported speed not above the one asked for; the slowest when asked below it.
  for (uint32_t s : speeds)
    if (s <= writeSpeed_) return s;
  return speeds.back();
}

uint32_t Writer::currentReadSpeed() const { return std::min(readSpeed_, maxReadSpeed()); }

// ---- long operations

void Writer::startOperation(LongOperation op, uint32_t ms) {
  auto& s = store_.state();
  s.operation = op;
  s.operationStartMs = wallClockMs();
  s.operationEndMs = s.operationStartMs + ms;
  changed();
}

void Writer::finishOperationIfDone() {
  auto& s = store_.state();
  if (s.operation != LongOperation::None && wallClockMs() >= s.operationEndMs) {
    const bool bdFormat = s.operation == LongOperation::Format && s.medium && s.medium->bd();
    s.operation = LongOperation::None;
    changed();
    if (bdFormat) formatEnded();
  }
}

Sense Writer::operationSense() const {
  const auto& s = store_.state();
  Sense n{SenseKey::NotReady, 0x04, s.operation == LongOperation::Format ? uint8_t{0x04} : uint8_t{0x07}};
  if (s.operation == LongOperation::Close) n.ascq = 0x08; // long write in progress
  int64_t total = std::max<int64_t>(s.operationEndMs - s.operationStartMs, 1);
  int64_t done = std::clamp<int64_t>(wallClockMs() - s.operationStartMs, 0, total);
  n.progressValid = true;
  n.progress = static_cast<uint16_t>(done * 65535 / total);
  return n;
}

// ---- simple commands

Reply Writer::testUnitReady(const Command&) {
  if (auto r = checkMedium()) return *r;
  return Reply::good();
}

Reply Writer::rezeroUnit(const Command&) {
  if (auto r = checkMedium()) return *r;
  return Reply::good();
}

Reply Writer::startStopUnit(const Command& c) {
  bool loej = c.cdb[4] & 0x02;
  bool start = c.cdb[4] & 0x01;
  uint8_t power = c.cdb[4] >> 4;
  if (!loej || power != 0) {
    // Spin up or down: only a present medium can spin.
    if (start && power == 0)
      if (auto r = checkMedium()) return *r;
    return Reply::good();
  }
  auto& s = store_.state();
  if (!start) {
    if (s.locked)
      return Reply::check(Sense{SenseKey::IllegalRequest, 0x53, 0x02}); // medium removal prevented
    if (!s.trayOpen) {
      s.trayOpen = true;
      mediaEvent_ = kMediaRemoval;
      buffer_.stop();
      testNwa_.reset();
      changed();
    }
    return Reply::good();
  }
  if (s.trayOpen) {
    s.trayOpen = false;
    if (s.medium) {
      // The disc comes back in: a medium change, which the next command hears of.
      ++s.generation;
      generation_ = s.generation;
      unitAttention_ = true;
      mediaEvent_ = kNewMedia;
    }
    changed();
  }
  return Reply::good();
}

Reply Writer::preventAllow(const Command& c) {
  bool prevent = c.cdb[4] & 0x01;
  auto& s = store_.state();
  if (s.locked != prevent) {
    s.locked = prevent;
    changed();
  }
  return Reply::good();
}

Reply Writer::getEventStatus(const Command& c) {
  bool polled = c.cdb[1] & 0x01;
  uint8_t classes = c.cdb[4];
  uint16_t allocation = be16(c.cdb, 7);
  if (!polled) return Reply::check(sense::InvalidFieldInCdb); // no asynchronous notification
  constexpr uint8_t kMediaClass = 4;
  const uint8_t supported = 1 << kMediaClass;
  std::vector<uint8_t> d(4, 0);
  d[3] = supported;
  if (!(classes & supported)) {
    d[2] = 0x80; // no event available of the classes asked for
    putBe16(d, 0, 2);
    return dataIn(c, d, allocation);
  }
  const auto& s = store_.state();
  d[2] = kMediaClass;
  d.push_back(mediaEvent_);
  d.push_back(static_cast<uint8_t>((s.mediumPresent() ? 0x02 : 0) | (s.trayOpen ? 0x01 : 0)));
  d.push_back(0);
  d.push_back(0);
  putBe16(d, 0, static_cast<uint16_t>(d.size() - 2));
  mediaEvent_ = 0;
  return dataIn(c, d, allocation);
}

Reply Writer::setCdSpeed(const Command& c) {
  uint16_t read = be16(c.cdb, 2), write = be16(c.cdb, 4);
  // 0 and FFFFh ask for the fastest speed.
  readSpeed_ = read == 0 ? 0xFFFF : read;
  writeSpeed_ = write == 0 || write == 0xFFFF ? kFastest : write;
  return Reply::good();
}

Reply Writer::setStreaming(const Command& c) {
  uint8_t type = c.cdb[8];
  uint16_t length = be16(c.cdb, 9);
  if (type != 0x00) return Reply::check(sense::InvalidFieldInCdb);
  if (length == 0) return Reply::good();
  if (length < 28 || c.data.size() < 28) return Reply::check(Sense{SenseKey::IllegalRequest, 0x1A, 0x00});
  std::span<const uint8_t> d = c.data;
  uint32_t start = be32(d, 4), end = be32(d, 8);
  uint32_t readSize = be32(d, 12), readTime = be32(d, 16);
  uint32_t writeSize = be32(d, 20), writeTime = be32(d, 24);
  if (end < start || readTime == 0 || writeTime == 0) return Reply::check(sense::InvalidFieldInParameterList);
  // Sizes in kilobytes over times in milliseconds: KB/s = size * 1000 / time, in 32 bits, so
  // that the speeds of a BD above 14X (more than FFFFh KB/s) can be asked for.
  auto rate = [](uint32_t size, uint32_t time) {
    return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{size} * 1000 / time, kFastest));
  };
  readSpeed_ = std::min<uint32_t>(rate(readSize, readTime), 0xFFFF);
  writeSpeed_ = rate(writeSize, writeTime);
  if (d[0] & 0x04) { // RDD: back to the drive's defaults
    readSpeed_ = 0xFFFF;
    writeSpeed_ = kFastest;
  }
  return Reply::good();
}

Reply Writer::getPerformance(const Command& c) {
  const uint8_t type = c.cdb[10];
  const uint16_t most = be16(c.cdb, 8);
  if (type != 0x00 && type != 0x03) return Reply::check(sense::InvalidFieldInCdb);
  if (auto refused = checkMedium()) return *refused;
  const auto& m = medium();
  const uint32_t end = m.capacity > 0 ? m.capacity - 1 : 0;
  std::vector<uint8_t> d(8, 0);
  auto put32 = [&d](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) d.push_back(static_cast<uint8_t>(v >> shift));
  };
  uint16_t count = 0;
  if (type == 0x03) {
    // Write speed descriptors: one per speed of this medium, fastest first, 32-bit KB/s.
    for (uint32_t speed : writeSpeeds()) {
      if (count == most) break;
      d.push_back(0x02); // exact
      d.push_back(0);
      d.push_back(0);
      d.push_back(0);
      put32(end);
      put32(maxReadSpeed());
      put32(speed);
      ++count;
    }
  } else if (most > 0) {
    // Performance (nominal): the whole medium at the speed now selected, for reading or
    // writing as the Write bit asks.
    const bool write = c.cdb[1] & 0x04;
    const uint32_t speed = write ? currentWriteSpeed() : currentReadSpeed();
    d[4] = write ? 0x02 : 0x00;
    put32(0);
    put32(speed);
    put32(end);
    put32(speed);
  }
  std::span<uint8_t> s(d);
  putBe32(s, 0, static_cast<uint32_t>(d.size() - 4));
  return dataIn(c, d, static_cast<uint32_t>(8 + 16 * uint32_t{most}));
}

} // namespace vantor::vbus
