#pragma once
// A CD/DVD writer (peripheral type 05h) following MMC. The command handlers live in files
// by family: writer.cpp (readiness, tray, speeds), writer_features.cpp (GET CONFIGURATION),
// writer_modes.cpp (MODE SENSE/SELECT), writer_info.cpp (disc, track, TOC, capacities),
// writer_record.cpp (writing, closing, blanking, formatting), writer_bluray.cpp (formats of
// Blu-ray discs), writer_read.cpp (READ, READ CD).
//
// Device options (bus.conf):
//   media = cd-r80,dvd+rw,...     kinds the drive handles (default: all)
//   cd-write-speeds, dvd-write-speeds = KB/s list, fastest first
//   bd-write-speeds = KB/s list, fastest first
//   cd-read-speed, dvd-read-speed, bd-read-speed = KB/s
//   buffer-kb = 2048              drive buffer
//   realtime = 1                  pace recording at the write speed (buffer underruns possible)
//   blank-ms, blank-full-ms, format-ms, format-full-ms, close-ms = simulated length of those
//                                 operations (format-full-ms: a BD-RE format with certification)
//   page30 = 1                    answer MODE SENSE for page 30h
//   bd-r-needs-format = 1         a blank BD-R is written only once formatted (32h)
//   test-write = 0                no simulated writing

#include "vbus/device.h"
#include "vbus/device_store.h"
#include "vbus/drive_buffer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace vantor::vbus {

// The simulated length of an operation from a device option, in milliseconds (at most a day).
uint32_t optionMs(const DeviceConfig& cfg, const char* key, long long fallback);

class Writer : public Device {
public:
  Writer(DeviceConfig config, std::filesystem::path stateDir);
  uint8_t peripheralType() const override { return 0x05; }

  std::optional<uint32_t> takeStall(const Command& c) override;

  // Write parameters page (05h) as currently set.
  static constexpr size_t kPage05Length = 52;

protected:
  Reply dispatch(const Command& given, const Handler& handler) override;
  std::vector<uint8_t> inquiryData() const override;
  Sense currentCondition() override;

private:
  // --- writer.cpp: readiness, tray and speeds
  // Rereads the shared state under the lock; a medium changed elsewhere raises unit attention.
  void refresh();
  std::optional<Reply> checkMedium();
  Medium& medium() { return *store_.state().medium; }
  // The state changed in substance: state.txt is rewritten at the end of the command.
  void changed() { dirty_ = true; }
  // Only this track grew: a progress record is enough, unless something else changed too.
  void grew(int trackNumber) { grownTrack_ = trackNumber; }
  void saveProgress();
  bool supports(MediumKind kind) const;
  std::vector<uint16_t> supportedProfiles() const;
  bool canWrite() const;
  std::vector<uint32_t> writeSpeeds() const; // for the current medium, fastest first
  uint32_t maxReadSpeed() const;
  uint32_t currentWriteSpeed() const;
  uint32_t currentReadSpeed() const;
  void startOperation(LongOperation op, uint32_t ms);
  void finishOperationIfDone();
  Sense operationSense() const;

  Reply testUnitReady(const Command& c);
  Reply rezeroUnit(const Command& c);
  Reply startStopUnit(const Command& c);
  Reply preventAllow(const Command& c);
  Reply setCdSpeed(const Command& c);
  Reply setStreaming(const Command& c);
  Reply getPerformance(const Command& c);
  Reply getEventStatus(const Command& c);

  // --- writer_features.cpp
  Reply getConfiguration(const Command& c);

  // --- writer_modes.cpp
  Reply modeSense(const Command& c);
  Reply modeSelect(const Command& c);
  std::vector<uint8_t> modePage(uint8_t code, uint8_t control) const;

  // --- writer_info.cpp
  Reply readDiscInformation(const Command& c);
  Reply readTrackInformation(const Command& c);
  Reply readToc(const Command& c);
  Reply readSubChannel(const Command& c);
  Reply readCapacity(const Command& c);
  Reply readFormatCapacities(const Command& c);
  Reply readBufferCapacity(const Command& c);

  // --- writer_record.cpp
  Reply write10(const Command& c);
  Reply reserveTrack(const Command& c);
  Reply closeTrackSession(const Command& c);
  Reply synchronizeCache(const Command& c);
  Reply blank(const Command& c);
  Reply formatUnit(const Command& c);
  Reply sendOpcInformation(const Command& c);
  Reply sendDvdStructure(const Command& c);
  Reply sendCueSheet(const Command& c);
  Reply writeSessionAtOnce(const Command& c, int64_t lba, uint32_t blocks);
  void closeTrack(Track& t);
  // The disc after a FORMAT UNIT: formatted with `capacity` blocks, its recorded data kept or
  // dropped.
  void becomeFormatted(bool keepsData, uint32_t capacity);
  void closeSession(bool allowNext);
  uint8_t writeType() const { return page05_[2] & 0x0F; }
  // Pre-gap of the next CD track when it follows another in its session.
  uint32_t preGap() const;
  bool testWrite() const;

  // --- writer_bluray.cpp
  Reply formatBluRay(bool immediate, uint32_t blocks, uint8_t typeByte);
  void formatEnded();
  // The format descriptors after the current one: blocks, type byte, type parameter.
  void addBluRayFormats(const Medium& m, const std::function<void(uint32_t, uint8_t, uint32_t)>& add) const;

  // --- writer_read.cpp
  Reply read10(const Command& c);
  Reply readCd(const Command& c);

  DeviceStore store_;
  bool dirty_ = false;
  int grownTrack_ = 0; // number of the track that grew in this command (0: none)
  bool knowGeneration_ = false;
  uint64_t generation_ = 0;
  bool unitAttention_ = false;
  uint8_t mediaEvent_ = 0; // GET EVENT STATUS NOTIFICATION media event not yet reported
  std::array<uint8_t, kPage05Length> page05_{};
  uint32_t readSpeed_ = 0xFFFF; // as set, KB/s; FFFFh: the fastest
  // The fastest write speed: SET CD SPEED's FFFFh, or any SET STREAMING figure above the
  // drive's speeds.
  static constexpr uint32_t kFastest = 0xFFFFFFFF;
  uint32_t writeSpeed_ = kFastest;
  DriveBuffer buffer_;
  // A simulated (test) write: where the next block of the pretend track goes.
  std::optional<uint32_t> testNwa_;

  // The layout a cue sheet gave for a session at once, kept until the session is written.
  struct CueTrack {
    int number = 0;
    int64_t pregap = 0; // first block of the pre-gap (index 0), or the start when none
    int64_t start = 0;  // index 1
    int64_t end = 0;    // the next track's pre-gap or the lead-out
    bool audio = false;
    uint8_t control = 0;
    uint32_t blockSize = 2048;
    std::string isrc;
  };
  struct CueSheet {
    std::vector<CueTrack> tracks;
    int64_t next = 0; // the next block the host must send
    int64_t leadOut = 0;
    std::string mcn;
    // Lead-in with R-W sub-channel from the host (CD-TEXT): 96-byte blocks from leadIn on,
    // whose packs the drive keeps once they repeat.
    bool leadInText = false;
    int64_t leadIn = 0;
    std::vector<uint8_t> packs;
    bool packsComplete = false;
  };
  void collectLeadInPacks(std::span<const uint8_t> block);
  std::optional<CueSheet> cue_;
};

} // namespace vantor::vbus
