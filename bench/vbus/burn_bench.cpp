// Measures what the virtual writer costs per WRITE: a burn of N MiB (default 1024) onto a
// DVD+R through Bus::send, 32 blocks per WRITE(10), against the same bytes written to a
// file with plain 64 KiB pwrite calls. Each runs three times, taking turns to go first,
// after the disk has taken what the run before left dirty; the fastest counts. Prints both
// rates and their ratio.

#include "aspi/aspi.h"
#include "vbus/bus.h"
#include "vbus/medium_admin.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace vantor::vbus;

int main(int argc, char** argv) {
  long mib = argc > 1 ? std::atol(argv[1]) : 1024;
  if (mib <= 0 || mib > 4000) {
    std::fprintf(stderr, "usage: vbus_burn_bench [MiB 1-4000]\n");
    return 2;
  }
  fs::path dir = fs::temp_directory_path() / ("vbus-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  uint32_t blocks = static_cast<uint32_t>(mib * 512);
  std::vector<uint8_t> chunk(65536);
  for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<uint8_t>(i * 7 + 1);

  using Clock = std::chrono::steady_clock;
  auto burn = [&]() -> double {
    fs::remove_all(dir / "bus");
    ::sync();
    Bus bus(dir / "bus");
    insertMedium(deviceStateDir(dir / "bus", Address{}), InsertOptions{MediumKind::DvdPlusR, false, {}, {}});
    SRB_ExecSCSICmd srb{};
    auto t0 = Clock::now();
    for (uint32_t at = 0; at < blocks; at += 32) {
      std::memset(&srb, 0, sizeof srb);
      srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
      srb.SRB_Flags = SRB_DIR_OUT;
      srb.SRB_SenseLen = 24;
      srb.SRB_CDBLen = 10;
      uint8_t cdb[10] = {0x2A,
                         0,
                         static_cast<uint8_t>(at >> 24),
                         static_cast<uint8_t>(at >> 16),
                         static_cast<uint8_t>(at >> 8),
                         static_cast<uint8_t>(at),
                         0,
                         0,
                         32,
                         0};
      std::memcpy(srb.CDBByte, cdb, 10);
      srb.SRB_BufLen = static_cast<uint32_t>(chunk.size());
      srb.SRB_BufPointer = chunk.data();
      // The first WRITE may meet the unit attention of the new disc; send it again.
      if (bus.send(&srb) != SS_COMP && (at != 0 || bus.send(&srb) != SS_COMP)) {
        std::fprintf(stderr, "WRITE at %u failed: sense %X/%02X/%02X\n", at, srb.SenseArea[2] & 0x0F,
                     srb.SenseArea[12], srb.SenseArea[13]);
        return -1;
      }
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
  };
  auto plain = [&]() -> double {
    fs::remove(dir / "peer.img");
    ::sync();
    int fd = ::open((dir / "peer.img").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    auto t0 = Clock::now();
    for (uint32_t at = 0; at < blocks; at += 32)
      if (::pwrite(fd, chunk.data(), chunk.size(), static_cast<off_t>(at) * 2048) < 0) return -1;
    ::close(fd);
    return std::chrono::duration<double>(Clock::now() - t0).count();
  };
  double busSeconds = 1e9, fileSeconds = 1e9;
  for (int run = 0; run < 3; ++run) {
    // In turn first, so that neither always meets the other's page cache.
    double p = 0, b = 0;
    if (run % 2) {
      b = burn();
      p = plain();
    } else {
      p = plain();
      b = burn();
    }
    if (p < 0 || b < 0) return 1;
    std::printf("run %d: virtual %.2f s, plain %.2f s\n", run + 1, b, p);
    fileSeconds = std::min(fileSeconds, p);
    busSeconds = std::min(busSeconds, b);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  std::printf("virtual DVD+R burn: %ld MiB in %.2f s (%.0f MiB/s)\n", mib, busSeconds, mib / busSeconds);
  std::printf("plain 64 KiB pwrite: %ld MiB in %.2f s (%.0f MiB/s)\n", mib, fileSeconds, mib / fileSeconds);
  std::printf("ratio (virtual / plain time): %.2f\n", busSeconds / fileSeconds);
  return 0;
}
