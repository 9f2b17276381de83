#pragma once
// TArchiveStream: the archive's byte stream in physical blocks of 32,768 bytes. Logical
// records run across block boundaries; a partly filled last block is written whole.

#include "backup/archive_records.h"
#include "backup/archive_target.h"
#include "backup/ftp_connection.h"
#include "backup/statistics.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace vantor::backup {

enum class TStreamMode { Read = 0, Write = 1 };
enum class TSpanning { Single, Span };
enum class TEraseTarget { Keep, EraseOwnVolumes };


// Where an archive on tape is, and how its blocks are written.
struct TTapeOptions {
  std::string device;          // "st0", "vst0", ...; empty: the first tape drive
  bool variableBlocks = false; // variable-length blocks instead of fixed 32,768-byte ones
  int archive = 1;             // reading: the archive's number on the tape, from 1
  bool append = false;         // writing: after the archives already on the tape
};

// The front end is told when a disc is needed: when the wait for disk `diskNo` begins
// (refusal empty), whenever the disc in the drive is refused (refusal says why), and
// when the right disc is in (accepted). The target goes on by itself once it is.
struct TDiscRequest {
  int diskNo = 0;
  std::string drive;   // "vsr0"
  std::string refusal; // why the disc in the drive is not taken
  bool accepted = false;
};

// Where an archive on discs goes: the drive, the folder where volumes wait to be burnt,
// and how long a disc is waited for.
struct TDiscOptions {
  std::string drive;         // a drive list line, its address "H:T:L" or name ("vsr0"); empty: the first
  std::string stagingFolder; // empty: the per-user cache folder
  int waitSeconds = 0;       // for each disc; 0: until cancelled
  std::function<void(const TDiscRequest &)> request; // from any thread
  // Told while a disk is burnt (diskNo 0 once the burn has ended), from the burn thread.
  std::function<void(int diskNo, std::uint64_t done, std::uint64_t total)> burning;
};

// What opening an archive needs (the engine fills it from its properties).
struct TStreamOptions {
  bool tape = false;
  std::int64_t maxSplitSize = 0;
  TStreamMode mode = TStreamMode::Read;
  std::string fileName;
  TDiskCallback askForDisk;
  TFTPConnection connection;
  TEraseTarget eraseTargetDir = TEraseTarget::Keep;
  bool ftp = false;
  TSpanning spanDisks = TSpanning::Single;
  TTapeOptions tapeOptions;
  bool disc = false; // volumes on CD/DVD discs (maxSplitSize 0: sized for the first disc)
  TDiscOptions discOptions;
  // Asked while a target waits for the network, so a cancel need not wait for a time-out.
  std::function<bool()> cancelled;
};

class TArchiveStream {
public:
  // Opens the target of the options (throws the engine's error classes).
  TArchiveStream(const TStreamOptions &options, TExtBackupStatistic *statistics);
  // For a target made elsewhere (tests, later targets).
  TArchiveStream(std::unique_ptr<TArchiveTarget> target, TStreamMode mode, TExtBackupStatistic *statistics);
  // Releases the target. A write not closed first is taken as given up: its last block
  // is written with the cut marked as damage. Errors are swallowed here.
  ~TArchiveStream();
  TArchiveStream(const TArchiveStream &) = delete;
  TArchiveStream &operator=(const TArchiveStream &) = delete;

  void Write(const void *bytes, std::size_t count);
  // Always delivers count bytes or throws.
  void Read(void *buffer, std::size_t count);
  // Tape only: ends a file on a block boundary (write: pad and write; read: discard).
  void EndOfFileOnTape();
  void WriteFilemark();
  // Tape only: passes over the next `count` files (their filemarks) and discards the rest
  // of the block.
  void SkipFilesOnTape(int count);
  // Tape only, after Close(): unloads the tape.
  void UnloadTape();
  // Writes the last block and releases the target.
  void Close();

  TStreamMode mode() const { return mode_; }
  bool blockPerFile() const { return target_->blockPerFile(); }
  int currentVolume() const { return target_->currentVolume(); }
  std::string deviceName() const { return target_->deviceName(); }

private:
  void flushBlock();
  std::unique_ptr<TArchiveTarget> target_;
  TStreamMode mode_;
  TExtBackupStatistic *stats_;
  std::array<std::uint8_t, kPhysicalBlockSize> buffer_{};
  std::size_t position_ = 0;  // fill (write) or read position
  std::size_t available_ = 0; // bytes of the buffer valid for reading
  bool dirty_ = false;
  bool closed_ = false;
};

} // namespace vantor::backup
