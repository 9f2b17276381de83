/*
 * Wraps the loadable TLS engine in the FTP client's own types and exceptions. TTlsContext checks
 * the form of a pinned fingerprint, loads the module once per process and creates the engine
 * context; it loads CA trust only when no pin is given. TTlsLink creates one engine link per
 * socket and sends every engine step through retry. On WantRead or WantWrite, retry calls the
 * caller's wait; socket and TLS failures become TUFTPException. After the handshake, checkPeer
 * accepts the server either by the pin alone or by the engine's verification result.
 */
#include "backup/tls_link.h"

#include "backup/ftp_error.h"
#include "backup/tls_engine.h"
#include "platform/private_library.h"

#include <cerrno>
#include <cstring>

namespace vantor::backup {

namespace {
[[noreturn]] void fail(const std::string &text) { throw TUFTPException(TFtpFault::Tls, text); }
} // namespace

namespace tls {
const Module *LoadModule(std::string &error) {
  // Opened once and never closed: contexts, links and sessions made by it live in its code.
  struct Loaded {
    const Module *module = nullptr;
    std::string error;
  };
  // The static is initialised once, even with concurrent callers. A failed load is therefore
  // remembered too, and every later call gets the same error without trying again.
  static const Loaded loaded = [] {
    Loaded l;
    l.module = static_cast<const Module *>(
        platform::OpenPrivateModule(kModuleName, kModuleEntry, kModuleAbi, "the TLS module", l.error));
    return l;
  }();
  if (!loaded.module) error = loaded.error;
  return loaded.module;
}
} // namespace tls

// Example: "ab:CD:0f" becomes "ABCD0F". Characters other than colon and space, such as 'g', stay
// in the result and make the hex check in the constructor fail.
std::string normalizedFingerprint(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == ':' || c == ' ') continue;
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    out += c;
  }
  return out;
}

TTlsContext::TTlsContext(TTlsTrust trust) : trust_(std::move(trust)) {
  if (!trust_.fingerprint.empty()) {
    const std::string pin = normalizedFingerprint(trust_.fingerprint);
    // A SHA-256 pin must normalize to exactly 64 hex digits. Anything else is refused before the
    // module is loaded, including a pin of only colons, which normalizes to an empty string.
    bool hex = pin.size() == 64;
    for (char c : pin) hex = hex && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
    if (!hex) fail("The certificate fingerprint must be a SHA-256 value: 64 hexadecimal digits");
  }
  std::string error;
  const tls::Module *module = tls::LoadModule(error);
  if (!module) fail("TLS cannot be set up: " + error);
  ctx_.reset(module->newContext(error));
  if (!ctx_) fail("TLS cannot be set up: " + error);
  // With a pin, no trust store is read at all, because checkPeer then decides by the pin alone.
  if (trust_.fingerprint.empty() && !ctx_->loadTrust(trust_.caFile))
    fail(trust_.caFile.empty() ? "The system's trusted certificates cannot be read"
                               : "The certificate file " + trust_.caFile + " cannot be read");
}

TTlsContext::~TTlsContext() = default;

TTlsLink::TTlsLink(const TTlsContext &context, int fd) : context_(context) {
  std::string error;
  link_.reset(context.engine().newLink(fd, error));
  if (!link_) fail("TLS cannot be set up: " + error);
  const TTlsTrust &trust = context.trust();
  // The certificate's name is checked only when there is no pin. The engine still sends the host
  // as the server name in both cases.
  if (!link_->expectHost(trust.host, trust.fingerprint.empty()))
    fail("TLS cannot check the host name " + trust.host);
}

TTlsLink::~TTlsLink() = default;

