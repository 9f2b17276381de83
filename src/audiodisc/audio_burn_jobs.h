#pragma once
// The audio burner's work as jobs (platform::Job): a burn of the track list and the erase
// of a rewritable disc. A job drives a TKesAudioCDBurner the front end owns; while it lives
// it holds the burner's OnWriteDone or OnEraseDone and gives the earlier handler back when
// it goes. Destroying a job mid-work stops the burn (the session is not waited for) and
// delivers nothing afterwards.

#include "audiodisc/audio_burner.h"
#include "platform/job.h"

#include <atomic>

namespace vantor::audiodisc {

class TAudioBurnJob final : public platform::Job {
public:
  explicit TAudioBurnJob(TKesAudioCDBurner& burner) : burner_(burner) {}
  ~TAudioBurnJob() override;
  std::string name() const override { return "Audio burn"; }
  bool start() override;
  void cancel() override;
  // The phase of an activity code: "Writing", "Starting track", "Closing session" ...
  static const char* PhaseName(uint8_t activity);

protected:
  void sample(platform::JobProgress& p) const override;

private:
  void complete(bool withError);
  TKesAudioCDBurner& burner_;
  std::atomic<bool> completed_{false};
  bool installed_ = false;
  TWriteDoneEvent saved_;
};

class TAudioEraseJob final : public platform::Job {
public:
  TAudioEraseJob(TKesAudioCDBurner& burner, bool quick) : burner_(burner), quick_(quick) {}
  ~TAudioEraseJob() override;
  std::string name() const override { return "Erase"; }
  bool start() override;
  // An erase cannot be stopped once the drive has begun.
  void cancel() override { markCancelRequested(); }

protected:
  void sample(platform::JobProgress& p) const override;

private:
  void complete(bool withError);
  TKesAudioCDBurner& burner_;
  bool quick_;
  std::atomic<bool> completed_{false};
  bool installed_ = false;
  TEraseDoneEvent saved_;
};

} // namespace vantor::audiodisc
