/*
 * Implements the FTP client's control and data traffic. Connect resolves the host and tries each
 * address, then reads the greeting, upgrades the control connection to TLS unless plain FTP was
 * chosen, logs in and sets binary type. A transfer starts in startTransfer, which changes folder
 * (creating it when storing), opens a passive data connection to the control peer's address and
 * sends STOR or RETR. Send or Receive then move the bytes, and FinishTransfer or AbandonTransfer
 * close the data connection and read the final reply that replyPending_ marks as still owed. Every
 * reply passes through readReply, which keeps unread control bytes in pending_ between calls, and
 * refused turns error codes into TUFTPException faults.
 */
#include "backup/ftp_client.h"

#include "backup/name_lookup.h"

#include <netdb.h>
#include <netinet/in.h>

#include <cstring>
#include <optional>

namespace vantor::backup {

namespace {
// How long the client waits for a reply that only explains a failure, or for the goodbye.
constexpr std::chrono::milliseconds kAfterwards{2000};

// Only 2xx counts: a 1xx preliminary or 3xx intermediate reply is not positive.
bool positive(const TFtpReply &r) { return r.code >= 200 && r.code < 300; }

std::string codeText(const TFtpReply &r) {
  // For example code 550 with text "No such file" gives "550 (No such file)", and an empty text
  // gives just "550".
  return std::to_string(r.code) + (r.text.empty() ? std::string() : " (" + r.text + ")");
}
} // namespace

// Traced: "/a/b.arc" gives {"/a", "b.arc"}, "b.arc" gives {"", "b.arc"}, "/b.arc" gives {"/",
// "b.arc"}, and "a/" gives {"a", ""}, which startTransfer rejects.
std::pair<std::string, std::string> splitServerPath(const std::string &path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {std::string(), path};
  std::string folder = path.substr(0, slash);
  if (folder.empty()) folder = "/"; // a name right below the root
  return {folder, path.substr(slash + 1)};
}

TU_FTP::TU_FTP(std::function<bool()> cancelled) { limits_.cancelled = std::move(cancelled); }

TU_FTP::~TU_FTP() {
  data_.close();
  control_.close();
}

// 452 and 552 are the server's codes for lack of room, so they become StorageFull and the target
// can report a full disk; every other code becomes Refused.
[[noreturn]] void TU_FTP::refused(const std::string &what, const TFtpReply &reply) {
  if (reply.code == 452 || reply.code == 552)
    throw TUFTPException(TFtpFault::StorageFull, what + " resulted in " + codeText(reply));
  throw TUFTPException(TFtpFault::Refused, what + " resulted in " + codeText(reply));
}

TFtpReply TU_FTP::readReply() { return readReply(limits_.timeout); }

// The socket is read only when pending_ is empty, and each feed consumes at most one line, so
// bytes of a later reply that arrive in the same packet stay in pending_ for the next call.
TFtpReply TU_FTP::readReply(std::chrono::milliseconds timeout) {
  TFtpReplyParser parser;
  while (!parser.complete()) {
    if (pending_.empty()) {
      // The timeout applies to each wait separately, so a slow multi-line reply can take longer
      // overall; the message rounds up, e.g. 1500 ms reads "2 s".
      if (!control_.readable(timeout))
        throw TUFTPException(TFtpFault::Timeout, "The FTP server did not answer within " +
                                                     std::to_string((timeout.count() + 999) / 1000) + " s");
      char buf[4096];
      const std::size_t n = control_.receiveSome(buf, sizeof buf);
      // Zero bytes from receiveSome means the server closed its side.
      if (n == 0) throw TUFTPException(TFtpFault::Closed, "The FTP server closed the control connection");
      // assign is enough because pending_ is known to be empty here.
      pending_.assign(buf, n);
    }
    const std::size_t used = splitter_.feed(pending_.data(), pending_.size());
    // When a line is incomplete the splitter keeps the partial text itself and reports every byte
    // as used.
    pending_.erase(0, used);
    if (splitter_.lineReady()) parser.addLine(splitter_.takeLine());
  }
  lastReply_ = parser.reply();
  return lastReply_;
}

TFtpReply TU_FTP::command(const std::string &line) {
  // A name with a line break would smuggle a command of its own to the server.
  if (line.find_first_of("\r\n") != std::string::npos)
    throw TUFTPException(TFtpFault::Protocol, "An FTP name or path must not contain a line break");
  // FTP commands end in CR LF.
  const std::string wire = line + "\r\n";
  control_.sendAll(wire.data(), wire.size());
  return readReply();
}

void TU_FTP::Connect(const TFTPConnection &connection) {
  // A zero or negative timeout falls back to 30000 ms, and a zero or negative port to 21.
  limits_.timeout = std::chrono::milliseconds(connection.TimeoutMs > 0 ? connection.TimeoutMs : 30000);
  const std::string &host = connection.HostName;
  const int port = connection.Port > 0 ? connection.Port : 21;
  if (port > 65535)
    throw TUFTPException(TFtpFault::Network, "The port " + std::to_string(port) + " is not valid");
  const auto addresses = ResolveHost(host, port, limits_);
  // Every address of the name is tried in turn (a name often has an IPv6 and an IPv4 one).
  std::optional<TUFTPException> last;
  // A success clears the error left by an earlier address; a cancellation is rethrown at once
  // instead of trying the next address.
  for (const auto &a : addresses) {
    try {
      control_.connect(reinterpret_cast<const sockaddr *>(&a.address), a.length, limits_);
      last.reset();
      break;
    } catch (const TUFTPException &e) {
      if (e.fault() == TFtpFault::Cancelled) throw;
      last = e;
    }
  }
  // Only the error from the last address tried is reported.
  if (last) throw *last;

  const TFtpReply greeting = readReply();
  if (greeting.code >= 400) refused("Connecting", greeting);
  // TLS is started before USER so the user name and password travel encrypted.
  if (connection.Security == TFTPSecurity::ExplicitTLS) {
    tls_ = std::make_unique<TTlsContext>(TTlsTrust{host, connection.CAFile, connection.Fingerprint});
    secureControl();
  }

  const TFtpReply user = command("USER " + connection.UserName);
  // 230: logged in without a password; 331: the password is wanted.
  if (user.code == 331) {
    const TFtpReply pass = command("PASS " + connection.Password);
    if (!positive(pass)) refused("PASS", pass);
  } else if (!positive(user)) {
    refused("USER", user);
  }
  if (tls_) {
    // RFC 4217 requires PBSZ before PROT; a refused PROT P is reported as a Tls fault because the
    // data would otherwise travel unprotected.
    if (const TFtpReply r = command("PBSZ 0"); !positive(r)) refused("PBSZ", r);
    if (const TFtpReply r = command("PROT P"); !positive(r))
      throw TUFTPException(TFtpFault::Tls,
                           "The FTP server does not protect data connections (PROT P resulted in " +
                               codeText(r) + ")");
  }
  // Binary type keeps the server from converting line endings inside the archive bytes.
  if (const TFtpReply r = command("TYPE I"); !positive(r)) refused("TYPE I", r);
}

void TU_FTP::secureControl() {
  // Only 234 accepts the upgrade; any other reply ends the connection attempt rather than
  // continuing in plain text.
  const TFtpReply r = command("AUTH TLS");
  if (r.code != 234)
    throw TUFTPException(TFtpFault::Tls,
                         "The FTP server does not offer TLS (AUTH TLS resulted in " + codeText(r) +
                             "); plain FTP sends the password and the data readable by anyone");
  // Bytes sent before the handshake must not pass for replies from inside TLS.
  pending_.clear();
  // A half-split line would also come from before the handshake, so the splitter is reset with the
  // buffer.
  splitter_ = TFtpLineSplitter();
  control_.startTls(*tls_);
}

void TU_FTP::changeFolder(const std::string &folder, bool create) {
  // An empty or "." folder means the file lies in the login folder.
  if (folder.empty() || folder == ".") return;
  TFtpReply r = command("CWD " + folder);
  if (positive(r)) return;
  // Only 550 (not found) starts creation. MKD replies are ignored because an existing level fails
  // MKD, so the second CWD alone decides.
  if (create && r.code == 550) {
    // Missing folders are made one level at a time, as the folder target does locally.
    std::string prefix = folder.front() == '/' ? "/" : "";
    std::size_t start = prefix.size();
    // The condition uses <= so that the segment after the last "/" is still made.
    while (start <= folder.size()) {
      std::size_t end = folder.find('/', start);
      if (end == std::string::npos) end = folder.size();
      if (end > start) {
        prefix += folder.substr(start, end - start);
        command("MKD " + prefix);
        prefix += '/';
      }
      start = end + 1;
    }
    r = command("CWD " + folder);
    if (positive(r)) return;
  }
  refused("CWD", r);
}

void TU_FTP::openData() {
  sockaddr_storage address = control_.peer();
  std::optional<std::uint16_t> port;
  // EPSV is tried first; PASV is the fallback only for an IPv4 control connection, since its reply
  // carries an IPv4 address.
  TFtpReply r = command("EPSV");
  if (r.code == 229) {
    port = parseEpsvPort(r.text);
  } else if (address.ss_family == AF_INET) {
    r = command("PASV");
    if (r.code != 227) refused("PASV", r);
    port = parsePasvPort(r.text);
  } else {
    refused("EPSV", r);
  }
  // The parsers return no port for a reply they cannot read.
  if (!port)
    throw TUFTPException(TFtpFault::Protocol,
                         "The FTP server's passive mode reply cannot be read: " + r.text);
  // Only the port is taken: the data goes to the server the client logged into.
  if (address.ss_family == AF_INET)
    reinterpret_cast<sockaddr_in *>(&address)->sin_port = htons(*port);
  else
    reinterpret_cast<sockaddr_in6 *>(&address)->sin6_port = htons(*port);
  // The control peer's length fits because the data address is a copy of that peer with only the
  // port changed.
  data_.connect(reinterpret_cast<const sockaddr *>(&address), control_.peerLength(), limits_);
  dataPeer_ = data_.peerText();
}

void TU_FTP::startTransfer(const std::string &verb, const std::string &path, bool create) {
  auto [folder, name] = splitServerPath(path);
  if (name.empty()) throw TUFTPException(TFtpFault::Protocol, "The archive has no name on the FTP server");
  changeFolder(folder, create);
  openData();
  const TFtpReply r = command(verb + " " + name);
  // 1xx means the transfer has begun, and 2xx means it is already complete; 3xx and up, and 999
  // for a reply without a code, are refusals, so the unused data connection is closed first.
  if (r.code >= 300 || r.code < 100) {
    data_.close();
    refused(verb, r);
  }
  verb_ = verb;
  name_ = name;
  bytesSent_ = 0;
  // After a 1xx reply the server still sends a final reply once the data connection closes, and
  // that reply must be consumed later.
  replyPending_ = r.code < 200;
  dataResumed_ = false;
  // The data handshake comes after the server accepted STOR or RETR and offers the control
  // connection's session for reuse; dataResumed_ records whether the server took it.
  if (tls_) {
    data_.startTls(*tls_, control_.tls()->session());
    dataResumed_ = data_.tls()->resumed();
  }
}

void TU_FTP::StartStore(const std::string &path) { startTransfer("STOR", path, true); }

void TU_FTP::StartRetrieve(const std::string &path) { startTransfer("RETR", path, false); }

// A data connection failed: the server's reply, when one comes at once, tells why.
void TU_FTP::transferFailed(const TUFTPException &failure) {
  data_.close();
  // Without an owed reply, or on cancellation, the original failure is rethrown unchanged.
  if (failure.fault() == TFtpFault::Cancelled || !replyPending_) throw failure;
  // Cleared before reading so that the reply is not awaited twice.
  replyPending_ = false;
  std::optional<TFtpReply> reply;
  try {
    reply = readReply(kAfterwards);
  } catch (const TUFTPException &) {
  }
  // An error reply that arrives within kAfterwards replaces the network error, e.g. 552 turns a
  // broken connection into StorageFull; a failure to read it is ignored and the original error is
  // thrown.
  if (reply && reply->code >= 400) refused(verb_, *reply);
  throw failure;
}

void TU_FTP::Send(const void *bytes, std::size_t n) {
  try {
    data_.sendAll(bytes, n);
    // Counted only after the whole block went out; FinishTransfer compares this total with the
    // server's SIZE.
    bytesSent_ += n;
  } catch (const TUFTPException &e) {
    transferFailed(e);
  }
}

std::size_t TU_FTP::Receive(void *buffer, std::size_t n) {
  auto p = static_cast<char *>(buffer);
  std::size_t total = 0;
  try {
    // The loop fills the buffer across short reads and stops only when n bytes have arrived or the
    // server ends the data stream.
    while (total < n && data_.isOpen()) {
      const std::size_t got = data_.receiveSome(p + total, n - total);
      if (got == 0) break;
      total += got;
    }
  } catch (const TUFTPException &e) {
    transferFailed(e);
  }
  // A short read closes the data connection and reads the final reply, so a short count is
  // returned only when the server confirmed the end; a later call returns 0 because the connection
  // is closed.
  if (total < n && data_.isOpen()) {
    // The end of the data: only the server's reply says whether the file ended there.
    data_.close();
    if (replyPending_) {
      replyPending_ = false;
      const TFtpReply r = readReply();
      if (!positive(r)) refused(verb_, r);
    }
  }
  return total;
}

void TU_FTP::FinishTransfer() {
  // The orderly close comes first because the server sends its final reply only after it has seen
  // the end of the data.
  data_.closeOrderly(limits_.timeout);
  if (replyPending_) {
    replyPending_ = false;
    const TFtpReply r = readReply();
    if (!positive(r)) refused("Close file", r);
  }
  if (verb_ != "STOR") return;
  // The server's own count of what it stored, where it can tell (RFC 3659 SIZE): a
  // confirmed transfer that stored less is still a failed one.
  const TFtpReply size = command("SIZE " + name_);
  // A server without SIZE answers with some other code, and the check is skipped.
  if (size.code != 213) return;
  // The reply text begins after the code, so "213 1048576" yields "1048576", which must equal
  // bytesSent_ written in decimal.
  const std::string count = size.text.substr(0, size.text.find(' '));
  if (count != std::to_string(bytesSent_))
    throw TUFTPException(TFtpFault::Closed, "The FTP server stored " + count + " of " +
                                                std::to_string(bytesSent_) + " bytes of " + name_);
}

void TU_FTP::AbandonTransfer() {
  data_.close();
  if (!replyPending_) return;
  replyPending_ = false;
  // Any failure to read the reply is swallowed, so abandoning never throws from here.
  try {
    readReply(kAfterwards);
  } catch (const TUFTPException &) {
  }
}

void TU_FTP::Quit() {
  try {
    if (control_.isOpen()) {
      // QUIT is sent directly rather than through command so that a failure to read the goodbye is
      // simply ignored.
      const std::string quit = "QUIT\r\n";
      control_.sendAll(quit.data(), quit.size());
      readReply(kAfterwards);
    }
  } catch (const TUFTPException &) {
  }
  control_.closeOrderly(kAfterwards);
}

} // namespace vantor::backup
