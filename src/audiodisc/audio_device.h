#pragma once
// The audio writer's own device context: its drive list and description lines, the
// selected drive, the media type of the disc, the last sense code and the busy flag. It
// sends its own CDBs (one constant template per command) over the shared transport: the
// drive layer's TSCSIDevice carries each request (device lock, completion wait, sense
// capture), so the transport choice and its time-outs are the same for every engine.
//
// Every command has a time-out of its own: a stalled drive ends a command with an error
// instead of holding the program.

#include "drive/scsi_device.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vantor::audiodisc {

// Media type codes of the audio side, from the current profile.
enum TAudioMediaType : uint8_t {
  amtNone = 0,
  amtCdRom = 1,
  amtCdR = 2,
  amtCdRw = 3,
  amtDvdRom = 4,
  amtDvdR = 5,
  amtDvdRam = 6,
  amtDvdRwRestricted = 8,
  amtDvdRwSequential = 9,
  amtDvdPlusRw = 10,
  amtDvdPlusR = 11,
  amtDdcdRom = 12,
  amtDdcdR = 13,
  amtDdcdRw = 14,
};

// The media type code of an MMC profile (0 for one the table lacks).
TAudioMediaType MediaTypeOfProfile(uint16_t profile);

// One drive of the list.
struct TAudioDrive {
  uint8_t HostAdapter = 0;
  uint8_t Target = 0;
  uint8_t Lun = 0;
  std::string Name;        // kernel name: "sr0", "vsr0"
  std::string Description; // "H:T:L,name: vendor product revision "
};

// The fields of a READ TRACK INFORMATION answer the writer uses, in host order.
struct TAudioTrackInfo {
  int Number = 0;
  uint32_t TrackStart = 0;
  uint32_t NextWritable = 0;
  uint32_t FreeBlocks = 0;
  uint32_t FixedPacketSize = 0;
  uint32_t TrackSize = 0;
  uint32_t LastRecorded = 0;
  bool NextWritableValid = false;
};

class TAudioDevice {
public:
  TAudioDevice();
  TAudioDevice(const TAudioDevice&) = delete;
  TAudioDevice& operator=(const TAudioDevice&) = delete;

  // Starts the shared transport when none runs and lists the CD and DVD drives it reaches.
  // False when there is no transport or no drive.
  bool InitializeDevices();
  int DeviceCount() const { return static_cast<int>(drives_.size()); }
  std::string DeviceDescription(int index) const;
  const TAudioDrive* Drive(int index) const;
  // False (and the selection unchanged) for an index outside the list, or when the drive
  // does not answer INQUIRY.
  bool SelectDeviceIndex(int index);
  int SelectedIndex() const { return selected_; }
  std::string SelectedName() const;

  // Commands: true when the drive completed them. Each uses its own CDB and time-out.
  bool TestUnitReady();
  bool RezeroUnit();
  bool Inquiry(); // 64 bytes into InquiryData
  bool StartStopUnit(bool Eject, bool Immediate);
  bool AllowMediumRemoval();
  bool Write10(uint32_t Lba, uint16_t Sectors, const uint8_t* Data, uint32_t Bytes);
  bool SynchronizeCache();
  bool ReadAtip(uint8_t* Buf); // 30 bytes
  bool GetConfiguration(uint16_t Feature, uint8_t* Buf, uint8_t Length);
  bool ReadDiscInformation(uint8_t Length = 66);
  bool ReadTrackInformation(uint8_t Track);
  bool ModeSense10(uint8_t Page, bool Defaults, uint8_t* Buf, uint16_t Length);
  bool ModeSelect10(const uint8_t* Buf, uint16_t Length);
  bool CloseSession(bool Immediate);
  // The layout of a session written at once: 8-byte entries (at most 64 KiB).
  bool SendCueSheet(const uint8_t* Sheet, uint32_t Bytes);
  bool ReadBufferCapacity(uint32_t& Size, uint32_t& Free);
  bool FormatUnit(const uint8_t* List); // 12-byte format list
  bool Blank(bool Quick);
  bool SetCdSpeedMax();

  // The disc's media type: the current profile, else the ATIP, else the disc information,
  // else whether the drive is ready.
  TAudioMediaType MediaType();

  // Answers of the last reads.
  std::array<uint8_t, 64> InquiryData{};
  std::array<uint8_t, 66> DiscInformation{};
  TAudioTrackInfo TrackInfo;
  // Capabilities from page 2Ah, and the DVD writing features (not used for writing audio).
  uint16_t MaxReadFactor = 0;
  uint16_t MaxWriteFactor = 0;
  uint8_t ReadCapabilityBits = 0;
  uint8_t WriteCapabilityBits = 0;
  bool WritesDvdPlusRw = false;
  bool WritesDvdMinus = false;
  std::string Vendor;  // 8 characters
  std::string Product; // 16 characters

  // The last track of the last session (disc information byte 6).
  uint8_t LastTrackNumber() const { return DiscInformation[6]; }

  // ASC x 256 + ASCQ of the last command that failed with an additional sense code.
  // Read and reset (any thread).
  uint32_t TakeLastSenseCode() { return lastSenseCode_.exchange(0); }
  uint32_t PeekLastSenseCode() const { return lastSenseCode_.load(); }
  // The ASC of the last command's sense data (0 when it succeeded or had none).
  uint8_t LastAsc() const { return lastAsc_.load(); }
  // The last command failed with the target status BUSY.
  bool Busy() const { return busy_.load(); }
  // The readable text of the last failed command ("" after a success).
  std::string LastCommandError();

  // While set (outside a burn) the built-in transport closes the drive's handle after each
  // command, so that the system sees a changed disc; a burn keeps it open.
  void SetCloseAfterCommand(bool on) { closeAfterCommand_ = on; }

  // Holds the device for a sequence of commands no other thread may come between.
  void Enter() { scsi_.EnterDevice(); }
  void Leave() { scsi_.LeaveDevice(); }
  // The drive layer's device the requests travel through (its lock and transport).
  drive::TSCSIDevice& Carrier() { return scsi_; }

private:
  struct Cdb;
  bool execute(const Cdb& cdb, uint8_t direction, uint8_t* buf, uint32_t length, uint32_t timeoutMs);
  void readCapabilities();

  drive::TSCSIDevice scsi_;
  std::vector<TAudioDrive> drives_;
  int selected_ = -1;
  std::atomic<bool> closeAfterCommand_{true};
  std::atomic<uint32_t> lastSenseCode_{0};
  std::atomic<uint8_t> lastAsc_{0};
  std::atomic<bool> busy_{false};
  mutable std::mutex textMutex_;
  std::string lastCommandError_;
};

// Holds a TAudioDevice for a sequence of commands.
class TAudioDeviceGuard {
public:
  explicit TAudioDeviceGuard(TAudioDevice& d) : d_(d) { d_.Enter(); }
  ~TAudioDeviceGuard() { d_.Leave(); }
  TAudioDeviceGuard(const TAudioDeviceGuard&) = delete;
  TAudioDeviceGuard& operator=(const TAudioDeviceGuard&) = delete;

private:
  TAudioDevice& d_;
};

} // namespace vantor::audiodisc
