#include "backup/archive_stream.h"

#include "backup/disc_target.h"
#include "backup/errors.h"
#include "backup/folder_target.h"
#include "backup/ftp_target.h"
#include "backup/tape_target.h"

#include <cstring>

namespace vantor::backup {

namespace {
std::unique_ptr<TArchiveTarget> openTarget(const TStreamOptions &o) {
  if (o.tape) return openTapeTarget(o);
  if (o.ftp) return openFtpTarget(o);
  if (o.disc) return openDiscTarget(o);
  try {
    return std::make_unique<TFolderTarget>(o);
  } catch (const EUB_Error &) {
    throw;
  } catch (const std::exception &) {
    throw EUB_CreateStreamError("Backup file could not be created/accessed");
  }
}
} // namespace

TArchiveStream::TArchiveStream(const TStreamOptions &options, TExtBackupStatistic *statistics)
    : TArchiveStream(openTarget(options), options.mode, statistics) {}

TArchiveStream::TArchiveStream(std::unique_ptr<TArchiveTarget> target, TStreamMode mode,
                               TExtBackupStatistic *statistics)
    : target_(std::move(target)), mode_(mode), stats_(statistics) {}

TArchiveStream::~TArchiveStream() {
  try {
    // Given up without Close(), the stream ends a failed or cancelled write. The rest of
    // the last block gets bytes that no reader takes for a record (a block header of
    // length -1), so a reader stops there with a read error; zeros would read as the end
    // of the file being written, and restore would take a cut file for a whole one.
    if (!closed_ && mode_ == TStreamMode::Write) target_->abandonWrite();
    if (!closed_ && mode_ == TStreamMode::Write && dirty_ && position_ > 0 && position_ < buffer_.size()) {
      std::memset(buffer_.data() + position_, 0xFF, buffer_.size() - position_);
      position_ = buffer_.size();
    }
    Close();
  } catch (...) {
    // A failure while flushing at the end of a failed operation changes nothing more.
  }
}

void TArchiveStream::flushBlock() {
  if (position_ < buffer_.size()) std::memset(buffer_.data() + position_, 0, buffer_.size() - position_);
  try {
    target_->writeBlock(buffer_.data());
  } catch (...) {
    dirty_ = false;
    throw;
  }
  position_ = 0;
  dirty_ = false;
}

void TArchiveStream::Write(const void *bytes, std::size_t count) {
  auto p = static_cast<const std::uint8_t *>(bytes);
  if (stats_) stats_->BytesWritten += static_cast<std::int64_t>(count);
  while (count > 0) {
    std::size_t n = std::min(count, buffer_.size() - position_);
    std::memcpy(buffer_.data() + position_, p, n);
    position_ += n;
    p += n;
    count -= n;
    dirty_ = true;
    if (position_ == buffer_.size()) flushBlock();
  }
}

void TArchiveStream::Read(void *buffer, std::size_t count) {
  auto p = static_cast<std::uint8_t *>(buffer);
  while (count > 0) {
    if (position_ >= available_) {
      target_->readBlock(buffer_.data());
      position_ = 0;
      available_ = buffer_.size();
    }
    std::size_t n = std::min(count, available_ - position_);
    std::memcpy(p, buffer_.data() + position_, n);
    position_ += n;
    p += n;
    count -= n;
    if (stats_) stats_->BytesRead += static_cast<std::int64_t>(n);
  }
}

void TArchiveStream::EndOfFileOnTape() {
  if (mode_ == TStreamMode::Write) {
    if (position_ > 0) {
      if (stats_) stats_->BytesWritten += static_cast<std::int64_t>(buffer_.size() - position_);
      flushBlock();
    }
  } else {
    position_ = available_;
  }
  buffer_.fill(0xFF);
}

void TArchiveStream::WriteFilemark() {
  if (mode_ == TStreamMode::Write) target_->writeFilemark();
}

void TArchiveStream::SkipFilesOnTape(int count) {
  if (count <= 0) return;
  target_->skipFiles(count);
  position_ = available_;
}

void TArchiveStream::UnloadTape() { target_->unloadMedium(); }

void TArchiveStream::Close() {
  if (closed_) return;
  closed_ = true;
  if (mode_ == TStreamMode::Write) {
    if (dirty_ && position_ > 0) flushBlock();
    target_->finishWrite();
  } else {
    target_->release();
  }
}

} // namespace vantor::backup
