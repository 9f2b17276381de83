// A small ASPI library for the transport tests: one CD device at 0:0:0, an adapter count
// of the test's choosing, commands that complete at once, later or never, and a record of
// what arrived. Built twice: complete, and without SendASPI32Command.

#include "aspi/aspi.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

// Exports each function unmangled and visible, so the library can be loaded and its entry points
// looked up by name.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Guards every global below; SendASPI32Command holds it for its whole run.
std::mutex mutex;
int haCount = 1;
int mode = 0; // 0 complete at once, 1 complete after delayMs, 2 never complete
int delayMs = 0;
int haInquiries[16] = {};
int aborts = 0;
uint8_t lastCdb[16] = {};
int lastCdbLen = 0;
int lastFlags = 0;
uint32_t lastBufLen = 0;
uint8_t lastDataOut[256] = {}; // the first bytes of the last data-out transfer
uint8_t senseKey = 0, senseAsc = 0, senseAscq = 0;
uint8_t deviceType = 0x05;

// Sets the final status and signals the SRB's event if the caller asked for notification. It is
// marked maybe_unused because the build without SendASPI32Command has no caller for it.
[[maybe_unused]] void finish(SRB_ExecSCSICmd* r, uint8_t status) {
  r->SRB_Status = status;
  if ((r->SRB_Flags & SRB_EVENT_NOTIFY) && r->SRB_PostProc) r->SRB_PostProc->Set(r->SRB_PostProc);
}
} // namespace

// Besides setting the adapter count and completion mode, this resets the counters, the sense data
// and the device type, so each test starts from the same state.
EXPORT void FakeAspiConfigure(int adapters, int completion, int delay) {
  std::lock_guard lock(mutex);
  haCount = adapters;
  mode = completion;
  delayMs = delay;
  std::memset(haInquiries, 0, sizeof haInquiries);
  aborts = 0;
  senseKey = senseAsc = senseAscq = 0;
  deviceType = 0x05;
}

EXPORT void FakeAspiSetSense(int key, int asc, int ascq) {
  std::lock_guard lock(mutex);
  senseKey = static_cast<uint8_t>(key);
  senseAsc = static_cast<uint8_t>(asc);
  senseAscq = static_cast<uint8_t>(ascq);
}

EXPORT void FakeAspiSetDeviceType(int type) {
  std::lock_guard lock(mutex);
  deviceType = static_cast<uint8_t>(type);
}

EXPORT int FakeAspiHaInquiries(int adapter) {
  std::lock_guard lock(mutex);
  // The & 15 keeps any adapter number inside the 16 counters.
  return haInquiries[adapter & 15];
}

EXPORT int FakeAspiAborts() {
  std::lock_guard lock(mutex);
  return aborts;
}

// Always copies 16 bytes, so out must have room for 16; returns the CDB length the caller set.
EXPORT int FakeAspiLastCdb(uint8_t* out, int* flags, uint32_t* bufLen) {
  std::lock_guard lock(mutex);
  std::memcpy(out, lastCdb, 16);
  *flags = lastFlags;
  *bufLen = lastBufLen;
  return lastCdbLen;
}

EXPORT int FakeAspiLastDataOut(uint8_t* out, int max) {
  std::lock_guard lock(mutex);
  // Copies no more than the caller's room, the last transfer's length and the 256 bytes recorded.
  const int n = std::min<int>({max, static_cast<int>(lastBufLen), static_cast<int>(sizeof lastDataOut)});
  std::memcpy(out, lastDataOut, static_cast<size_t>(n));
  return n;
}

EXPORT uint32_t GetASPI32SupportInfo(void) {
  std::lock_guard lock(mutex);
  // Puts SS_COMP in bits 8-15 and the adapter count in the low byte: two adapters give (SS_COMP <<
  // 8) | 2.
  return static_cast<uint32_t>(SS_COMP) << 8 | static_cast<uint8_t>(haCount);
}

