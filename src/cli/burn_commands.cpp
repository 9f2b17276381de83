// vantor-cli burn, burn-image, sessions, ls, extract: writing data discs and looking into
// them.

#include "cli/command.h"
#include "cli/cue_burn.h"
#include "cli/drive_choice.h"
#include "cli/job_progress.h"
#include "cli/udf_option.h"
#include "datadisc/burn_jobs.h"
#include "datadisc/disc_extract.h"
#include "datadisc/kes_burner.h"
#include "drive/session_table.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace vantor::datadisc;

namespace vantor::cli {
namespace {

// Usage text for burn; withDrive appends the shared drive option text to it when the command is
// registered, so the -d description is not repeated here.
const char* kBurnUsage =
    "Usage: vantor-cli burn [-d DRIVE] [OPTIONS] SOURCE...\n"
    "\n"
    "Writes files and folders as an ISO 9660 session with Rock Ridge and Joliet names to the\n"
    "disc in the drive (CD-R/RW, DVD-R/RW, DVD+R, DVD+R DL, DVD+RW, DVD-RAM). A folder's\n"
    "contents and single files land at the root of the disc. On a disc that already holds\n"
    "data the new session lists the files of the last session too (they are not written\n"
    "again).\n"
    "\n"
    "Options:\n"
    "  --volume LABEL          volume label (default \"My Volume\")\n"
    "  --speed X|max           write speed: a factor (16, 4.0) or max (default)\n"
    "  --test                  test write: the laser stays off, the disc stays as it was\n"
    "  --close                 close the disc: no session can be added afterwards\n"
    "  --import last|N         list the files of session N (or the last) in the new one\n"
    "  --no-import             the new session lists only the new files\n"
    "  --no-rock-ridge         no Rock Ridge entries: ISO 9660 and Joliet names only\n"
    "  --store-links           store symbolic links in folders as links (needs Rock Ridge)\n"
    "  --udf                   add a UDF tree (revision 1.02, which every UDF reader takes);\n"
    "                          a later session gets a whole new tree that lists the files\n"
    "                          it imports\n"
    "  --udf-revision 1.02|2.01\n"
    "                          the UDF revision to record (implies --udf)\n"
    "  --eject                 open the tray after a successful burn\n"
    "  --opc                   let the drive calibrate its laser first\n"
    "  --no-underrun-protection\n"
    "                          write without buffer underrun protection\n"
    "  --cache MB              read-ahead cache, 2 to 256 MB (default 4)\n"
    "  --verify                read the new session back and compare it with the sources\n"
    "\n"
    "Exit codes: 0 written (and verified), 1 failed (the reason is printed), 2 bad usage.\n";

const char* kBurnImageUsage =
    "Usage: vantor-cli burn-image [-d DRIVE] [--speed X|max] [--test] [--eject] [--opc]\n"
    "                             [--verify] IMAGE\n"
    "\n"
    "Writes an image file block for block to the disc, from its first block, and closes the\n"
    "disc. --verify reads every block back and compares it with the image. A CUE sheet\n"
    "(IMAGE.cue) is written with its BIN file disc at once to a CD-R or CD-RW: audio, data\n"
    "and mixed discs, with their pre-gaps, flags, ISRC and CD-TEXT; the session stays open\n"
    "for another unless --close is given.\n"
    "\n";

const char* kSessionsUsage = "Usage: vantor-cli sessions [-d DRIVE]\n"
                             "\n"
                             "Shows the disc and one line per session: number, start block, size in MB.\n"
                             "\n";

const char* kLsUsage = "Usage: vantor-cli ls [-d DRIVE] [--session N] [PATH]\n"
                       "\n"
                       "Lists a folder of a session of the disc (default: the root of the last session):\n"
                       "size or <DIR>, date, block, name.\n"
                       "\n";

const char* kExtractUsage =
    "Usage: vantor-cli extract [-d DRIVE] [--session N] [--force] DISC-PATH DEST\n"
    "       vantor-cli extract [-d DRIVE] [--session N] [--force] -r DISC-PATH -o DIR\n"
    "       vantor-cli extract [-d DRIVE] [--session N] [--force] --all -o DIR\n"
    "\n"
    "Copies files of a session of the disc (default: the last): one file to DEST (a file,\n"
    "or a folder to put it into); with -r a file or a folder with everything below it into\n"
    "DIR; with --all the whole session into DIR. Modes, times and symbolic links recorded\n"
    "with Rock Ridge are restored. Names that could leave DIR (\"..\", \"/\") are not\n"
    "extracted.\n"
    "\n"
    "Options:\n"
    "  -r DISC-PATH            the file or folder to copy, with everything below it\n"
    "  --all                   the whole session\n"
    "  -o DIR                  the folder to copy into (made when missing)\n"
    "  --force                 replace files that exist (without it they are left alone\n"
    "                          and reported)\n"
    "\n"
    "Exit codes: 0 everything copied, 1 something was not (each is named), 2 bad usage.\n"
    "\n";

// Makes the path absolute and lexically normal, then strips trailing slashes while more than one
// character is left, so "dir/" run from /home gives "/home/dir" and "/" stays "/".
std::string absolutePath(const std::string& p) {
  std::string s = fs::absolute(p).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// The write speed in KB/s from "max" or a factor of the disc's 1X.
uint32_t speedOf(const std::optional<std::string>& text, drive::TDiscType type) {
  // No --speed and "max" both give 0, which apply passes on to SetWriteSpeed unchanged.
  if (!text || *text == "max" || *text == "Max") return 0;
  std::string t = *text;
  // One trailing x or X is dropped so "16x" reads like "16".
  if (!t.empty() && (t.back() == 'x' || t.back() == 'X')) t.pop_back();
  char* end = nullptr;
  const double x = std::strtod(t.c_str(), &end);
  // Rejects an empty factor, trailing text after the number, zero, negatives, NaN (which fails x >
  // 0) and factors above 100.
  if (t.empty() || *end != '\0' || !(x > 0) || x > 100)
    throw UsageError("--speed takes max or a factor such as 16 or 4.0, not \"" + *text + "\"");
  // Rounds the factor times the disc type's 1X rate to the nearest KB/s; if speed1X gave 150, "16"
  // would give 2400 and "4.0" would give 600.
  return static_cast<uint32_t>(x * drive::speed1X(type) + 0.5);
}

// Common options of the two burn commands.
struct TBurnOptions {
  std::optional<std::string> speed;
  bool test = false, close = false, eject = false, opc = false, verify = false, noUnderrun = false;
  void take(Args& args) {
    speed = args.option("--speed");
    test = args.flag("--test");
    close = args.flag("--close");
    eject = args.flag("--eject");
    opc = args.flag("--opc");
    verify = args.flag("--verify");
    noUnderrun = args.flag("--no-underrun-protection");
  }
  // A bad --speed surfaces here as a UsageError, only after the drive and disc are known.
  // burnImage sets FinalizeDisc again after this call.
  void apply(TKesBurner& b) const {
    b.SetWriteSpeed(speedOf(speed, b.DiscType()));
    b.TestWrite = test;
    b.FinalizeDisc = close;
    b.PerformOPC = opc;
    b.Verify = verify;
    b.UnderrunProtection = !noUnderrun;
  }
};

// Debug lines raised while the compilation is put together (before the job runs).
void showMessages(TKesBurner& burner) {
  // Replaces the burner's debug handler so each engine message is printed with the severity
  // TBurnerJob derives from its text and type.
  burner.OnDebugMessage = [](drive::TSCSIDevice*, const std::string& text, uint8_t type) {
    printMessage({TBurnerJob::SeverityOf(text, type), text});
  };
}

// Runs a burn job until it ends: the progress line on a terminal shows what was written,
// the read-ahead and the drive buffer and the file being written.
platform::JobResult runWrite(TBurnerJob& job, platform::MainLoop& loop, bool announce) {
  TKesBurner& burner = job.Burner();
  bool announced = !announce;
  const auto say = [&](uint64_t total) {
    if (announced || total == 0) return;
    announced = true;
    std::cout << "Writing " << megabytes(total) << " MB\n" << std::flush;
  };
  JobView view;
  view.poll = [&](const platform::JobProgress& p) {
    if (p.phase == "Writing" || p.phase == "Closing session" || p.phase == "Verifying") say(p.total);
  };
  view.format = [&](const platform::JobProgress& p) {
    const uint32_t size = burner.DriveBufferSize();
    const uint32_t free = burner.DriveBufferFree();
    // Drive buffer fill in percent. min guards against a free figure above the size, and a size of
    // 0 gives 0; for example, size 4096 with free 1024 gives 75.
    const int drive = size ? static_cast<int>((uint64_t{size} - std::min(free, size)) * 100 / size) : 0;
    std::string file = p.item;
    // Long file names keep their last 37 characters behind "...", so the column is at most 40
    // characters wide.
    if (file.size() > 40) file = "..." + file.substr(file.size() - 37);
    return megabytes(p.done) + " of " + megabytes(p.total) + " MB  buffer " +
           std::to_string(burner.CacheFillPercent()) + " %  drive " + std::to_string(drive) + " %  " + file;
  };
  platform::JobResult r = runJob(job, loop, view);
  // When no poll saw a total, the announcement is made after a successful job from the session's
  // size in 2048-byte blocks.
  if (r.ok()) say(burner.SessionBlocks() * 2048);
  return r;
}

// All options are taken from args before chooseDrive and rest(), so what remains in rest() are the
// SOURCE operands.
int burn(Args& args) {
  const std::string label = args.option("--volume").value_or("My Volume");
  TBurnOptions options;
  options.take(args);
  const auto import = args.option("--import");
  const bool noImport = args.flag("--no-import");
  // --cache must lie between 2 and 256 MB; without it 4 MB is used.
  const long long cacheMB = args.integer("--cache", 2, 256).value_or(4);
  const bool noRockRidge = args.flag("--no-rock-ridge");
  const bool storeLinks = args.flag("--store-links");
  const TUdfRevision udf = takeUdfOption(args);
  if (noRockRidge && storeLinks) throw UsageError("--store-links needs Rock Ridge (drop --no-rock-ridge)");
  if (import && noImport) throw UsageError("--import and --no-import exclude each other");
  // When neither --import nor --no-import is given, importRequest keeps its default mode.
  TImportRequest importRequest;
  if (noImport) importRequest.mode = TImportRequest::Mode::None;
  if (import && *import == "last") importRequest.mode = TImportRequest::Mode::Last;
  if (import && *import != "last") {
    char* end = nullptr;
    const long n = std::strtol(import->c_str(), &end, 10);
    // Accepts only a whole decimal number from 1 to 254; "3a", "" and "0" are usage errors.
    if (import->empty() || *end != '\0' || n < 1 || n > 254)
      throw UsageError("--import takes last or a session number from 1 to 254");
    importRequest.mode = TImportRequest::Mode::Number;
    importRequest.number = static_cast<int>(n);
  }
  TKesBurner burner;
  chooseDrive(args, burner);
  std::vector<std::string> sources = args.rest();
  if (sources.empty()) throw UsageError("no SOURCE given");
  // Every source is checked before any drive work starts. stat follows symbolic links, so a link
  // to a folder counts as a folder here.
  for (const std::string& s : sources) {
    struct stat st {};
    if (stat(s.c_str(), &st) != 0) throw Failure("cannot read \"" + s + "\": no such file or folder");
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
      throw Failure("\"" + s + "\" is neither a file nor a folder");
  }

  LoopScope scope;
  showMessages(burner);
  burner.SkipUnreadableFiles = true; // the engine warns about each one
  // The engine decides skip itself; this callback only reports it. An empty full path marks an
  // entry taken over from an imported session.
  burner.OnAddFile = [](std::string_view fullPath, std::string&, std::string&, TDateTime&, uint32_t, uint64_t,
                        bool& skip) {
    const std::string path(fullPath);
    if (path.empty()) return; // a file of an imported session: it stays where it is on the disc
    if (skip) std::cerr << "warning: skipped, name too long: " << path << "\n";
  };

  burner.ClearCompilation(600000, 65535);
  burner.SetRockRidge(!noRockRidge);
  burner.SetStoreLinks(storeLinks);
  burner.Udf = udf;
  // Each source goes into the root "\\": a folder with its contents, a file by itself. This is why
  // the contents of two folders share the root of the disc.
  for (const std::string& s : sources) {
    const std::string path = absolutePath(s);
    struct stat st {};
    // The result of stat is not checked again; the loop above already required each source to
    // exist as a file or folder.
    stat(path.c_str(), &st);
    if (S_ISDIR(st.st_mode))
      burner.AddFolder("\\", path, false, false, true, 63, "*.*");
    else
      burner.AddFile("\\", path, false);
  }
  // Stops before writing when every source yielded nothing, for example empty folders or
  // unreadable files skipped by the engine.
  if (burner.FileCount() == 0) throw Failure("nothing to write: no file or folder was added");

  options.apply(burner);
  burner.IdVolume = label;
  // Converts MB to bytes by shifting 20 bits, so the default 4 becomes 4194304.
  burner.SetCacheSize(static_cast<uint64_t>(cacheMB) << 20);
  burner.DateCreation = burner.DateModification = std::chrono::system_clock::now();
  // The burn decides on its worker which session it lists besides the new files.
  burner.ImportChoice = importRequest;

  // runWrite with announce true prints the size once writing starts. A failed job becomes a
  // Failure that carries the engine's error text.
  TBurnJob job(burner);
  const platform::JobResult result = runWrite(job, scope.loop(), true);
  if (!result.ok()) throw Failure("BURN PROCESS DONE WITH ERROR - " + result.error);
  std::cout << (options.test ? "TEST WRITE DONE" : "BURN PROCESS DONE") << "\n";
  if (options.eject) burner.Eject(true);
  return 0;
}

// A CUE sheet goes to BurnCueImage with the untouched args and the parsed --close and --eject
// flags. Any other image is written by TImageBurnJob.
int burnImage(Args& args) {
  TBurnOptions options;
  options.take(args);
  // A CUE sheet is written disc at once with its BIN.
  Args probe = args;
  probe.option("-d");
  if (const auto image = probe.next(); image && IsCueSheet(*image))
    return BurnCueImage(args, options.close, options.eject);
  TKesBurner burner;
  chooseDrive(args, burner);
  auto image = args.next();
  if (!image) throw UsageError("no IMAGE given");
  args.done();
  LoopScope scope;
  showMessages(burner);
  options.apply(burner);
  // Forced after apply, so an image written here always closes the disc, whatever --close said.
  burner.FinalizeDisc = true;
  // Waits up to 5000 for the drive before the job starts, so a missing disc is reported with the
  // drive's own error text.
  if (!burner.TestUnitReady(5000)) throw Failure("the drive is not ready (" + burner.LastErrorText + ")");
  TImageBurnJob job(burner, absolutePath(*image));
  const platform::JobResult result = runWrite(job, scope.loop(), false);
  if (!result.ok()) throw Failure("ISO WRITE/BURN PROCESS DONE WITH ERROR - " + result.error);
  std::cout << "ISO WRITE/BURN PROCESS DONE\n";
  if (options.eject) burner.Eject(true);
  return 0;
}

// Pads on the left and never truncates; padLeft("7", 3, '0') gives "007", and a longer string
// comes back unchanged.
std::string padLeft(std::string s, size_t width, char c) {
  if (s.size() < width) s.insert(0, width - s.size(), c);
  return s;
}

int sessions(Args& args) {
  TKesBurner burner;
  chooseDrive(args, burner);
  args.done();
  drive::TDisc disc;
  burner.GetDiscInfo(disc);
  // Reports no disc and a drive that is not ready the same way, with exit status 1 and no
  // exception.
  if (!disc.DiscPresent || !burner.TestUnitReady(5000)) {
    std::cout << "     Error getting session information\n";
    return 1;
  }
  const drive::TDiscType code = burner.DiscType();
  const int n = burner.SessionCount();
  const auto mb = [](uint64_t blocks) {
    char buf[48];
    // Converts 2048-byte blocks to MB with two decimals; 1000 blocks print as "1.95 MB".
    std::snprintf(buf, sizeof buf, "%.2f MB", static_cast<double>(blocks) * 2048.0 / 1048576.0);
    return std::string(buf);
  };
  // One reading of the figures, so used and free agree (also around a track left open).
  const drive::TDiscFigures figures = burner.ReadDiscFigures();
  std::cout << "Medium  : " << drive::DiscTypeName(code) << "\n";
  std::cout << "Disc Size  : " << mb(figures.TotalBlocks) << "\n";
  std::cout << "Used Space  : " << mb(figures.UsedBlocks) << ",  Sessions : " << n << "\n";
  const uint32_t freeBlocks = figures.FreeBlocks;
  const int16_t status = figures.Status;
  std::cout << "Free Space  : " << mb(freeBlocks) << ", "
            << (status == -1  ? "Disc Status unknown"
                : status == 2 ? "Disc Closed/Finalized"
                              : "Disc is Open")
            << "\n";
  std::cout << " Number     Start     Size\n";
  // A session starts at its first track, which is not the track of its number once a
  // session holds several tracks.
  for (const drive::TSessionExtent& session : drive::ReadSessionTable(burner, n)) {
    // 512 blocks of 2048 bytes make one MB. Adding 256 rounds to the nearest MB, so 1000 blocks
    // give (1256 / 512) = 2.
    const auto size = (static_cast<uint64_t>(session.Blocks) + 256) / 512;
    // Row layout: the session number zero-padded to three digits, the start block right-aligned in
    // 8 characters and the size in 4. Sessions that ReadSessionTable marks incomplete get a note
    // that points to the close command.
    std::cout << "  " << padLeft(std::to_string(session.Number), 3, '0') << "    "
              << padLeft(std::to_string(session.Start), 8, ' ') << "   "
              << padLeft(std::to_string(size), 4, ' ') << " MB"
              << (session.Incomplete ? "  incomplete: a burn was cut short (vantor-cli close)" : "") << "\n";
  }
  return 0;
}

// Imports a session into a fresh tree of the burner; returns the root.
TDEntry* importForViewing(Args& args, TKesBurner& burner) {
  const auto session = args.integer("--session", 1, 254);
  chooseDrive(args, burner);
  burner.OnDebugMessage = [](drive::TSCSIDevice*, const std::string& text, uint8_t type) {
    // Only messages of type kDebugError or type 4 are shown, on stderr; everything else the import
    // reports is dropped.
    if (type == drive::kDebugError || type == 4) std::cerr << text << "\n";
  };
  // Starts from an empty compilation, so the tree holds only what ImportSession reads from the
  // disc.
  burner.ClearCompilation(600000, 65535);
  // The second try answers for the disc when the first only reported a disc change.
  if (!burner.TestUnitReady(5000) && !burner.TestUnitReady(5000))
    throw Failure("no disc in " + burner.DeviceLine +
                  (burner.LastErrorText.empty() ? "" : " (" + burner.LastErrorText + ")"));
  // Checked before the import, so a blank disc gives its own message instead of a failed read.
  if (burner.SessionCount() == 0) throw Failure("the disc holds no session");
  if (!burner.ImportSession(session ? static_cast<int>(*session) : -1, nullptr))
    throw Failure("the session could not be read");
  return burner.Tree().Root();
}

// A disc path ("/a/b", "a\\b") as the tree's directory path.
std::string treePath(std::string p) {
  for (auto& c : p)
    if (c == '/') c = '\\';
  while (!p.empty() && p.front() == '\\') p.erase(0, 1);
  while (!p.empty() && p.back() == '\\') p.pop_back();
  return p;
}

// Splits at the last backslash: "a\\b\\c" looks up folder "\\a\\b" and then "c" inside it, and a
// name without a backslash is looked up in the root. dir is set to null, and the result is null,
// when the parent folder is missing.
TFEntry* findEntry(TKesBurner& burner, const std::string& path, TDEntry*& dir) {
  const std::string p = treePath(path);
  const auto cut = p.rfind('\\');
  dir = cut == std::string::npos ? burner.Tree().Root() : burner.FindDir("\\" + p.substr(0, cut));
  if (!dir) return nullptr;
  return burner.FindInDir(dir, cut == std::string::npos ? p : p.substr(cut + 1));
}

int ls(Args& args) {
  TKesBurner burner;
  TDEntry* dir = importForViewing(args, burner);
  // An omitted path, "" or "/" lists the root of the session.
  if (auto path = args.next()) {
    const std::string p = treePath(*path);
    if (!p.empty()) {
      TDEntry* parent = nullptr;
      TFEntry* e = findEntry(burner, p, parent);
      // A path that names a file is rejected like a missing one, because only folders can be
      // listed.
      if (!e || !e->SubDir) throw Failure("no folder \"" + *path + "\" in the session");
      dir = e->SubDir;
    }
  }
  args.done();
  // Children are printed in the tree's own order, by following NextEntry.
  for (TFEntry* e = dir->FirstChild; e; e = e->NextEntry) {
    // Dates are shown in local time.
    const std::time_t t = std::chrono::system_clock::to_time_t(e->EntryDate);
    std::tm tm{};
    localtime_r(&t, &tm);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &tm);
    // Columns: the size or <DIR> right-aligned in 12 characters, the date, the extent block of a
    // file (blank for folders) in 8, and the long name, with "/" after folders.
    std::cout << padLeft(e->SubDir ? "<DIR>" : std::to_string(e->EntrySize), 12, ' ') << "  " << date << "  "
              << padLeft(e->SubDir ? "" : std::to_string(e->IsoExtent), 8, ' ') << "  " << e->LongName
              << (e->SubDir ? "/" : "") << "\n";
  }
  return 0;
}

// Prints what an extraction did; a failed entry is an error of the command.
int extractResult(const TExtractReport& report, const std::string& into) {
  for (const std::string& line : report.errors) std::cerr << "vantor-cli extract: " << line << "\n";
  std::cout << "extracted " << report.files << (report.files == 1 ? " file" : " files");
  if (report.folders > 0)
    std::cout << " in " << report.folders << (report.folders == 1 ? " folder" : " folders");
  std::cout << " (" << report.bytes << " bytes) to " << into << "\n";
  if (!report.ok())
    throw Failure(std::to_string(report.errors.size()) +
                  (report.errors.size() == 1 ? " entry was" : " entries were") + " not extracted");
  return 0;
}

int extract(Args& args) {
  const bool all = args.flag("--all");
  const auto tree = args.option("-r");
  const auto out = args.option("-o");
  TExtractOptions options;
  options.overwrite = args.flag("--force");
  if (all && tree) throw UsageError("-r and --all exclude each other");
  // -o must be given exactly when -r or --all is; "-o DIR" alone and "-r X" without -o are both
  // usage errors.
  if ((all || tree) != out.has_value()) throw UsageError("-r DISC-PATH and --all go with -o DIR");
  TKesBurner burner;
  // The root it returns is not needed here; the later lookups go through burner.
  importForViewing(args, burner);

  if (out) {
    args.done();
    std::error_code ec;
    // An error from create_directories is ignored, and an existing folder is fine. The
    // is_directory check decides whether DIR can be used.
    fs::create_directories(*out, ec);
    if (!fs::is_directory(*out, ec)) throw Failure("cannot make the folder \"" + *out + "\"");
    TExtractReport report;
    // --all, and a -r path that reduces to the root ("/" or ""), both copy the whole session. tree
    // is only dereferenced when all is false, and -o then implies -r was given.
    if (all || treePath(*tree).empty()) {
      ExtractFolderContents(burner, *burner.Tree().Root(), *out, options, report);
    } else {
      TDEntry* dir = nullptr;
      const TFEntry* e = findEntry(burner, *tree, dir);
      if (!e) throw Failure("no file or folder \"" + *tree + "\" in the session");
      ExtractEntry(burner, *e, *out, options, report);
    }
    return extractResult(report, *out);
  }

  // Single-file mode: both operands are required, and folders are refused below.
  auto path = args.next();
  auto dest = args.next();
  if (!path || !dest) throw UsageError("extract needs DISC-PATH and DEST (or -r DISC-PATH -o DIR)");
  args.done();
  TDEntry* dir = nullptr;
  TFEntry* e = findEntry(burner, *path, dir);
  if (!e) throw Failure("no file \"" + *path + "\" in the session");
  if (e->SubDir)
    throw Failure("You can not extract directory, " + e->LongName + " is a directory (-r copies folders)");
  std::error_code ec;
  // An existing folder as DEST takes the file under its disc name, through the same ExtractEntry
  // path and report as -r.
  if (fs::is_directory(*dest, ec)) {
    TExtractReport report;
    ExtractEntry(burner, *e, *dest, options, report);
    return extractResult(report, *dest);
  }
  // DEST names the file itself: any name of the disc is fine here.
  if (fs::exists(fs::symlink_status(*dest, ec))) {
    if (!options.overwrite) throw Failure("\"" + *dest + "\" exists (--force replaces it)");
    // A failed remove is not reported here; ExtractFile then fails and names DEST.
    fs::remove(*dest, ec);
  }
  if (!burner.ExtractFile(e, *dest)) throw Failure("the file could not be extracted to \"" + *dest + "\"");
  std::cout << "extracted " << e->LongName << " (" << e->EntrySize << " bytes) to " << *dest << "\n";
  return 0;
}

// Each usage text gets the shared drive option description appended.
std::string withDrive(const char* usage) { return std::string(usage) + kDriveOption; }

// Each Registration bundles a command's name, one-line summary, full usage text and handler.
const Registration burnCommand{
    {"burn", "writes files and folders to the disc as a data session", withDrive(kBurnUsage), burn}};
const Registration burnImageCommand{
    {"burn-image", "writes an image file to the disc", withDrive(kBurnImageUsage), burnImage}};
const Registration sessionsCommand{
    {"sessions", "shows the disc's sessions: number, start, size", withDrive(kSessionsUsage), sessions}};
const Registration lsCommand{{"ls", "lists a folder of a session of the disc", withDrive(kLsUsage), ls}};
const Registration extractCommand{{"extract",
                                   "copies files and folders of a session of the disc to local ones",
                                   withDrive(kExtractUsage), extract}};

} // namespace
} // namespace vantor::cli
