/*
 * These helpers drive a Bus in a throwaway folder the way an ASPI client would. sendCdb packs a
 * CDB and a data buffer into an SRB_ExecSCSICmd, passes it to Bus::send, and unpacks the status,
 * fixed-format sense and returned data into a Result. TempDir owns the folder. WriterTest writes a
 * bus config with one writer, with blank and format times of zero, before constructing the Bus,
 * then wraps the MMC commands the tests send. be and pattern build big-endian fields and
 * recognizable data.
 */
#pragma once
// A bus in a temporary folder with one writer at 0:0:0, and a helper that sends CDBs the way
// an ASPI client does: an SRB through Bus::send, sense data from the SRB's sense area.

#include "aspi/aspi.h"
#include "vbus/bus.h"
#include "vbus/bus_config.h"
#include "vbus/medium_admin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace vantor::vbus::test {

namespace fs = std::filesystem;

struct Result {
  uint8_t status = 0; // SRB status
  uint8_t key = 0, asc = 0, ascq = 0;
  std::vector<uint8_t> sense;
  std::vector<uint8_t> data;

  // Only SS_COMP counts as ok, so a check condition or any other SRB status fails it.
  bool ok() const { return status == SS_COMP; }
  // Big-endian read of data bytes at..at+3; at() throws if the reply is shorter.
  uint32_t u32(size_t at) const {
    return uint32_t{data.at(at)} << 24 | uint32_t{data.at(at + 1)} << 16 | uint32_t{data.at(at + 2)} << 8 |
           data.at(at + 3);
  }
  uint16_t u16(size_t at) const { return static_cast<uint16_t>(data.at(at) << 8 | data.at(at + 1)); }
};

inline std::string senseText(const Result& r) {
  char buf[32];
  // The key prints as a single hex digit and ASC/ASCQ as two, so key 5, ASC 0x24, ASCQ 0 gives
  // "5/24/00".
  std::snprintf(buf, sizeof buf, "%X/%02X/%02X", r.key, r.asc, r.ascq);
  return buf;
}

