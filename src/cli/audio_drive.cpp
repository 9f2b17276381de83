// The audio writer's drive as -d names it.

#include "cli/audio_drive.h"

#include "cli/drive_choice.h"
#include "drive/drive_choice.h"

#include <algorithm>

namespace vantor::cli {

using audiodisc::TKesAudioCDBurner;

// The description lines are gathered in device order, so a line's position in the vector is the
// index that SelectDeviceIndex takes.
void chooseAudioDrive(Args& args, TKesAudioCDBurner& burner) {
  const std::string wanted = args.option("-d").value_or("");
  if (!burner.InitializeDevices()) {
    drive::TSCSIDevice probe;
    startTransport(probe); // names the reason when there is no transport at all
    throw Failure("no CD or DVD drive found");
  }
  std::vector<std::string> lines;
  for (int i = 0; i < burner.DeviceCount(); ++i) lines.push_back(burner.DeviceDescription(i));
  const std::string line = drive::FindDriveLine(lines, wanted);
  // std::find returns the first equal line, so if two drives have the same description, the lower
  // index wins.
  const auto at = std::find(lines.begin(), lines.end(), line);
  // An empty line from FindDriveLine also counts as no match; the error then lists every drive
  // line, one per indented row.
  if (line.empty() || at == lines.end()) {
    std::string list;
    for (const auto& l : lines) list += "\n  " + l;
    throw Failure("no drive \"" + wanted + "\"; the drives are:" + list);
  }
  // The index is the iterator's distance from the start of the vector.
  if (!burner.SelectDeviceIndex(static_cast<int>(at - lines.begin())))
    throw Failure("the drive " + line + " does not answer: " + burner.Device().LastCommandError());
}

} // namespace vantor::cli
