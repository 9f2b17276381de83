#pragma once
// Copying a disc as a job (platform::Job): the source is a disc in a drive, or a folder
// (a mounted disc); the target is the writer of another drive or of the same one.
//
//   Direct     by files: the source's files are written while they are read
//   ViaImage   by files: an image is built first, then burnt
//   Exact      the data track block for block into an image, then burnt (a single-session
//              data disc; a disc of several sessions is copied by files with a message)
//
// An audio CD is copied track by track whatever the mode: read with the audio reader into
// WAVE files, written with the audio writer with the pauses of the source. A disc mixing
// audio and data is refused. A source disc read without a mount (the usual case: most
// desktops mount a disc only when a user opens it) has its files read into the working
// folder first, through the session import and file extraction.
//
// Phases: "Reading", "Building", "Waiting for a blank disc", "Writing", "Verifying".
// With one drive (source and target the same) the copy goes through an image or the
// working files: once the source is read, its tray opens, OnBlankDiscNeeded is raised and
// the job polls the drive until a blank disc is in it (or BlankWaitSeconds pass). A
// direct copy on one drive is refused before anything is read.
//
// Working files live in a private folder of the temporary-image folder, whose free space
// is checked first; they are deleted when the job ends. The drives are selected on the
// job's worker; destroying the job stops it and waits for its threads.

#include "audiodisc/audio_burner.h"
#include "datadisc/kes_burner.h"
#include "disccopy/source_disc.h"
#include "disccopy/work_folder.h"
#include "platform/dispatcher.h"
#include "platform/job.h"
#include "platform/work_folder.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace vantor::disccopy {

enum class TCopyMode { Direct, ViaImage, Exact };

struct TCopyRequest {
  // The source: a drive (its list line, address or name, as drive::FindDriveLine takes
  // it) or a folder whose contents become the root of the copy.
  std::string SourceDrive;
  std::filesystem::path SourceFolder;
  std::string TargetDrive;
  TCopyMode Mode = TCopyMode::Direct;
  bool Verify = false;
  // ViaImage and Exact: the image is written here and kept (a new file).
  std::filesystem::path KeepImage;
  // Where the private working folder goes; empty: the per-user cache folder.
  std::filesystem::path TempFolder;
  // One drive: how long to wait for a blank disc; 0 waits until cancelled.
  int BlankWaitSeconds = 600;
  uint32_t WriteSpeed = 0; // KB/s, 0: the fastest
  int ReadTries = 3;       // an exact copy: reads of a failing block before it counts as unreadable
};

class TDiscCopyJob final : public platform::Job {
public:
  explicit TDiscCopyJob(TCopyRequest request);
  ~TDiscCopyJob() override;
  std::string name() const override { return "Copy"; }
  bool start() override;
  void cancel() override;

  // Main thread: the source has been read and its tray opened; the front end asks the
  // user for a blank disc (the job finds it by itself).
  std::function<void(const std::string& drive)> OnBlankDiscNeeded;

  // After the completion: what the source was, and the sectors an exact copy could not read.
  TSourceKind SourceKind() const;
  std::vector<uint32_t> UnreadableSectors() const;
  // The buffers of the burn under way (all 0 while nothing is written): the program's
  // read-ahead in percent, and the drive's buffer, its size and what is free of it in bytes.
  struct TBuffers {
    int CachePercent = 0;
    uint32_t DriveSize = 0;
    uint32_t DriveFree = 0;
  };
  TBuffers Buffers() const;
  // The work folder while the job runs (tests look at it); empty when it is gone.
  std::filesystem::path WorkFolder() const;

protected:
  void sample(platform::JobProgress& p) const override;

private:
  enum class Stage { Own, ExactRead, DataBurner, AudioBurner };
  void run();
  std::string copy();
  std::string prepareDrives();
  std::string copyAudio();
  std::string copyExact(const std::string& image);
  std::string copyFiles(const std::filesystem::path& root, const std::string& label);
  std::string readFilesOffDisc(std::filesystem::path& root);
  std::string copyFilesWhileReading();
  std::string waitForBlankDisc();
  std::string checkTarget(uint64_t bytes);
  std::string burnWith(const std::function<bool()>& begin, Stage stage);
  std::string imagePath() const;
  bool stopping() const { return abort_ || cancelRequested(); }
  void installHandlers();

  TCopyRequest request_;
  datadisc::TKesBurner source_;
  datadisc::TKesBurner target_;
  audiodisc::TKesAudioCDBurner audio_;
  bool oneDrive_ = false;
  std::string sourceName_, targetName_; // "vsr0"
  TSourceDisc disc_;
  platform::TWorkFolder work_;
  std::thread worker_;

  platform::EventGate events_;      // OnBlankDiscNeeded
  std::mutex startMutex_;           // a burner's start against the destructor's abort
  std::atomic<bool> abort_{false};  // the job is being destroyed
  std::atomic<bool> cancel_{false}; // for the exact read
  std::atomic<Stage> stage_{Stage::Own};
  std::atomic<uint64_t> blocksRead_{0};
  std::atomic<bool> building_{false};
  std::atomic<size_t> audioTracks_{0};

  mutable std::mutex mutex_; // the completion of a burner, the results
  std::condition_variable wake_;
  bool burnDone_ = false;
  std::string burnError_;
  TSourceKind kind_ = TSourceKind::NoDisc;
  std::vector<uint32_t> unreadable_;
  std::filesystem::path workPath_;
};

} // namespace vantor::disccopy
