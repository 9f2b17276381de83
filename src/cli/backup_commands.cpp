// vantor-cli backup, restore, verify, catalog, comment and delete: the backup engine
// from the command line. Each command runs its operation as a job on the engine's
// worker while this thread runs a main loop: the disk prompt, the job's messages and the
// progress line are all handled here.

#include "backup/archive_records.h"
#include "backup/backup_jobs.h"
#include "backup/file_time.h"
#include "backup/folder_target.h"
#include "backup/match.h"
#include "backup/text_format.h"
#include "backup/zidiz_ovu.h"
#include "cli/command.h"
#include "cli/ftp_options.h"
#include "cli/job_progress.h"
#include "platform/dispatcher.h"
#include "platform/job.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace vantor::cli {
namespace {

namespace fs = std::filesystem;
using namespace vantor::backup;

// Help text for the options that setUpCommon, keyFromOptions and loadSet read; all six
// registrations below append it to their own usage text.
const char *const kArchiveOptions =
    "  --span                 the archive is split into numbered volumes (ARCHIVE.001, ...)\n"
    "  --key-file FILE        read the encryption key from the first line of FILE\n"
    "  --key-env VAR          take the encryption key from the environment variable VAR\n"
    "                         (without either, the key is asked for on the terminal)\n"
    "  --log FILE             write a log; --log-mode new|append (default new)\n"
    "  --set FILE             load a backup set first; options given here override it\n"
    "  --save-set FILE        save the settings as a backup set (add --save-key to keep\n"
    "                         the key and the FTP password in it, readable)\n"
    "  --quiet                no progress line\n";

// ---- option helpers -------------------------------------------------------------

template <typename E>
E choice(Args &args, std::string_view name, std::initializer_list<std::pair<const char *, E>> table,
         E fallback, bool &given) {
  // given reports whether the option appeared at all, so a caller can tell an explicit value from
  // the fallback; runBackup uses it to decide whether --since may switch the mode.
  auto v = args.option(name);
  given = v.has_value();
  if (!v) return fallback;
  // Matching is exact and case-sensitive, so "Full" is refused for --mode.
  for (const auto &[text, value] : table)
    if (*v == text) return value;
  std::string all;
  // Builds the accepted words for the error, e.g. "full, incremental, differential, special" for
  // --mode.
  for (const auto &[text, value] : table) all += std::string(all.empty() ? "" : ", ") + text;
  throw UsageError(std::string(name) + ": expected one of " + all + ", got \"" + *v + "\"");
}

// Reads a number and an optional binary unit: "1.5M" gives n = 1.5, unit "M" and factor 1048576,
// so the result is 1572864; a bare number counts bytes.
std::int64_t parseSize(const std::string &text) {
  std::size_t pos = 0;
  long double n = 0;
  try {
    n = std::stold(text, &pos);
  } catch (...) {
    throw UsageError("--max-volume-size: not a size: \"" + text + "\"");
  }
  // The unit is everything after the number, so "10 M" leaves " M" and is refused; a lower-case
  // "m" is refused too.
  std::string unit = text.substr(pos);
  long double factor = 1;
  if (unit == "k" || unit == "K" || unit == "KiB")
    factor = 1024;
  else if (unit == "M" || unit == "MiB")
    factor = 1024.0L * 1024;
  else if (unit == "G" || unit == "GiB")
    factor = 1024.0L * 1024 * 1024;
  else if (!unit.empty())
    throw UsageError("--max-volume-size: unknown unit \"" + unit + "\" (use k, M or G)");
  if (n < 0) throw UsageError("--max-volume-size: must not be negative");
  // The cast drops any fraction of a byte, so "0.3k" gives 307.
  return static_cast<std::int64_t>(n * factor);
}

// The count from sscanf picks the form: 3 for a date alone (the time stays at midnight), 5 with
// hours and minutes, 6 with seconds; a count of 4 (hour without minutes) is refused.
double parseDate(const std::string &text) {
  std::tm tm{};
  // -1 lets mktime decide for itself whether daylight saving time applies to the local time.
  tm.tm_isdst = -1;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  const int got = std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
  if (got != 3 && got != 5 && got != 6)
    throw UsageError("--since: expected YYYY-MM-DD [HH:MM[:SS]], got \"" + text + "\"");
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // mktime reads the fields as local time and normalizes values that are out of range, e.g. a
  // month of 13 rolls into the next year; the result is then turned into the engine's day count.
  return dayCountFromTime(std::mktime(&tm));
}

// If fs::absolute fails, the path is used as given; lexically_normal only drops "." and ".."
// segments without reading the disk, so symbolic links stay unresolved, and a trailing slash
// survives, which runBackup checks for.
std::string absolute(const std::string &path) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  return (ec ? fs::path(path) : p).lexically_normal().string();
}

// Decides whether a prompt can be answered: it is used for the key prompts, the disk prompt and
// the FTP options.
bool terminalInput() { return ::isatty(STDIN_FILENO) == 1; }

// The prompt goes to stderr so that stdout carries only the command's results.
std::string promptHidden(const std::string &prompt) {
  std::cerr << prompt << std::flush;
  termios old{};
  // Echo is switched off only when stdin is a terminal; with piped input, the line is simply read.
  const bool tty = ::tcgetattr(STDIN_FILENO, &old) == 0;
  if (tty) {
    termios silent = old;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &silent);
  }
  std::string line;
  // At end of input, the line stays empty and an empty string is returned.
  std::getline(std::cin, line);
  // The old terminal settings are put back before anything else is written, so echo comes back
  // even when the line was empty.
  if (tty) ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
  // The user's Enter was not echoed, so the newline is written here.
  std::cerr << "\n";
  return line;
}

// The key never comes from the command line, where other users could see it.
std::optional<std::string> keyFromOptions(Args &args) {
  // --key-file is checked first, so it wins when both it and --key-env are given.
  if (auto file = args.option("--key-file")) {
    std::ifstream in(*file);
    if (!in) throw Failure("cannot read the key file " + *file);
    std::string key;
    // Only the first line is used; an empty file gives an empty key, which is returned as a key
    // rather than as nullopt.
    std::getline(in, key);
    // Drops the carriage return that a file with CRLF line ends leaves on the line.
    if (!key.empty() && key.back() == '\r') key.pop_back();
    return key;
  }
  if (auto var = args.option("--key-env")) {
    const char *v = std::getenv(var->c_str());
    if (!v) throw Failure("the environment variable " + *var + " is not set");
    return std::string(v);
  }
  // A bare --key is refused with a hint to the other three ways of giving a key.
  if (args.flag("--key"))
    throw UsageError("--key takes no value here: use --key-file, --key-env or the prompt");
  // nullopt leaves the choice to supplyKey, which may take the key from a set or prompt for it.
  return std::nullopt;
}