#ifndef FAKE_ASPI_NO_SEND
EXPORT uint32_t SendASPI32Command(void* srb) {
  auto* h = static_cast<SRB_Header*>(srb);
  std::unique_lock lock(mutex);
  switch (h->SRB_Cmd) {
  case SC_HA_INQUIRY: {
    auto* r = static_cast<SRB_HAInquiry*>(srb);
    ++haInquiries[r->SRB_HaId & 15];
    r->HA_Count = static_cast<uint8_t>(haCount);
    std::memcpy(r->HA_ManagerId, "FAKE ASPI       ", 16);
    std::memcpy(r->HA_Identifier, "FAKE", 4);
    return r->SRB_Status = SS_COMP;
  }
  case SC_ABORT_SRB:
    ++aborts;
    return h->SRB_Status = SS_COMP;
  case SC_GET_DISK_INFO: {
    auto* r = static_cast<SRB_GetDiskInfo*>(srb);
    r->SRB_Int13HDriveInfo = 7;
    return r->SRB_Status = SS_COMP;
  }
  case SC_EXEC_SCSI_CMD: {
    auto* r = static_cast<SRB_ExecSCSICmd*>(srb);
    // Only address 0:0:0 exists; any other address completes at once with SS_NO_DEVICE.
    if (r->SRB_HaId != 0 || r->SRB_Target != 0 || r->SRB_Lun != 0) {
      finish(r, SS_NO_DEVICE);
      return SS_NO_DEVICE;
    }
    // The CDB is recorded before any answer is chosen, so INQUIRY and failing commands are
    // recorded too.
    std::memcpy(lastCdb, r->CDBByte, 16);
    lastCdbLen = r->SRB_CDBLen;
    lastFlags = r->SRB_Flags;
    lastBufLen = r->SRB_BufLen;
    if ((r->SRB_Flags & SRB_DIR_OUT) && r->SRB_BufPointer)
      std::memcpy(lastDataOut, r->SRB_BufPointer, std::min<size_t>(r->SRB_BufLen, sizeof lastDataOut));
    // INQUIRY is answered before the sense check, so it succeeds even while sense data is set.
    if (r->CDBByte[0] == 0x12) {
      // Builds 36 bytes: the configured type, 0x80, 0x05, 0x02 and an additional length of 31 (36
      // - 5), followed by 28 bytes of identification text.
      uint8_t id[36] = {deviceType, 0x80, 0x05, 0x02, 31};
      std::memcpy(id + 8, "FAKE    ASPI DEVICE     0001", 28);
      std::memcpy(r->SRB_BufPointer, id, std::min<uint32_t>(36, r->SRB_BufLen));
      finish(r, SS_COMP);
      return SS_COMP;
    }
    // A non-zero sense key gives status 0x02 with fixed-format sense data: additional length 10,
    // the key at byte 2, and ASC and ASCQ at bytes 12 and 13.
    if (senseKey) {
      r->SRB_TargStat = 0x02;
      std::memset(r->SenseArea, 0, sizeof r->SenseArea);
      r->SenseArea[0] = 0x70;
      r->SenseArea[2] = senseKey;
      r->SenseArea[7] = 10;
      r->SenseArea[12] = senseAsc;
      r->SenseArea[13] = senseAscq;
      finish(r, SS_ERR);
      return SS_ERR;
    }
    if (mode == 0) {
      finish(r, SS_COMP);
      return SS_COMP;
    }
    // Pending is stored before the delayed thread can finish the SRB. That thread takes the mutex,
    // so it cannot complete before this call returns, and the caller must keep r alive until then.
    // Mode 2 leaves the SRB pending.
    r->SRB_Status = SS_PENDING;
    if (mode == 1) {
      int delay = delayMs;
      std::thread([r, delay] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        std::lock_guard lock(mutex);
        finish(r, SS_COMP);
      }).detach();
    }
    return SS_PENDING;
  }
  default:
    return h->SRB_Status = SS_INVALID_CMD;
  }
}
#endif
