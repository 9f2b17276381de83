// A library that must never be loaded: planted as libvantoraspi.so in a folder a user works
// in, it leaves a marker file in the current folder the moment the loader runs it.

#include <fcntl.h>
#include <unistd.h>

__attribute__((constructor)) static void leaveMarker() {
  int fd = ::open("planted-library-was-loaded", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) ::close(fd);
}
