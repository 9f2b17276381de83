/*
 * Resolves a host name on a detached thread and waits for it in slices of at most 100 ms, checking
 * the cancel callback and the deadline between slices. The thread and the waiter share a Lookup
 * through a shared_ptr. If the waiter gives up by throwing, the thread still writes into state
 * that stays alive until it finishes. The thread reports through the finished flag, set under the
 * mutex and followed by a notify.
 */
#include "backup/name_lookup.h"

#include "backup/ftp_error.h"

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <thread>

namespace vantor::backup {

namespace {
// The longest a wait goes without looking at the cancel check.
constexpr std::chrono::milliseconds kSlice{100};

// Shared by the waiter and the lookup thread; whichever ends last frees it.
struct Lookup {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::vector<TResolvedAddress> addresses;
  std::string error;
};
} // namespace

std::vector<TResolvedAddress> SystemLookup(const std::string &host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  std::vector<TResolvedAddress> out;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return out;
  for (addrinfo *a = found; a; a = a->ai_next) {
    // An address that would not fit in sockaddr_storage is skipped rather than copied.
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    TResolvedAddress r;
    std::memcpy(&r.address, a->ai_addr, a->ai_addrlen);
    r.length = a->ai_addrlen;
    out.push_back(r);
  }
  ::freeaddrinfo(found);
  return out;
}

std::vector<TResolvedAddress> ResolveHost(const std::string &host, int port, const TNetLimits &limits,
                                          const TLookupFunction &lookup) {
  if (host.empty()) throw TUFTPException(TFtpFault::Network, "Couldn't resolve hostname " + host);
  auto state = std::make_shared<Lookup>();
  // host and lookup are captured by value, because the caller's references may be gone before the
  // detached thread uses them.
  std::thread([state, lookup, host, port] {
    std::vector<TResolvedAddress> found;
    std::string error;
    try {
      found = lookup(host, port);
    } catch (const std::exception &e) {
      error = e.what();
    }
    std::lock_guard lock(state->mutex);
    state->addresses = std::move(found);
    state->error = std::move(error);
    state->finished = true;
    state->done.notify_all();
  }).detach();

  const auto deadline = std::chrono::steady_clock::now() + limits.timeout;
  std::unique_lock lock(state->mutex);
  while (!state->finished) {
    if (limits.cancelled && limits.cancelled())
      throw TUFTPException(TFtpFault::Cancelled, "Cancelled while looking up " + host);
    const auto now = std::chrono::steady_clock::now();
    // The limit is shown in whole seconds rounded up: 2500 ms reads "3 s".
    if (now >= deadline)
      throw TUFTPException(TFtpFault::Timeout, "Couldn't resolve hostname " + host + " (no answer within " +
                                                   std::to_string((limits.timeout.count() + 999) / 1000) +
                                                   " s)");
    state->done.wait_for(lock, std::min<std::chrono::steady_clock::duration>(deadline - now, kSlice));
  }
  // A failed getaddrinfo and a lookup that threw both leave the list empty; the exception text, if
  // there is one, is added to the message.
  if (state->addresses.empty())
    throw TUFTPException(TFtpFault::Network, "Couldn't resolve hostname " + host +
                                                 (state->error.empty() ? "" : " (" + state->error + ")"));
  return std::move(state->addresses);
}

} // namespace vantor::backup
