#pragma once
// The state folder of one writer, shared by every process that uses the bus:
//
//   state.txt   the drive (tray, lock, long operation in progress, armed faults) and the
//               medium's table of contents, rewritten with a rename when they change in
//               substance; its `serial` grows with every rewrite
//   progress    how far the growing track has been written since state.txt was last
//               rewritten: two fixed records written in turn, so a process killed while
//               storing one leaves the other whole
//   medium.img  the recorded blocks, a sparse file with one slot per block (2,352 bytes on
//               CDs so that audio sectors fit, 2,048 on DVDs), written in place
//   lock        flock()ed for the length of one command, so that commands from several
//               processes see each other's changes whole
//
// A WRITE of 64 KiB that only lengthens a track costs one pwrite of its data and one of a
// 32-byte progress record; the data goes first, so a crash between the two leaves the track
// where its last complete record says, with nothing promised that is not on the image.

#include "vbus/medium.h"
#include "vbus/sense.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <sys/stat.h>

namespace vantor::vbus {

// A long operation started with the immediate bit; the drive is not ready until it ends.
enum class LongOperation { None, Blank, Format, Close };

// Faults armed by `vbus fault`; counters run down as commands arrive.
struct Faults {
  uint32_t failWrite = 0; // the n-th WRITE from now fails (0: off)
  Sense writeSense{SenseKey::MediumError, 0x0C, 0x00};
  uint32_t notReady = 0; // the next k commands answer NOT READY
  Sense notReadySense{SenseKey::NotReady, 0x04, 0x01};
  int stallOpcode = -1; // the next command with this operation code stalls
  uint32_t stallMs = 0; // for this long (0: until aborted)
  // A damaged stretch of the disc: READ(10) and READ CD of these blocks answer MEDIUM
  // ERROR 3/11/00 every time (a scratch does not heal), until the faults are cleared.
  uint32_t unreadableFirst = 0;
  uint32_t unreadableCount = 0; // 0: off
  bool unreadable(uint32_t lba) const {
    return unreadableCount && lba >= unreadableFirst && lba - unreadableFirst < unreadableCount;
  }

  bool any() const { return failWrite || notReady || stallOpcode >= 0 || unreadableCount; }
};

struct DriveState {
  uint64_t generation = 0; // grows with every medium change
  uint64_t serial = 0;     // grows with every rewrite of state.txt
  bool trayOpen = false;
  bool locked = false; // PREVENT ALLOW MEDIUM REMOVAL
  LongOperation operation = LongOperation::None;
  int64_t operationStartMs = 0; // wall-clock milliseconds, so that other processes agree
  int64_t operationEndMs = 0;
  Faults faults;
  std::optional<Medium> medium;

  bool mediumPresent() const { return medium && !trayOpen; }
  std::string serialize() const;
  static DriveState parse(const std::string& text);
};

int64_t wallClockMs();

// Parses "KEY/ASC/ASCQ" in hexadecimal, e.g. "3/0C/00".
std::optional<Sense> parseSenseTriple(const std::string& text);
// Replaces file with text through a temporary file and a rename, so a reader in another
// process sees the old contents or the new ones, never a part.
void replaceFile(const std::filesystem::path& file, const std::string& text);
std::string senseTripleText(const Sense& s);

class DeviceStore {
public:
  explicit DeviceStore(std::filesystem::path dir);
  ~DeviceStore();
  DeviceStore(const DeviceStore&) = delete;
  DeviceStore& operator=(const DeviceStore&) = delete;

  // Holds the folder's lock; refresh() and save() are called under it.
  class Lock {
  public:
    explicit Lock(DeviceStore& store);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

  private:
    int fd_ = -1;
  };

  // Rereads state.txt and the progress record when another process changed them; true when
  // it did.
  bool refresh();
  // Rewrites state.txt whole (a new serial; earlier progress records no longer count).
  void save();
  // Stores only how far a track has been written: the cheap path of a WRITE that lengthens
  // a track and changes nothing else.
  void saveProgress(const Track& t);
  DriveState& state() { return state_; }
  const DriveState& state() const { return state_; }

  // Slot size of the image file for a medium: CD sectors hold 2,352 bytes.
  static uint32_t slotSize(const Medium& m) { return m.cd() ? 2352 : 2048; }
  // Reads `out.size()` bytes (at most one slot) from the slot of an LBA; unwritten slots read as zeros.
  void readSlot(uint32_t slot, uint32_t lba, std::span<uint8_t> out);
  // Whether any of `count` slots from an LBA was ever written with data (holes are zeros).
  bool holdsData(uint32_t slot, uint32_t lba, uint32_t count);
  // Writes blocks of `blockSize` bytes (at most a slot each) into consecutive slots.
  void writeSlots(uint32_t slot, uint32_t lba, uint32_t blockSize, std::span<const uint8_t> data);
  // Drops every recorded block.
  void clearData();

  const std::filesystem::path& dir() const { return dir_; }

private:
  int imageFd();
  int lockFd();
  int progressFd();
  // Applies the newest whole progress record that belongs to the current state.txt.
  bool readProgress();

  std::filesystem::path dir_;
  int lockFd_ = -1;
  DriveState state_;
  bool loaded_ = false;
  dev_t stampDev_ = 0;
  ino_t stampIno_ = 0;
  int64_t stampNs_ = 0;
  off_t stampSize_ = 0;
  int imageFd_ = -1;
  int progressFd_ = -1;
  uint32_t progressSeq_ = 0; // of the newest record seen or written
  uint32_t appliedSeq_ = 0;  // of the record applied to state_ (0: none)
};

} // namespace vantor::vbus
