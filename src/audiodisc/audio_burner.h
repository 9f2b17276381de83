#pragma once
// TKesAudioCDBurner: writes a list of audio files to a CD, one track per file, track at
// once, in one session, and blanks rewritable discs.
//
// Threads: StartWrite returns at once; the burn runs on a worker of its own (the write
// thread), which starts the cache thread (decoding into a bounded queue), waits until the
// cache is ready and then writes block after block. StartErase runs the blanking on an
// erase thread. OnWriteDone and OnEraseDone are posted to the main thread through the
// dispatcher; none is delivered once the burner is being destroyed. While a burn or an
// erase runs, the operations that send commands of their own (SelectDeviceIndex,
// FreeSectors, FlushCache, EjectDisc, ...) are refused, so they never come between the
// worker's commands.

#include "audiodisc/audio_cache.h"
#include "audiodisc/audio_device.h"
#include "platform/dispatcher.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantor::audiodisc {

class TKesAudioCDBurner;
using TWriteDoneEvent = std::function<void(TKesAudioCDBurner* Sender, uint16_t Id, bool WithError)>;
using TEraseDoneEvent = std::function<void(TKesAudioCDBurner* Sender, uint16_t Id, bool WithError)>;

// Activity codes of ActivityState.
enum TAudioActivity : uint8_t {
  aaIdle = 0,
  aaWriting = 1,
  aaBlanking = 2,
  aaBackgroundFormat = 3,
  aaNewTrack = 4,
  aaClosingSession = 5,
  aaVerifying = 6,
  aaErrorClosing = 9,
};

// Error codes of LastError; any other value is a device error (ASC x 256 + ASCQ).
enum TAudioError : uint32_t {
  aeNone = 0,
  aeNotPrepared = 1,
  aeCantOpenFile = 2,
  aeCantCreateFile = 3,
  aeAborted = 4,
  aeVerifyFailed = 5,
  // A command failed without sense data (a time-out, a lost drive).
  aeNoSense = 0xFFFF,
};

// The read-back of one track: Identical, or the first sector (from the track's start) in
// which the disc differs from the decoded source.
struct TTrackVerify {
  int Track = 0; // 1-based
  uint32_t Start = 0;
  uint32_t Sectors = 0;
  bool Identical = false;
  int64_t FirstDifference = -1; // sector, or -1
  std::string Problem;          // a read that failed, a source that could not be decoded
};

inline constexpr int kMaxTracks = 256;  // the track list
inline constexpr int kMaxCdTracks = 99; // what an audio CD can hold
inline constexpr uint64_t kMinCacheBytes = 2 * 1024 * 1024;
inline constexpr uint64_t kMaxCacheBytes = 943718400;
inline constexpr uint64_t kOversizeCacheBytes = 64 * 1024 * 1024;

class TKesAudioCDBurner {
public:
  TKesAudioCDBurner();
  ~TKesAudioCDBurner(); // aborts a burn, joins every thread, delivers no event afterwards
  TKesAudioCDBurner(const TKesAudioCDBurner&) = delete;
  TKesAudioCDBurner& operator=(const TKesAudioCDBurner&) = delete;

  static constexpr const char* Version = "1.00 Date: 20040312 ";

  // Drives (the device context).
  bool InitializeDevices();
  uint8_t DeviceCount() const;
  std::string DeviceDescription(int Index) const;
  bool SelectDeviceIndex(int Index);
  TAudioDevice& Device() { return device_; }

  // Files and the track list.
  uint8_t CodecFlags() const;
  uint32_t MeasureFile(const std::string& Path);
  TAudioKind LastFileKind() const { return lastFileKind_; }
  // The track's CD-TEXT is taken from the file's tags (title, artist, composer).
  bool AddTrack(const std::string& Path, uint32_t Sectors, uint16_t AudioPause);
  void ClearTracks();
  const std::vector<TAudioTrack>& Tracks() const { return tracks_; }
  void SetCacheSize(uint64_t Bytes);
  uint64_t CacheSize() const { return cacheSize_; }
  // "" when the tracks fit the disc in the drive: at most 99 tracks, and their sectors
  // and pauses within its free sectors; else the reason. Run it before StartWrite.
  std::string CheckTracks();

  // Burn and erase.
  bool StartWrite();
  bool StartErase(bool Quick);
  // Stops a burn: nothing more is written, the session is closed, OnWriteDone follows
  // with WithError and "ABORTED BY USER".
  void AbortWrite();
  // AbortWrite, then waits for the burn to end; an erase stops waiting for the drive (which
  // finishes what it began on its own). Their events are dropped.
  void AbortAndWait();
  bool Working() const { return working_; }

  // State while working (any thread).
  uint8_t ActivityState() const;
  uint8_t CurrentTrack() const { return static_cast<uint8_t>(trackCounter_.load()); }
  uint32_t TotalSectors() const { return totalSectors_; }
  uint32_t WrittenSectors() const { return writtenSectors_; }
  int CacheFillPercent() const;
  uint32_t DriveBufferSize() const { return driveBufferSize_; }
  uint32_t DriveBufferFree() const { return driveBufferFree_; }

  // The error code (else the drive's last sense code); reading resets both.
  uint32_t LastError();
  std::string LastErrorText();
  static std::string ErrorText(uint32_t Code);
  // How the last burn or erase ended, with its detail ("" after a success): kept until
  // the next one starts, unlike LastError.
  std::string ResultText() const;

