#pragma once
// TSCSIDevice: one optical drive as the rest of the program sees it. It lists the drives
// the transport reaches, remembers the selected one, and is the single road by which a
// command reaches it (ExecuteCommand and the command operations). The disc information,
// write parameters and erase operations are added in their own files.

#include "aspi/aspi.h"
#include "drive/disc_type.h"
#include "drive/error_text.h"
#include "drive/mmc_opcodes.h"
#include "platform/dispatcher.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantor::drive {

// One command request: an execute SRB with a 32-byte sense area and a spare byte.
using TCommandRequest = SRB_ExecSCSICmd;

class TSCSIDevice;
class TEraseThread;
using TEraseDoneEvent = std::function<void(TSCSIDevice* Sender, bool WithError)>;
using TOnDebugMsg = std::function<void(TSCSIDevice* Sender, const std::string& Message, uint8_t mType)>;
using TDeviceChangedEvent = std::function<void(TSCSIDevice* Sender)>;

// Debug message types
inline constexpr uint8_t kDebugError = 0;
inline constexpr uint8_t kDebugInfo = 1;

inline constexpr uint8_t kNoAddress = 254;
inline constexpr uint8_t kNoDeviceType = 127;
inline constexpr size_t kTransferBufferSize = 65280;

// The name of an MMC profile, "???????" for one the table lacks.
std::string ProfileNames(uint16_t Profile);
bool ProfileErasable(uint16_t Profile);
TDiscType DiscTypeOfProfile(uint16_t Profile);

// How a Blu-ray disc is formatted (FormatBluRay): a BD-RE quickly or with every block
// certified; a blank BD-R for sequential recording with spare areas.
enum class TBluRayFormat { Quick, Certified, SequentialWithSpare };

// The disc as GetDiscInfo finds it.
struct TDisc {
  bool DiscPresent = false;
  uint8_t FirstSession = 0;
  uint8_t LastSession = 0;
  uint16_t Profile = 0;
  std::string MediaName;
  bool Erasable = false;
};

// The figures of the inserted disc, read by one query under the device lock, so that no
// command of another thread comes between them.
// A track left open by a write that was cut short (a burn killed mid-track, a power cut):
// the last session of an appendable disc is incomplete and its last track was written
// into (or reserved) but never closed. Number 0: there is none.
struct TIncompleteTrack {
  uint16_t Number = 0;
  uint16_t Session = 0;
  uint32_t Start = 0;
  uint32_t Written = 0;    // blocks recorded from Start up to the next writable address
  uint32_t UsedBlocks = 0; // blocks of the disc taken (up to its next writable address, or the
                           // end of a reserved track)
  uint32_t FreeBlocks = 0; // blocks left on the disc after them
  bool found() const { return Number != 0; }
};

struct TDiscFigures {
  TDiscType Type = TDiscType::Unknown;
  int16_t Status = -1; // DiscStatus: 0 empty, 1 incomplete, 2 closed, 3 other, -1 not read
  uint8_t Sessions = 0;
  bool Erasable = false;
  uint32_t UsedBlocks = 0;
  uint32_t FreeBlocks = 0;
  uint32_t TotalBlocks = 0;
  // Set when a cut-short write left a track open; Used and Free then count its blocks.
  TIncompleteTrack Incomplete;
};

// One READ TRACK INFORMATION answer, its fields converted from big-endian.
struct TTrackInfo {
  uint32_t TrackStart = 0;
  uint32_t NextWritable = 0;
  uint32_t FreeBlocks = 0;
  uint32_t FixedPacketSize = 0;
  uint32_t TrackSize = 0;
  uint32_t LastRecorded = 0;
  bool Missing() const { return TrackSize == 0xFFFFFFFF; }
};

// A track of the TOC: its session, number, first block and the first block after it.
struct TTocTrack {
  uint8_t Session = 0;
  uint8_t Number = 0;
  uint32_t Start = 0;
  uint32_t End = 0;
};

class TSCSIDevice {
public:
  // Scans at once when a transport is already active.
  TSCSIDevice();
  virtual ~TSCSIDevice();
  TSCSIDevice(const TSCSIDevice&) = delete;
  TSCSIDevice& operator=(const TSCSIDevice&) = delete;

  // Transport (process-wide); a successful start scans the drives at once.
  bool InitializeASPI(bool PreferSPTI, const std::string& DllPath);
  bool ReinitializeASPI();
  bool ASPIInitialized() const;

