/*
 * Adapts TU_FTP to the archive target interface. The constructor connects and starts one transfer,
 * writeBlock and readBlock each move one physical block, and finishWrite or release end the
 * transfer. The open_ flag stops calls made after an end or a failure, and fail quits the session
 * and turns client faults into the backup's own error types.
 */
#include "backup/ftp_target.h"

#include "backup/errors.h"
#include "backup/folder_target.h"

namespace vantor::backup {

namespace {
const char *const kConnectError = "Cannot create a FTP connection";
} // namespace

std::string TFtpTarget::serverPath(const TStreamOptions &options) {
  // A spanned archive's server name drops its last extension; every other name is used as given.
  return options.spanDisks == TSpanning::Span ? withoutExtension(options.fileName) : options.fileName;
}

TFtpTarget::TFtpTarget(const TStreamOptions &options) : client_(options.cancelled) {
  try {
    client_.Connect(options.connection);
    if (options.mode == TStreamMode::Write)
      client_.StartStore(serverPath(options));
    else
      client_.StartRetrieve(serverPath(options));
    open_ = true;
  } catch (const TUFTPException &e) {
    // A cancellation while connecting becomes a user abort instead of a connection error.
    if (e.fault() == TFtpFault::Cancelled) throw EUB_UserAbortion("Aborted by application/user");
    client_.Quit();
    throw EUB_FTPError(std::string(kConnectError) + ": " + e.what());
  }
}

TFtpTarget::~TFtpTarget() = default;

// A full server ends a backup as a full disk does; every other failure is the server's
// or the network's, and says so.
void TFtpTarget::fail(const TUFTPException &e) {
  // open_ is cleared first so that any later call meets the closed checks instead of using the
  // broken session.
  open_ = false;
  client_.Quit();
  switch (e.fault()) {
  case TFtpFault::StorageFull:
    throw EUB_DiskFullError("Disk full during write of archive");
  case TFtpFault::Cancelled:
    throw EUB_UserAbortion("Aborted by application/user");
  default:
    throw EUB_FTPError(std::string("FTP transfer failed: ") + e.what());
  }
}

void TFtpTarget::writeBlock(const std::uint8_t *block) {
  if (!open_) throw EUB_FTPError("FTP transfer failed: the connection is closed");
  try {
    client_.Send(block, kPhysicalBlockSize);
  } catch (const TUFTPException &e) {
    fail(e);
  }
}

void TFtpTarget::readBlock(std::uint8_t *block) {
  // After an end or a failure, a read reports an early end of file.
  if (!open_) throw EUB_BackupReadError("Early end of file detected");
  std::size_t got = 0;
  try {
    got = client_.Receive(block, kPhysicalBlockSize);
  } catch (const TUFTPException &e) {
    fail(e);
  }
  // Receive returns fewer bytes only once the server confirmed the end, so the archive ended
  // inside a block.
  if (got < kPhysicalBlockSize) throw EUB_BackupReadError("Early end of file detected");
}

void TFtpTarget::finishWrite() {
  if (!open_) return;
  // open_ is cleared before finishing so that a failure here leaves the target closed; fail quits
  // on error and the success path quits below.
  open_ = false;
  try {
    client_.FinishTransfer();
  } catch (const TUFTPException &e) {
    fail(e);
  }
  client_.Quit();
}

// Used for a fetch stopped early or an abandoned store; repeated calls do nothing once open_ is
// false.
void TFtpTarget::release() {
  if (!open_) return;
  open_ = false;
  client_.AbandonTransfer();
  client_.Quit();
}

std::unique_ptr<TArchiveTarget> openFtpTarget(const TStreamOptions &options) {
  return std::make_unique<TFtpTarget>(options);
}

} // namespace vantor::backup
