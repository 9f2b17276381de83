#pragma once
// Reading the audio tracks of a CD into WAVE files (44,100 Hz, 16-bit, stereo), as a job
// (platform::Job). The contents are read on the job's worker; each track goes to
// "TrackNN.wav" (or "NN - Title.wav" from the CD-TEXT) in the folder through a temporary file beside it,
// which takes the name only once the track is whole, so a failed or cancelled read never leaves a short file
// under a track's name and never destroys the file it would have replaced.
//
// Progress counts sectors of all the chosen tracks; the item is the track being read. A
// data track named in the request fails the job before anything is read; without named
// tracks, data tracks are skipped with a warning. The device must outlive the job.

#include "audiodisc/cd_reader.h"
#include "drive/scsi_device.h"
#include "platform/job.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantor::audiodisc {

struct TExtractRequest {
  std::filesystem::path Folder; // made when missing
  std::vector<int> Tracks;      // track numbers; empty: every audio track
  bool Overwrite = false;       // replace files of the same names
};

// "Track01.wav"; with a title (from CD-TEXT) "01 - Title.wav", the title made safe as a
// file name: no path separators or characters other systems refuse, no control
// characters, no leading dots, at most 200 bytes.
std::string TrackFileName(int Number, const std::string& Title = {});

class TAudioExtractJob final : public platform::Job {
public:
  TAudioExtractJob(drive::TSCSIDevice& Device, TExtractRequest Request);
  ~TAudioExtractJob() override;
  std::string name() const override { return "Extract"; }
  bool start() override;
  void cancel() override;

  // After the completion: the files written, in track order, and the file that stopped the
  // job because it existed and replacing was not asked for (empty when none did).
  std::vector<std::filesystem::path> Written() const;
  std::filesystem::path ExistingTarget() const;

private:
  void run();
  // Reads one track into its file; the reason when it could not, nothing when it was
  // written or cancelled (then it is not among Written()).
  std::string extractTrack(const TCdTrack& track, bool withC2, uint64_t& done, uint64_t total);
  std::string fileName(const TCdTrack& track) const;
  void fail(std::string reason);

  drive::TSCSIDevice& device_;
  TExtractRequest request_;
  TCdText text_; // of the disc being read (worker only)
  std::thread worker_;
  std::atomic<bool> abort_{false};
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> written_;
  std::filesystem::path existing_;
};

} // namespace vantor::audiodisc
