#pragma once
// A CUE/BIN image written disc at once (BurnCueImage) as a job (platform::Job): the sheet is
// read and the image written on a thread of the job's own (a sheet that does not load ends the
// job with the loader's reason). The device must be selected and outlive the job. cancel() stops between two
// WRITEs; destroying the job cancels and waits for that thread, and delivers nothing afterwards.

#include "audiodisc/cue_image.h"
#include "platform/job.h"

#include <atomic>
#include <thread>

namespace vantor::audiodisc {

class TCueImageBurnJob final : public platform::Job {
public:
  // CloseDisc: no further session on the disc.
  TCueImageBurnJob(TAudioDevice& device, std::string cuePath, bool closeDisc)
      : device_(device), cuePath_(std::move(cuePath)), close_(closeDisc) {}
  ~TCueImageBurnJob() override;
  std::string name() const override { return "Image burn"; }
  bool start() override;
  void cancel() override;
  // Progress counts the image's bytes: 2,352 to a sector.
  static constexpr uint64_t kSectorBytes = 2352;

private:
  TAudioDevice& device_;
  std::string cuePath_;
  bool close_;
  std::atomic<bool> abort_{false};
  std::thread worker_;
};

} // namespace vantor::audiodisc
