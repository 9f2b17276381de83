/*
 * Wraps a non-blocking TCP socket whose every wait goes through pollFor. pollFor polls in slices
 * of at most 100 ms, asks the cancel callback before each slice, and returns 0 once the time-out
 * has passed. connect must come first, because it stores the limits and the peer address that
 * later calls use. After startTls has set up a TTlsLink, sending, receiving and the orderly close
 * go through it, and it is handed wait() so the TLS layer blocks under the same limits.
 */
#include "backup/net_channel.h"

#include "backup/ftp_error.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

namespace vantor::backup {

namespace {
// The longest a wait goes without looking at the cancel check.
constexpr std::chrono::milliseconds kSlice{100};

std::string secondsText(std::chrono::milliseconds t) {
  const auto ms = t.count();
  // Whole seconds print without a fraction: 30000 ms gives "30 s" and 2500 ms gives "2.5 s".
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f s", static_cast<double>(ms) / 1000.0);
  return buf;
}

// Waits for events on fd until the limits end it; returns the poll events seen.
short pollFor(int fd, short events, const TNetLimits &limits, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (limits.cancelled && limits.cancelled())
      throw TUFTPException(TFtpFault::Cancelled, "Cancelled while waiting for the FTP server");
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The time-out runs from the call, not per slice, so interrupted and empty slices all count
    // against it.
    if (left.count() <= 0) return 0;
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::min(left, kSlice).count()));
    // Error and hang-up events also come back non-zero, so callers go on to the read or write that
    // reports them.
    if (r > 0) return p.revents;
    if (r < 0 && errno != EINTR)
      throw TUFTPException(TFtpFault::Network,
                           std::string("Waiting for the server failed: ") + std::strerror(errno));
  }
}
} // namespace

std::string addressText(const sockaddr *address) {
  // Families other than IPv4 and IPv6 are shown as "? port 0".
  char host[INET6_ADDRSTRLEN] = "?";
  unsigned port = 0;
  if (address->sa_family == AF_INET) {
    auto in = reinterpret_cast<const sockaddr_in *>(address);
    inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
    port = ntohs(in->sin_port);
  } else if (address->sa_family == AF_INET6) {
    auto in6 = reinterpret_cast<const sockaddr_in6 *>(address);
    inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    port = ntohs(in6->sin6_port);
  }
  return std::string(host) + " port " + std::to_string(port);
}

TNetChannel::~TNetChannel() { close(); }

void TNetChannel::connect(const sockaddr *address, socklen_t length, const TNetLimits &limits) {
  close();
  limits_ = limits;
  fd_ = ::socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw TUFTPException(TFtpFault::Network, std::string("No socket: ") + std::strerror(errno));
  // length is copied as given, so it must not exceed sizeof(sockaddr_storage).
  std::memcpy(&peer_, address, length);
  peerLength_ = length;
  if (::connect(fd_, address, length) != 0) {
    // A non-blocking connect normally reports EINPROGRESS, and its outcome is known only once the
    // socket becomes writable.
    if (errno != EINPROGRESS) {
      const int e = errno;
      close();
      throw TUFTPException(TFtpFault::Network, "Couldnt open output socket to " + addressText(address) +
                                                   " (" + std::strerror(e) + ")");
    }
    short got = 0;
    try {
      got = pollFor(fd_, POLLOUT, limits_, limits_.timeout);
    } catch (...) {
      close();
      throw;
    }
    if (got == 0) {
      close();
      throw TUFTPException(TFtpFault::Timeout, "Couldnt open output socket to " + addressText(address) +
                                                   " (no answer within " + secondsText(limits_.timeout) +
                                                   ")");
    }
    // Writability alone does not mean success: the outcome of the connect is read from SO_ERROR.
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) {
      close();
      throw TUFTPException(TFtpFault::Network, "Couldnt open output socket to " + addressText(address) +
                                                   " (" + std::strerror(err) + ")");
    }
  }
  // Nagle's algorithm is turned off so that small writes go out at once instead of waiting to be
  // coalesced.
  const int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void TNetChannel::wait(bool forWrite) {
  const short got = pollFor(fd_, forWrite ? POLLOUT : POLLIN, limits_, limits_.timeout);
  // A zero result from pollFor is the time-out; a cancel has already thrown inside it.
  if (got == 0)
    throw TUFTPException(TFtpFault::Timeout,
                         "The FTP server did not answer within " + secondsText(limits_.timeout));
}

