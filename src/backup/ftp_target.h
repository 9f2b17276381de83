#pragma once
// The FTP target: the whole archive as one file on an FTP server, one transfer per
// operation. FTP archives have no volumes; a spanned archive's name only loses its
// extension, as on the other targets.

#include "backup/archive_stream.h"
#include "backup/ftp_client.h"

#include <memory>

namespace vantor::backup {

class TFtpTarget final : public TArchiveTarget {
public:
  // Connects, logs in and starts the store or the fetch; every failure here is an
  // EUB_FTPError that starts with "Cannot create a FTP connection" and says why.
  explicit TFtpTarget(const TStreamOptions &options);
  ~TFtpTarget() override;

  void writeBlock(const std::uint8_t *block) override;
  void readBlock(std::uint8_t *block) override;
  void finishWrite() override;
  void release() override;

  // The archive's path on the server.
  static std::string serverPath(const TStreamOptions &options);

private:
  [[noreturn]] void fail(const TUFTPException &e);
  TU_FTP client_;
  bool open_ = false;
};

std::unique_ptr<TArchiveTarget> openFtpTarget(const TStreamOptions &options);

} // namespace vantor::backup
