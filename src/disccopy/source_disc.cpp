#include "disccopy/source_disc.h"

#include "platform/byte_order.h"

#include <algorithm>
#include <cstring>

namespace vantor::disccopy {

namespace {

// The primary volume descriptor at the session's block 16: its volume size and label.
void readVolume(drive::TSCSIDevice& device, TSourceDisc& disc) {
  uint8_t block[2048];
  if (!device.Read10(disc.DataStart + 16, 1, sizeof block, block)) return;
  if (block[0] != 1 || std::memcmp(block + 1, "CD001", 5) != 0) return;
  disc.VolumeBlocks = platform::getLE32(block + 80);
  std::string label(reinterpret_cast<const char*>(block + 40), 32);
  while (!label.empty() && (label.back() == ' ' || label.back() == '\0')) label.pop_back();
  disc.VolumeLabel = label;
}

} // namespace

TSourceDisc ProbeSource(drive::TSCSIDevice& device) {
  TSourceDisc disc;
  // The second try answers for the disc when the first only reported that it changed.
  if (!device.TestUnitReady(5000) && !device.TestUnitReady(5000)) return disc;
  const drive::TDiscFigures figures = device.ReadDiscFigures();
  disc.Type = figures.Type;
  if (figures.Status == 0 && !drive::isOverwritable(figures.Type)) {
    disc.Kind = TSourceKind::Blank;
    return disc;
  }
  const audiodisc::TAudioToc toc = audiodisc::ReadAudioToc(device);
  if (!toc.Ok() || toc.Tracks.empty()) {
    disc.Kind = figures.Status == 0 ? TSourceKind::Blank : TSourceKind::Unreadable;
    disc.Error = toc.Error.empty() ? "it holds no tracks" : toc.Error;
    return disc;
  }
  disc.Tracks = toc.Tracks;
  disc.Sessions = toc.Sessions;
  const auto audio =
      std::count_if(toc.Tracks.begin(), toc.Tracks.end(), [](const auto& t) { return t.Audio(); });
  const auto data = static_cast<long>(toc.Tracks.size()) - audio;
  if (audio && data) {
    disc.Kind = TSourceKind::Mixed;
    return disc;
  }
  if (audio) {
    disc.Kind = TSourceKind::Audio;
    return disc;
  }
  const audiodisc::TCdTrack& last = toc.Tracks.back();
  disc.Kind = data > 1 || toc.Sessions > 1 ? TSourceKind::MultiSession : TSourceKind::Data;
  disc.DataStart = last.Start;
  disc.DataBlocks = last.Length;
  readVolume(device, disc);
  // An overwritable disc is one track as large as the disc: only its volume is data.
  if (drive::isOverwritable(figures.Type) && disc.VolumeBlocks) disc.DataBlocks = disc.VolumeBlocks;
  if (drive::isOverwritable(figures.Type) && !disc.VolumeBlocks) disc.Kind = TSourceKind::Blank;
  return disc;
}

} // namespace vantor::disccopy
