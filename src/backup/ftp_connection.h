#pragma once
// The FTP server an archive is stored on, and how far the connection is trusted.

#include <cstdint>
#include <string>
#include <utility>

namespace vantor::backup {

// Explicit TLS (AUTH TLS, then PROT P on every data connection) unless the user asks for
// plain FTP, which sends the password and the archive readable by anyone on the way.
enum class TFTPSecurity { ExplicitTLS = 0, Plain = 1 };

struct TFTPConnection {
  TFTPConnection() = default;
  // The four fields of a backup set's FTP entry; the rest keep their safe defaults.
  TFTPConnection(std::string host, std::int32_t port, std::string user, std::string password)
      : HostName(std::move(host)), Port(port), UserName(std::move(user)), Password(std::move(password)) {}

  std::string HostName;
  std::int32_t Port = 0;
  std::string UserName;
  std::string Password;
  TFTPSecurity Security = TFTPSecurity::ExplicitTLS;
  // The server certificate's SHA-256 fingerprint (hex, colons optional). When given, it
  // alone decides trust (servers with self-signed certificates); otherwise the system's
  // trust store, or CAFile when set, must vouch for the certificate and its host name.
  std::string Fingerprint;
  std::string CAFile;
  // How long any one step (connect, a reply, a piece of data) may take.
  std::int32_t TimeoutMs = 30000;
};

} // namespace vantor::backup
