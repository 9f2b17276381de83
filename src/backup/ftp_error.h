#pragma once
// TUFTPException: every failure of the FTP client, with what kind of failure it was, so
// the archive target can tell a full server from a dead connection or a refused login.

#include <stdexcept>
#include <string>

namespace vantor::backup {

enum class TFtpFault {
  Refused,     // the server answered a command with an error code
  Network,     // resolving, connecting, sending or receiving failed
  Closed,      // the server closed a connection
  Timeout,     // the server stopped answering
  Tls,         // no TLS offered, a failed handshake or an untrusted certificate
  Protocol,    // a reply that breaks the protocol
  StorageFull, // the server has no room for the archive (452, 552)
  Cancelled,   // the operation was cancelled while waiting
};

class TUFTPException : public std::runtime_error {
public:
  TUFTPException(TFtpFault fault, const std::string &text) : std::runtime_error(text), fault_(fault) {}
  TFtpFault fault() const { return fault_; }

private:
  TFtpFault fault_;
};

} // namespace vantor::backup
