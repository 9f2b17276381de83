#pragma once
// Whole reads and writes on a file descriptor: the system calls may move fewer bytes than
// asked or be interrupted by a signal, so each of these loops until everything has moved,
// the file has ended (reads) or a real error occurs.

#include <cstddef>
#include <cstdint>

namespace vantor::platform {

struct IoResult {
  size_t done = 0; // bytes moved
  int error = 0;   // the errno that stopped it; 0 when everything moved or a read reached the end
  bool complete(size_t asked) const { return done == asked && error == 0; }
};

IoResult readFull(int fd, void* buffer, size_t size);
IoResult preadFull(int fd, void* buffer, size_t size, uint64_t offset);
// A write that moves nothing reports ENOSPC.
IoResult writeFull(int fd, const void* buffer, size_t size);
IoResult pwriteFull(int fd, const void* buffer, size_t size, uint64_t offset);

} // namespace vantor::platform