// Loops with no limit of its own, so time-outs and cancel come only from wait throwing. Done, End
// and the failure cases are the only exits.
bool TTlsLink::retry(const std::function<tls::Outcome()> &call, const TTlsWait &wait, const char *what,
                     std::size_t &bytes) {
  for (;;) {
    const tls::Outcome r = call();
    switch (r.kind) {
    case tls::Outcome::Done:
      bytes = r.bytes;
      return true;
    case tls::Outcome::WantRead:
      wait(false);
      break;
    case tls::Outcome::WantWrite:
      wait(true);
      break;
    case tls::Outcome::End:
      bytes = 0;
      return false;
    case tls::Outcome::SocketError:
      // errnum 0 means the peer went away without a closing alert. Like a broken pipe or a reset,
      // it is reported as Closed rather than as a Network fault.
      if (r.errnum == EPIPE || r.errnum == ECONNRESET || r.errnum == 0)
        throw TUFTPException(TFtpFault::Closed,
                             std::string("The server closed the connection during ") + what);
      throw TUFTPException(TFtpFault::Network, std::string(what) + " failed: " + std::strerror(r.errnum));
    case tls::Outcome::Failed:
      fail(std::string(what) + " failed" + (r.text.empty() ? std::string() : ": " + r.text));
    }
  }
}

void TTlsLink::handshake(const TTlsWait &wait, const TTlsSession &resume) {
  // The session is offered before connect, because resumption is negotiated during the handshake.
  if (resume) link_->resume(*resume);
  std::size_t bytes = 0;
  retry([this] { return link_->connect(); }, wait, "the TLS handshake", bytes);
  // checkPeer throws on a refused certificate, so the caller never sends the login over a link
  // that was not accepted.
  checkPeer();
}

void TTlsLink::checkPeer() {
  if (!link_->hasPeerCertificate()) fail("The server sent no certificate");
  const std::string actual = link_->peerFingerprint();
  const TTlsTrust &trust = context_.trust();
  // A pin replaces verification: a matching fingerprint is accepted even if the chain or the name
  // would fail.
  if (!trust.fingerprint.empty()) {
    if (normalizedFingerprint(actual) != normalizedFingerprint(trust.fingerprint))
      fail("The server's certificate does not match the pinned fingerprint; its SHA-256 fingerprint is " +
           actual);
    return;
  }
  const std::string refusal = link_->verifyError();
  if (!refusal.empty())
    fail("The server's certificate is not trusted (" + refusal + "). Its SHA-256 fingerprint is " + actual +
         "; if you know this to be the server's certificate, give it as the pinned fingerprint");
}

void TTlsLink::write(const void *data, std::size_t size, const TTlsWait &wait) {
  auto p = static_cast<const char *>(data);
  while (size > 0) {
    std::size_t written = 0;
    // false means the peer closed in order; during a write that is an error, unlike in read. The
    // loop also covers a call that reports fewer bytes than were asked.
    if (!retry([&] { return link_->write(p, size); }, wait, "sending", written))
      throw TUFTPException(TFtpFault::Closed, "The server closed the connection during sending");
    p += written;
    size -= written;
  }
}

std::size_t TTlsLink::read(void *data, std::size_t size, const TTlsWait &wait) {
  std::size_t got = 0;
  // The peer's orderly close yields 0, which callers take as the end of the data.
  return retry([&] { return link_->read(data, size); }, wait, "receiving", got) ? got : 0;
}

void TTlsLink::close(const TTlsWait &wait) {
  try {
    // Makes at most one wait and a second shutdown attempt, and ignores that attempt's result. An
    // exception from wait, such as a time-out, is swallowed, so closing never throws.
    if (link_->shutdown().kind == tls::Outcome::WantWrite) {
      wait(true);
      link_->shutdown();
    }
  } catch (const TUFTPException &) {
  }
}

// The shared_ptr takes ownership of the engine's new session object; a null pointer gives an empty
// TTlsSession.
TTlsSession TTlsLink::session() const { return TTlsSession(link_->session()); }

bool TTlsLink::resumed() const { return link_->resumed(); }

bool TTlsLink::pending() const { return link_->pending(); }

} // namespace vantor::backup
