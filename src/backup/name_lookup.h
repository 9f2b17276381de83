#pragma once
// Looking up an FTP server's name without blocking the caller past its limits: the system
// lookup (getaddrinfo, which may wait on a DNS server for half a minute and cannot be
// interrupted) runs on a thread of its own, while the caller waits in short slices that ask
// the cancel check and the time-out. A lookup given up on finishes in the background.

#include "backup/net_channel.h"

#include <functional>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace vantor::backup {

struct TResolvedAddress {
  sockaddr_storage address{};
  socklen_t length = 0;
};

// The system's lookup, or a stand-in of a test: the addresses of host, empty when none.
using TLookupFunction = std::function<std::vector<TResolvedAddress>(const std::string &host, int port)>;
std::vector<TResolvedAddress> SystemLookup(const std::string &host, int port);

// The addresses of host in the order the system gives them. Throws TUFTPException: Network
// when the name is unknown, Timeout after limits.timeout, Cancelled as soon as
// limits.cancelled says so.
std::vector<TResolvedAddress> ResolveHost(const std::string &host, int port, const TNetLimits &limits,
                                          const TLookupFunction &lookup = SystemLookup);

} // namespace vantor::backup