class TempDir {
public:
  TempDir() {
    std::random_device rd;
    // The name joins two random_device draws; create_directories also makes any missing parents.
    path_ = fs::temp_directory_path() / ("vbus-test-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

private:
  fs::path path_;
};

inline Result sendCdb(Bus& bus, std::initializer_list<uint8_t> cdbBytes, size_t inLength = 0,
                      const std::vector<uint8_t>* out = nullptr, Address a = {}) {
  std::vector<uint8_t> cdb(cdbBytes);
  SRB_ExecSCSICmd srb{};
  srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
  srb.SRB_HaId = a.adapter;
  srb.SRB_Target = a.target;
  srb.SRB_Lun = a.lun;
  srb.SRB_SenseLen = 24;
  srb.SRB_CDBLen = static_cast<uint8_t>(cdb.size());
  std::memcpy(srb.CDBByte, cdb.data(), cdb.size());
  Result r;
  std::vector<uint8_t> buf;
  // Direction follows the arguments: with out given, a copy is sent OUT; otherwise a nonzero
  // inLength makes an IN buffer prefilled with 0xCC, so bytes the device did not write stay
  // visible; with neither, there is no buffer and the pointer is null.
  if (out) {
    buf = *out;
    srb.SRB_Flags = SRB_DIR_OUT;
  } else if (inLength) {
    buf.assign(inLength, 0xCC);
    srb.SRB_Flags = SRB_DIR_IN;
  }
  srb.SRB_BufLen = static_cast<uint32_t>(buf.size());
  srb.SRB_BufPointer = buf.empty() ? nullptr : buf.data();
  bus.send(&srb);
  r.status = srb.SRB_Status;
  r.sense.assign(srb.SenseArea, srb.SenseArea + 24);
  // Fixed-format sense: the key is the low nibble of byte 2, ASC is byte 12 and ASCQ is byte 13.
  r.key = srb.SenseArea[2] & 0x0F;
  r.asc = srb.SenseArea[12];
  r.ascq = srb.SenseArea[13];
  // Data is returned only for IN or no-data commands; for those without data it is empty.
  if (!out) r.data = buf;
  return r;
}

// CDB builders for the commands the tests use most.
inline std::vector<uint8_t> be(uint32_t v, int bytes) {
  std::vector<uint8_t> b;
  for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return b;
}

class WriterTest : public ::testing::Test {
protected:
  void SetUp() override { makeBus({}); }

  // A fresh bus.conf with one writer whose options are `options`.
  void makeBus(std::map<std::string, std::string> options) {
    // The old Bus is released before the config is rewritten and a new Bus is built on it.
    bus_.reset();
    BusConfig config;
    DeviceConfig w = defaultWriter();
    w.set("blank-ms", "0");
    w.set("format-ms", "0");
    // Caller options are applied after the zero blank and format times, so they can override them.
    for (const auto& [k, v] : options) w.set(k, v);
    config.devices.push_back(w);
    saveBusConfig(dir_.path(), config);
    bus_ = std::make_unique<Bus>(dir_.path());
  }

  fs::path deviceDir() const { return deviceStateDir(dir_.path(), Address{}); }

  void insert(MediumKind kind, std::optional<fs::path> image = std::nullopt,
              std::optional<DiscState> state = std::nullopt, bool restricted = false) {
    InsertOptions o;
    o.kind = kind;
    o.image = image;
    o.state = state;
    o.restrictedOverwrite = restricted;
    insertMedium(deviceDir(), o);
    // The drive reports the change once; take it here so tests start ready.
    sendCdb(*bus_, {0x00, 0, 0, 0, 0, 0});
  }

  Result cmd(std::initializer_list<uint8_t> cdb, size_t inLength = 0) {
    return sendCdb(*bus_, cdb, inLength);
  }
  Result cmdOut(std::initializer_list<uint8_t> cdb, const std::vector<uint8_t>& data) {
    return sendCdb(*bus_, cdb, 0, &data);
  }

  Result tur() { return cmd({0x00, 0, 0, 0, 0, 0}); }
  Result discInfo() { return cmd({0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, 34); }
  // READ TRACK INFORMATION: `type` selects how `value` is read, and `value` is sent as a 4-byte
  // big-endian field.
  Result trackInfo(uint8_t type, uint32_t value) {
    auto v = be(value, 4);
    return cmd({0x52, type, v[0], v[1], v[2], v[3], 0, 0, 48, 0}, 48);
  }
  Result toc(uint8_t format, bool msf, uint8_t number = 0) {
    // MSF is byte 1 bit 1, format is byte 2 and the track or session number is byte 6; the
    // allocation length 0x0300 equals the 768-byte buffer.
    return cmd({0x43, static_cast<uint8_t>(msf ? 0x02 : 0), format, 0, 0, 0, number, 0x03, 0x00, 0}, 768);
  }
  Result readCapacity() { return cmd({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8); }
  Result formatCapacities() { return cmd({0x23, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0}, 248); }
  Result write(uint32_t lba, const std::vector<uint8_t>& data, uint32_t blockSize = 2048) {
    auto l = be(lba, 4);
    // The count is data.size() / blockSize, truncated, in a 2-byte field.
    auto n = be(static_cast<uint32_t>(data.size() / blockSize), 2);
    return cmdOut({0x2A, 0, l[0], l[1], l[2], l[3], 0, n[0], n[1], 0}, data);
  }
  Result read(uint32_t lba, uint16_t blocks) {
    auto l = be(lba, 4);
    return cmd({0x28, 0, l[0], l[1], l[2], l[3], 0, static_cast<uint8_t>(blocks >> 8),
                static_cast<uint8_t>(blocks), 0},
               size_t{blocks} * 2048);
  }
  Result closeTrack(uint16_t track = 0xFF) {
    // CLOSE TRACK/SESSION with function 1 (close track); the track number goes in bytes 4-5.
    return cmd({0x5B, 0, 0x01, 0, static_cast<uint8_t>(track >> 8), static_cast<uint8_t>(track), 0, 0, 0, 0});
  }
  Result closeFunction(uint8_t function) { return cmd({0x5B, 0, function, 0, 0, 0, 0, 0, 0, 0}); }
  Result requestSense() { return cmd({0x03, 0, 0, 0, 18, 0}, 18); }

  // Mode page 05h: write type, multi-session field, track mode, data block type.
  // `pause`: Audio Pause Length, the pre-gap before an audio track.
  Result setWriteParameters(uint8_t writeType, uint8_t multiSession, uint8_t trackMode, uint8_t blockType,
                            uint8_t flags = 0, uint16_t pause = 150) {
    // An 8-byte MODE SELECT(10) header, then page 05h with page length 0x32, for 2 + 50 = 52 page
    // bytes.
    std::vector<uint8_t> p(8 + 52, 0);
    p[8] = 0x05;
    p[9] = 0x32;
    p[10] = static_cast<uint8_t>(flags | writeType);
    p[11] = static_cast<uint8_t>(multiSession << 6 | trackMode);
    p[12] = blockType;
    p[8 + 14] = static_cast<uint8_t>(pause >> 8);
    p[8 + 15] = static_cast<uint8_t>(pause);
    return cmdOut({0x55, 0x10, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(p.size()), 0}, p);
  }

public:
  static std::vector<uint8_t> pattern(uint32_t blocks, uint32_t seed, uint32_t blockSize = 2048) {
    std::vector<uint8_t> d(size_t{blocks} * blockSize);
    for (size_t i = 0; i < d.size(); ++i)
      d[i] = static_cast<uint8_t>((i * 31 + seed * 7 + i / blockSize) & 0xFF);
    return d;
  }

protected:
  // Polls TEST UNIT READY until the drive is ready (a long operation finished).
  bool waitReady(int maxMs = 20000) {
    // Only the sleeps are counted, not the time spent on each TEST UNIT READY, so the real wait
    // can exceed maxMs.
    for (int waited = 0; waited < maxMs; waited += 20) {
      if (tur().ok()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  TempDir dir_;
  std::unique_ptr<Bus> bus_;
};

} // namespace vantor::vbus::test