  // Drive commands of the window (refused while working).
  int32_t FreeSectors();
  bool FlushCache();
  bool EjectDisc(bool Immediate);

  // How the tracks are written. Disc at once (the default where the drive offers it):
  // the drive writes the lead-in (with CD-TEXT) from a cue sheet, and the tracks follow
  // one another with their pre-gaps (0 allowed) and no run-out between them. Track at
  // once: each track is closed before the next and starts after its pause. A drive that
  // does not offer disc at once writes track at once, with a note.
  enum TWriteMode : uint8_t { wmDiscAtOnce, wmTrackAtOnce };
  TWriteMode WriteMode = wmDiscAtOnce;
  // Whether the drive offers disc at once for the disc in it: the CD Mastering feature
  // with its SAO bit, and the write parameters page accepting write type 2. False while
  // working.
  bool OffersDiscAtOnce();
  // The disc's catalogue number (13 digits, written disc at once) and its CD-TEXT entry;
  // the tracks' own entries are in their TAudioTrack.
  std::string Mcn;
  TCdTextEntry AlbumText;
  // Tracks of the list: flags, ISRC, text (refused while working, or for a wrong index).
  bool SetTrackInfo(int Index, uint8_t Control, const std::string& Isrc, const TCdTextEntry& Text);
  // The CD-TEXT of the track list as it would be written (album and every track).
  TCdText CdText(int FirstTrack = 1) const;
  // What the last burn did otherwise than asked (written track at once, characters
  // replaced in CD-TEXT ...), kept until the next burn starts.
  std::vector<std::string> Notes() const;

  // Options of a burn. CloseDisc: the session is closed with no room for another (the
  // disc is finished); otherwise a later session may follow. Verify: every track is read
  // back and compared with its decoded source after the session is closed.
  bool CloseDisc = false;
  bool Verify = false;
  // How often a drive busy with a long operation (closing, blanking) is asked again.
  int PollMs = 5000;
  std::vector<TTrackVerify> VerifyResults() const;

  TWriteDoneEvent OnWriteDone;
  TEraseDoneEvent OnEraseDone;

private:
  bool sendWriteParameters(uint16_t pause, uint8_t multiSession, uint8_t writeType = 1, uint8_t control = 0);
  bool offersDiscAtOnce(); // under the device guard
  // Disc at once: the cue sheet and the lead-in's CD-TEXT; lba becomes the first block
  // the host writes. False with the error set.
  bool prepareDiscAtOnce(uint32_t start, int64_t& lba, uint32_t& error, std::string& detail);
  bool writeSilence(int64_t lba, uint32_t sectors);
  void note(const std::string& text);
  // TEST UNIT READY, asked once more after the notice of a disc just put in (unit
  // attention), which is not the drive's state.
  bool settle();
  bool nextWritableAddress(uint32_t& lba);
  // One command repeated while the drive reports "not ready" (ASC 04h), 5 s apart, for at
  // most 30 minutes; false when it never got ready.
  bool waitWhileNotReady(const std::function<bool()>& command);
  // One command of the burn, repeated 100 ms apart while the drive is busy or not ready
  // (5,000 attempts at most, or until an abort).
  bool retried(const std::function<bool()>& command);
  bool writeBlock(uint32_t lba, const TCacheBlock& block, uint32_t sectors);
  void burn();
  void closeSession(TAudioMediaType media, bool anyWritten, bool& closeFailed);
  void verifyTracks();
  void erase(bool quick);
  void endBurn();
  void setResult(uint32_t code, const std::string& detail);
  void sleepMs(int ms); // ends early when the burner is being destroyed
  void joinThreads();
  bool refuse() const { return working_; }

  TAudioDevice device_;
  std::vector<TAudioTrack> tracks_;
  TAudioKind lastFileKind_ = akNone;
  uint64_t cacheSize_ = kMinCacheBytes;

  std::atomic<bool> working_{false};
  std::atomic<bool> abort_{false};
  std::atomic<bool> closing_{false}; // destroyed or abandoned: waits end
  std::atomic<uint8_t> activity_{aaIdle};
  std::atomic<uint8_t> blanking_{aaIdle};
  std::atomic<uint32_t> trackCounter_{0};
  std::atomic<uint32_t> errorCode_{0};
  std::atomic<uint32_t> totalSectors_{0};
  std::atomic<uint32_t> writtenSectors_{0};
  std::atomic<uint32_t> driveBufferSize_{0};
  std::atomic<uint32_t> driveBufferFree_{0};
  std::atomic<uint32_t> cacheCapacity_{0};
  std::atomic<int> cacheQueued_{0};

  mutable std::mutex stateMutex_; // result text, verification, the cache pointer
  std::string resultText_;
  std::vector<TTrackVerify> verify_;
  std::vector<std::string> notes_;
  int firstNumber_ = 1; // number of the burn's first track on the disc
  TCacheThread* cache_ = nullptr;
  // The tracks this burn wrote: number on the disc, start and sectors.
  struct TWrittenTrack {
    int Number = 0;
    uint32_t Start = 0;
    uint32_t Sectors = 0;
    std::string Path;
    uint32_t Announced = 0; // the track's measured sectors (0: not measured)
  };
  std::vector<TWrittenTrack> written_;

  std::mutex sleepMutex_;
  std::condition_variable wake_;
  std::thread worker_;
  std::thread eraser_;
  platform::EventGate events_;
};

} // namespace vantor::audiodisc
