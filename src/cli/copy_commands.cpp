// vantor-cli copy: copying a disc to a disc in another drive, or in the same one.

#include "cli/command.h"
#include "cli/drive_choice.h"
#include "cli/job_progress.h"
#include "disccopy/disc_copy_job.h"

#include <iostream>

namespace vantor::cli {
namespace {

using disccopy::TCopyMode;

// Help text for "vantor-cli help copy". Its option list has to match what copy() actually reads;
// the 600-second default for --wait is applied in copy() through value_or. When --temp is absent,
// TempFolder keeps the value the request starts with.
const char* kCopyUsage =
    "Usage: vantor-cli copy --from DRIVE|FOLDER --to DRIVE [--via-image|--exact] [--verify]\n"
    "                       [--keep-image PATH] [--wait SECONDS] [--temp FOLDER]\n"
    "\n"
    "Copies the disc in one drive to the blank disc in another. By default the files are\n"
    "copied and the copy is written while the source is read. --via-image builds an image\n"
    "of the files first and then burns it. --exact reads the data track of a single-session\n"
    "data disc block for block and burns that image, so a bootable disc stays bootable; a\n"
    "disc of several sessions is copied by its files. An audio CD is copied track by track\n"
    "in every mode. A FOLDER (a mounted disc, or any folder) is copied by its files.\n"
    "\n"
    "With the same drive for --from and --to the copy goes through an image: once the\n"
    "source is read the tray opens and the command waits for a blank disc. A direct copy\n"
    "needs two drives.\n"
    "\n"
    "Options:\n"
    "  --from DRIVE|FOLDER  the source: a drive (its line, address H:T:L or name such as\n"
    "                       sr0) or a folder (a name with a \"/\" in it)\n"
    "  --to DRIVE           the writer\n"
    "  --via-image          build an image of the files first, then burn it\n"
    "  --exact              copy the data track block for block\n"
    "  --verify             compare the copy with the source after writing\n"
    "  --keep-image PATH    keep the image (a new file) after the copy\n"
    "  --wait SECONDS       one drive: how long to wait for a blank disc (default 600;\n"
    "                       0 waits until Ctrl-C)\n"
    "  --temp FOLDER        where the working files go (default ~/.cache/vantor)\n"
    "\n"
    "Working files (the image, the files read off a disc) live in a private folder that is\n"
    "deleted when the copy ends. Ctrl-C stops the copy.\n"
    "\n"
    "Exit codes: 0 copied, 1 failed (the reason is printed), 2 bad usage.\n";

// Turns a progress count into the megabytes text. "blocks" counts 2048-byte data blocks and
// "sectors" counts 2352-byte raw CD sectors; any other unit is passed on as bytes. For example,
// 1000 sectors becomes megabytes(2,352,000).
std::string unitsAsMB(uint64_t n, const std::string& unit) {
  if (unit == "blocks") return megabytes(n * 2048);
  if (unit == "sectors") return megabytes(n * 2352);
  return megabytes(n);
}

// Every option is taken out of args first, and done() then rejects any leftover word. Only after
// that are the combinations checked, so a stray operand is reported before a missing --from is.
// Every check throws UsageError (exit 2) before a transport is started or a job is built.
int copy(Args& args) {
  disccopy::TCopyRequest request;
  const auto from = args.option("--from");
  const auto to = args.option("--to");
  const bool viaImage = args.flag("--via-image");
  const bool exact = args.flag("--exact");
  request.Verify = args.flag("--verify");
  // Both paths are made absolute against the current directory while the options are parsed.
  if (const auto keep = args.option("--keep-image")) request.KeepImage = std::filesystem::absolute(*keep);
  if (const auto temp = args.option("--temp")) request.TempFolder = std::filesystem::absolute(*temp);
  // --wait must lie between 0 and 86400 and falls back to 600 when absent; the usage text says 0
  // waits until Ctrl-C.
  request.BlankWaitSeconds = static_cast<int>(args.integer("--wait", 0, 86400).value_or(600));
  args.done();
  if (!from || from->empty()) throw UsageError("copy needs --from");
  if (!to || to->empty()) throw UsageError("copy needs --to");
  if (viaImage && exact) throw UsageError("--via-image and --exact exclude each other");
  // The two flags were shown above to exclude each other, so Exact, ViaImage and Direct map one to
  // one to --exact, --via-image and neither.
  request.Mode = exact ? TCopyMode::Exact : viaImage ? TCopyMode::ViaImage : TCopyMode::Direct;
  // A Direct copy builds no image, so there would be nothing to keep.
  if (!request.KeepImage.empty() && request.Mode == TCopyMode::Direct)
    throw UsageError("--keep-image needs --via-image or --exact");
  // Any "/" marks a folder, as in "./disc" or "/media/cd". "sr0" or "1:0:0" is a drive, and so is
  // a bare relative name such as "disc".
  if (from->find('/') != std::string::npos)
    request.SourceFolder = std::filesystem::absolute(*from);
  else
    request.SourceDrive = *from;
  request.TargetDrive = *to;

  // Starting the transport on a separate device first makes copy fail with the transport's own
  // reason, as Failure, before the job begins.
  drive::TSCSIDevice probe;
  startTransport(probe); // names the reason when there is no transport at all

  // The scope is declared before the job, so it outlives both the job and runJob.
  LoopScope scope;
  disccopy::TDiscCopyJob job(request);
  JobView view;
  view.keepLastLine = false;
  // Example: phase "Writing", 10 of 20 blocks, item "a.txt" gives "Writing  <10 blocks in MB> of
  // <20 blocks in MB> MB  a.txt". The size part appears only when total is nonzero.
  view.format = [](const platform::JobProgress& p) {
    std::string line = p.phase;
    if (p.total) line += "  " + unitsAsMB(p.done, p.unit) + " of " + unitsAsMB(p.total, p.unit) + " MB";
    std::string item = p.item;
    // An item longer than 40 characters keeps its last 37, behind "...", so the result is exactly
    // 40.
    if (item.size() > 40) item = "..." + item.substr(item.size() - 37);
    if (!item.empty()) line += "  " + item;
    return line;
  };
  const platform::JobResult r = runJob(job, scope.loop(), view);
  // A failed job becomes Failure (exit 1) with the job's own error text.
  if (!r.ok()) throw Failure("COPY FAILED - " + r.error);
  if (!request.KeepImage.empty()) std::cout << "image kept: " << request.KeepImage.string() << "\n";
  return 0;
}

// The static object registers the command while the program starts.
const Registration copyCommand{
    {"copy", "copies a disc to another disc (by files, through an image, or exactly)", kCopyUsage, copy}};

} // namespace
} // namespace vantor::cli
