#pragma once
// A virtual bus in a temporary folder with one writer, the drive engine on it through the
// ASPI library in this process, and audio CDs recorded on it the way a drive records track
// at once: page 05h (write type TAO, track mode and data block type of the track, the audio
// pause), WRITE(10) at the next writable address, SYNCHRONIZE CACHE to end the track.
// The transport is loaded once per process, so the bus is one per test program.

#include "audiodisc/support.h"

#include "aspi/aspi.h"
#include "drive/scsi_device.h"
#include "platform/byte_order.h"
#include "vbus/bus_config.h"
#include "vbus/device_store.h"
#include "vbus/medium_admin.h"

#include <cstdlib>
#include <random>

namespace vantor::audiodisc::test {

enum class TrackKind { Audio, Data };

// Deterministic sample bytes: n sectors of 2,352 bytes (audio) or 2,048 (data).
inline Bytes sectorPattern(uint32_t sectors, unsigned seed, uint32_t sectorSize = 2352) {
  std::mt19937 gen(seed);
  Bytes b(size_t{sectors} * sectorSize);
  for (auto& x : b) x = static_cast<uint8_t>(gen());
  return b;
}

class AudioBus : public ::testing::Test {
protected:
  static const fs::path& busDir() {
    static TempDir dir;
    static bool made = [] {
      vbus::BusConfig config;
      vbus::DeviceConfig w = vbus::defaultWriter();
      w.set("close-ms", "0");
      config.devices.push_back(w);
      vbus::saveBusConfig(dir.file(""), config);
      return true;
    }();
    (void)made;
    static const fs::path path = dir.file("");
    return path;
  }
  static fs::path deviceDir() { return vbus::deviceStateDir(busDir(), vbus::Address{}); }
  static std::string libraryPath() { return std::string(VANTOR_BUILD_DIR "/lib/") + ASPI_LIBRARY_NAME; }

  void SetUp() override {
    ::setenv("VANTOR_VBUS_DIR", busDir().c_str(), 1);
    ASSERT_TRUE(device_.InitializeASPI(false, libraryPath()));
    ASSERT_FALSE(device_.DeviceList.empty());
    device_.SelectDevice(device_.DeviceList.front());
  }

  // Takes out whatever disc the writer holds and puts in a blank one of the kind.
  void insert(vbus::MediumKind kind = vbus::MediumKind::CdR80) {
    vbus::InsertOptions o;
    o.kind = kind;
    vbus::insertMedium(deviceDir(), o, vbus::Removal::Force);
    device_.TestUnitReady(5000); // takes the drive's notice of the new disc
  }
  void eject() {
    try {
      vbus::ejectMedium(deviceDir(), vbus::Removal::Force);
    } catch (const std::exception&) {
    }
    device_.TestUnitReady(5000);
  }

  // Records one track at once; returns its first sector (the next writable address).
  uint32_t recordTrack(const Bytes& data, TrackKind kind = TrackKind::Audio, uint16_t pause = 150) {
    const bool audio = kind == TrackKind::Audio;
    const uint32_t sectorSize = audio ? 2352 : 2048;
    uint8_t page[8 + 52] = {};
    page[8] = 0x05;
    page[9] = 0x32;
    page[10] = 0x01;                         // track at once
    page[11] = 0xC0 | (audio ? 0x00 : 0x04); // next session allowed; track mode
    page[12] = audio ? 0x00 : 0x08;          // raw 2,352-byte audio or Mode 1
    platform::putBE16(page + 8 + 14, pause);
    EXPECT_TRUE(device_.ModeSelect10(page, sizeof page)) << device_.LastErrorText;
    uint8_t info[40] = {};
    EXPECT_TRUE(device_.ReadTrackInformation(0xFF, info)) << device_.LastErrorText;
    const uint32_t start = platform::getBE32(info + 12);
    const uint32_t sectors = static_cast<uint32_t>(data.size() / sectorSize);
    for (uint32_t done = 0; done < sectors;) {
      const uint32_t n = std::min<uint32_t>(27, sectors - done);
      EXPECT_TRUE(device_.Write10(start + done, static_cast<uint16_t>(n), SRB_DIR_OUT, n * sectorSize,
                                  data.data() + size_t{done} * sectorSize))
          << device_.LastErrorText;
      done += n;
    }
    EXPECT_TRUE(device_.SynchronizeCache(60000, false)) << device_.LastErrorText;
    return start;
  }

  void closeSession() {
    EXPECT_TRUE(device_.CloseByFunction(false, drive::CloseFunction::Session, 0)) << device_.LastErrorText;
  }

  drive::TSCSIDevice device_;
};

} // namespace vantor::audiodisc::test
