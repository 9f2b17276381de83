#pragma once
// The TLS engine behind the FTP client's TLS link, in a module of its own (libvantortls.so)
// that is opened on the first FTPS connection, so that commands without FTPS never map the
// TLS library. No exception leaves the module: every step returns what it came to, and the
// link (tls_link.cpp) waits on the socket, applies time-outs and cancel, and words the errors.

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantor::backup::tls {

// What one call came to.
struct Outcome {
  enum Kind {
    Done,        // finished; bytes says how many were read or written
    WantRead,    // call again once the socket can be read
    WantWrite,   // call again once the socket can be written
    End,         // the peer closed the TLS session in order
    SocketError, // the socket failed: errnum, 0 when the peer went away without a word
    Failed,      // a TLS failure: text holds the library's reasons (may be empty)
  };
  Kind kind = Done;
  std::size_t bytes = 0;
  int errnum = 0;
  std::string text;
};

// A finished session kept to resume it on a further connection.
class Session {
public:
  virtual ~Session() = default;
};

// TLS as a client over a non-blocking socket the caller owns.
class Link {
public:
  virtual ~Link() = default;
  // Sends host as the server name (unless it is an address) and, when checkName, makes the
  // verification require it in the certificate. False when it cannot be set.
  virtual bool expectHost(const std::string& host, bool checkName) = 0;
  // Offers a session of an earlier connection of the same context for resumption.
  virtual void resume(const Session& session) = 0;
  virtual Outcome connect() = 0;
  virtual Outcome write(const void* data, std::size_t size) = 0;
  virtual Outcome read(void* data, std::size_t size) = 0;
  // Sends the closing alert; WantWrite when the socket was full.
  virtual Outcome shutdown() = 0;
  // The session to resume, nullptr when there is none; owned by the caller.
  virtual Session* session() const = 0;
  virtual bool resumed() const = 0;
  // Bytes already decrypted and waiting to be read.
  virtual bool pending() const = 0;
  // After the handshake: whether the server sent a certificate, its SHA-256 fingerprint as
  // colon-separated upper-case hex pairs, and why the verification refused it (empty: it passed).
  virtual bool hasPeerCertificate() const = 0;
  virtual std::string peerFingerprint() const = 0;
  virtual std::string verifyError() const = 0;
};

// The trust settings shared by the connections of one server.
class Context {
public:
  virtual ~Context() = default;
  // Trusts the certificates of caFile, or the system's store when it is empty. False when
  // they cannot be read.
  virtual bool loadTrust(const std::string& caFile) = 0;
  // A link over fd; nullptr with the reasons in error.
  virtual Link* newLink(int fd, std::string& error) = 0;
};

// The module's file, found by absolute path (platform/private_library.h).
inline constexpr const char* kModuleName = "libvantortls.so";

// What the module exports under kModuleEntry. kModuleAbi changes whenever this layout or the
// classes above do; a module of another layout is refused.
inline constexpr uint32_t kModuleAbi = 1;
inline constexpr const char* kModuleEntry = "vantor_tls_module";
struct Module {
  uint32_t abi;
  // A client context for TLS 1.2 and later; nullptr with the reasons in error.
  Context* (*newContext)(std::string& error);
};

// The module, loaded on the first call (thread-safe); nullptr when it cannot be loaded, with
// the reason in error.
const Module* LoadModule(std::string& error);

} // namespace vantor::backup::tls
