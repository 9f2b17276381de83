/*
 * Matches a wanted drive against drive list lines and selects the drive a line names. In a line
 * such as "H:T:L,NAME: ...", the address runs up to the first comma and the name from that comma
 * to the next colon. A running transport is kept; otherwise the environment picks which transport
 * is tried first.
 */
#include "drive/drive_choice.h"

#include "drive/transport.h"

#include <cstdio>
#include <cstdlib>

namespace vantor::drive {

namespace {
// "H:T:L,NAME: ..." -> its address part and its name.
std::string addressOf(const std::string& line) { return line.substr(0, line.find(',')); }
} // namespace

// For example, "1:0:0,sr0: vendor" gives "sr0". A line with no comma, or with no colon after it,
// gives "".
std::string DriveNameOf(const std::string& line) {
  auto comma = line.find(',');
  auto colon = line.find(':', comma);
  return comma == std::string::npos || colon == std::string::npos ? ""
                                                                  : line.substr(comma + 1, colon - comma - 1);
}

// Only the exact value "library" turns the preference off; unset or any other text keeps real
// drives first.
bool PreferDrivesTransport() {
  const char* choice = std::getenv("VANTOR_TRANSPORT");
  return !(choice && std::string(choice) == "library");
}

bool StartTransport(TSCSIDevice& device, std::string& error) {
  if (device.ASPIInitialized()) return true;
  if (device.InitializeASPI(PreferDrivesTransport(), "")) return true;
  error = "no drive transport: no optical drive can be opened and the ASPI library (" +
          std::string(ASPI_LIBRARY_NAME) + ") cannot be loaded";
  return false;
}

// Lines are tried in list order, and the first match wins.
std::string FindDriveLine(const std::vector<std::string>& lines, const std::string& wanted) {
  if (wanted.empty()) return lines.empty() ? std::string() : lines.front();
  for (const auto& l : lines)
    if (l == wanted || addressOf(l) == wanted || DriveNameOf(l) == wanted) return l;
  return {};
}

bool SelectDriveLine(TSCSIDevice& device, const std::string& line, std::string& error) {
  auto address = addressOf(line);
  unsigned h = 0, t = 0, l = 0;
  if (std::sscanf(address.c_str(), "%u:%u:%u", &h, &t, &l) == 3) {
    device.HostAdapter = static_cast<uint8_t>(h);
    device.TargetId = static_cast<uint8_t>(t);
    device.Lun = static_cast<uint8_t>(l);
    // The probe runs only for a three-number address. A failure other than a timeout, such as no
    // disc, still lets the selection go on.
    if (!device.TestUnitReady(5000) && device.LastErrorText == "COMMAND TIMEOUT") {
      error = "the drive " + line + " does not answer (COMMAND TIMEOUT)";
      return false;
    }
  }
  device.SelectDevice(line);
  // HostAdapter holding kNoAddress after selection is taken as failure.
  if (device.HostAdapter == kNoAddress) {
    error = "cannot select " + line;
    return false;
  }
  return true;
}

} // namespace vantor::drive
