/*
 * Scripts optical drives behind the SgPlatform interface. Tests fill `drives` with named entries
 * and may set an `answer` hook; the transport's enumerate, open, address and execute calls are
 * then served from those entries, and every command is recorded in `sent`. A handle is 100 plus
 * the drive's index, which address() and execute() map back with at(), so a handle that open never
 * returned throws out_of_range. openHandles counts opens minus closes, which lets tests check that
 * handles are released.
 */
#pragma once
// Drives of our own behind the system interface of the built-in transport.

#include "drive/sg_platform.h"

#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantor::drive::testing {

struct FakeDrive {
  std::string name;
  bool opens = true;
  std::optional<ScsiAddress> address;
  bool inquiryFails = false;
  std::array<uint8_t, 96> inquiry{};

  // Fills a 96-byte INQUIRY image with the type at byte 0, then vendor, product and revision
  // padded with spaces to 8, 16 and 4 bytes at offsets 8, 16 and 32. Longer text is cut off.
  static FakeDrive make(const std::string& name, std::optional<ScsiAddress> address, uint8_t type = 0x05,
                        const std::string& vendor = "VENDOR", const std::string& product = "PRODUCT",
                        const std::string& revision = "1.0") {
    FakeDrive d;
    d.name = name;
    d.address = address;
    d.inquiry[0] = type;
    auto put = [&d](size_t at, size_t width, const std::string& text) {
      for (size_t i = 0; i < width; ++i) d.inquiry[at + i] = i < text.size() ? text[i] : ' ';
    };
    put(8, 8, vendor);
    put(16, 16, product);
    put(32, 4, revision);
    return d;
  }
};

struct SentCommand {
  std::string drive;
  std::vector<uint8_t> cdb;
  uint32_t timeoutMs;
};

class FakeSgPlatform : public SgPlatform {
public:
  std::vector<FakeDrive> drives;
  std::vector<SentCommand> sent;
  int openHandles = 0;
  // Answers commands other than the probe's INQUIRY; GOOD with no data by default.
  std::function<void(const std::string& drive, PassThroughRequest&)> answer;

  std::vector<std::string> opticalDrives() override {
    std::vector<std::string> names;
    for (const auto& d : drives) names.push_back(d.name);
    return names;
  }
  // Returns -1 for an unknown name or for a drive whose opens is false; the first drive that
  // matches wins.
  int open(const std::string& name, OpenMode) override {
    for (size_t i = 0; i < drives.size(); ++i)
      if (drives[i].name == name && drives[i].opens) {
        ++openHandles;
        return static_cast<int>(100 + i);
      }
    return -1;
  }
  void close(int) override { --openHandles; }
  std::optional<ScsiAddress> address(int handle) override { return drives.at(handle - 100).address; }
  bool execute(int handle, PassThroughRequest& r) override {
    const FakeDrive& d = drives.at(handle - 100);
    sent.push_back({d.name, std::vector<uint8_t>(r.cdb.begin(), r.cdb.end()), r.timeoutMs});
    // INQUIRY never reaches answer. It gets status 0x02 and no data when inquiryFails is set, and
    // otherwise up to 96 bytes of the image.
    if (r.cdb[0] == 0x12) {
      if (d.inquiryFails) {
        r.scsiStatus = 0x02;
        return true;
      }
      std::memcpy(r.data, d.inquiry.data(), std::min<size_t>(r.length, d.inquiry.size()));
      r.scsiStatus = 0;
      return true;
    }
    // Other commands default to GOOD, and answer may overwrite the status and fill in data.
    // execute always returns true, so a failure shows only in the SCSI status.
    r.scsiStatus = 0;
    if (answer) answer(d.name, r);
    return true;
  }
};

} // namespace vantor::drive::testing