  // Drive list and selection
  void HostAdapterInquiry(uint8_t Adapter);
  void ScanDevices();
  void SelectDevice(const std::string& Line);
  // The kernel name of the selected drive ("sr0", "vsr0"), or "" when none is known.
  std::string DriveLetter();
  void DebugMessage(const std::string& Text, uint8_t mType);

  // Command execution. ExecuteCommand holds the device lock; a caller whose decision
  // rests on a command's sense data, or whose commands must follow one another without a
  // command of another thread between them, holds it too (TDeviceGuard). The lock is
  // recursive.
  void ExecuteCommand(TCommandRequest& Request, uint32_t TimeoutMs);
  void EnterDevice() { criticalSection_.lock(); }
  void LeaveDevice() { criticalSection_.unlock(); }

  // Command operations: true when the request ends with SS_COMP.
  bool TestUnitReady(uint32_t TimeoutMs);
  bool RezeroUnit();
  bool RequestSense(uint8_t* Buf, uint8_t Len);
  bool FormatUnit(uint8_t Byte1, const uint8_t* Buf, uint32_t Len);
  bool Inquiry();
  bool ReadFormatCapacities(uint8_t* Buf); // 248 bytes
  bool ReadCapacity(uint8_t* Buf);         // 8 bytes
  bool Read10(uint32_t Lba, uint16_t Blocks, uint32_t Len, uint8_t* Buf);
  bool Write10(uint32_t Lba, uint16_t Blocks, uint8_t Flags, uint32_t Len, const uint8_t* Buf);
  bool SynchronizeCache(uint32_t TimeoutMs, bool Immed);
  bool StartStopUnit(bool Eject);
  bool PreventAllowRemoval(bool Prevent);
  bool ReadTocPmaAtip(uint8_t Format, uint8_t* Buf, uint8_t Control, bool Msf, uint8_t Track, uint32_t Len);
  // READ SUB-CHANNEL of the Q sub-channel: Format 2 the disc's catalogue number, 3 the ISRC
  // of Track. Len bytes of the answer (24 hold either).
  bool ReadSubChannel(uint8_t Format, uint8_t Track, uint8_t* Buf, uint16_t Len);
  // READ CD of Blocks sectors from Lba: SectorType is the expected sector type (0 any, 1 CD-DA),
  // Fields byte 9 (sync, header, user data, EDC/ECC, C2 error pointers), sub-channel none.
  bool ReadCd(uint32_t Lba, uint32_t Blocks, uint8_t SectorType, uint8_t Fields, uint8_t* Buf, uint32_t Len,
              uint32_t TimeoutMs);
  bool GetConfiguration(uint8_t Rt, uint8_t Feature, uint8_t Len, uint8_t* Buf);
  bool ReadDiscInformation(uint8_t* Buf, uint8_t Len);
  bool ReadTrackInformation(uint8_t Track, uint8_t* Buf); // 40 bytes
  bool ReserveTrack(uint32_t Blocks);
  bool SendOpcInformation();
  bool ModeSelect10(const uint8_t* Buf, uint8_t Len);
  bool ModeSense10(uint8_t Page, uint8_t* Buf, bool Defaults, uint16_t Len, uint16_t ClearLen);
  // CLOSE TRACK/SESSION of the last track (track FFh) or session, or the disc-closing
  // function 05h when Finalize.
  bool CloseLastTrackOrSession(bool Track, bool Immed, bool Finalize);
  // CLOSE TRACK/SESSION with a close function and the track or session number it names.
  bool CloseByFunction(bool Immed, CloseFunction Function, uint16_t Number);
  bool ReadBufferCapacity(uint8_t* Buf); // 32 bytes
  bool SendCueSheet(const uint8_t* Buf, uint32_t Len);
  bool Blank(uint8_t BlankType);
  bool SetStreaming(const uint8_t* Buf, uint16_t Len);
  // SET STREAMING with one performance descriptor: the blocks StartLba to EndLba, ReadKB and
  // WriteKB per TimeMs milliseconds.
  bool SetStreamingPerformance(uint32_t StartLba, uint32_t EndLba, uint32_t ReadKB, uint32_t WriteKB,
                               uint32_t TimeMs);
  bool SetCdSpeed(uint16_t ReadKBs, uint16_t WriteKBs);
  // GET PERFORMANCE of the given type (00h performance, with Write for the write speed; 03h
  // write speed descriptors) for at most Descriptors descriptors of 16 bytes after the
  // 8-byte header; Buf holds 8 + 16 * Descriptors bytes.
  bool GetPerformance(uint8_t Type, bool Write, uint16_t Descriptors, uint8_t* Buf);
  bool SendDvdStructure(uint8_t Format, const uint8_t* Buf, uint16_t Len);
  // Time stamp of a DVD-R recording: "yyyymmddhhnnss" of When (local time).
  bool WriteTimeStamp(std::time_t When);
  // Waits until the drive is ready after a long operation.
  bool WaitReady(int TotalMs, int StepMs);