// ---- tape -----------------------------------------------------------------------

const char *const kTapeOptions =
    "  --tape[=DEVICE]        the archive is on a tape instead of in a file (then no ARCHIVE\n"
    "                         operand): DEVICE is st0, /dev/nst0, vst0 (a virtual tape) ...;\n"
    "                         without one, the first tape drive. \"--tape st0\" takes the\n"
    "                         word as the drive only when it names one (st0, nst0, vst0,\n"
    "                         /dev/...); anything else is a SOURCE or PATTERN. The drive\n"
    "                         used is named in the summary\n"
    "  --variable-blocks      tape: variable-length blocks instead of fixed ones\n"
    "                         (--span with --tape: the archive continues on further tapes,\n"
    "                         each asked for when the one in the drive is full)\n";
// Only backup and restore append this line, since takeTape reads --eject only when the side is not
// Look.
const char *const kTapeEjectOption = "  --eject                tape: unload the tape at the end\n";
// Appended only for the reading commands; takeTape reads --tape-archive only when not writing.
const char *const kTapeArchiveOption =
    "  --tape-archive N       tape: the N-th archive on the tape (default 1)\n";

// Accepts an optional "/dev/", then "vst", "nst" or "st", then digits: "/dev/nst0l" becomes
// "nst0l", then "0l", then "0", which gives true; "stuff" leaves "uff" and gives false.
bool looksLikeTapeDevice(const std::string &w) {
  std::string n = w.rfind("/dev/", 0) == 0 ? w.substr(5) : w;
  if (n.rfind("vst", 0) == 0)
    n = n.substr(3);
  else if (n.rfind("nst", 0) == 0)
    n = n.substr(3);
  else if (n.rfind("st", 0) == 0)
    n = n.substr(2);
  else
    return false;
  // At most one trailing mode letter (l, m or a) is dropped before the digits are checked.
  if (!n.empty() && (n.back() == 'l' || n.back() == 'm' || n.back() == 'a')) n.pop_back();
  // Between one and five digits must remain, so "st" alone or "st123456" is not a drive.
  return !n.empty() && n.size() < 6 &&
         std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What a command does with a tape: backup writes, restore reads, the others only look.
enum class TapeSide { Backup, Restore, Look };

// The drive after a bare --tape is taken only when the word names a tape drive, so a
// SOURCE or PATTERN is never swallowed; a word that is both a drive name and a file here
// is refused rather than guessed.
std::optional<std::string> tapeDevice(Args &args) {
  // The predicate sets this flag, so it is true only when a following word was accepted by
  // looksLikeTapeDevice.
  bool separate = false; // "--tape st0" rather than "--tape=st0"
  const auto device = args.optionalValue("--tape", [&](const std::string &w) {
    separate = looksLikeTapeDevice(w);
    return separate;
  });
  // A "/dev/" path is absolute and cannot be mistaken for a file in the current folder, so it
  // needs no clash check.
  if (!separate || device->rfind("/dev/", 0) == 0) return device;
  std::error_code ec;
  // symlink_status also counts a dangling link named like a drive; the error code is ignored, and
  // an error gives a status that does not exist, so the word stays a drive.
  if (fs::exists(fs::symlink_status(*device, ec)))
    throw UsageError("--tape " + *device + ": both a tape drive's name and a file here; write --tape=" +
                     *device + " for the drive or ./" + *device + " for the file");
  return device;
}

// Takes the tape options; true when the archive is on a tape (also when a set says so).
bool takeTape(TZIdizOvu &z, Args &args, TapeSide side) {
  // Every tape option is read before the decision below, so they are taken from args whether or
  // not a tape is used.
  const bool writing = side == TapeSide::Backup;
  const auto device = tapeDevice(args);
  const bool variable = args.flag("--variable-blocks");
  // Backup and restore unload the tape at their end; the others leave it in.
  const bool eject = side != TapeSide::Look && args.flag("--eject");
  const bool append = writing && args.flag("--append");
  // Only reading commands read --tape-archive, with the bounds 1 and 1000000.
  const auto archive = writing ? std::nullopt : args.integer("--tape-archive", 1, 1000000);
  // Without --tape, BackupToTape may still be true from a set loaded earlier.
  if (device) {
    z.setBackupToTape(true);
    z.setTapeDevice(*device);
  }
  // Options that only make sense for tape are refused once it is clear that there is no tape.
  if (!z.BackupToTape()) {
    if (variable || eject || append || archive)
      throw UsageError("--variable-blocks, --eject, --append and --tape-archive go with --tape");
    return false;
  }
  // These setters only switch features on, so a value that a set turned on is never cleared here.
  if (variable) z.setTapeVariableBlocks(true);
  if (eject) z.setEjectTape(true);
  if (append) z.setTapeAppend(true);
  if (archive) z.setTapeArchive(static_cast<int>(*archive));
  return true;
}

// Reads the header of the archive on tape to see whether it needs a key; any failure is
// left to the operation, which reports it.
bool tapeArchiveIsEncrypted(const TZIdizOvu &z) {
  // Opens the tape in read mode with the engine's device, block mode and archive number, and reads
  // just the header.
  try {
    TStreamOptions o;
    o.tape = true;
    o.mode = TStreamMode::Read;
    o.tapeOptions.device = z.TapeDevice();
    o.tapeOptions.variableBlocks = z.TapeVariableBlocks();
    o.tapeOptions.archive = z.TapeArchive();
    TArchiveStream stream(o, nullptr);
    std::uint8_t header[kHeaderSize];
    stream.Read(header, sizeof header);
    const TArchiveHeader h = TArchiveHeader::decode(header);
    // The archive counts as encrypted only when the magic matches and the flag is set; a foreign
    // header gives false.
    return h.magic == kArchiveMagic && h.encrypted;
  } catch (const std::exception &) {
    // A failure here gives false, so supplyKey asks for no key, and the operation itself then
    // meets and reports the error.
    return false;
  }
}

// ---- discs ----------------------------------------------------------------------

const char *const kDiscOptions =
    "  --disc[=DRIVE]         the archive is on CD/DVD discs, one volume a disc (NAME.001,\n"
    "                         NAME.002, ... at each disc's root; ARCHIVE is NAME, without a\n"
    "                         folder). DRIVE is sr0, /dev/sr0, vsr0 (a virtual writer) or\n"
    "                         H:T:L; without one, the first drive. \"Please insert disk N.\"\n"
    "                         asks for each disc; the command goes on by itself once the\n"
    "                         right disc is in the drive (a used disc is never written over)\n"
    "  --disc-wait SECONDS    disc: give up when a disc asked for is not in the drive within\n"
    "                         SECONDS (default: wait until interrupted)\n";
// Only the backup registration appends this, since takeDisc reads --staging only when writing.
const char *const kDiscBackupOptions =
    "  --staging DIR          disc: where volumes wait to be burnt (default the cache folder;\n"
    "                         room for two volumes is needed). Without --max-volume-size a\n"
    "                         volume fills the first disc\n";

// Accepts an optional "/dev/" then "vsr" or "sr" then digits, or a bare H:T:L address made of
// exactly two colons and digits.
bool looksLikeDiscDrive(const std::string &w) {
  std::string n = w.rfind("/dev/", 0) == 0 ? w.substr(5) : w;
  if (n.rfind("vsr", 0) == 0)
    n = n.substr(3);
  else if (n.rfind("sr", 0) == 0)
    n = n.substr(2);
  else
    return std::count(w.begin(), w.end(), ':') == 2 &&
           std::all_of(w.begin(), w.end(), [](char c) { return c == ':' || (c >= '0' && c <= '9'); });
  // Between one and four digits must follow the prefix; unlike tape drive names, no mode letter is
  // allowed.
  return !n.empty() && n.size() < 5 &&
         std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Takes the disc options; true when the archive is on discs. The drive after a bare
// --disc is taken only when the word names a drive, as for --tape.
bool takeDisc(TZIdizOvu &z, Args &args, bool writing) {
  bool separate = false;
  const auto device = args.optionalValue("--disc", [&](const std::string &w) {
    separate = looksLikeDiscDrive(w);
    return separate;
  });
  // --disc-wait is read whether or not a disc is used; the upper bound 86400 * 7 is one week in
  // seconds.
  const auto wait = args.integer("--disc-wait", 1, 86400 * 7);
  const auto staging = writing ? args.option("--staging") : std::nullopt;
  if (device) {
    // The same clash check as in tapeDevice: a word taken as a drive that is also a file here is
    // refused rather than guessed.
    if (separate && device->rfind("/dev/", 0) != 0) {
      std::error_code ec;
      if (fs::exists(fs::symlink_status(*device, ec)))
        throw UsageError("--disc " + *device + ": both a drive's name and a file here; write --disc=" +
                         *device + " for the drive or ./" + *device + " for the file");
    }
    z.setBackupToDisc(true);
    // The "/dev/" prefix is stripped, so the engine gets "sr0" for "/dev/sr0".
    z.setDiscDrive(device->rfind("/dev/", 0) == 0 ? device->substr(5) : *device);
  }
  // As with tape, a set may already have turned discs on without --disc.
  if (!z.BackupToDisc()) {
    if (wait || staging) throw UsageError("--disc-wait and --staging go with --disc");
    return false;
  }
  // This relies on takeTape having run first and on setUpCommon having applied the FTP options, so
  // that both flags are already final.
  if (z.BackupToTape() || z.BackupToFTP()) throw UsageError("--disc goes with neither --tape nor --ftp");
  if (wait) z.setDiscWaitSeconds(static_cast<int>(*wait));
  // The staging folder is made absolute before it is stored, like the log and archive paths.
  if (staging) z.setDiscStagingFolder(absolute(*staging));
  return true;
}

// The volumes' name on the discs: a plain name, since the volumes lie at each disc's root.
void takeDiscArchive(TZIdizOvu &z, Args &args) {
  // An operand overrides a name from a set; without an operand, the set must supply the name.
  if (auto archive = args.next()) {
    // A slash, "." or ".." would point outside the disc's root, where the volumes lie.
    if (archive->find('/') != std::string::npos || *archive == "." || *archive == "..")
      throw UsageError("with --disc, ARCHIVE is the volumes' name on the discs (NAME for NAME.001, ...), "
                       "without a folder");
    z.setArchiveBaseName(*archive);
  } else if (z.ArchiveBaseName().empty()) {
    throw UsageError("no archive given");
  }
  // The name is checked whatever its source, so a dotted name from a set is refused too.
  if (z.ArchiveBaseName().find('.') != std::string::npos)
    throw UsageError("the volumes' name takes no extension: they are NAME.001, NAME.002, ...");
}

// Reads the header on disc 1, when it is in the drive, to see whether a key is needed;
// anything else is left to the operation, which asks for the disc.
bool discArchiveIsEncrypted(const TZIdizOvu &z) {
  // Reads the header from disc 1, in the same way tapeArchiveIsEncrypted reads it from tape.
  try {
    TStreamOptions o;
    o.disc = true;
    o.mode = TStreamMode::Read;
    o.fileName = z.ArchiveBaseName();
    o.discOptions.drive = z.DiscDrive();
    // A one-second wait keeps the probe from blocking while disc 1 is not in the drive; the
    // operation then asks for it with its own wait.
    o.discOptions.waitSeconds = 1;
    TArchiveStream stream(o, nullptr);
    std::uint8_t header[kHeaderSize];
    stream.Read(header, sizeof header);
    const TArchiveHeader h = TArchiveHeader::decode(header);
    return h.magic == kArchiveMagic && h.encrypted;
  } catch (const std::exception &) {
    // No disc, a disc that cannot be read or a foreign header all give false, so no key is asked
    // for at this point.
    return false;
  }
}

// ---- progress -------------------------------------------------------------------

// A job's progress line (drawn on stderr by the shared job renderer, only on a terminal).
std::string progressText(const platform::JobProgress &p) {
  // Without a phase, the text is empty.
  if (p.phase.empty()) return {};
  const bool bytes = p.unit == "bytes";
  auto amount = [&](std::uint64_t n) {
    // Byte counts go through SizeText; other units are shown as a number and the unit, e.g. "12
    // files".
    return bytes ? SizeText(static_cast<double>(n)) : std::to_string(n) + " " + p.unit;
  };
  // A percentage, capped at 100, leads the line only when the total is known.
  std::string text = p.total ? std::to_string(std::min(p.percent(), 100)) + "%  " : std::string();
  text += p.phase + "  " + amount(p.done);
  if (p.total) text += " of " + amount(p.total);
  // The rate is shown only for byte counts, and only when it is above zero.
  if (bytes && p.rate > 0) text += "  " + RateText(p.rate) + "/s";
  // A long item keeps its last 37 characters behind "...", so the shown text is 40 characters and
  // keeps the end of the file name.
  std::string item = p.item.size() > 40 ? "..." + p.item.substr(p.item.size() - 37) : p.item;
  if (!item.empty()) text += "  " + item;
  return text;
}

// Clears a progress line on a terminal before other text is written to stderr.
void clearProgressLine() {
  // "\r" returns to the start of the line and "\033[K" erases to its end; piped stderr gets
  // nothing, so no escape codes end up in a log.
  if (::isatty(STDERR_FILENO) == 1) std::cerr << "\r\033[K" << std::flush;
}

// ---- shared set-up --------------------------------------------------------------

struct Common {
  // Each command builds one Common; the disk prompt that installDiskPrompt sets captures this
  // engine by reference, so the Common must outlive the job.
  TZIdizOvu engine;
  std::optional<std::string> saveSet;
  bool saveKey = false;
  bool quiet = false;
  // Set only from --key-file or --key-env; when it stays empty, supplyKey may use the set's key or
  // prompt.
  std::optional<std::string> key;
};

// A backup set is loaded before anything else, so the options given override it.
void loadSet(Common &c, Args &args) {
  // Callers call this before setUpCommon and their other options, so whatever the command line
  // gives replaces the set's values.
  if (auto set = args.option("--set")) {
    try {
      c.engine.LoadSet(*set);
    } catch (const std::exception &e) {
      // Any exception from the engine is turned into a Failure that names the set file.
      throw Failure("cannot load the backup set " + *set + ": " + e.what());
    }
  }
}

// Options every command takes.
void setUpCommon(Common &c, Args &args) {
  TZIdizOvu &z = c.engine;
  c.saveSet = args.option("--save-set");
  c.saveKey = args.flag("--save-key");
  c.quiet = args.flag("--quiet");
  // Like the other flags, --span only switches spanning on and never off.
  if (args.flag("--span")) z.setSpanDisks(true);
  c.key = keyFromOptions(args);
  // --log alone makes the mode "new"; that mode then becomes the fallback for --log-mode below.
  if (auto log = args.option("--log")) {
    z.setLogFileName(absolute(*log));
    z.setLogFileMode(TLogFileMode::LFM_CreateNew);
  }
  bool given = false;
  // The fallback is the engine's current mode, which comes from --log or from a set.
  auto mode = choice(args, "--log-mode",
                     {{"new", TLogFileMode::LFM_CreateNew},
                      {"append", TLogFileMode::LFM_Append},
                      {"none", TLogFileMode::LFM_NoLog}},
                     z.LogFileMode(), given);
  if (given) {
    // A mode other than none needs a log file name, from --log or from the set.
    if (mode != TLogFileMode::LFM_NoLog && z.LogFileName().empty())
      throw UsageError("--log-mode needs --log FILE");
    z.setLogFileMode(mode);
  }
  // The FTP options get the hidden prompt for the password, whether prompting is possible, and a
  // printer for warnings on stderr.
  applyFtpOptions(z, args, promptHidden, terminalInput(),
                  [](const std::string &text) { std::cerr << "warning: " << text << "\n"; });
}

// The archive is the first operand, taken after every option (or it comes from --set).
void takeArchive(Common &c, Args &args) {
  TZIdizOvu &z = c.engine;
  // FTP and disc archives have their own operand rules; callers that use a tape skip this
  // function, since a tape has no ARCHIVE operand.
  if (z.BackupToFTP()) return takeFtpArchive(z, args);
  if (z.BackupToDisc()) return takeDiscArchive(z, args);
  if (auto archive = args.next()) {
    // The operand is split into an absolute folder and a file name, e.g. "b/data" run from "/x"
    // gives "/x/b" and "data".
    const fs::path p = absolute(*archive);
    z.setBackupDestination(p.parent_path().string());
    z.setArchiveBaseName(p.filename().string());
  } else if (z.BackupDestination().empty() || z.ArchiveBaseName().empty()) {
    throw UsageError("no archive given");
  }
  // Reading a split archive needs no --span: the first volume shows it.
  const std::string path = z.BackupDestination() + "/" + z.ArchiveBaseName();
  // When nothing lies at the plain path but the first volume exists, the archive is read as a
  // split one.
  if (!z.SpanDisks() && !fs::exists(path) && fs::exists(volumeName(path, 1))) z.setSpanDisks(true);
}

// The archive header tells whether a key is needed.
bool archiveIsEncrypted(const TZIdizOvu &z) {
  // Each kind of storage has its own way to read the header; a file archive is read directly here.
  if (z.BackupToFTP()) return ftpArchiveIsEncrypted(z);
  if (z.BackupToDisc()) return discArchiveIsEncrypted(z);
  std::string path = z.BackupDestination() + "/" + z.ArchiveBaseName();
  // For a split archive, the header is in the first volume.
  if (z.SpanDisks()) path = volumeName(withoutExtension(path), 1);
  std::ifstream in(path, std::ios::binary);
  std::uint8_t header[kHeaderSize];
  // A missing or short file gives false; the operation then reports the real problem.
  if (!in.read(reinterpret_cast<char *>(header), sizeof header)) return false;
  const TArchiveHeader h = TArchiveHeader::decode(header);
  return h.magic == kArchiveMagic && h.encrypted;
}

// A key given as an option always turns encryption on and replaces a set's key, even when the
// archive does not need one.
void supplyKey(Common &c, bool needed, const char *prompt) {
  TZIdizOvu &z = c.engine;
  if (c.key) {
    z.setEncryptData(true);
    z.setEncryptKey(*c.key);
    return;
  }
  // Without a key option and without need, encryption is left as the set or the defaults have it.
  if (!needed) return;
  z.setEncryptData(true);
  if (!z.EncryptKey().empty()) return; // from the set
  // Without a terminal, nobody could answer the prompt, so the command fails with the two ways to
  // give a key.
  if (!terminalInput()) throw Failure("a key is needed: give it with --key-file FILE or --key-env VAR");
  // The typed key is not checked here; its length is checked only by the repeat test in runBackup.
  z.setEncryptKey(promptHidden(prompt));
}

// The engine asks on the main thread, which is this one, while its worker waits.
void installDiskPrompt(Common &c) {
  // Without a terminal, OnNextDisk is not set at all.
  if (!terminalInput()) return; // nobody to change a disk: the engine gives up instead
  TZIdizOvu &z = c.engine;
  // The prompt runs on this thread while the worker waits, so reading stdin here does not race the
  // job's own output.
  z.OnNextDisk = [&z](int disk, TReaction &r) {
    clearProgressLine();
    // A tape gets a fixed text; other kinds of storage use the engine's prompt text for the disk
    // number.
    std::cerr << (z.BackupToTape() ? "Please insert tape " + std::to_string(disk) + "."
                                   : z.DiskPromptText(disk))
              << "\n[Enter = OK, a = abort] " << std::flush;
    std::string line;
    // End of input, "a" or "A" aborts; any other line, an empty Enter included, answers AW_IGNORE,
    // which lets the engine go on.
    if (!std::getline(std::cin, line) || line == "a" || line == "A")
      r = TReaction::AW_ABORT;
    else
      r = TReaction::AW_IGNORE;
  };
}

void maybeSaveSet(Common &c) {
  // Runs after every option and the key have been applied and before the job starts, so the set
  // holds the settings the run used.
  if (!c.saveSet) return;
  try {
    // Secrets are written readable only with --save-key; otherwise they are left out of the set.
    c.engine.SaveSet(*c.saveSet, c.saveKey ? TSetSecrets::InClear : TSetSecrets::Omit);
  } catch (const std::exception &e) {
    throw Failure("cannot save the backup set " + *c.saveSet + ": " + e.what());
  }
}

std::string archiveNote(const Common &c) {
  // Names the drive that was actually used when the engine reports one, then the device asked for,
  // and otherwise the first tape drive.
  if (c.engine.BackupToTape()) {
    const std::string &used = c.engine.TapeDriveUsed();
    return "\n  tape: " + (!used.empty()                   ? used
                           : c.engine.TapeDevice().empty() ? std::string("the first tape drive")
                                                           : c.engine.TapeDevice());
  }
  if (c.engine.BackupToFTP()) return "\n  archive: " + ftpArchiveText(c.engine);
  // For discs, TapeDriveUsed is read as the drive that was used, as tapeNote also does, and the
  // --disc drive is the fallback.
  if (c.engine.BackupToDisc())
    return "\n  discs: " +
           (c.engine.TapeDriveUsed().empty() ? c.engine.DiscDrive() : c.engine.TapeDriveUsed()) +
           " (volumes " + c.engine.ArchiveBaseName() + ".001, ...)";
  return "\n  archive: " + c.engine.BackupDestination() + "/" + c.engine.ArchiveBaseName() +
         (c.engine.SpanDisks() ? " (volumes .001, .002, ...)" : "");
}

// Runs the operation's job on a main loop on this thread until its completion, and
// turns the result into the exit code.
int runOperation(const char *what, Common &c, OperationJob &job, bool showProgress) {
  // The scope provides the main loop that runJob drives on this thread for as long as the job
  // runs.
  LoopScope scope;
  // The prompt must be in place before the job starts, since the worker may ask for a disk at any
  // time.
  installDiskPrompt(c);
  JobView view;
  view.line = stderr;
  // Without format, the view has no progress text; catalog and comment pass false, and --quiet
  // also turns it off.
  if (showProgress && !c.quiet) view.format = progressText;
  view.message = [](const platform::JobMessage &m) {
    // Debug messages are dropped; warnings get a prefix; the progress line is cleared first so a
    // message does not run into it.
    if (m.severity == platform::Severity::Debug) return;
    clearProgressLine();
    std::cerr << (m.severity == platform::Severity::Warning ? "warning: " : "") << m.text << "\n";
  };
  // This returns only once the job has completed.
  const platform::JobResult result = runJob(job, scope.loop(), view);
  // The engine's result code is checked first, so an engine failure is reported with its error
  // text, its number, the last failure and where the archive lies.
  const int code = job.resultCode();
  if (code != 0) {
    const std::string &failure = c.engine.LastFailure();
    throw Failure(ErrorText(code) + " (result " + std::to_string(code) + ")" +
                  (failure.empty() ? std::string() : ": " + failure) + archiveNote(c));
  }
  // A job result that is not ok while the code is 0 means the job never started.
  if (!result.ok()) throw Failure(result.error + archiveNote(c)); // refused to start
  // Errors on single files do not stop the job, but they make the command fail with their count
  // once it has run.
  if (!c.engine.FileErrors().empty())
    throw Failure(std::string(what) + " finished with " + std::to_string(c.engine.FileErrors().size()) +
                  " file error(s)");
  // Every failure leaves by an exception, so 0 is the only value returned, and the callers ignore
  // it.
  return 0;
}

// ---- commands -------------------------------------------------------------------

// A SOURCE names something when it exists, or, as a pattern ("/data/*.txt"), when its
// folder holds a file the mask takes (below it too with --recurse).
bool sourceExists(const std::string &path, bool recurse) {
  std::error_code ec;
  // Without a wildcard, any entry counts, even a dangling symbolic link.
  if (path.find_first_of("*?") == std::string::npos) return fs::exists(fs::symlink_status(path, ec));
  // A pattern is split by folderPart and namePart; only the last part may hold the mask.
  const std::string folder = folderPart(path);
  const std::string mask = namePart(path);
  if (!fs::is_directory(folder, ec)) return false;
  // Folders never count as a match, only other entries whose names the mask takes.
  const auto takes = [&](const fs::directory_entry &e) {
    std::error_code ignored;
    return !e.is_directory(ignored) && MatchMask(mask, e.path().filename().string());
  };
  // Folders below that cannot be read are skipped instead of ending the scan with an error.
  const auto options = fs::directory_options::skip_permission_denied;
  if (recurse) {
    for (const auto &e : fs::recursive_directory_iterator(folder, options, ec))
      if (takes(e)) return true;
  } else {
    for (const auto &e : fs::directory_iterator(folder, options, ec))
      if (takes(e)) return true;
  }
  // A folder that cannot be listed is left to the backup, which reports it.
  return ec.value() == EACCES;
}

// " to the tape in vst0": which drive an operation used, for its summary line.
std::string tapeNote(const TZIdizOvu &z) {
  // Empty when the engine reports no drive, so a file or FTP archive gets no note in its summary.
  if (z.BackupToDisc())
    return z.TapeDriveUsed().empty() ? std::string() : " (discs in " + z.TapeDriveUsed() + ")";
  return z.TapeDriveUsed().empty() ? std::string() : " (tape drive " + z.TapeDriveUsed() + ")";
}

// Fails when a pattern of a restore, verify or delete takes no file of the archive's
// catalog (the engine's file list once it has read it), naming each such pattern.
void requireMatches(const char *what, const TZIdizOvu &z, const std::vector<std::string> &patterns,
                    const std::string &after = {}) {
  // Must run after a job has filled FileList with the archive's catalog; an empty pattern list
  // passes at once.
  std::vector<std::string> unmatched;
  for (const auto &pattern : patterns)
    if (std::none_of(z.FileList().begin(), z.FileList().end(),
                     [&](const TArchiveFileEntry &e) { return MatchEntry(pattern, e.name, TRecurse::Yes); }))
      unmatched.push_back(pattern);
  if (unmatched.empty()) return;
  // Each pattern that matched nothing is named on its own line, then one Failure gives the count
  // plus the caller's suffix.
  for (const auto &pattern : unmatched)
    std::cerr << "vantor-cli " << what << ": " << pattern << ": no file in the archive matches\n";
  throw Failure(std::to_string(unmatched.size()) + " pattern(s) matched no file" + after);
}

int runBackup(Args &args) {
  Common c;
  TZIdizOvu &z = c.engine;
  // The set comes first, then the common options, so the command line overrides the set.
  loadSet(c, args);
  setUpCommon(c, args);
  // Entries from the command line are added to a set's entries rather than replacing them.
  for (const auto &e : args.options("--include")) z.AddToIncludes(e);
  for (const auto &e : args.options("--exclude")) z.AddToExcludes(e);
  if (args.flag("--recurse")) z.setRecurseSubDir(true);
  bool given = false;
  z.setBackupMode(choice(args, "--mode",
                         {{"full", TBackupMode::BM_Full},
                          {"incremental", TBackupMode::BM_Incremental},
                          {"differential", TBackupMode::BM_Differential},
                          {"special", TBackupMode::BM_Special}},
                         z.BackupMode(), given));
  // --since switches to special mode only when --mode was not given; with an explicit --mode, the
  // date is stored but the mode stays.
  if (auto since = args.option("--since")) {
    z.setSpecialBackupDate(parseDate(*since));
    if (!given) z.setBackupMode(TBackupMode::BM_Special);
  }
  z.setCompressData(choice(args, "--compress",
                           {{"none", TCompressData::CDM_NoCompression},
                            {"quick", TCompressData::CDM_QuickCompression},
                            {"max", TCompressData::CDM_MaxCompression}},
                           z.CompressData(), given));
  // Read now but used only after the archive is known, where it decides whether a key is needed.
  const bool encrypt = args.flag("--encrypt");
  if (auto size = args.option("--max-volume-size")) {
    z.setMaxSplitSize(parseSize(*size));
    // A volume size implies a split archive.
    z.setSpanDisks(true);
  }
  if (args.flag("--ask-first-disk")) z.setAskForFirstDisk(true);
  if (args.flag("--erase-target")) z.setEraseTargetDir(true);
  if (args.flag("--hidden")) z.setBackupHiddenSysFiles(true);
  if (args.flag("--keep-archive-flags")) z.setKeepArchiveFlags(true);
  if (args.flag("--no-crc")) z.setNoFileCRCs(true);
  if (args.flag("--verify-during-backup")) z.setVerifyDuringBackup(true);
  if (auto comment = args.option("--comment")) z.setComment(*comment);
  const std::initializer_list<std::pair<const char *, TReaction>> reactions = {
      {"retry", TReaction::AW_RETRY}, {"ignore", TReaction::AW_IGNORE}, {"abort", TReaction::AW_ABORT}};
  z.setHandleOpenError(choice(args, "--on-open-error", reactions, z.HandleOpenError(), given));
  z.setHandleFileReadError(choice(args, "--on-read-error", reactions, z.HandleFileReadError(), given));
  // Tape must come before disc, since takeDisc refuses --disc when BackupToTape is already set.
  const bool tape = takeTape(z, args, TapeSide::Backup);
  const bool disc = takeDisc(z, args, true);
  // A tape has no ARCHIVE operand, so every operand then counts as a SOURCE.
  if (!tape) takeArchive(c, args);
  if (disc && z.AskForFirstDisk()) throw UsageError("--ask-first-disk: with --disc every disc is asked for");
  // Sources: a folder means everything below it, a file itself, a pattern as it stands.
  // One that names nothing is reported and left out; the rest is still backed up, and
  // the command fails at the end (as tar does).
  std::vector<std::string> missing;
  // The operands left after the archive are the sources, each made absolute first.
  for (const auto &source : args.rest()) {
    const std::string p = absolute(source);
    if (!sourceExists(p, z.RecurseSubDir())) {
      missing.push_back(source);
      continue;
    }
    if (fs::is_directory(p))
      z.AddToIncludes((p.back() == '/' ? p : p + "/") + "*.* /S");
    else
      z.AddToIncludes(p);
  }
  for (const auto &source : missing) {
    std::cerr << "vantor-cli backup: " << source
              << (source.find_first_of("*?") == std::string::npos ? ": no such file or folder"
                                                                  : ": matches no file");
    // The hint is printed once, on the first missing source, since a drive given as "--tape WORD"
    // that is not a drive name ends up as a source.
    if (z.BackupToTape() && &source == &missing.front())
      std::cerr << " (a tape drive is named as --tape=DEVICE)";
    std::cerr << "\n";
  }
  // Fails here only when a source is missing and no include is left; with no sources and no
  // includes at all, the engine decides.
  if (!missing.empty() && z.IncludeNames().empty()) throw Failure("nothing to back up");
  // A split file archive's volumes take NAME.001 and so on, so a dotted name would clash with
  // them.
  if (!z.BackupToTape() && !z.BackupToFTP() && z.SpanDisks() &&
      z.ArchiveBaseName().find('.') != std::string::npos)
    throw UsageError("a split archive's name takes no extension: the volumes are NAME.001, NAME.002, ...");
  supplyKey(c, encrypt || z.EncryptData(), "Encryption key (at least 8 characters): ");
  // The repeat prompt runs whenever no key option was given, stdin is a terminal and the engine's
  // key has at least 8 characters.
  if ((encrypt || z.EncryptData()) && !c.key && terminalInput() && z.EncryptKey().size() >= 8) {
    if (promptHidden("Repeat the key: ") != z.EncryptKey()) throw Failure("the two keys differ");
  }
  maybeSaveSet(c);
  BackupJob job(z);
  // A failed run throws, so the summary below is printed only after success.
  runOperation("backup", c, job, true);
  if (!c.quiet) {
    const auto &s = z.Statistic();
    std::cout << "Backed up " << s.FilesDone << " files, " << SizeText(static_cast<double>(s.BytesRead))
              << " read, " << SizeText(static_cast<double>(s.BytesWritten)) << " written" << tapeNote(z)
              << "\n";
  }
  // The missing sources make the command fail only after everything that exists has been backed up
  // and summed up.
  if (!missing.empty())
    throw Failure("backup finished, but " + std::to_string(missing.size()) + " source(s) named nothing");
  return 0;
}

// Delete passes Refused, so readSide reads neither the tape nor the disc options for it.
enum class TapeUse { Allowed, Refused };

void readSide(Common &c, Args &args, bool needsKey, TapeUse tapeUse = TapeUse::Allowed,
              TapeSide side = TapeSide::Look) {
  // Callers have already loaded the set and taken their own options, so those come before the
  // common ones.
  setUpCommon(c, args);
  if (args.flag("--continue-after-error")) c.engine.setContinueAfterError(true);
  if (args.flag("--no-crc")) c.engine.setNoFileCRCs(true);
  // With Refused, takeTape is never called, so the tape options are not read at all.
  const bool tape = tapeUse == TapeUse::Allowed && takeTape(c.engine, args, side);
  if (tapeUse == TapeUse::Allowed) takeDisc(c.engine, args, false);
  if (!tape) takeArchive(c, args);
  // The archive's header decides whether a key is asked for; a key option is used either way.
  if (needsKey)
    supplyKey(c, tape ? tapeArchiveIsEncrypted(c.engine) : archiveIsEncrypted(c.engine),
              "Key of the archive: ");
}

int runRestore(Args &args) {
  Common c;
  TZIdizOvu &z = c.engine;
  loadSet(c, args);
  // A restore always takes files from sub-folders as well.
  z.setRecurseSubDir(true);
  if (auto to = args.option("--to")) {
    z.setRedirectRestore(true);
    z.setRestoreTo(absolute(*to));
  }
  if (args.flag("--flat")) z.setFlatRestore(true);
  if (args.flag("--attributes")) z.setRestoreAttributes(true);
  bool given = false;
  z.setRestoreMode(choice(args, "--restore-mode",
                          {{"all", TRestoreMode::RM_All},
                           {"newer", TRestoreMode::RM_Newer},
                           {"newer-and-new", TRestoreMode::RM_NewerAndNew}},
                          z.RestoreMode(), given));
  // readSide comes after the restore options, so the archive operand is taken only after every
  // option.
  readSide(c, args, true, TapeUse::Allowed, TapeSide::Restore);
  if (z.FlatRestore() && !z.RedirectRestore()) throw UsageError("--flat needs --to DIR");
  // With no patterns and no selection from a set, "*" is restored and the match check below is
  // skipped, since patterns stays empty.
  auto patterns = args.rest();
  if (!patterns.empty())
    z.setIncludeNames(patterns);
  else if (z.IncludeNames().empty())
    z.setIncludeNames({"*"});
  else
    patterns = z.IncludeNames(); // the set's selection: each must take a file too
  maybeSaveSet(c);
  RestoreJob job(z);
  runOperation("restore", c, job, true);
  if (!c.quiet) std::cout << "Restored " << z.Statistic().FilesDone << " files" << tapeNote(z) << "\n";
  // Runs after the job, so FileList holds the archive's catalog.
  requireMatches("restore", z, patterns);
  return 0;
}

int runVerify(Args &args) {
  Common c;
  TZIdizOvu &z = c.engine;
  loadSet(c, args);
  readSide(c, args, true);
  // An empty list is passed on as it is, and requireMatches then checks nothing.
  const auto patterns = args.rest();
  z.setVerifyNames(patterns);
  maybeSaveSet(c);
  VerifyJob job(z);
  runOperation("verify", c, job, true);
  if (!c.quiet)
    std::cout << "Verified " << z.Statistic().FilesDone << " files" << tapeNote(z) << ": no differences\n";
  requireMatches("verify", z, patterns);
  return 0;
}

// Turns the four attribute flags into RHSA letters, e.g. read-only plus archive gives "R--A".
std::string attributeText(std::int32_t a) {
  std::string s;
  s += (a & kAttrReadOnly) ? 'R' : '-';
  s += (a & kAttrHidden) ? 'H' : '-';
  s += (a & kAttrSystem) ? 'S' : '-';
  s += (a & kAttrArchive) ? 'A' : '-';
  return s;
}

int runCatalog(Args &args) {
  Common c;
  TZIdizOvu &z = c.engine;
  loadSet(c, args);
  readSide(c, args, false);
  args.done();
  CatalogJob job(z);
  runOperation("catalog", c, job, false);
  std::cout << "Comment: " << z.Comment() << "\n";
  long long total = 0;
  for (const auto &e : z.FileList()) {
    char line[128];
    // The size is printed as a 32-bit value in 12 columns and the checksum as 8 hex digits; the
    // name follows outside the fixed buffer, so long names are not cut off.
    std::snprintf(line, sizeof line, "%12u  %s  %s  %08X  ", static_cast<std::uint32_t>(e.size),
                  formatDayCount(e.time).c_str(), attributeText(e.attributes).c_str(), e.crc);
    std::cout << line << e.name << "\n";
    // The total adds up the same 32-bit sizes that are printed.
    total += static_cast<std::uint32_t>(e.size);
  }
  std::cout << z.FileList().size() << " files, " << total << " bytes" << tapeNote(z) << "\n";
  return 0;
}

int runComment(Args &args) {
  Common c;
  TZIdizOvu &z = c.engine;
  loadSet(c, args);
  readSide(c, args, false);
  args.done();
  CommentJob job(z);
  runOperation("comment", c, job, false);
  // The drive is written to stderr, so stdout carries only the comment.
  if (!z.TapeDriveUsed().empty()) std::cerr << "tape drive " << z.TapeDriveUsed() << "\n";
  std::cout << z.Comment() << "\n";
  return 0;
}

int runDelete(Args &args) {
  Common c;
  TZIdizOvu &z = c.engine;
  loadSet(c, args);
  // --keep entries become includes and --remove entries excludes, added to whatever a set already
  // holds.
  for (const auto &e : args.options("--keep")) z.AddToIncludes(e);
  for (const auto &e : args.options("--remove")) z.AddToExcludes(e);
  z.setRecurseSubDir(true);
  // A tape from a set is refused before readSide, which never reads --tape for delete.
  if (z.BackupToTape()) throw UsageError("delete works on archives in folders, not on tape");
  readSide(c, args, false, TapeUse::Refused);
  args.done();
  // Exactly one of the two lists must be non-empty; both empty and both given are refused alike.
  if (z.IncludeNames().empty() == z.ExcludeNames().empty())
    throw UsageError("give either --keep PATTERN or --remove PATTERN");
  // A split archive is written back in volumes of the size it had.
  if (z.SpanDisks() && z.MaxSplitSize() == 0) {
    // The size of volume 1 becomes the split size only when a volume 2 exists; a single volume
    // leaves MaxSplitSize at 0.
    const std::string base = withoutExtension(z.BackupDestination() + "/" + z.ArchiveBaseName());
    std::error_code ec;
    if (fs::exists(volumeName(base, 2), ec))
      z.setMaxSplitSize(static_cast<std::int64_t>(fs::file_size(volumeName(base, 1), ec)));
  }
  maybeSaveSet(c);
  // Every pattern must take a file before the archive is rewritten: a mistyped --keep
  // would otherwise remove every file.
  {
    // The catalog job fills FileList, so the patterns can be checked before anything is rewritten.
    CatalogJob catalog(z);
    runOperation("delete", c, catalog, false);
    // The check uses whichever of the two lists was given.
    requireMatches("delete", z, z.IncludeNames().empty() ? z.ExcludeNames() : z.IncludeNames(),
                   ": the archive is unchanged");
  }
  // The archive is rewritten only after every pattern matched a file.
  DeleteFilesJob job(z);
  runOperation("delete", c, job, true);
  if (!c.quiet) std::cout << "The archive now holds " << z.FileList().size() << " files\n";
  return 0;
}

// Each Registration pairs the command's name, a one-line summary, its help text and the function
// that runs it; the help is the command's own text followed by the shared option blocks that it
// reads.
const Registration backupCommand(
    {"backup", "backs files up into an archive (compressed, encrypted, split)",
     std::string("Usage: vantor-cli backup [OPTIONS] ARCHIVE [SOURCE...]\n"
                 "       vantor-cli backup --tape [DEVICE] [OPTIONS] [SOURCE...]\n"
                 "       vantor-cli backup --disc [DRIVE] [OPTIONS] NAME [SOURCE...]\n\n"
                 "Backs up the SOURCE folders (everything below them), files or patterns\n"
                 "(\"/data/*.txt\") into ARCHIVE.\n\n"
                 "  --include ENTRY        an include entry \"FOLDER/MASK\", \" /S\" at the end = with\n"
                 "                         sub-folders (repeatable)\n"
                 "  --exclude ENTRY        an exclude entry: a mask (\"*.tmp\") or \"FOLDER/MASK [/S]\"\n"
                 "  --recurse              treat every entry as recursive\n"
                 "  --mode full|incremental|differential|special   (default full)\n"
                 "  --since DATE           special mode: files changed at or after DATE\n"
                 "                         (YYYY-MM-DD [HH:MM[:SS]])\n"
                 "  --compress none|quick|max   (default none)\n"
                 "  --encrypt              encrypt the data (the key as below)\n"
                 "  --max-volume-size SIZE split into volumes of SIZE bytes (k, M, G)\n"
                 "  --ask-first-disk       ask for disk 1 before writing a split archive\n"
                 "  --erase-target         delete earlier volumes of this archive first\n"
                 "  --hidden               also back up hidden files\n"
                 "  --keep-archive-flags   do not clear the archive marks afterwards\n"
                 "  --no-crc               store no checksums\n"
                 "  --verify-during-backup log files as verified\n"
                 "  --comment TEXT         stored in the archive (255 characters)\n"
                 "  --on-open-error retry|ignore|abort, --on-read-error retry|ignore|abort\n"
                 "  --append               tape: after the archives already on the tape (without it\n"
                 "                         the tape is written from its start)\n") +
         kArchiveOptions + kTapeOptions + kTapeEjectOption + kDiscOptions + kDiscBackupOptions +
         kFtpOptionsHelp,
     runBackup});
const Registration
    restoreCommand({"restore", "restores files from an archive",
                    std::string("Usage: vantor-cli restore [OPTIONS] ARCHIVE [PATTERN...]\n"
                                "       vantor-cli restore --tape [DEVICE] [OPTIONS] [PATTERN...]\n"
                                "       vantor-cli restore --disc [DRIVE] [OPTIONS] NAME [PATTERN...]\n\n"
                                "Restores the files matching PATTERN (\"*.txt\", \"/data/*.*\"; all files\n"
                                "without one) to where they came from, or below --to DIR.\n\n"
                                "  --to DIR               restore below DIR instead of the original places\n"
                                "  --flat                 with --to, put every file directly into DIR\n"
                                "  --restore-mode all|newer|newer-and-new   (default all)\n"
                                "  --attributes           give files their stored attributes\n"
                                "  --continue-after-error accept blocks of the wrong length\n"
                                "  --no-crc               only log checksum differences\n") +
                        kArchiveOptions + kTapeOptions + kTapeEjectOption + kTapeArchiveOption +
                        kDiscOptions + kFtpOptionsHelp,
                    runRestore});
const Registration
    verifyCommand({"verify", "compares an archive with the files on disk",
                   std::string("Usage: vantor-cli verify [OPTIONS] ARCHIVE [PATTERN...]\n"
                               "       vantor-cli verify --tape [DEVICE] [OPTIONS] [PATTERN...]\n"
                               "       vantor-cli verify --disc [DRIVE] [OPTIONS] NAME [PATTERN...]\n\n"
                               "Compares the files of ARCHIVE matching PATTERN (all files without\n"
                               "one) with the files at their stored places.\n\n") +
                       kArchiveOptions + kTapeOptions + kTapeArchiveOption + kDiscOptions + kFtpOptionsHelp,
                   runVerify});
const Registration catalogCommand(
    {"catalog", "lists the files of an archive",
     std::string("Usage: vantor-cli catalog [OPTIONS] ARCHIVE | --tape [DEVICE] | --disc [DRIVE] NAME\n\n"
                 "Lists size, time, attributes (RHSA), checksum and name of every file.\n\n") +
         kArchiveOptions + kTapeOptions + kTapeArchiveOption + kDiscOptions + kFtpOptionsHelp,
     runCatalog});
const Registration commentCommand(
    {"comment", "shows the comment of an archive",
     std::string("Usage: vantor-cli comment [OPTIONS] ARCHIVE | --tape [DEVICE] | --disc [DRIVE] NAME\n\n") +
         kArchiveOptions + kTapeOptions + kTapeArchiveOption + kDiscOptions + kFtpOptionsHelp,
     runComment});
const Registration deleteCommand(
    {"delete", "removes files from an archive",
     std::string("Usage: vantor-cli delete [OPTIONS] ARCHIVE (--keep PATTERN... | --remove PATTERN...)\n\n"
                 "Rewrites ARCHIVE with only the files kept.\n\n"
                 "  --keep PATTERN         keep the matching files, remove the rest (repeatable)\n"
                 "  --remove PATTERN       remove the matching files (repeatable)\n") +
         kArchiveOptions,
     runDelete});

} // namespace
} // namespace vantor::cli
