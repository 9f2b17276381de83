// libFuzzer target: importing the last session of a hostile pressed disc. The input is the
// disc from block 16 on (volume descriptors, path tables, directories); blocks beyond it
// cannot be read, as on a real disc. The drive is a scripted one behind the built-in
// transport, so the import reads through the same commands as on a real drive.

#include "datadisc/kes_burner.h"
#include "drive/scripted_drive.h"
#include "platform/byte_order.h"

#include <cstddef>
#include <cstdint>

using namespace vantor;
using namespace vantor::drive::testing;

namespace {

constexpr uint32_t kFirstBlock = 16;
constexpr size_t kBlock = 2048;

const uint8_t* g_data = nullptr;
size_t g_size = 0;

Answer readBlocks(const std::vector<uint8_t>& cdb, uint32_t length) {
  const uint32_t lba = platform::getBE32(cdb.data() + 2);
  const uint32_t blocks = platform::getBE16(cdb.data() + 7);
  const uint64_t end = (g_size + kBlock - 1) / kBlock + kFirstBlock;
  if (lba < kFirstBlock || uint64_t{lba} + blocks > end) return Answer::fail(0x05, 0x21, 0x00);
  Answer a;
  a.data.assign(std::min<size_t>(length, size_t{blocks} * kBlock), 0);
  const size_t from = size_t{lba - kFirstBlock} * kBlock;
  if (from < g_size) std::copy_n(g_data + from, std::min(g_size - from, a.data.size()), a.data.begin());
  return a;
}

std::vector<uint8_t> closedDisc() {
  std::vector<uint8_t> a(34, 0);
  a[1] = 32;
  a[2] = 0x0E; // complete disc, complete last session
  a[3] = a[4] = a[5] = a[6] = 1;
  return a;
}

struct Setup {
  ScriptedDrive drive;
  Setup() {
    drive::SetSgPlatform(&drive.platform);
    drive.on(0x00, Answer{});
    drive.on(0x51, Answer{closedDisc()});
    std::vector<uint8_t> track(40, 0);
    put16(track, 0, 38);
    put32(track, 24, 0xFFFF);
    drive.on(0x52, Answer{track});
    drive.on(0x28, [](const std::vector<uint8_t>& cdb, const uint8_t*, uint32_t length) {
      return readBlocks(cdb, length);
    });
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  static datadisc::TKesBurner* burner = [] {
    auto* b = new datadisc::TKesBurner;
    b->DoDebug = false;
    b->InitializeASPI(true, "");
    b->SelectDevice(b->DeviceList.at(0));
    return b;
  }();
  g_data = data;
  g_size = size;
  burner->ClearCompilation(datadisc::kDefaultMaxFiles, datadisc::kDefaultMaxDirs);
  burner->ImportSession(-1, nullptr);
  (void)burner->FileCount(), (void)burner->DirCount(), (void)burner->DataBytes();
  burner->ClearCompilation(datadisc::kDefaultMaxFiles, datadisc::kDefaultMaxDirs);
  setup.drive.forget();
  return 0;
}