  // Drive list state
  uint8_t HostAdapter = kNoAddress;
  uint8_t TargetId = kNoAddress;
  uint8_t Lun = kNoAddress;
  int8_t AdapterCount = 0;
  std::string DeviceLine;
  uint8_t DeviceType = kNoDeviceType;
  std::array<uint8_t, 128> InquiryData{};
  bool DoDebug = false;
  std::vector<std::string> DeviceList;
  TDeviceChangedEvent OnDeviceChange;
  TOnDebugMsg OnDebugMessage;
  bool QuirkNoSpinWait = false;
  // A drive that takes long to become ready after writing or erasing (UJDA…, TDK…): waits
  // for it step more slowly. Each device object's own, set with its selection.
  bool QuirkSlowReady = false;
  bool QuirkForceUnderrunProtection = false;
  bool QuirkLinkSizeValid = false;

  // Command state: the last command's, whichever thread sent it (see ExecuteCommand).
  std::string LastErrorText;
  std::array<uint8_t, ASPI_SENSE_LEN + 1> LastSense{};
  // Key, ASC and ASCQ of LastSense, in fixed or descriptor format.
  SenseCodes LastSenseCodes() const { return DecodeSense(LastSense.data(), LastSense.size()); }
  // The last command failed because the drive is not ready (ASC 04h).
  bool LastNotReady() const { return LastSenseCodes().asc == asc::NotReady; }
  // The disc type of the last erase on this device: WaitReady gives a DVD-RAM its own wait.
  std::atomic<TDiscType> LastDiscType{TDiscType::Unknown};

  // Drive capabilities (filled by ReadCapabilities).
  bool ReadCapabilities();
  // Write speeds are 32-bit: a BD writes faster than FFFFh KB/s above 14X.
  uint32_t MaxWriteSpeedNow();
  uint16_t MaxReadSpeedNow();
  uint32_t CurrentWriteSpeedNow();
  uint32_t DeviceCapabilities = 0;
  uint32_t DeviceMaxWriteSpeed = 0;
  uint16_t DeviceMaxReadSpeed = 0;
  std::array<uint8_t, 516> CapabilitiesPage{};
  // Figures of the current capabilities page from the last ReadCapabilities.
  // The write speeds come from GET PERFORMANCE where the page's 16-bit fields are full.
  uint32_t CurrentWriteSpeed = 0;
  uint16_t CurrentReadSpeed = 0;
  uint32_t MaxWriteSpeed = 0;
  uint16_t MaxReadSpeed = 0;
  uint16_t BufferSizeKB = 0;

  // Where a page starts in a MODE SENSE(10) answer, or -1 when it is not there.
  static int LocatePage(const uint8_t* Answer, uint8_t Page);

  // Speeds (KB/s); 0 is the maximum. Setting the write speed sends SET CD SPEED, or SET
  // STREAMING where its 16 bits do not hold the speed or a BD is inserted.
  uint16_t ReadSpeed = 0;
  uint32_t WriteSpeed() const { return writeSpeed_; }
  void SetWriteSpeed(uint32_t KBs);
  // The write speed list: "Max", then one "0.0X (#,##0 KB/s)" entry per speed the drive
  // accepts, stepping down from its maximum; Selected is kept when still in range.
  enum class SpeedStep { BoxOpened, BurnStart };
  std::vector<std::string> WriteSpeedList(SpeedStep Step, int& Selected);
  // The speed a list entry stands for: 0 for "Max", else the KB/s in parentheses.
  static uint32_t SpeedOfEntry(const std::string& Entry);