void TNetChannel::startTls(const TTlsContext &context, const TTlsSession &resume) {
  tls_ = std::make_unique<TTlsLink>(context, fd_);
  tls_->handshake([this](bool forWrite) { wait(forWrite); }, resume);
}

void TNetChannel::sendAll(const void *data, std::size_t size) {
  if (fd_ < 0) throw TUFTPException(TFtpFault::Closed, "The connection to the FTP server is closed");
  if (tls_) {
    tls_->write(data, size, [this](bool forWrite) { wait(forWrite); });
    return;
  }
  auto p = static_cast<const char *>(data);
  while (size > 0) {
    // MSG_NOSIGNAL: a connection the server closed is an error here, not a SIGPIPE that
    // ends the program.
    const ssize_t n = ::send(fd_, p, size, MSG_NOSIGNAL);
    // A partial send moves the pointer on and sends again until every byte has gone out.
    if (n > 0) {
      p += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      wait(true);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) {
      throw TUFTPException(TFtpFault::Closed, "The server closed the connection during sending");
    } else {
      throw TUFTPException(TFtpFault::Network, std::string("Sending failed: ") + std::strerror(errno));
    }
  }
}

std::size_t TNetChannel::receiveSome(void *data, std::size_t size) {
  if (fd_ < 0) return 0;
  if (tls_) return tls_->read(data, size, [this](bool forWrite) { wait(forWrite); });
  for (;;) {
    const ssize_t n = ::recv(fd_, data, size, 0);
    // Zero from recv is the end of the data and is passed up as 0.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK)
      wait(false);
    else if (errno == ECONNRESET)
      throw TUFTPException(TFtpFault::Closed, "The server closed the connection during receiving");
    else if (errno != EINTR)
      throw TUFTPException(TFtpFault::Network, std::string("Receiving failed: ") + std::strerror(errno));
  }
}

bool TNetChannel::readable(std::chrono::milliseconds timeout) {
  if (fd_ < 0) return false;
  // Bytes already decrypted and buffered inside the TLS link do not show on the socket, so they
  // count as readable without polling.
  if (tls_ && tls_->pending()) return true;
  return pollFor(fd_, POLLIN, limits_, timeout) != 0;
}

void TNetChannel::closeOrderly(std::chrono::milliseconds linger) {
  if (fd_ < 0) return;
  if (tls_) {
    try {
      tls_->close([this](bool forWrite) { wait(forWrite); });
    } catch (...) {
    }
  }
  ::shutdown(fd_, SHUT_WR);
  // Closing a socket with unread bytes (a TLS session ticket the server sent, say) resets
  // the connection, and a reset can discard data the server has not read yet: the end of
  // the archive. So the close waits until the server has read everything and closed too.
  try {
    char scratch[4096];
    // Each pass waits up to linger for data. A quiet period of that length, the peer's close (recv
    // 0) or a hard error ends the drain, and a cancel or poll failure thrown by pollFor is
    // swallowed.
    while (pollFor(fd_, POLLIN, limits_, linger) != 0) {
      const ssize_t n = ::recv(fd_, scratch, sizeof scratch, 0);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
    }
  } catch (const TUFTPException &) {
  }
  close();
}

void TNetChannel::close() {
  // The TLS link is dropped before the descriptor it uses is closed.
  tls_.reset();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string TNetChannel::peerText() const { return addressText(reinterpret_cast<const sockaddr *>(&peer_)); }

} // namespace vantor::backup
