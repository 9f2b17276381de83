#pragma once
// One TCP connection of the FTP client, optionally under TLS. Every wait has a time-out
// (no progress for that long fails) and asks a cancel check in short slices, so neither a
// dead server nor a cancelled operation leaves a thread blocked.

#include "backup/tls_link.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <sys/socket.h>

namespace vantor::backup {

struct TNetLimits {
  std::chrono::milliseconds timeout{30000};
  std::function<bool()> cancelled;
};

class TNetChannel {
public:
  TNetChannel() = default;
  ~TNetChannel();
  TNetChannel(const TNetChannel &) = delete;
  TNetChannel &operator=(const TNetChannel &) = delete;

  // Connects to the address (throws TUFTPException: Network, Timeout or Cancelled).
  void connect(const sockaddr *address, socklen_t length, const TNetLimits &limits);
  bool isOpen() const { return fd_ >= 0; }
  // Puts TLS over the connection and checks the server's certificate.
  void startTls(const TTlsContext &context, const TTlsSession &resume = {});
  bool secure() const { return tls_ != nullptr; }
  TTlsLink *tls() const { return tls_.get(); }

  // Sends every byte or throws (Closed, Network, Timeout, Cancelled, Tls).
  void sendAll(const void *data, std::size_t size);
  // Receives up to size bytes, at least one; 0 at the end of the data.
  std::size_t receiveSome(void *data, std::size_t size);
  // Waits at most `timeout` for something to read; false when nothing came.
  bool readable(std::chrono::milliseconds timeout);

  // Ends the connection in order: the TLS alert, the end of sending, then the close once
  // the peer has closed its side (waiting at most `linger`).
  void closeOrderly(std::chrono::milliseconds linger);
  // Drops the connection at once.
  void close();

  const sockaddr_storage &peer() const { return peer_; }
  socklen_t peerLength() const { return peerLength_; }
  // The peer as "address port", for messages.
  std::string peerText() const;
  const TNetLimits &limits() const { return limits_; }

private:
  void wait(bool forWrite);
  int fd_ = -1;
  TNetLimits limits_;
  sockaddr_storage peer_{};
  socklen_t peerLength_ = 0;
  std::unique_ptr<TTlsLink> tls_;
};

// "address port" of a socket address.
std::string addressText(const sockaddr *address);

} // namespace vantor::backup
