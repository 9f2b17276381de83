// vantor-cli image read: a CD read raw into a BIN file and its CUE sheet; and the CUE
// branch of burn-image.

#include "cli/audio_drive.h"
#include "cli/command.h"
#include "cli/cue_burn.h"
#include "cli/drive_choice.h"

#include "audiodisc/audio_burner.h"
#include "audiodisc/audio_text.h"
#include "audiodisc/cd_reader.h"
#include "audiodisc/cue_image.h"

#include <atomic>
#include <cstdlib>
#include <iostream>

namespace vantor::cli {

using namespace vantor::audiodisc;

namespace {

// kDriveOption is appended to this text where kImage is registered.
const char* const kImageUsage =
    "Usage: vantor-cli image read [-d DRIVE] [--data-2048] -o DISC.cue\n\n"
    "read    reads every track of the CD's first session raw into DISC.bin and writes the\n"
    "        CUE sheet DISC.cue with the disc's CD-TEXT: audio as 2,352-byte sectors,\n"
    "        data tracks as MODE1/2352 (sync, header, user data and error codes), or\n"
    "        MODE1/2048 (user data only) with --data-2048. `vantor-cli burn-image DISC.cue`\n"
    "        writes such an image disc at once.\n"
    "Drive choice:\n";

// A progress line every tenth of the work.
TImageProgress progressLine(const char* what) {
  // last starts at -1, so the first call always prints. After that a line is printed only when the
  // tenth changes: done 4500 of total 10000 gives tenth 4 and "40 %", and later calls that are
  // still in that tenth print nothing. A total of 0 counts as 100 %. Each call to progressLine
  // makes its own closure with its own state.
  return [what, last = -1](uint64_t done, uint64_t total) mutable {
    const int tenth = total ? static_cast<int>(done * 10 / total) : 10;
    if (tenth == last) return;
    last = tenth;
    std::cout << what << " " << tenth * 10 << " %  (" << FramesToTime(done) << " of " << FramesToTime(total)
              << ")\n"
              << std::flush;
  };
}

// The options are taken before chooseDrive consumes -d, and done() comes after it, so no word is
// left unchecked. Passing !data2048 asks for raw data tracks unless --data-2048 is given.
int read(Args& args) {
  const bool data2048 = args.flag("--data-2048");
  const auto out = args.option("-o");
  drive::TSCSIDevice device;
  chooseDrive(args, device);
  args.done();
  // The -o name must end in ".cue" in any letter case; IsCueSheet checks this.
  if (!out || !IsCueSheet(*out)) throw UsageError("name the CUE sheet to write with -o DISC.cue");
  std::atomic<bool> abort{false};
  const std::string error = ReadCueImage(device, *out, !data2048, abort, progressLine("Reading"));
  if (!error.empty()) throw Failure(error);
  std::cout << "Image written: " << *out << "\n";
  return 0;
}

int run(Args& args) {
  // "read" is the only subcommand; a missing word or any other word is a usage error.
  const auto sub = args.next();
  if (!sub) throw UsageError("name a subcommand: read");
  if (*sub == "read") return read(args);
  throw UsageError("unknown subcommand \"" + *sub + "\"");
}

const Registration kImage({"image", "reads a CD raw into a BIN file and its CUE sheet",
                           std::string(kImageUsage) + kDriveOption, run});

} // namespace

// At least one character must come before the suffix, so ".cue" alone is rejected. The suffix is
// compared upper-cased, so "a.Cue" passes.
bool IsCueSheet(const std::string& path) {
  return path.size() > 4 && UpperAscii(path.substr(path.size() - 4)) == ".CUE";
}

// Sets VANTOR_TRANSPORT for the rest of the process, replacing any earlier value, and then runs
// the burn path with argument words built as if typed: no eject.
int PressCueImage(const std::string& address, const std::string& cue, bool close) {
  ::setenv("VANTOR_TRANSPORT", "library", 1); // the virtual bus, not a drive of the machine
  Args args({"-d", address, cue});
  return BurnCueImage(args, close, false);
}

// Runs read() with "-d ADDRESS -o CUE" and no --data-2048, so data tracks are read as MODE1/2352.
int ExportCueImage(const std::string& address, const std::string& cue) {
  ::setenv("VANTOR_TRANSPORT", "library", 1);
  Args args({"-d", address, "-o", cue});
  return read(args);
}

// Takes the drive and then the sheet operand, and checks for leftovers before loading, so a
// missing operand is a usage error before any file is read. The inner BurnCueImage call takes a
// device and an image, so it resolves to a different overload, not to this one.
int BurnCueImage(Args& args, bool close, bool eject) {
  TKesAudioCDBurner burner;
  chooseAudioDrive(args, burner);
  const auto cue = args.next();
  args.done();
  if (!cue) throw UsageError("no IMAGE given");
  const TCueImage image = LoadCueImage(*cue);
  if (!image.Ok()) throw Failure(image.Error);
  std::cout << "Writing " << image.Tracks.size() << (image.Tracks.size() == 1 ? " track" : " tracks")
            << " disc at once, " << FramesToTime(image.TotalSectors()) << ", to "
            << burner.Device().SelectedName() << "\n"
            << std::flush;
  std::atomic<bool> abort{false};
  std::vector<std::string> notes;
  const std::string error =
      BurnCueImage(burner.Device(), image, close, abort, progressLine("Writing"), &notes);
  // Notes are printed before the error check, so they are shown even when the write failed.
  for (const auto& n : notes) std::cout << "Note: " << n << "\n";
  if (!error.empty()) throw Failure("IMAGE WRITE DONE WITH ERROR - " + error);
  std::cout << "IMAGE WRITE DONE: " << (close ? "disc closed" : "session closed, the disc stays open")
            << "\n";
  // The tray opens only after a successful write; a failure has already thrown.
  if (eject) burner.EjectDisc(true);
  return 0;
}

} // namespace vantor::cli
