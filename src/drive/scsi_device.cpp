/*
 * Finds the optical drives the active transport reaches and selects one of them by its scan line.
 * Construction, or a successful InitializeASPI, runs HostAdapterInquiry(0) to learn the adapter
 * count, then ScanDevices. ScanDevices probes every adapter, target and LUN with Inquiry and keeps
 * one line for each device of type 05h or 04h. SelectDevice parses such a line back into an
 * address, inquires again and sets the drive's quirk flags. DriveLetter maps the current address
 * to a system drive name.
 */
#include "drive/scsi_device.h"

#include "drive/sg_platform.h"
#include "drive/transport.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace vantor::drive {

namespace {
const char* kInvalidDevice = "INVALID DEVICE ID / NOT A CD OR DVD DRIVE";

// Copies length raw bytes of the inquiry answer from offset from, space padding included; the
// shown callers stay within the 128 bytes (8+8, 16+16, 32+4).
std::string field(const std::array<uint8_t, 128>& data, size_t from, size_t length) {
  return std::string(reinterpret_cast<const char*>(data.data()) + from, length);
}

std::string trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  // An all-space string ends up empty: find_last_not_of gives npos, and npos + 1 wraps to 0. The
  // min then keeps erase's count within the now empty string.
  s.erase(0, std::min(s.find_first_not_of(' '), s.size()));
  return s;
}

// Reads a decimal address field up to its separator; nullopt for anything else.
std::optional<uint8_t> number(const std::string& line, size_t& pos, char separator) {
  size_t start = pos;
  unsigned value = 0;
  // At most three digits are read. For "12:3:0,sr0" this reads 12 and stops at ':' with pos 2. For
  // "1234:" it stops at '4', which is not the separator, so the result is nullopt.
  while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9' && pos - start < 3)
    value = value * 10 + static_cast<unsigned>(line[pos++] - '0');
  if (pos == start || pos >= line.size() || line[pos] != separator || value > 255) return std::nullopt;
  ++pos;
  return static_cast<uint8_t>(value);
}
} // namespace

TSCSIDevice::TSCSIDevice() : Sleep([this](int ms) { pause(ms); }) {
  if (drive::ASPIInitialized()) {
    HostAdapterInquiry(0);
    ScanDevices();
  }
}

TSCSIDevice::~TSCSIDevice() {
  // No event after destruction began; a running erase stops waiting and is joined.
  eraseEvents_.close();
  AbandonErase();
}

bool TSCSIDevice::InitializeASPI(bool PreferSPTI, const std::string& DllPath) {
  bool ok = drive::InitializeASPI(PreferSPTI, DllPath);
  if (ok) {
    HostAdapterInquiry(0);
    ScanDevices();
  }
  return ok;
}

bool TSCSIDevice::ReinitializeASPI() { return drive::ReinitializeASPI(); }

bool TSCSIDevice::ASPIInitialized() const { return drive::ASPIInitialized(); }

void TSCSIDevice::DebugMessage(const std::string& Text, uint8_t mType) {
  if (OnDebugMessage) OnDebugMessage(this, Text, mType);
}

void TSCSIDevice::HostAdapterInquiry(uint8_t Adapter) {
  SRB_HAInquiry r{};
  r.SRB_Cmd = SC_HA_INQUIRY;
  r.SRB_HaId = Adapter;
  SendASPI32Command(&r);
  if (r.SRB_Status != SS_COMP) {
    // -1 makes ScanDevices' adapter loop run no times.
    AdapterCount = -1;
    return;
  }
  // A manager that reports no adapters still gets the first seven looked at.
  AdapterCount = r.HA_Count == 0 ? 7 : static_cast<int8_t>(std::min<uint8_t>(r.HA_Count, 127));
  std::memcpy(HaManagerId.data(), r.HA_ManagerId, 16);
  std::memcpy(HaIdentifier.data(), r.HA_Identifier, 16);
}

