#pragma once
// The state of a virtual tape drive and of its cartridges, shared by every process that
// uses the bus:
//
//   dev-H-T-L/tape.txt        the drive: which cartridge is in it, whether it is loaded,
//                             the position, the block length set by MODE SELECT, armed
//                             faults; rewritten with a rename after every command that
//                             changes it in substance (a write, a load, a mode, a fault)
//   dev-H-T-L/position        the position after a command that only moved the tape (READ,
//                             SPACE, REWIND): 16 bytes, the serial of the tape.txt it
//                             continues and the position, written in place
//   dev-H-T-L/lock            flock()ed for the length of one command
//   tapes/NAME/cartridge.txt  a cartridge: its capacity and write-protect tab
//   tapes/NAME/data           what is recorded on it: one object after another, each a
//                             4-byte little-endian length and the block's bytes, or
//                             FFFFFFFFh for a filemark; the file ends at end of data
//
// Cartridges live beside the devices (not inside one), so a tape written in one drive can
// be read in another and taken out and put back with its data.

#include "vbus/device_store.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace vantor::vbus {

inline constexpr uint64_t kDefaultTapeCapacity = 4ull << 30;
inline constexpr uint32_t kMaxTapeBlock = 1u << 20; // READ BLOCK LIMITS: the largest block
inline constexpr uint32_t kTapeObjectHeader = 4;

struct Cartridge {
  uint64_t capacity = kDefaultTapeCapacity; // bytes of the data file, headers included
  bool writeProtect = false;

  // The early-warning zone before the physical end: a tenth of the tape, at most 16 MiB,
  // so that a host that is warned still has room to finish what it writes.
  uint64_t earlyWarning() const { return std::min<uint64_t>(capacity / 10, 16ull << 20); }
};

struct TapeState {
  uint64_t generation = 0;  // grows with every cartridge change
  uint64_t serial = 0;      // grows with every rewrite of tape.txt
  std::string cartridge;    // the cartridge in the drive, "" when empty
  bool loaded = false;      // threaded and ready; false after an UNLOAD until a LOAD
  uint64_t position = 0;    // logical objects (blocks and filemarks) from the beginning
  uint32_t blockLength = 0; // 0: variable-length blocks
  Faults faults;

  std::string serialize() const;
  static TapeState parse(const std::string& text);
};

// One recorded object: a block of `length` bytes at `offset` in the data file (after its
// header), or a filemark.
struct TapeObject {
  uint64_t offset = 0;
  uint32_t length = 0;
  bool filemark = false;
};

// A cartridge's folder: tapes/NAME beside the devices of the bus.
std::filesystem::path cartridgeDir(const std::filesystem::path& busDir, const std::string& name);
bool validCartridgeName(const std::string& name);
Cartridge loadCartridge(const std::filesystem::path& dir);
void saveCartridge(const std::filesystem::path& dir, const Cartridge& c);

class TapeStore {
public:
  explicit TapeStore(std::filesystem::path deviceDir);
  ~TapeStore();
  TapeStore(const TapeStore&) = delete;
  TapeStore& operator=(const TapeStore&) = delete;

  class Lock {
  public:
    explicit Lock(TapeStore& store);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

  private:
    int fd_ = -1;
  };

  // Rereads tape.txt, the cartridge and its objects when another process changed them;
  // true when it did.
  bool refresh();
  // Rewrites tape.txt (a new serial).
  void save();
  // Stores only the position: the cheap path of a command that moved the tape.
  void savePosition();
  TapeState& state() { return state_; }
  const TapeState& state() const { return state_; }

  bool hasCartridge() const { return !state_.cartridge.empty(); }
  const Cartridge& cartridge() const { return cartridge_; }
  const std::vector<TapeObject>& objects() const { return objects_; }
  // Bytes the data file holds up to end of data.
  uint64_t usedBytes() const { return used_; }

  // Reads up to out.size() bytes of a block.
  void read(const TapeObject& o, std::span<uint8_t> out);
  // Drops every object from `index` on: what a drive does when it writes there.
  void truncate(size_t index);
  void appendBlock(std::span<const uint8_t> data);
  void appendFilemark();

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path busDir() const { return dir_.parent_path(); }

private:
  int lockFd();
  int dataFd();
  int positionFd();
  void readPosition();
  void closeData();
  void loadObjects();
  void append(uint32_t header, std::span<const uint8_t> data);

  std::filesystem::path dir_;
  int lockFd_ = -1;
  int dataFd_ = -1;
  int positionFd_ = -1;
  std::string dataName_; // the cartridge dataFd_ belongs to
  TapeState state_;
  Cartridge cartridge_;
  std::vector<TapeObject> objects_;
  uint64_t used_ = 0;
  bool loaded_ = false;
  dev_t stampDev_ = 0;
  ino_t stampIno_ = 0;
  int64_t stampNs_ = 0;
  off_t stampSize_ = 0;
};

} // namespace vantor::vbus
