// vantor-cli iso: builds ISO 9660 / Joliet / El Torito image files from local files and
// folders, through the same compilation, layout and write pipeline as the data window.

#include "cli/command.h"
#include "cli/job_progress.h"
#include "cli/udf_option.h"
#include "datadisc/burn_jobs.h"
#include "datadisc/kes_burner.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace vantor::datadisc;

namespace vantor::cli {
namespace {

// Handed to the registration at the end of the file as the command's help; the ranges it states
// are the bounds build passes to args.integer.
const char* kUsage =
    "Usage: vantor-cli iso build -o OUT.iso [OPTIONS] SOURCE...\n"
    "\n"
    "Builds an ISO 9660 image with Rock Ridge and Joliet names (and optionally an El Torito\n"
    "boot image) from files and folders. Folders are added with all their subfolders, files\n"
    "one by one. Rock Ridge keeps names of up to 255 bytes, modes, owners, times and hard\n"
    "links; a name too long for Joliet gets a shortened Joliet name (with a note). Links to\n"
    "files are followed unless --store-links is given, broken links skipped, and links back\n"
    "into a folder being added are not followed again. Files that cannot be read, and names\n"
    "longer than 255 bytes (109 characters without Rock Ridge), are skipped with a warning.\n"
    "Files of 4 GiB or more are recorded in several extents (ISO 9660 level 3).\n"
    "With --udf the image is an ISO 9660 / UDF bridge: a UDF tree over the same files, with\n"
    "the same names, times and modes, which DVD players, Windows, macOS and Linux read, and\n"
    "in which a file of 4 GiB or more is one file of one run of blocks.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE   the image file to write (an existing file is replaced)\n"
    "  --volume LABEL      volume label (default \"My Volume\")\n"
    "  --no-joliet         no Joliet tree\n"
    "  --no-rock-ridge     no Rock Ridge entries: ISO 9660 (and Joliet) names only\n"
    "  --udf               add a UDF tree (revision 1.02, which every UDF reader takes)\n"
    "  --udf-revision 1.02|2.01\n"
    "                      the UDF revision to record (implies --udf)\n"
    "  --store-links       store symbolic links in folders as links (needs Rock Ridge)\n"
    "  --boot IMAGE        make the image bootable with this El Torito boot image\n"
    "                      (1.2, 1.44 or 2.88 MB images are diskette emulation)\n"
    "  --path keep|last|none\n"
    "                      where sources land on the image: keep = under their whole\n"
    "                      local folder path, last = under their last folder, none (the\n"
    "                      default) = a folder's contents and single files at the root\n"
    "  --archive-only      only files whose archive bit is set; clears it after success\n"
    "  --remove-empty      leave out folders that end up empty\n"
    "  --replace           a later file replaces an earlier one of the same name\n"
    "  --cache MB          read-ahead cache, 2 to 64 MB (default 4)\n"
    "  --quick             write on one thread, without the read-ahead cache\n"
    "  --max-files N       entries the image may hold, folders included (default 600000)\n"
    "  --max-dirs N        folders the image may hold, 1 to 65535 (default 65535)\n"
    "\n"
    "Exit codes: 0 the image was written, 1 it was not (the reason is printed), 2 bad usage.\n";

// lexically_normal keeps a trailing separator, so "/tmp/src/" stays "/tmp/src/" and the loop turns
// it into "/tmp/src"; the size check keeps "/" itself.
std::string absolutePath(const std::string& p) {
  // Absolute but not resolved: keeping the names the user gave keeps folder links.
  std::string s = fs::absolute(p).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// A name Rock Ridge keeps whole and Joliet shows shortened: a note, not a skipped file.
bool isJolietNote(const std::string& message) {
  // Recognized by its text alone, so its type does not matter and it is never counted as skipped.
  return message.find("NAME TOO LONG FOR JOLIET") != std::string::npos;
}

std::string nameLimit(const TKesBurner& burner) {
  // Matches the limits in the usage text: bytes with Rock Ridge, characters without.
  return burner.RockRidge() ? "name longer than 255 bytes" : "name longer than 109 characters";
}

// Every failure is thrown, UsageError for bad options and Failure otherwise, so the only return is
// 0. All options are read and checked, then each source, before the compilation is built, the
// image is written as a job and a summary is printed.
int build(Args& args) {
  // -o is looked up first; --output only when -o is absent.
  auto output = args.option("-o");
  if (!output) output = args.option("--output");
  if (!output) throw UsageError("the image file is missing (-o OUT.iso)");
  const std::string label = args.option("--volume").value_or("My Volume");
  const bool noJoliet = args.flag("--no-joliet");
  const bool noRockRidge = args.flag("--no-rock-ridge");
  const bool storeLinks = args.flag("--store-links");
  // Refused before any source is looked at, because stored links need Rock Ridge entries.
  if (noRockRidge && storeLinks) throw UsageError("--store-links needs Rock Ridge (drop --no-rock-ridge)");
  const auto boot = args.option("--boot");
  const TUdfRevision udf = takeUdfOption(args);
  const std::string pathMode = args.option("--path").value_or("none");
  const bool archiveOnly = args.flag("--archive-only");
  const bool removeEmpty = args.flag("--remove-empty");
  const bool replace = args.flag("--replace");
  const bool quick = args.flag("--quick");
  // The defaults apply only when an option is absent: a 4 MB cache, 600000 entries, 65535 folders.
  const long long cacheMB = args.integer("--cache", 2, 64).value_or(4);
  const long long maxFiles = args.integer("--max-files", 1, 10000000).value_or(600000);
  const long long maxDirs = args.integer("--max-dirs", 1, 65535).value_or(65535);
  if (pathMode != "keep" && pathMode != "last" && pathMode != "none")
    throw UsageError("--path takes keep, last or none, not \"" + pathMode + "\"");
  // The remaining operands are the sources, added in this order.
  std::vector<std::string> sources = args.rest();
  if (sources.empty()) throw UsageError("no SOURCE given");

  // Check what can be checked before anything is read.
  for (const std::string& s : sources) {
    // stat follows links, so a link to a folder passes as a folder. Devices, pipes and sockets are
    // refused, and every source is checked before any is added.
    struct stat st {};
    if (stat(s.c_str(), &st) != 0) throw Failure("cannot read \"" + s + "\": no such file or folder");
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
      throw Failure("\"" + s + "\" is neither a file nor a folder");
  }
  std::string bootImage;
  if (boot) {
    struct stat st {};
    // The boot image must be a regular file with at least one byte.
    if (stat(boot->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)
      throw Failure("boot image \"" + *boot + "\" is not a readable, non-empty file");
    bootImage = absolutePath(*boot);
  }
  // Made absolute in the same form as the source paths handed to the burner below.
  const std::string out = absolutePath(*output);

  TKesBurner burner;
  LoopScope scope;
  // Unreadable files and the image itself stay out; the engine warns about the first.
  burner.SkipUnreadableFiles = true;
  burner.SetExcludedFile(out);

  // Counts compilation warnings, name-limit skips and warnings during the write; shown in the
  // closing summary only when non-zero.
  size_t skipped = 0;
  std::string full; // the first capacity message: the compilation cannot take everything
  // Joliet notes are tested first, whatever their type. Of the rest, type 3 keeps only its first
  // message, types 4 and above are printed and counted, and lower types are dropped.
  burner.OnDebugMessage = [&](drive::TSCSIDevice*, const std::string& message, uint8_t type) {
    if (isJolietNote(message)) {
      std::cerr << "note: " << message << "\n";
    } else if (type == 3) {
      if (full.empty()) full = message;
    } else if (type >= 4) {
      std::cerr << "warning: " << message << "\n";
      ++skipped;
    }
  };
  burner.OnAddFile = [&](std::string_view fullPath, std::string&, std::string&, TDateTime&, uint32_t,
                         uint64_t, bool& skip) {
    if (skip) {
      std::cerr << "warning: skipped, " << nameLimit(burner) << ": " << fullPath << "\n";
      ++skipped;
    }
  };
  burner.OnAddDir = [&](std::string& longName, std::string&, bool& skip) {
    if (skip) {
      std::cerr << "warning: skipped folder, " << nameLimit(burner) << ": " << longName << "\n";
      ++skipped;
    }
  };

  // Both limits fit in uint32_t, since they are bounded by 10000000 and 65535.
  burner.ClearCompilation(static_cast<uint32_t>(maxFiles), static_cast<uint32_t>(maxDirs));
  burner.SetRockRidge(!noRockRidge);
  burner.SetStoreLinks(storeLinks);
  burner.SetReplaceFile(replace);
  // "last" sets both keep-last-folder and keepPath, "keep" sets only keepPath, and "none" sets
  // neither.
  burner.SetKeepLastFolderOnly(pathMode == "last");
  const bool keepPath = pathMode != "none";
  for (const std::string& s : sources) {
    const std::string path = absolutePath(s);
    struct stat st {};
    // The result is not checked again, because each source already passed the stat above.
    stat(path.c_str(), &st);
    if (S_ISDIR(st.st_mode))
      burner.AddFolder("\\", path, archiveOnly, keepPath, true, 63, "*.*");
    else
      burner.AddFile("\\", path, keepPath);
  }
  // Checked only after every source was added, so one capacity message covers the whole
  // compilation.
  if (!full.empty()) throw Failure("the sources do not fit in one image: " + full);
  // Empty folders are removed before the count below, so they do not count as something to write.
  if (removeEmpty) burner.RemoveEmptyDirs();
  // FileCount includes folders, since the summary subtracts DirCount from it to get files.
  if (burner.FileCount() == 0) throw Failure("nothing to write: no file or folder was added");

  burner.IdVolume = label;
  burner.JolietFileSystem = !noJoliet;
  burner.Udf = udf;
  burner.Bootable = !bootImage.empty();
  burner.BootImagePath = bootImage;
  // Megabytes to bytes: 4 << 20 = 4194304.
  burner.SetCacheSize(static_cast<uint64_t>(cacheMB) << 20);
  // Both dates get the same instant.
  burner.DateCreation = burner.DateModification = std::chrono::system_clock::now();

  // --quick picks the one-thread Quick build; otherwise the Pipeline build with the read-ahead
  // cache runs.
  TImageBuildJob job(burner, out, quick ? TImageBuild::Quick : TImageBuild::Pipeline);
  JobView view;
  // The progress line goes to standard error and, with keepLastLine, stays on screen after the job
  // ends.
  view.line = stderr;
  view.keepLastLine = true;
  view.format = [](const platform::JobProgress& p) {
    std::string file = fs::path(p.item).filename().string();
    // Example: a 50-character name becomes its first 37 characters plus "...", 40 in all; a rate
    // of 5242880 bytes/s prints as 5.0 MB/s.
    if (file.size() > 40) file = file.substr(0, 37) + "...";
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f", p.rate / 1048576.0);
    return megabytes(p.done) + "/" + megabytes(p.total) + " MB  " + rate + " MB/s  " + file;
  };
  // Only warnings (a file left out) are shown while the image is written.
  view.message = [&](const platform::JobMessage& m) {
    // Errors are not printed here, because a failed job's error comes back in result.error. Under
    // --progress json, runJob replaces this handler with JSON message lines.
    if (m.severity != platform::Severity::Warning) return;
    std::cerr << "warning: " << m.text << "\n";
    ++skipped;
  };
  const platform::JobResult result = runJob(job, scope.loop(), view);
  // An empty error still gives a reason.
  if (!result.ok()) throw Failure(result.error.empty() ? "the image was not written" : result.error);
  // Archive bits are cleared only after the image was written, so a failed build leaves them set
  // for the next run.
  if (archiveOnly) burner.ClearArchiveBits();
  // Files are FileCount minus DirCount, and blocks are 2048 bytes each, so 1000 blocks print as
  // 1.95 MB.
  std::cout << out << ": " << (burner.FileCount() - burner.DirCount()) << " files, " << burner.DirCount()
            << " folders, " << burner.SessionBlocks() << " blocks ("
            << megabytes(burner.SessionBlocks() * 2048) << " MB)"
            << (skipped ? ", " + std::to_string(skipped) + " skipped" : std::string()) << "\n";
  return 0;
}

int run(Args& args) {
  // build is the only subcommand; anything else, or no subcommand at all, is a usage error.
  auto sub = args.next();
  if (!sub) throw UsageError("missing subcommand");
  if (*sub == "build") return build(args);
  throw UsageError("unknown subcommand \"" + *sub + "\"");
}

Registration registration{
    Command{"iso", "builds ISO 9660/Joliet (and UDF) image files from files and folders", kUsage, run}};

} // namespace
} // namespace vantor::cli
