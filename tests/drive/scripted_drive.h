#pragma once
// A drive whose answers a test writes down command by command, behind the built-in
// transport: `on(opcode)` gives the answer of an operation code, a handler sees the CDB.

#include "drive/fake_sg_platform.h"
#include "drive/transport.h"
#include "platform/byte_order.h"

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace vantor::drive::testing {

struct Answer {
  std::vector<uint8_t> data;          // copied into the data-in buffer
  uint8_t key = 0, asc = 0, ascq = 0; // a CHECK CONDITION when key != 0
  static Answer fail(uint8_t key, uint8_t asc, uint8_t ascq) { return Answer{{}, key, asc, ascq}; }
};

class ScriptedDrive {
public:
  using Handler =
      std::function<Answer(const std::vector<uint8_t>& cdb, const uint8_t* dataOut, uint32_t length)>;

  ScriptedDrive() {
    platform.drives = {FakeDrive::make("sr0", ScsiAddress{0, 0, 0, 0}, 0x05, "SCRIPT", "DRIVE")};
    platform.answer = [this](const std::string&, PassThroughRequest& r) { serve(r); };
  }
  void on(uint8_t opcode, Handler h) {
    std::lock_guard lock(mutex);
    handlers[opcode] = std::move(h);
  }
  void on(uint8_t opcode, Answer a) {
    on(opcode, [a](const std::vector<uint8_t>&, const uint8_t*, uint32_t) { return a; });
  }
  // The CDBs sent with an operation code, oldest first.
  std::vector<std::vector<uint8_t>> sent(uint8_t opcode) {
    std::lock_guard lock(mutex);
    std::vector<std::vector<uint8_t>> out;
    for (const auto& c : log)
      if (c[0] == opcode) out.push_back(c);
    return out;
  }
  // Forgets the CDBs and data sent so far (long runs such as fuzzing).
  void forget() {
    std::lock_guard lock(mutex);
    log.clear();
    dataOut.clear();
    platform.sent.clear();
  }
  std::vector<uint8_t> lastDataOut(uint8_t opcode) {
    std::lock_guard lock(mutex);
    auto it = dataOut.find(opcode);
    return it == dataOut.end() ? std::vector<uint8_t>{} : it->second;
  }

  FakeSgPlatform platform;

private:
  void serve(PassThroughRequest& r) {
    std::vector<uint8_t> cdb(r.cdb.begin(), r.cdb.end());
    Handler h;
    {
      std::lock_guard lock(mutex);
      log.push_back(cdb);
      if (r.direction == DataDirection::Out && r.data) dataOut[cdb[0]].assign(r.data, r.data + r.length);
      auto it = handlers.find(cdb[0]);
      if (it != handlers.end()) h = it->second;
    }
    Answer a = h ? h(cdb, r.data, r.length) : Answer::fail(0x05, 0x20, 0x00);
    if (a.key) {
      r.scsiStatus = 0x02;
      uint8_t s[18] = {0x70, 0, a.key, 0, 0, 0, 0, 10, 0, 0, 0, 0, a.asc, a.ascq};
      std::copy_n(s, std::min<size_t>(r.senseLength, sizeof s), r.sense);
      return;
    }
    if (r.direction == DataDirection::In && r.data)
      std::copy_n(a.data.begin(), std::min<size_t>(a.data.size(), r.length), r.data);
  }

  std::mutex mutex;
  std::map<uint8_t, Handler> handlers;
  std::vector<std::vector<uint8_t>> log;
  std::map<uint8_t, std::vector<uint8_t>> dataOut;
};

// Big-endian helpers for building answers.
inline void put16(std::vector<uint8_t>& v, size_t at, uint16_t x) { platform::putBE16(v.data() + at, x); }
inline void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) { platform::putBE32(v.data() + at, x); }

} // namespace vantor::drive::testing
