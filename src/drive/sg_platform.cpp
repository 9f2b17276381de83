/*
 * Carries SCSI commands to Linux devices through the SCSI generic layer. Drives are found by
 * scanning sysfs: optical block devices named sr plus digits, and tape drives under
 * /sys/class/scsi_tape paired with their generic node. A caller opens a node by name, then passes
 * each request to execute, which builds an sg_io_hdr with buildSgIoHeader, issues SG_IO and copies
 * the statuses back into the request. One shared instance is reached through linuxSgPlatform.
 */
#include "drive/sg_platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <scsi/scsi.h>
#include <scsi/scsi_ioctl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace vantor::drive {

namespace {
// The kernel's "direction unknown" value, which glibc's header does not carry.
constexpr int kSgDxferUnknown = -5;
} // namespace

// The header points into the request's own buffers rather than copying them, so they must stay
// alive through the ioctl.
void buildSgIoHeader(const PassThroughRequest& r, sg_io_hdr& h) {
  std::memset(&h, 0, sizeof h);
  h.interface_id = 'S';
  h.cmd_len = static_cast<unsigned char>(r.cdb.size());
  h.cmdp = const_cast<unsigned char*>(r.cdb.data());
  h.mx_sb_len = r.senseLength;
  h.sbp = r.sense;
  h.dxfer_len = r.length;
  h.dxferp = r.data;
  switch (r.direction) {
  case DataDirection::In:
    h.dxfer_direction = SG_DXFER_FROM_DEV;
    break;
  case DataDirection::Out:
    h.dxfer_direction = SG_DXFER_TO_DEV;
    break;
  case DataDirection::None:
    // A data-less request that still carries a length is sent with the unknown direction instead
    // of none.
    h.dxfer_direction = r.length ? kSgDxferUnknown : SG_DXFER_NONE;
    break;
  }
  h.timeout = r.timeoutMs;
}

namespace {

class LinuxSgPlatform final : public SgPlatform {
public:
  // Only "sr" followed by digits is kept, and the sort is numeric, so sr10 comes after sr2.
  std::vector<std::string> opticalDrives() override {
    std::vector<std::string> names;
    DIR* dir = opendir("/sys/class/block");
    if (!dir) return names;
    while (dirent* e = readdir(dir)) {
      std::string n = e->d_name;
      if (n.size() > 2 && n.compare(0, 2, "sr") == 0 &&
          std::all_of(n.begin() + 2, n.end(), [](char c) { return c >= '0' && c <= '9'; }))
        names.push_back(n);
    }
    closedir(dir);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
      return std::stoi(a.substr(2)) < std::stoi(b.substr(2));
    });
    return names;
  }

  int open(const std::string& name, OpenMode mode) override {
    std::string path = "/dev/" + name;
    // O_NONBLOCK: an empty tray must not make the open wait or fail.
    int flags = (mode == OpenMode::ReadWrite ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC;
    // Returns -1 when the open fails; callers test for a negative handle.
    return ::open(path.c_str(), flags);
  }

  void close(int handle) override {
    if (handle >= 0) ::close(handle);
  }

  std::optional<ScsiAddress> address(int handle) override {
    struct {
      int devId;
      int hostUniqueId;
    } idlun{};
    if (ioctl(handle, SCSI_IOCTL_GET_IDLUN, &idlun) != 0) return std::nullopt;
    ScsiAddress a;
    // SCSI_IOCTL_GET_IDLUN packs one byte each for id, lun, channel and host into devId, from the
    // low byte up.
    a.id = idlun.devId & 0xFF;
    a.lun = (idlun.devId >> 8) & 0xFF;
    a.channel = (idlun.devId >> 16) & 0xFF;
    a.host = (idlun.devId >> 24) & 0xFF;
    return a;
  }

  // Only stN entries are taken, so nst0 and st0l are skipped. Each drive is paired with the first
  // sg entry under its device; a drive without one is left out.
  std::vector<TapeNode> tapeDrives() override {
    std::vector<TapeNode> tapes;
    const std::string root = "/sys/class/scsi_tape";
    DIR* dir = opendir(root.c_str());
    if (!dir) return tapes;
    while (dirent* e = readdir(dir)) {
      // stN is the rewinding node of drive N; nstN, stNl, stNm, stNa are other modes of it.
      std::string n = e->d_name;
      if (n.size() < 3 || n.compare(0, 2, "st") != 0 ||
          !std::all_of(n.begin() + 2, n.end(), [](char c) { return c >= '0' && c <= '9'; }))
        continue;
      DIR* sg = opendir((root + "/" + n + "/device/scsi_generic").c_str());
      if (!sg) continue;
      while (dirent* g = readdir(sg)) {
        std::string gn = g->d_name;
        if (gn.size() > 2 && gn.compare(0, 2, "sg") == 0) {
          tapes.push_back({n, gn});
          break;
        }
      }
      closedir(sg);
    }
    closedir(dir);
    std::sort(tapes.begin(), tapes.end(), [](const TapeNode& a, const TapeNode& b) {
      return std::stoi(a.name.substr(2)) < std::stoi(b.name.substr(2));
    });
    return tapes;
  }

  bool execute(int handle, PassThroughRequest& r) override {
    sg_io_hdr h;
    buildSgIoHeader(r, h);
    int rc;
    do {
      rc = ioctl(handle, SG_IO, &h);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return false;
    r.scsiStatus = h.status;
    r.hostStatus = h.host_status;
    r.driverStatus = h.driver_status;
    r.senseWritten = h.sb_len_wr;
    return true;
  }
};

} // namespace

SgPlatform& linuxSgPlatform() {
  // The instance is built on the first call and shared by every caller after it.
  static LinuxSgPlatform platform;
  return platform;
}

} // namespace vantor::drive
