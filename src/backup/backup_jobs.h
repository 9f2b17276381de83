#pragma once
// The backup engine's operations as jobs (platform/job.h): backup, restore, verify,
// catalog, comment and delete, each running one operation of a TZIdizOvu the front end
// owns and has configured (its properties and its question events such as OnNextDisk).
// The job reports the phase, the bytes (or files) done of the total, the active file,
// the per-file errors and warnings, and one completion with the engine's result text.
//
// The engine must outlive the job; destroying the job stops the engine's operation.

#include "backup/zidiz_ovu.h"
#include "platform/job.h"

#include <atomic>

namespace vantor::backup {

class OperationJob : public platform::Job {
public:
  OperationJob(TZIdizOvu &engine, TOperation operation);
  ~OperationJob() override;

  std::string name() const override;
  bool start() override;
  void cancel() override;

  TZIdizOvu &engine() { return engine_; }
  // The engine's result code of the last run (valid once onFinished has run).
  int resultCode() const { return result_.load(); }

protected:
  // Disc target: a wait for a disc, and the burn the backup waits for at its end, shown
  // as phases of their own.
  void sample(platform::JobProgress &p) const override;

private:
  // The engine calls its sink on the worker, also while this job is being destroyed
  // (until the destructor has stopped the engine): a member, so no virtual call reaches
  // an object whose derived part is gone.
  class Sink final : public TOperationSink {
  public:
    explicit Sink(OperationJob &job) : job_(job) {}
    void progressed(const TEngineProgress &progress) override { job_.progressed(progress); }
    void message(platform::Severity severity, const std::string &text) override {
      job_.report(severity, text);
    }
    void finished(int result, const std::string &failure) override { job_.finished(result, failure); }

  private:
    OperationJob &job_;
  };
  void progressed(const TEngineProgress &progress);
  void finished(int result, const std::string &failure);

  TZIdizOvu &engine_;
  TOperation operation_;
  TPhase phase_ = TPhase::Idle; // worker side: the phase last reported
  std::atomic<int> result_{0};
  Sink sink_{*this};
};

class BackupJob final : public OperationJob {
public:
  explicit BackupJob(TZIdizOvu &engine) : OperationJob(engine, TOperation::Backup) {}
};

class RestoreJob final : public OperationJob {
public:
  explicit RestoreJob(TZIdizOvu &engine) : OperationJob(engine, TOperation::Restore) {}
};

class VerifyJob final : public OperationJob {
public:
  explicit VerifyJob(TZIdizOvu &engine) : OperationJob(engine, TOperation::Verify) {}
};

class CatalogJob final : public OperationJob {
public:
  explicit CatalogJob(TZIdizOvu &engine) : OperationJob(engine, TOperation::Catalog) {}
};

// Reads the archive's comment only (TZIdizOvu::Comment() afterwards).
class CommentJob final : public OperationJob {
public:
  explicit CommentJob(TZIdizOvu &engine) : OperationJob(engine, TOperation::RetrieveComment) {}
};

class DeleteFilesJob final : public OperationJob {
public:
  explicit DeleteFilesJob(TZIdizOvu &engine) : OperationJob(engine, TOperation::DeleteFiles) {}
};

} // namespace vantor::backup
