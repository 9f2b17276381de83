#pragma once
// SCSI tape drives (sequential-access devices, SSC). `TASPI32` finds a tape drive and
// carries one command at a time to it; `TSCSITape` offers the operations an archive on
// tape needs and turns every failure into an exception with the operation's text.
//
// Two ways reach a tape, independent of the disc drives' transport:
//   - the system's tape drives, listed in /sys/class/scsi_tape (st0, st1, ...) and driven
//     with SG_IO through their SCSI generic node (/dev/sgN), so the st driver's own
//     buffering and block handling stay out of the way;
//   - the tape drives of the ASPI library (the virtual bus), loaded with a handle of its
//     own; they are named vst0, vst1, ... in bus order.

#include "drive/library_transport.h"

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantor::drive {

class SgPlatform;

enum class TTapeDirection { None, In, Out };

// The sense data of a tape command, decoded once (fixed or descriptor format).
struct TTapeSense {
  uint8_t key = 0;
  uint8_t asc = 0;
  uint8_t ascq = 0;
  bool filemark = false;
  bool endOfMedium = false;
  bool incorrectLength = false;
  bool infoValid = false;
  int32_t information = 0; // the residue of READ, WRITE and SPACE
};
TTapeSense DecodeTapeSense(const uint8_t* sense, size_t length);

// A tape drive that can be chosen: from the system or from the ASPI library.
struct TTapeDrive {
  std::string Name;    // "st0", or "vst0" for the library's first tape
  std::string Generic; // the system drive's SCSI generic node ("sg2"); empty for the library
  uint8_t HostAdapter = 0;
  uint8_t TargetId = 0;
  uint8_t Lun = 0;
};

// The library could not be loaded (and no system tape drive was asked for).
class EASPILibraryNotFound : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TASPI32 {
public:
  TASPI32();
  ~TASPI32();
  TASPI32(const TASPI32&) = delete;
  TASPI32& operator=(const TASPI32&) = delete;

  // Loads the ASPI library (its own handle, the disc transport's search order).
  bool LoadLibrary();
  bool LibraryLoaded() const { return library_.loaded(); }
  // The library answered its support call without "initialisation failed".
  bool Usable() const { return usable_; }
  int HostAdapterCount() const { return adapterCount_; }
  int CurrentHostAdapter() const { return hostAdapter_; }

  // The peripheral device type at a target of the current host adapter, or -1.
  int DeviceType(int target);
  // The first sequential-access device, host adapters from 0, targets 0-7: that adapter
  // becomes current and the target is returned; -1 when there is none.
  int FindTape();
  // The system's tape drives, then the library's (when loaded).
  std::vector<TTapeDrive> TapeDrives();
  void Select(const TTapeDrive& drive);
  const std::string& DriveName() const { return drive_.Name; }

  // Runs one command on the chosen drive: 0 when it completed, the third byte of fixed
  // sense data (key, filemark, end of medium, incorrect length) after a CHECK CONDITION,
  // 9 for anything else (no answer, aborted, time-out). LastSense() holds the details.
  int Execute(std::span<const uint8_t> cdb, TTapeDirection direction, uint8_t* data, uint32_t length,
              uint32_t timeoutMs);
  const TTapeSense& LastSense() const { return sense_; }

private:
  int executeLibrary(std::span<const uint8_t> cdb, TTapeDirection direction, uint8_t* data, uint32_t length,
                     uint32_t timeoutMs);
  int executeSystem(std::span<const uint8_t> cdb, TTapeDirection direction, uint8_t* data, uint32_t length,
                    uint32_t timeoutMs);
  int fromSense(const uint8_t* sense, size_t length);

  LibraryTransport library_;
  SgPlatform& platform_;
  bool usable_ = false;
  int adapterCount_ = 0;
  int hostAdapter_ = 0;
  TTapeDrive drive_;
  bool systemDrive_ = false;
  int handle_ = -1; // the system drive's generic node
  TTapeSense sense_;
};

// Tape failures: the five classes of conditions a tape reports by sense key, and every
// other failing status.
class TP_TapeException : public std::runtime_error {
public:
  TP_TapeException(const std::string& message, int status) : std::runtime_error(message), status_(status) {}
  int Status() const { return status_; }

private:
  int status_;
};

#define VANTOR_TAPE_ERROR(Name)                                                                              \
  class Name final : public TP_TapeException {                                                               \
  public:                                                                                                    \
    using TP_TapeException::TP_TapeException;                                                                \
  };
VANTOR_TAPE_ERROR(TPT_MediumError)
VANTOR_TAPE_ERROR(TPT_HardwareError)
VANTOR_TAPE_ERROR(TPT_UnitAttention)
VANTOR_TAPE_ERROR(TPT_DataProtection)
VANTOR_TAPE_ERROR(TPT_TapeFull)
VANTOR_TAPE_ERROR(TPT_OtherError)
#undef VANTOR_TAPE_ERROR

enum class TTapeLoad { IfUnloaded, Keep };       // what WaitReady does with an unloaded cartridge
enum class TTapeWrite { Written, EarlyWarning }; // EarlyWarning: written, the end is near
enum class TTapeRead { Block, EndOfData };       // EndOfData: nothing more is recorded

class TSCSITape {
public:
  TSCSITape();
  // Rewinds without waiting when a drive was found.
  ~TSCSITape();
  TSCSITape(const TSCSITape&) = delete;
  TSCSITape& operator=(const TSCSITape&) = delete;

  // Finds the drive: the one named ("st0", "/dev/nst0", "vst1"), else the first. Returns
  // -1 when the ASPI layer is not usable, -2 without a host adapter, -3 without a tape
  // drive, else 0 with the block length set to 8,192 (sent once the drive is ready). Throws
  // EASPILibraryNotFound when the library is needed and missing.
  int Detect(const std::string& device = "");
  const std::string& DriveName() const { return aspi_.DriveName(); }
  bool Found() const { return found_; }

  // Waits until the drive is ready: passes unit attentions, loads a cartridge that is in
  // but unloaded (unless told to keep it so: after an unload that is the old tape), waits
  // (bounded) while it becomes ready. False when no tape is ready, so that a caller may
  // ask for one.
  bool WaitReady(TTapeLoad load = TTapeLoad::IfUnloaded);
  void Rewind(bool wait);
  // 0 selects variable-length blocks.
  void SetBlockLength(uint32_t length);
  uint32_t BlockLength() const { return blockLength_; }
  TTapeWrite WriteBlock(const uint8_t* buffer, uint32_t length);
  // A whole block of `length` bytes, or EndOfData; filemarks are passed over (two in a
  // row, or end of data, end the recording). A short, long or failed read throws.
  TTapeRead ReadBlock(uint8_t* buffer, uint32_t length);
  TTapeWrite WriteFilemark();
  void Flush();
  // Spaces forward over filemarks; returns how many were not passed because the recorded
  // data ended first (0: all of them).
  uint32_t SpaceFilemarks(uint32_t count);
  void SpaceToEndOfData();
  void Unload();

private:
  int run(std::initializer_list<uint8_t> cdb, TTapeDirection direction, uint8_t* data, uint32_t length,
          uint32_t timeoutMs);
  // Throws the exception of a failing status, with the operation's text.
  [[noreturn]] void fail(int status, const char* operation);
  void check(int status, const char* operation) {
    if (status != 0) fail(status, operation);
  }

  TASPI32 aspi_;
  bool found_ = false;
  uint32_t blockLength_ = 0;
};

} // namespace vantor::drive
