#pragma once
// The erase of a rewritable disc as a job (platform::Job), over the device's public erase
// interface: Erase, Erasing, EraseProgress and OnEraseDone. Erase() itself (loading the
// tray, waiting for the drive, starting BLANK or FORMAT UNIT) runs on the job's worker,
// never on the main thread. While the job lives it holds the device's OnEraseDone and
// OnDebugMessage (the device's debug lines become messages of the job) and gives the
// earlier handlers back when it goes.
//
// An erase cannot be stopped once the drive has begun: cancel() is remembered, and the
// completion reports what the erase reached. Destroying the job abandons the erase (the
// drive finishes what it has begun; no further command is sent) and delivers nothing
// afterwards. The device must outlive the job.

#include "drive/scsi_device.h"
#include "platform/job.h"

#include <atomic>
#include <thread>

namespace vantor::drive {

class TEraseJob final : public platform::Job {
public:
  // BlankType: 0 the whole disc, 1 quick (the contents table).
  TEraseJob(TSCSIDevice& device, uint8_t blankType) : device_(device), blankType_(blankType) {}
  ~TEraseJob() override;
  std::string name() const override { return "Erase"; }
  bool start() override;
  void cancel() override;

protected:
  void sample(platform::JobProgress& p) const override;

private:
  void complete(bool withError, std::string reason);
  void restore();

  TSCSIDevice& device_;
  uint8_t blankType_;
  std::thread worker_;
  std::atomic<bool> completed_{false};
  bool installed_ = false;
  TEraseDoneEvent savedDone_;
  TOnDebugMsg savedDebug_;
};

} // namespace vantor::drive
