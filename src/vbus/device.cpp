/*
 * Handles the SPC part of an emulated SCSI unit. The constructor puts INQUIRY and REQUEST SENSE
 * into the same opcode map that kinds fill through on(). execute() finds a command's handler, or
 * an INVALID OPCODE answer, and runs it through the virtual dispatch(). Every command but REQUEST
 * SENSE then replaces the pending sense, so a GOOD reply clears an earlier failure. pause() and
 * interrupt() share a mutex, a flag and a condition variable.
 */
#include "vbus/device.h"

#include <algorithm>
#include <cstring>

namespace vantor::vbus {

namespace {
constexpr uint8_t kInquiry = 0x12;
constexpr uint8_t kRequestSense = 0x03;
constexpr size_t kInquiryLength = 96;

// Copies text into a blank-padded field of fixed width, as INQUIRY identity fields are.
void putAscii(std::span<uint8_t> out, const std::string& text) {
  std::fill(out.begin(), out.end(), ' ');
  for (size_t i = 0; i < out.size() && i < text.size(); ++i) {
    char c = text[i];
    out[i] = static_cast<uint8_t>(c >= 0x20 && c < 0x7F ? c : ' ');
  }
}
} // namespace

Device::Device(DeviceConfig config, std::filesystem::path stateDir)
    : config_(std::move(config)), stateDir_(std::move(stateDir)) {
  on(kInquiry, [this](const Command& c) { return inquiry(c); });
  on(kRequestSense, [this](const Command& c) { return requestSense(c); });
}

// A second registration of an opcode replaces the first, so a kind can take over INQUIRY.
void Device::on(uint8_t opcode, Handler handler) { handlers_[opcode] = std::move(handler); }

Reply Device::execute(const Command& command) {
  // An empty CDB is answered before dispatch and leaves the pending sense untouched.
  if (command.cdb.empty()) return Reply::check(sense::InvalidOpcode);
  auto it = handlers_.find(command.opcode());
  static const Handler unknown = [](const Command&) { return Reply::check(sense::InvalidOpcode); };
  // Unknown opcodes still go through dispatch(), so a kind's own checks apply to them as well.
  Reply r = dispatch(command, it == handlers_.end() ? unknown : it->second);
  // REQUEST SENSE reports the condition of the command before it, then clears it.
  if (command.opcode() != kRequestSense) pendingSense_ = r.status == kCheckCondition ? r.sense : Sense{};
  return r;
}

Reply Device::dataIn(const Command& c, std::span<const uint8_t> bytes, size_t allocationLength) {
  // E.g. 96 bytes with an allocation of 36 and a 255-byte buffer move 36 bytes; an allocation of 0
  // moves nothing and is still GOOD.
  size_t n = std::min({bytes.size(), allocationLength, c.data.size()});
  if (n) std::memcpy(c.data.data(), bytes.data(), n);
  return Reply::good(static_cast<uint32_t>(n));
}

std::vector<uint8_t> Device::inquiryData() const {
  std::vector<uint8_t> d(kInquiryLength, 0);
  d[0] = peripheralType();
  d[1] = removableMedium() ? 0x80 : 0x00;
  d[2] = 0x05; // conforms to SPC-3
  d[3] = 0x02; // response data format 2
  // The additional length counts the bytes after byte 4: 96 − 5 = 91.
  d[4] = static_cast<uint8_t>(kInquiryLength - 5);
  d[7] = 0x10; // synchronous transfer (kept for hosts that look at it)
  std::span<uint8_t> s(d);
  putAscii(s.subspan(8, 8), config_.get("vendor"));
  putAscii(s.subspan(16, 16), config_.get("product"));
  putAscii(s.subspan(32, 4), config_.get("revision"));
  // When the config has no serial, the fallback is "VB" plus the address, cut to 20 characters and
  // padded with blanks.
  putAscii(s.subspan(36, 20), config_.get("serial", "VB" + config_.address.text()));
  // Version descriptors: SAM-3, SPC-3
  putBe16(s, 58, 0x0060);
  putBe16(s, 60, 0x0300);
  return d;
}

Reply Device::inquiry(const Command& c) {
  // The allocation length sits big-endian in bytes 3–4.
  uint16_t allocation = be16(c.cdb, 3);
  bool evpd = c.cdb[1] & 0x01;
  uint8_t page = c.cdb[2];
  if (!evpd) {
    if (page != 0) return Reply::check(sense::InvalidFieldInCdb);
    auto d = inquiryData();
    return dataIn(c, d, allocation);
  }
  // Vital product data: the list of pages and the unit serial number.
  std::string serial = config_.get("serial", "VB" + config_.address.text());
  std::vector<uint8_t> d;
  if (page == 0x00) {
    d = {peripheralType(), 0x00, 0x00, 0x02, 0x00, 0x80};
  } else if (page == 0x80) {
    // Here the serial goes out raw, neither blank-padded nor filtered as it is in the standard
    // data.
    d = {peripheralType(), 0x80, 0x00, static_cast<uint8_t>(serial.size())};
    d.insert(d.end(), serial.begin(), serial.end());
  } else {
    return Reply::check(sense::InvalidFieldInCdb);
  }
  return dataIn(c, d, allocation);
}

Reply Device::requestSense(const Command& c) {
  // REQUEST SENSE carries a one-byte allocation length, so at most 255 bytes are returned.
  uint8_t allocation = c.cdb[4];
  uint8_t buf[Sense::kFixedLength];
  // Sense left by a failed command wins when it has a key or an ASC; otherwise the kind's lasting
  // condition is reported.
  Sense s = pendingSense_.key != SenseKey::NoSense || pendingSense_.asc ? pendingSense_ : currentCondition();
  size_t n = s.write(buf);
  // Only this clears it, since execute() skips REQUEST SENSE; a second request therefore reports
  // the current condition.
  pendingSense_ = Sense{};
  return dataIn(c, std::span<const uint8_t>(buf, n), allocation);
}

void Device::interrupt() {
  {
    std::lock_guard lock(pauseMutex_);
    // The flag is set under the mutex so a waiter cannot miss it between testing the predicate and
    // sleeping.
    interrupted_ = true;
  }
  pauseWake_.notify_all();
}

void Device::pause(std::chrono::milliseconds time) {
  std::unique_lock lock(pauseMutex_);
  // Nothing resets interrupted_, so after interrupt() every pause returns at once.
  pauseWake_.wait_for(lock, time, [this] { return interrupted_; });
}

} // namespace vantor::vbus
