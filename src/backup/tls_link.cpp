#include "backup/tls_link.h"

#include "backup/ftp_error.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstring>

namespace vantor::backup {

namespace {
[[noreturn]] void fail(const std::string &text) { throw TUFTPException(TFtpFault::Tls, text); }

// OpenSSL's queued error texts, newest last, and the queue emptied.
std::string sslErrors() {
  std::string text;
  while (unsigned long e = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    text += text.empty() ? "" : "; ";
    text += buf;
  }
  return text;
}

std::string fingerprintOf(X509 *cert) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!cert || X509_digest(cert, EVP_sha256(), md, &len) != 1) return {};
  static const char *const kHex = "0123456789ABCDEF";
  std::string text;
  for (unsigned i = 0; i < len; ++i) {
    if (i) text += ':';
    text += kHex[md[i] >> 4];
    text += kHex[md[i] & 15];
  }
  return text;
}

bool isAddress(const std::string &host) {
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}
} // namespace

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
    bool hex = pin.size() == 64;
    for (char c : pin) hex = hex && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
    if (!hex) fail("The certificate fingerprint must be a SHA-256 value: 64 hexadecimal digits");
  }
  ctx_ = SSL_CTX_new(TLS_client_method());
  if (!ctx_) fail("TLS cannot be set up: " + sslErrors());
  SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
  // A data connection ends at the close of its socket on many servers; the archive's own
  // records, and the server's transfer reply, tell a cut from a complete transfer.
  SSL_CTX_set_options(ctx_, SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_session_cache_mode(ctx_, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  // The verification runs during the handshake and its result is checked right after it,
  // before a byte of the login is sent; that way a refusal can name the certificate.
  SSL_CTX_set_verify(ctx_, SSL_VERIFY_NONE, nullptr);
  if (trust_.fingerprint.empty()) {
    const int loaded = trust_.caFile.empty()
                           ? SSL_CTX_set_default_verify_paths(ctx_)
                           : SSL_CTX_load_verify_locations(ctx_, trust_.caFile.c_str(), nullptr);
    if (loaded != 1) {
      SSL_CTX_free(ctx_);
      ctx_ = nullptr;
      fail(trust_.caFile.empty() ? "The system's trusted certificates cannot be read"
                                 : "The certificate file " + trust_.caFile + " cannot be read");
    }
  }
}

TTlsContext::~TTlsContext() {
  if (ctx_) SSL_CTX_free(ctx_);
}

TTlsLink::TTlsLink(const TTlsContext &context, int fd) : context_(context) {
  ssl_ = SSL_new(context.get());
  if (!ssl_ || SSL_set_fd(ssl_, fd) != 1) fail("TLS cannot be set up: " + sslErrors());
  const TTlsTrust &trust = context.trust();
  if (!isAddress(trust.host)) SSL_set_tlsext_host_name(ssl_, trust.host.c_str());
  if (trust.fingerprint.empty()) {
    X509_VERIFY_PARAM *param = SSL_get0_param(ssl_);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    const int set = isAddress(trust.host) ? X509_VERIFY_PARAM_set1_ip_asc(param, trust.host.c_str())
                                          : X509_VERIFY_PARAM_set1_host(param, trust.host.c_str(), 0);
    if (set != 1) fail("TLS cannot check the host name " + trust.host);
  }
}

TTlsLink::~TTlsLink() {
  if (ssl_) SSL_free(ssl_);
}

int TTlsLink::retry(const std::function<int()> &call, const TTlsWait &wait, const char *what) {
  for (;;) {
    ERR_clear_error();
    errno = 0;
    const int r = call();
    if (r > 0) return r;
    const int err = SSL_get_error(ssl_, r);
    if (err == SSL_ERROR_WANT_READ) {
      wait(false);
    } else if (err == SSL_ERROR_WANT_WRITE) {
      wait(true);
    } else if (err == SSL_ERROR_ZERO_RETURN) {
      return 0;
    } else if (err == SSL_ERROR_SYSCALL) {
      const int e = errno;
      if (e == EPIPE || e == ECONNRESET || e == 0)
        throw TUFTPException(TFtpFault::Closed,
                             std::string("The server closed the connection during ") + what);
      throw TUFTPException(TFtpFault::Network, std::string(what) + " failed: " + std::strerror(e));
    } else {
      std::string detail = sslErrors();
      fail(std::string(what) + " failed" + (detail.empty() ? std::string() : ": " + detail));
    }
  }
}

void TTlsLink::handshake(const TTlsWait &wait, const TTlsSession &resume) {
  if (resume) SSL_set_session(ssl_, resume.get());
  retry([this] { return SSL_connect(ssl_); }, wait, "the TLS handshake");
  checkPeer();
}

void TTlsLink::checkPeer() {
  X509 *cert = SSL_get0_peer_certificate(ssl_);
  if (!cert) fail("The server sent no certificate");
  const std::string actual = fingerprintOf(cert);
  const TTlsTrust &trust = context_.trust();
  if (!trust.fingerprint.empty()) {
    if (normalizedFingerprint(actual) != normalizedFingerprint(trust.fingerprint))
      fail("The server's certificate does not match the pinned fingerprint; its SHA-256 fingerprint is " +
           actual);
    return;
  }
  const long result = SSL_get_verify_result(ssl_);
  if (result != X509_V_OK)
    fail(std::string("The server's certificate is not trusted (") + X509_verify_cert_error_string(result) +
         "). Its SHA-256 fingerprint is " + actual +
         "; if you know this to be the server's certificate, give it as the pinned fingerprint");
}

void TTlsLink::write(const void *data, std::size_t size, const TTlsWait &wait) {
  auto p = static_cast<const char *>(data);
  while (size > 0) {
    std::size_t written = 0;
    const int r = retry([&] { return SSL_write_ex(ssl_, p, size, &written); }, wait, "sending");
    if (r == 0) throw TUFTPException(TFtpFault::Closed, "The server closed the connection during sending");
    p += written;
    size -= written;
  }
}

std::size_t TTlsLink::read(void *data, std::size_t size, const TTlsWait &wait) {
  std::size_t got = 0;
  if (retry([&] { return SSL_read_ex(ssl_, data, size, &got); }, wait, "receiving") == 0) return 0;
  return got;
}

void TTlsLink::close(const TTlsWait &wait) {
  try {
    // One call sends our alert; the peer's answer is not awaited.
    ERR_clear_error();
    const int r = SSL_shutdown(ssl_);
    if (r < 0 && SSL_get_error(ssl_, r) == SSL_ERROR_WANT_WRITE) {
      wait(true);
      SSL_shutdown(ssl_);
    }
  } catch (const TUFTPException &) {
  }
  ERR_clear_error();
}

TTlsSession TTlsLink::session() const {
  SSL_SESSION *s = SSL_get1_session(ssl_);
  if (!s) return {};
  return TTlsSession(s, SSL_SESSION_free);
}

bool TTlsLink::resumed() const { return SSL_session_reused(ssl_) == 1; }

bool TTlsLink::pending() const { return SSL_pending(ssl_) > 0; }

} // namespace vantor::backup
