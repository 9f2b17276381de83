#pragma once
// The FTP options of the backup commands (--ftp HOST[:PORT]/FOLDER and its companions):
// parsing the server address, filling the engine's FTP settings, and reading an archive's
// header from the server before a restore decides whether it needs a key.

#include "backup/zidiz_ovu.h"
#include "cli/command.h"

#include <functional>
#include <string>

namespace vantor::cli {

struct FtpAddress {
  std::string host;
  int port = 21;
  std::string folder; // below the login folder; "/..." from the server's root
};

// "host", "host:2121/backups", "[::1]:2121/backups", "host//srv/backups" (throws UsageError).
FtpAddress parseFtpAddress(const std::string &text);

// Takes the --ftp* options and sets the engine's FTP target from them (and from a loaded
// set). promptHidden asks for the password on a terminal; warn prints a warning.
void applyFtpOptions(backup::TZIdizOvu &z, Args &args,
                     const std::function<std::string(const std::string &)> &promptHidden, bool terminal,
                     const std::function<void(const std::string &)> &warn);

// The archive operand of an FTP command is its name in the server folder.
void takeFtpArchive(backup::TZIdizOvu &z, Args &args);

// Whether the archive on the server is encrypted (false when it cannot be read: the
// operation itself then reports why).
bool ftpArchiveIsEncrypted(const backup::TZIdizOvu &z);

// "NAME in FOLDER on the FTP server HOST port PORT", for messages.
std::string ftpArchiveText(const backup::TZIdizOvu &z);

extern const char *const kFtpOptionsHelp;

} // namespace vantor::cli