void TSCSIDevice::ScanDevices() {
  DeviceList.clear();
  // The probe loop overwrites the address and InquiryData for every device, so the selection is
  // saved here and restored after the scan.
  const uint8_t keepAdapter = HostAdapter, keepTarget = TargetId, keepLun = Lun;
  const auto keepInquiry = InquiryData;
  Lun = 0;
  if (DoDebug) {
    const auto library = LoadedLibraryPath();
    DebugMessage(">>> " + TransportName() + (library.empty() ? "" : " (" + library + ")"), kDebugInfo);
  }
  // Copied first, because HostAdapterInquiry inside the loop replaces AdapterCount with each
  // adapter's own answer.
  const int adapters = AdapterCount;
  for (int adapter = 0; adapter < adapters; ++adapter) {
    HostAdapterInquiry(static_cast<uint8_t>(adapter));
    if (DoDebug) {
      std::string manager(reinterpret_cast<const char*>(HaManagerId.data()), 16);
      std::string ident(reinterpret_cast<const char*>(HaIdentifier.data()), 16);
      // The identifier is cut at its first NUL before trimming; the manager id is shown at its
      // full 16 bytes.
      ident = ident.substr(0, ident.find('\0'));
      DebugMessage(">>> " + manager + " (" + trimmed(ident) + ")", kDebugInfo);
    }
    for (uint8_t target = 0; target < 8; ++target) {
      for (uint8_t lun = 0; lun < 8; ++lun) {
        HostAdapter = static_cast<uint8_t>(adapter);
        TargetId = target;
        Lun = lun;
        if (!Inquiry()) continue;
        uint8_t type = InquiryData[0];
        // Only type 05h (MMC) and 04h (write-once) devices are listed; 04h lines are marked as not
        // supported.
        if (type != 0x05 && type != 0x04) continue;
        std::string name = DriveLetter();
        // For example "1:0:0,sr0: " followed by the vendor (8 bytes), product (16) and revision
        // (4), untrimmed.
        std::string line = std::to_string(adapter) + ":" + std::to_string(target) + ":" +
                           std::to_string(lun) + "," + (name.empty() ? "?" : name) + ": " +
                           field(InquiryData, 8, 8) + field(InquiryData, 16, 16) + field(InquiryData, 32, 4);
        if (type == 0x04) line += " (not supported)";
        DeviceList.push_back(line);
      }
    }
  }
  HostAdapter = keepAdapter;
  TargetId = keepTarget;
  Lun = keepLun;
  InquiryData = keepInquiry;
  // Probes of empty addresses fail, so their error text is dropped.
  LastErrorText.clear();
}

void TSCSIDevice::clearSelection() {
  HostAdapter = TargetId = Lun = kNoAddress;
  DeviceLine.clear();
  DeviceType = kNoDeviceType;
}

void TSCSIDevice::SelectDevice(const std::string& Line) {
  // Such a line is too short to hold an address. An empty line clears the selection without a
  // message.
  if (Line.size() <= 4) {
    if (!Line.empty()) DebugMessage(kInvalidDevice, kDebugError);
    clearSelection();
    return;
  }
  // The address is read up to its separators, so that an adapter number of two digits
  // (common for USB drives on Linux) selects as well as a single digit.
  size_t pos = 0;
  auto adapter = number(Line, pos, ':');
  auto target = adapter ? number(Line, pos, ':') : std::nullopt;
  auto lun = target ? number(Line, pos, ',') : std::nullopt;
  if (!lun) {
    DebugMessage(kInvalidDevice, kDebugError);
    clearSelection();
    return;
  }
  HostAdapter = *adapter;
  TargetId = *target;
  Lun = *lun;
  DeviceLine = Line;

  ReadCapabilities();
  // Zeroed so that a failed Inquiry leaves type 0, which the check below rejects.
  InquiryData.fill(0);
  Inquiry();
  DeviceType = InquiryData[0];
  if (DeviceType != 0x05 && DeviceType != 0x04) {
    DebugMessage(kInvalidDevice, kDebugError);
    clearSelection();
    return;
  }
  const std::string product = trimmed(field(InquiryData, 16, 16));
  std::string vendor = trimmed(field(InquiryData, 8, 8));
  QuirkForceUnderrunProtection = product == "CD-W512EB";
  QuirkLinkSizeValid = product == "CRX175E" || product == "CD-RW  CRX800E";
  if (vendor.size() < 3) vendor.resize(3, ' ');
  QuirkSlowReady = product.rfind("UJDA", 0) == 0 || vendor.rfind("TDK", 0) == 0;
  // QuirkNoSpinWait compares the untrimmed 16-byte field, so the trailing padding space has to
  // match as well.
  const std::string rawProduct = field(InquiryData, 16, 16);
  QuirkNoSpinWait = rawProduct == "DVD-RW  DVR-103 " || rawProduct == "DVD-RW  DVR-104 ";
  // This is only reached when the selection succeeded.
  if (OnDeviceChange) OnDeviceChange(this);
}

std::string TSCSIDevice::DriveLetter() {
  if (BuiltinTransportActive()) return BuiltinDriveName(HostAdapter, TargetId, Lun);
  // Through a library: the drive number the library gives for the address. A library
  // that gives none is matched against the system's drives by adapter and target; the
  // library's own answer comes first, since the virtual bus shares addresses with real
  // drives without being one.
  SRB_GetDiskInfo r{};
  r.SRB_Cmd = SC_GET_DISK_INFO;
  r.SRB_HaId = HostAdapter;
  r.SRB_Target = TargetId;
  r.SRB_Lun = Lun;
  SendASPI32Command(&r);
  // The library's own answer is used when it gives one.
  if (r.SRB_Status == SS_COMP) return "vsr" + std::to_string(r.SRB_Int13HDriveInfo);
  SgPlatform& platform = CurrentSgPlatform();
  for (const std::string& name : platform.opticalDrives()) {
    // A drive is opened read-only when read-write fails; one that opens neither way is skipped.
    int h = platform.open(name, OpenMode::ReadWrite);
    if (h < 0) h = platform.open(name, OpenMode::ReadOnly);
    if (h < 0) continue;
    auto a = platform.address(h);
    platform.close(h);
    // Only host and target are compared, not the LUN, and the first matching drive wins.
    if (a && a->host == HostAdapter && a->id == TargetId) return name;
  }
  return "";
}

} // namespace vantor::drive
