// The entry of libvantortls.so: the TLS engine (tls_engine.h) over OpenSSL. Only kModuleEntry
// is exported; OpenSSL is mapped by whoever opens the module, and by nobody else.

#include "backup/tls_engine.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>

namespace vantor::backup::tls {

namespace {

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

bool isAddress(const std::string& host) {
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

class SslSession final : public Session {
public:
  explicit SslSession(SSL_SESSION* s) : session(s) {}
  ~SslSession() override { SSL_SESSION_free(session); }
  SslSession(const SslSession&) = delete;
  SslSession& operator=(const SslSession&) = delete;
  SSL_SESSION* const session;
};

class SslLink final : public Link {
public:
  explicit SslLink(SSL* ssl) : ssl_(ssl) {}
  ~SslLink() override { SSL_free(ssl_); }
  SslLink(const SslLink&) = delete;
  SslLink& operator=(const SslLink&) = delete;

  bool expectHost(const std::string& host, bool checkName) override {
    const bool address = isAddress(host);
    if (!address) SSL_set_tlsext_host_name(ssl_, host.c_str());
    if (!checkName) return true;
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    const int set = address ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())
                            : X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
    return set == 1;
  }

  void resume(const Session& session) override {
    SSL_set_session(ssl_, static_cast<const SslSession&>(session).session);
  }

  Outcome connect() override {
    return step([this](std::size_t&) { return SSL_connect(ssl_); });
  }

  Outcome write(const void* data, std::size_t size) override {
    return step([&](std::size_t& done) { return SSL_write_ex(ssl_, data, size, &done); });
  }

  Outcome read(void* data, std::size_t size) override {
    return step([&](std::size_t& done) { return SSL_read_ex(ssl_, data, size, &done); });
  }

  Outcome shutdown() override {
    // One call sends our alert; the peer's answer is not awaited.
    ERR_clear_error();
    const int r = SSL_shutdown(ssl_);
    Outcome out;
    if (r < 0 && SSL_get_error(ssl_, r) == SSL_ERROR_WANT_WRITE) out.kind = Outcome::WantWrite;
    ERR_clear_error();
    return out;
  }

  Session* session() const override {
    SSL_SESSION* s = SSL_get1_session(ssl_);
    return s ? new SslSession(s) : nullptr;
  }

  bool resumed() const override { return SSL_session_reused(ssl_) == 1; }
  bool pending() const override { return SSL_pending(ssl_) > 0; }
  bool hasPeerCertificate() const override { return SSL_get0_peer_certificate(ssl_) != nullptr; }

  std::string peerFingerprint() const override {
    X509* cert = SSL_get0_peer_certificate(ssl_);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!cert || X509_digest(cert, EVP_sha256(), md, &len) != 1) return {};
    static const char* const kHex = "0123456789ABCDEF";
    std::string text;
    for (unsigned i = 0; i < len; ++i) {
      if (i) text += ':';
      text += kHex[md[i] >> 4];
      text += kHex[md[i] & 15];
    }
    return text;
  }

  std::string verifyError() const override {
    const long result = SSL_get_verify_result(ssl_);
    return result == X509_V_OK ? std::string() : X509_verify_cert_error_string(result);
  }

private:
  // One OpenSSL call and what it came to.
  template <typename Call> Outcome step(Call call) {
    ERR_clear_error();
    errno = 0;
    Outcome out;
    const int r = call(out.bytes);
    if (r > 0) return out;
    switch (SSL_get_error(ssl_, r)) {
    case SSL_ERROR_WANT_READ:
      out.kind = Outcome::WantRead;
      break;
    case SSL_ERROR_WANT_WRITE:
      out.kind = Outcome::WantWrite;
      break;
    case SSL_ERROR_ZERO_RETURN:
      out.kind = Outcome::End;
      break;
    case SSL_ERROR_SYSCALL:
      out.kind = Outcome::SocketError;
      out.errnum = errno;
      break;
    default:
      out.kind = Outcome::Failed;
      out.text = sslErrors();
    }
    out.bytes = 0;
    return out;
  }

  SSL* const ssl_;
};

class SslContext final : public Context {
public:
  explicit SslContext(SSL_CTX* ctx) : ctx_(ctx) {}
  ~SslContext() override { SSL_CTX_free(ctx_); }
  SslContext(const SslContext&) = delete;
  SslContext& operator=(const SslContext&) = delete;

  bool loadTrust(const std::string& caFile) override {
    const int loaded = caFile.empty() ? SSL_CTX_set_default_verify_paths(ctx_)
                                      : SSL_CTX_load_verify_locations(ctx_, caFile.c_str(), nullptr);
    ERR_clear_error();
    return loaded == 1;
  }

  Link* newLink(int fd, std::string& error) override {
    ERR_clear_error();
    SSL* ssl = SSL_new(ctx_);
    if (!ssl || SSL_set_fd(ssl, fd) != 1) {
      error = sslErrors();
      if (ssl) SSL_free(ssl);
      return nullptr;
    }
    return new SslLink(ssl);
  }

private:
  SSL_CTX* const ctx_;
};

Context* newContext(std::string& error) {
  ERR_clear_error();
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) {
    error = sslErrors();
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  // A data connection ends at the close of its socket on many servers; the archive's own
  // records, and the server's transfer reply, tell a cut from a complete transfer.
  SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  // The verification runs during the handshake and its result is checked right after it,
  // before a byte of the login is sent; that way a refusal can name the certificate.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
  return new SslContext(ctx);
}

constexpr Module kModule{kModuleAbi, &newContext};

} // namespace

} // namespace vantor::backup::tls

// Typed as the loader calls it (a table whose first field is its layout number).
extern "C" __attribute__((visibility("default"))) const void* vantor_tls_module() {
  return &vantor::backup::tls::kModule;
}
