/*
 * Turns the --ftp command-line options into the FTP connection settings of a TZIdizOvu, and reads
 * an archive's header over FTP. parseFtpAddress splits HOST[:PORT]/FOLDER into its parts.
 * applyFtpOptions starts from the connection the TZIdizOvu already holds, lays the parsed address
 * and the other options over it, checks how they combine, gets the password and stores the result
 * back. takeFtpArchive then takes the archive name operand. ftpArchiveIsEncrypted and
 * ftpArchiveText both read the folder, name and connection those calls stored.
 */
#include "cli/ftp_options.h"

#include "backup/archive_stream.h"
#include "backup/tls_link.h"

#include <cstdlib>

namespace vantor::cli {

using namespace vantor::backup;

const char *const kFtpOptionsHelp =
    "On an FTP server (ARCHIVE is then the archive's name in FOLDER):\n"
    "  --ftp HOST[:PORT]/FOLDER  the archive is ARCHIVE in FOLDER on an FTP server (FTPS:\n"
    "                         explicit TLS, port 21 by default); FOLDER is below the login\n"
    "                         folder, HOST//FOLDER starts at the server's root; IPv6 as\n"
    "                         [::1]:2121/FOLDER\n"
    "  --ftp-user USER        the login (default anonymous)\n"
    "  --ftp-password-env VAR take the password from the environment variable VAR\n"
    "                         (without it, the password is asked for on a terminal)\n"
    "  --ftps                 TLS for the login and the data (the default)\n"
    "  --no-tls               plain FTP: password and data cross the network readable\n"
    "  --ftp-fingerprint SHA256  trust the server certificate with this SHA-256\n"
    "                         fingerprint (self-signed servers) instead of the system's CAs\n"
    "  --ftp-ca-file FILE     trust the CA certificates in FILE instead of the system's\n"
    "  --ftp-timeout SECONDS  give up when the server does not answer (default 30)\n";

// A bracketed host runs up to the closing bracket, so the colons inside an IPv6 address are not
// read as a port; otherwise the host ends at the first ':' or '/'. Example: "[::1]:2121/backups"
// gives host "::1", port 2121 and folder "backups"; "host//srv/backups" gives folder
// "/srv/backups"; "host" alone keeps port 21 and an empty folder.
FtpAddress parseFtpAddress(const std::string &text) {
  FtpAddress a;
  std::size_t pos = 0;
  if (!text.empty() && text[0] == '[') {
    const auto close = text.find(']');
    if (close == std::string::npos)
      throw UsageError("--ftp: an IPv6 address needs its closing \"]\": " + text);
    a.host = text.substr(1, close - 1);
    pos = close + 1;
  } else {
    pos = text.find_first_of(":/");
    if (pos == std::string::npos) pos = text.size();
    a.host = text.substr(0, pos);
  }
  // Catches "[]..." as well as an address that starts with ':' or '/'.
  if (a.host.empty()) throw UsageError("--ftp: no server name in \"" + text + "\" (HOST[:PORT]/FOLDER)");
  if (pos < text.size() && text[pos] == ':') {
    const auto slash = text.find('/', pos);
    // The port runs from just after the colon to the next slash, or to the end of the text.
    const std::string port =
        text.substr(pos + 1, (slash == std::string::npos ? text.size() : slash) - pos - 1);
    char *end = nullptr;
    // strtol runs only on a non-empty port, so end is set whenever it is read below; "21x" leaves
    // end at 'x' and is refused, and so are 0 and 70000.
    const long n = port.empty() ? 0 : std::strtol(port.c_str(), &end, 10);
    if (port.empty() || *end != '\0' || n < 1 || n > 65535)
      throw UsageError("--ftp: the port must be a number from 1 to 65535, got \"" + port + "\"");
    a.port = static_cast<int>(n);
    pos = slash == std::string::npos ? text.size() : slash;
  }
  // Anything left after the host and port that is not a slash, such as "[::1]x", is refused.
  if (pos < text.size() && text[pos] != '/')
    throw UsageError("--ftp: expected HOST[:PORT]/FOLDER, got \"" + text + "\"");
  // Trailing slashes are dropped, but a folder of just "/" (from "host//") stays, meaning the
  // server's root.
  if (pos < text.size()) a.folder = text.substr(pos + 1);
  while (a.folder.size() > 1 && a.folder.back() == '/') a.folder.pop_back();
  return a;
}

// Options given on the command line override the connection already stored in the TZIdizOvu, so a
// loaded set keeps its own values for anything not given.
void applyFtpOptions(TZIdizOvu &z, Args &args,
                     const std::function<std::string(const std::string &)> &promptHidden, bool terminal,
                     const std::function<void(const std::string &)> &warn) {
  const auto address = args.option("--ftp");
  const bool ftps = args.flag("--ftps");
  const bool plain = args.flag("--no-tls");
  const auto user = args.option("--ftp-user");
  const auto passwordEnv = args.option("--ftp-password-env");
  const auto fingerprint = args.option("--ftp-fingerprint");
  const auto caFile = args.option("--ftp-ca-file");
  const auto timeout = args.integer("--ftp-timeout", 1, 3600);
  // --ftp-password is only detected, never accepted, whatever follows it.
  if (args.flag("--ftp-password"))
    throw UsageError("--ftp-password is not taken: other users could read it; use --ftp-password-env VAR");
  if (ftps && plain) throw UsageError("--ftps and --no-tls exclude each other");
  // Without --ftp and with no FTP target already set, any companion option is a usage error rather
  // than being ignored.
  if (!address && !z.BackupToFTP()) {
    if (ftps || plain || user || passwordEnv || fingerprint || caFile || timeout)
      throw UsageError("the FTP options need --ftp HOST[:PORT]/FOLDER");
    return;
  }
  TFTPConnection c = z.FTPConnection();
  if (address) {
    const FtpAddress a = parseFtpAddress(*address);
    c.HostName = a.host;
    c.Port = a.port;
    z.setBackupDestination(a.folder.empty() ? "." : a.folder);
    z.setBackupToFTP(true);
  }
  // anonymous is the fallback only when the stored connection has no user; --ftp-user replaces
  // either one.
  if (c.UserName.empty()) c.UserName = "anonymous";
  if (user) c.UserName = *user;
  if (plain) c.Security = TFTPSecurity::Plain;
  if (ftps) c.Security = TFTPSecurity::ExplicitTLS;
  if (fingerprint) {
    // Checked in normalized form, which must be exactly 64 characters from 0-9 and A-F.
    const std::string pin = normalizedFingerprint(*fingerprint);
    if (pin.size() != 64 || pin.find_first_not_of("0123456789ABCDEF") != std::string::npos)
      throw UsageError(
          "--ftp-fingerprint: a SHA-256 fingerprint has 64 hexadecimal digits (colons optional), "
          "got \"" +
          *fingerprint + "\"");
    c.Fingerprint = *fingerprint;
  }
  if (caFile) c.CAFile = *caFile;
  // Seconds become milliseconds; the bound of 3600 s keeps the result at or under 3,600,000, which
  // fits the int32 field.
  if (timeout) c.TimeoutMs = static_cast<std::int32_t>(*timeout * 1000);
  // Checked after security and fingerprint are merged, so it also catches a stored fingerprint
  // with --no-tls, or a new fingerprint on a stored plain connection.
  if (!c.Fingerprint.empty() && c.Security == TFTPSecurity::Plain)
    throw UsageError("--ftp-fingerprint needs TLS: plain FTP has no certificate to check");
  // An environment variable wins over any stored password. Without one, the prompt is used only
  // when nothing is stored, terminal is true and the user is not anonymous, so anonymous logins
  // and non-terminal runs never wait for input.
  if (passwordEnv) {
    const char *v = std::getenv(passwordEnv->c_str());
    if (!v) throw Failure("the environment variable " + *passwordEnv + " is not set");
    c.Password = v;
  } else if (c.Password.empty() && terminal && c.UserName != "anonymous") {
    c.Password = promptHidden("FTP password of " + c.UserName + " on " + c.HostName + ": ");
  }
  if (c.Security == TFTPSecurity::Plain)
    warn("plain FTP (--no-tls): the password and the archive cross the network unencrypted, readable by "
         "anyone on the way");
  // Every change so far was made on the local connection c, and takes effect only here.
  z.setFTPConnection(c);
}

// An operand replaces any stored archive name; an empty name or one ending in '/' names a folder,
// not an archive. With no operand a stored name is kept. An empty destination falls back to ".",
// as applyFtpOptions does for an empty folder.
void takeFtpArchive(TZIdizOvu &z, Args &args) {
  if (auto name = args.next()) {
    if (name->empty() || name->back() == '/') throw UsageError("the archive needs a name: \"" + *name + "\"");
    z.setArchiveBaseName(*name);
  } else if (z.ArchiveBaseName().empty()) {
    throw UsageError("no archive given (its name in the FTP folder)");
  }
  if (z.BackupDestination().empty()) z.setBackupDestination(".");
}

// Opens FOLDER/NAME for reading over FTP with the stored connection and spanning setting, reads
// one header, and reports encryption only when the magic matches. Any std::exception, from
// connecting through decoding, gives false.
bool ftpArchiveIsEncrypted(const TZIdizOvu &z) {
  TStreamOptions o;
  o.mode = TStreamMode::Read;
  o.fileName = z.BackupDestination() + "/" + z.ArchiveBaseName();
  o.connection = z.FTPConnection();
  o.ftp = true;
  o.spanDisks = z.SpanDisks() ? TSpanning::Span : TSpanning::Single;
  try {
    TArchiveStream stream(o, nullptr);
    std::uint8_t header[kHeaderSize];
    stream.Read(header, sizeof header);
    const TArchiveHeader h = TArchiveHeader::decode(header);
    return h.magic == kArchiveMagic && h.encrypted;
  } catch (const std::exception &) {
    return false;
  }
}

std::string ftpArchiveText(const TZIdizOvu &z) {
  const TFTPConnection &c = z.FTPConnection();
  // Any security other than Plain is labelled FTPS.
  return z.ArchiveBaseName() + " in " + z.BackupDestination() + " on the FTP server " + c.HostName +
         " port " + std::to_string(c.Port) + (c.Security == TFTPSecurity::Plain ? " (plain FTP)" : " (FTPS)");
}

} // namespace vantor::cli
