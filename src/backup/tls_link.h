#pragma once
// TLS for the FTP client: a context that holds the trust settings, and a link that runs
// TLS over a non-blocking socket the caller owns. The caller says how to wait for the
// socket, so its time-outs and cancel checks apply to TLS too. The TLS library itself lives
// in a module (tls_engine.h) opened by the first context.

#include <functional>
#include <memory>
#include <string>

namespace vantor::backup {

namespace tls {
class Context;
class Link;
class Session;
struct Outcome;
} // namespace tls

struct TTlsTrust {
  std::string host;        // the name (or address) the user gave: checked against the certificate
  std::string caFile;      // certificates to trust instead of the system's store; empty = the system's
  std::string fingerprint; // a pinned SHA-256 of the server certificate: trusted alone when given
};

// Waits until the socket can be read (false) or written (true); throws on time-out.
using TTlsWait = std::function<void(bool forWrite)>;

class TTlsContext {
public:
  // Loads the TLS module on first use; throws TUFTPException (Tls), also when the module is
  // missing.
  explicit TTlsContext(TTlsTrust trust);
  ~TTlsContext();
  TTlsContext(const TTlsContext &) = delete;
  TTlsContext &operator=(const TTlsContext &) = delete;
  tls::Context &engine() const { return *ctx_; }
  const TTlsTrust &trust() const { return trust_; }

private:
  std::unique_ptr<tls::Context> ctx_;
  TTlsTrust trust_;
};

// A session of one connection, kept so the data connections can resume it.
using TTlsSession = std::shared_ptr<const tls::Session>;

class TTlsLink {
public:
  TTlsLink(const TTlsContext &context, int fd);
  ~TTlsLink();
  TTlsLink(const TTlsLink &) = delete;
  TTlsLink &operator=(const TTlsLink &) = delete;

  // Runs the handshake (resuming `resume` when given) and checks the certificate.
  void handshake(const TTlsWait &wait, const TTlsSession &resume = {});
  // Writes all bytes.
  void write(const void *data, std::size_t size, const TTlsWait &wait);
  // Reads up to size bytes; 0 at the end of the data.
  std::size_t read(void *data, std::size_t size, const TTlsWait &wait);
  // Sends the closing alert (so a server knows the data ended here), never waits long.
  void close(const TTlsWait &wait);
  TTlsSession session() const;
  bool resumed() const;
  // Bytes already decrypted and waiting to be read.
  bool pending() const;

private:
  // Runs one TLS call until it neither wants to read nor to write; the bytes it moved, or
  // false at the peer's orderly close.
  bool retry(const std::function<tls::Outcome()> &call, const TTlsWait &wait, const char *what,
             std::size_t &bytes);
  void checkPeer();
  const TTlsContext &context_;
  std::unique_ptr<tls::Link> link_;
};

// A fingerprint as hex digits only, in upper case, so pins compare whatever their form.
std::string normalizedFingerprint(const std::string &text);

} // namespace vantor::backup