  // The inserted disc
  TDiscType DiscType();
  // Type, state, sessions and blocks in one query under the device lock.
  TDiscFigures ReadDiscFigures();
  int16_t DiscStatus();
  uint8_t SessionCount();
  bool IsErasable();
  uint32_t UsedBlocks();
  uint32_t FreeBlocks();
  uint32_t TotalBlocks();
  uint32_t VolumeSpaceSize();
  bool FormatCapacity(uint32_t& Blocks, uint32_t& BlockSize);
  // Blu-ray formats with the drive's default spare areas (bd_format.cpp).
  bool FormatBluRay(TBluRayFormat Kind, bool Immed);
  bool BluRayFormatted();
  void GetDiscInfo(TDisc& Disc);
  bool BufferCapacity(uint32_t& Size, uint32_t& Free);
  uint32_t DeviceBufferSize = 0;
  uint32_t DeviceFreeBufferSize = 0;
  // The last track information read.
  TTrackInfo TrackInfo;
  std::array<uint8_t, 56> DiscInformation{};
  std::array<uint8_t, 26> Atip{};
  // Fills TrackInfo; from the TOC when the drive does not know READ TRACK INFORMATION.
  bool ReadTrackInfo(uint8_t Track);
  // The tracks of the complete sessions by READ TOC: the full TOC, else the plain one.
  bool ReadTocTracks(std::vector<TTocTrack>& Tracks);
  // TrackInfo of a track of the TOC: start, size and last recorded block.
  bool TocTrackInfo(uint8_t Track);
  // The first block after the last complete session.
  bool TocLeadOut(uint32_t& Lba);
  // Whether the drive refused READ TRACK INFORMATION as an unknown command (read-only
  // drives do): its discs are then measured by the TOC.
  bool TrackInfoUnsupported() const { return trackInfoUnsupported_; }

  // Write parameters (mode page 05h)
  bool UnderrunProtection = true;
  bool TestWrite = false;
  bool FinalizeDisc = false;
  bool SessionAtOnce = false; // the write pipeline's disc-at-once switch
  std::array<uint8_t, 54> WriteParametersPage{};
  // Builds page 05h from the drive's own for a write onto Type and sends it; whether the
  // disc is closed after the session follows FinalizeDisc.
  bool SetWriteParameters(bool TestWrite, bool UnderrunProtection, TDiscType Type, bool Final);
  // The same with the disc's closing given for this one call instead of FinalizeDisc.
  bool SetWriteParametersClosingDisc(bool CloseDisc, bool TestWrite, bool UnderrunProtection, TDiscType Type,
                                     bool Final);

  // Erasing, eject and load. The erase runs on a thread this object owns; OnEraseDone is
  // posted to the main thread (never while this object is being destroyed).
  bool Erase(uint8_t BlankType);
  int EraseProgress() const;
  bool Erasing() const { return erasing_; }
  // Stops waiting for a running erase and joins its thread. The drive finishes a BLANK or
  // FORMAT it already started on its own; the zero writes of a DVD+RW or DVD-RAM stop.
  // OnEraseDone follows with WithError true unless the erase had ended already.
  void AbandonErase();
  TEraseDoneEvent OnEraseDone;
  bool Eject(bool Open);
  // How the drive operations wait; tests replace it to run long waits quickly. The
  // default wait ends early when an erase is abandoned.
  std::function<void(int Ms)> Sleep;

protected:
  // The answer of the last SC_HA_INQUIRY, kept for the scan lines.
  std::array<uint8_t, 16> HaManagerId{};
  std::array<uint8_t, 16> HaIdentifier{};

private:
  friend class TEraseThread;
  void clearSelection();
  void readWriteSpeedsBeyondPage();
  bool readyOrWait();
  void pause(int ms);
  void joinErase();
  std::recursive_mutex criticalSection_;
  // The mode pages pass through here, under the device lock.
  std::vector<uint8_t> transferBuffer_ = std::vector<uint8_t>(kTransferBufferSize);
  uint32_t writeSpeed_ = 0;
  bool trackInfoUnsupported_ = false;

  std::atomic<bool> erasing_{false};
  std::atomic<int> eraseProgress_{0};
  uint8_t blankType_ = 0;
  std::thread eraseThread_;
  // Set to end the erase's waits; the condition wakes a wait in progress.
  std::atomic<bool> eraseAbandoned_{false};
  std::mutex pauseMutex_;
  std::condition_variable pauseWake_;
  // Carries OnEraseDone; closed once destruction began, so none is delivered.
  platform::EventGate eraseEvents_;
};

// Holds a device's lock for a sequence of commands that must not be interleaved with
// another thread's.
class TDeviceGuard {
public:
  explicit TDeviceGuard(TSCSIDevice& Device) : device_(Device) { device_.EnterDevice(); }
  ~TDeviceGuard() { device_.LeaveDevice(); }
  TDeviceGuard(const TDeviceGuard&) = delete;
  TDeviceGuard& operator=(const TDeviceGuard&) = delete;

private:
  TSCSIDevice& device_;
};

} // namespace vantor::drive
