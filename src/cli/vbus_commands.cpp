// vantor-cli vbus: manage the devices of the virtual SCSI bus folder.

#include "cli/command.h"
#include "cli/cue_burn.h"
#include "vbus/bus_config.h"
#include "vbus/medium_admin.h"
#include "vbus/tape_admin.h"

#include <filesystem>
#include <iomanip>
#include <iostream>
#include <sstream>

namespace fs = std::filesystem;
using namespace vantor::vbus;

namespace vantor::cli {
namespace {

const char* kUsage =
    "Usage: vantor-cli vbus ACTION [OPTIONS]\n"
    "\n"
    "Manages the virtual SCSI bus in $VANTOR_VBUS_DIR (default ~/.local/share/vantor/vbus).\n"
    "\n"
    "Actions:\n"
    "  list                         the devices, one line each: address, kind, identity\n"
    "  add-writer [IDENTITY]        adds a CD/DVD writer\n"
    "  add-tape [IDENTITY]          adds a tape drive\n"
    "  remove ADDRESS               removes a device and its medium\n"
    "  insert [-d ADDRESS] --kind KIND [--from IMAGE] [--state blank|open|closed] [--force]\n"
    "                               puts a disc into a writer (the first writer without -d)\n"
    "  eject [-d ADDRESS] [--force] opens the tray and takes the disc out\n"
    "  fault [-d ADDRESS] FAULT...  arms faults (see below); --clear disarms them all\n"
    "  export [-d ADDRESS] [--session N] -o IMAGE | --cue -o DISC.cue\n"
    "                               copies the data blocks of a session or of the whole disc\n"
    "  insert-tape [-d ADDRESS] [--name NAME] [--capacity SIZE] [--blank] [--write-protect]\n"
    "                               puts a cartridge into a tape drive (the first without -d)\n"
    "                               and loads it\n"
    "  eject-tape [-d ADDRESS]      takes the cartridge out; it keeps what is recorded on it\n"
    "  tape-fault [-d ADDRESS] FAULT...\n"
    "                               arms faults of a tape drive, as fault does for a writer\n"
    "\n"
    "KIND: cd-rom, cd-r74, cd-r80, cd-r90, cd-rw74, cd-rw80, dvd-rom, dvd-r, dvd-rw,\n"
    "  dvd-rw-ro, dvd+r, dvd+rw, dvd+r-dl, dvd-ram, bd-rom, bd-r, bd-r-dl, bd-re, bd-re-dl (a new\n"
    "  BD-RE is unformatted). --from presses an ISO image onto a ROM disc, or puts it as a closed\n"
    "  first session onto a recordable one (left open unless --state closed; a BD-RE is then\n"
    "  formatted with the default spare areas).\n"
    "  A CUE sheet (--from DISC.cue, with its BIN) is written disc at once onto a blank\n"
    "  cd-r or cd-rw kind through the bus, CD-TEXT included. export --cue reads the CD's\n"
    "  first session raw into DISC.bin and its CUE sheet.\n"
    "  --force takes a disc out although a program prevents its removal.\n"
    "\n"
    "Tape cartridges are kept by NAME (default \"tape\") in the bus folder, so one taken out\n"
    "can be put back with its data. A cartridge that does not exist yet, or one given\n"
    "--capacity or --blank, starts blank: SIZE in bytes with k, M or G (default 4G). The\n"
    "drive warns of the tape's end a tenth of the capacity (at most 16M) before it.\n"
    "--write-protect sets the cartridge's write-protect tab.\n"
    "\n"
    "FAULT options:\n"
    "  --fail-write N[:SENSE]    the N-th WRITE from now fails (SENSE KEY/ASC/ASCQ in hex,\n"
    "                            default 3/0C/00)\n"
    "  --not-ready K[:SENSE]     the next K commands answer NOT READY (default 2/04/01)\n"
    "  --stall OPCODE[:MS]       the next command with this operation code (hex) stays\n"
    "                            pending for MS milliseconds, or until it is aborted\n"
    "  --unreadable LBA[-LBA]    these blocks of the disc answer every READ with a medium\n"
    "                            error 3/11/00 (a writer only)\n"
    "  --remove-medium           the disc (the tape) vanishes from the drive\n"
    "  --clear                   no faults\n"
    "\n"
    "IDENTITY options:\n"
    "  --address H:T:L    adapter 0-9, target 0-7, LUN 0-7 (default: the first free target)\n"
    "  --vendor TEXT      up to 8 characters\n"
    "  --product TEXT     up to 16 characters\n"
    "  --revision TEXT    up to 4 characters\n"
    "  --set KEY=VALUE    any other device option (repeatable). Writers: media=KIND,...,\n"
    "                     cd-write-speeds=KB/s,..., dvd-write-speeds=..., bd-write-speeds=...,\n"
    "                     cd-read-speed, dvd-read-speed, bd-read-speed, buffer-kb,\n"
    "                     realtime=0|1, blank-ms, blank-full-ms, format-ms, format-full-ms\n"
    "                     (a BD-RE format with certification), close-ms, page30=0|1,\n"
    "                     test-write=0|1, bd-r-needs-format=0|1 (a blank BD-R takes data only\n"
    "                     once formatted), sao=0|1 (0: no session/disc at once), serial,\n"
    "                     read-only=0|1 (a CD-ROM or DVD-ROM drive: refuses the recording\n"
    "                     commands and READ TRACK INFORMATION, as such drives do)\n";

// Turns Address::parse's empty result into a usage error, so a bad address exits with 2, not 1.
Address parseAddressArg(const std::string& text) {
  auto a = Address::parse(text);
  if (!a) throw UsageError("bad address \"" + text + "\": expected H:T:L with H 0-9, T and L 0-7");
  return *a;
}

// An absent option leaves the device's default text. The width is counted in bytes, and only
// 0x20-0x7E is allowed: a UTF-8 byte is negative where char is signed, so it fails the first test.
// For example, "--vendor ABCDEFGHI" (9 bytes) fails the width check.
void setIdentityText(DeviceConfig& d, const char* key, const std::optional<std::string>& value,
                     size_t width) {
  if (!value) return;
  if (value->size() > width)
    throw UsageError(std::string("--") + key + " takes at most " + std::to_string(width) + " characters");
  for (char c : *value)
    if (c < 0x20 || c > 0x7E) throw UsageError(std::string("--") + key + " takes printable ASCII only");
  d.set(key, *value);
}

// Unsigned digits only, one to nine of them, so the value is below 10^9 and std::stoll on it
// cannot overflow.
bool isNumber(const std::string& v) {
  return !v.empty() && v.size() < 10 &&
         std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Writer options with a fixed form are checked here, so that a typing mistake is reported
// now rather than silently ignored by the drive.
void checkWriterOption(const std::string& key, const std::string& value) {
  // These keys need a whole number; keys not listed here and not checked below are passed to the
  // drive unchecked.
  static const char* const numeric[] = {"buffer-kb",      "realtime",          "blank-ms",  "blank-full-ms",
                                        "format-ms",      "close-ms",          "page30",    "test-write",
                                        "cd-read-speed",  "dvd-read-speed",    "read-only", "bd-read-speed",
                                        "format-full-ms", "bd-r-needs-format", "sao"};
  for (const char* k : numeric)
    if (key == k && !isNumber(value))
      throw UsageError("--set " + key + " takes a whole number, got \"" + value + "\"");
  // Splits the value at commas and checks each item. "a,,b" yields an empty item, which fails; a
  // trailing comma yields no empty item; an empty value yields no items and passes.
  auto items = [&](auto check, const char* what) {
    std::istringstream in(value);
    std::string item;
    while (std::getline(in, item, ','))
      if (!check(item)) throw UsageError("--set " + key + ": \"" + item + "\" is not " + what);
  };
  if (key == "media")
    items([](const std::string& i) { return parseMediumKind(i).has_value(); }, "a disc kind");
  // Each speed must be a number of at least 1; for example "1760,3528" passes, while "0" and
  // "1760,x" fail.
  if (key == "cd-write-speeds" || key == "dvd-write-speeds" || key == "bd-write-speeds")
    items(
        [](const std::string& i) { return isNumber(i) && std::stoll(i) > 0 && std::stoll(i) < 0xFFFFFFFFLL; },
        "a speed in KB/s");
}

// Every option is read and done() is called before the bus is touched, so a usage error leaves the
// bus folder unchanged.
int addDevice(Args& args, DeviceConfig device) {
  auto address = args.option("--address");
  setIdentityText(device, "vendor", args.option("--vendor"), 8);
  setIdentityText(device, "product", args.option("--product"), 16);
  setIdentityText(device, "revision", args.option("--revision"), 4);
  for (const auto& kv : args.options("--set")) {
    auto eq = kv.find('=');
    if (eq == std::string::npos || eq == 0) throw UsageError("--set takes KEY=VALUE, got \"" + kv + "\"");
    std::string key = kv.substr(0, eq);
    // The kind comes from defaultWriter or defaultTape, which the action picks.
    if (key == "kind") throw UsageError("the kind is given by the action");
    // Only writers' keys are checked; a tape's --set pairs are stored as given.
    if (device.kind == DeviceKind::Writer) checkWriterOption(key, kv.substr(eq + 1));
    device.set(key, kv.substr(eq + 1));
  }
  args.done();

  fs::path dir = defaultBusDir();
  // The lock is held until return, so no other run can change the configuration between load and
  // save.
  BusLock lock(dir);
  BusConfig bus = loadBusConfig(dir);
  if (address) {
    device.address = parseAddressArg(*address);
    if (bus.find(device.address)) throw Failure("address " + device.address.text() + " is already in use");
  } else {
    auto free = bus.freeAddress();
    if (!free) throw Failure("the bus is full");
    device.address = *free;
  }
  // A new device starts without a medium, whatever an earlier device at this address left.
  std::error_code ec;
  // Errors are ignored; a state folder that does not exist is the normal case.
  fs::remove_all(deviceStateDir(dir, device.address), ec);
  bus.devices.push_back(device);
  // The list is kept sorted by address, which gives list its order and makes deviceDirOf's "first
  // of a kind" the lowest address.
  std::sort(bus.devices.begin(), bus.devices.end(),
            [](const DeviceConfig& a, const DeviceConfig& b) { return a.address < b.address; });
  saveBusConfig(dir, bus);
  std::cout << "added " << kindName(device.kind) << " " << device.address.text() << "\n";
  return 0;
}

// The lock covers only reading the configuration; each medium's description is read afterwards
// without it.
int list(Args& args) {
  args.done();
  fs::path dir = defaultBusDir();
  BusConfig bus;
  {
    BusLock lock(dir);
    bus = loadBusConfig(dir);
  }
  for (const auto& d : bus.devices) {
    // The column widths are the identity limits plus one space (8/16/4 become 9/17/5); std::left
    // stays set on std::cout after this.
    std::cout << d.address.text() << "  " << std::left << std::setw(7) << kindName(d.kind) << std::setw(9)
              << d.get("vendor") << std::setw(17) << d.get("product") << std::setw(5) << d.get("revision");
    if (d.kind == DeviceKind::Writer) std::cout << " " << describeMedium(deviceStateDir(dir, d.address));
    if (d.kind == DeviceKind::Tape) std::cout << " " << describeTape(deviceStateDir(dir, d.address));
    std::cout << "\n";
  }
  return 0;
}

// The state folder of the device of a kind named by -d, or of the first of that kind.
fs::path deviceDirOf(Args& args, DeviceKind kind, Address* found = nullptr) {
  auto text = args.option("-d");
  fs::path dir = defaultBusDir();
  BusConfig bus;
  {
    BusLock lock(dir);
    bus = loadBusConfig(dir);
  }
  // With -d, the device must exist and be of the wanted kind. Otherwise the first device of that
  // kind in configuration order is used. found, when given, receives the address either way.
  if (text) {
    Address a = parseAddressArg(*text);
    const DeviceConfig* d = bus.find(a);
    if (!d) throw Failure("no device at " + a.text());
    if (d->kind != kind) throw Failure("the device at " + a.text() + " is not a " + kindName(kind));
    if (found) *found = a;
    return deviceStateDir(dir, a);
  }
  for (const auto& d : bus.devices)
    if (d.kind == kind) {
      if (found) *found = d.address;
      return deviceStateDir(dir, d.address);
    }
  throw Failure("the bus has no " + kindName(kind) + "; add one with \"vantor-cli vbus add-" +
                kindName(kind) + "\"");
}

fs::path writerDir(Args& args, Address* found = nullptr) {
  return deviceDirOf(args, DeviceKind::Writer, found);
}

// Turns parseSenseTriple's empty result into a usage error that names the option.
Sense parseSenseArg(const std::string& option, const std::string& text) {
  auto s = parseSenseTriple(text);
  if (!s) throw UsageError(option + ": expected sense data as KEY/ASC/ASCQ in hex, got \"" + text + "\"");
  return *s;
}

// Base 0: "0x10" is 16, "010" is 8, "10" is 10. The whole text must be used, so "12abc" fails.
// Exceptions from stoll are swallowed, so every failure ends in the same usage error.
uint32_t parseCount(const std::string& option, const std::string& text, uint32_t max) {
  try {
    size_t used = 0;
    long long v = std::stoll(text, &used, 0);
    if (used == text.size() && v >= 0 && v <= max) return static_cast<uint32_t>(v);
  } catch (const std::exception&) {
  }
  throw UsageError(option + ": expected a number from 0 to " + std::to_string(max) + ", got \"" + text +
                   "\"");
}

// -d is taken through writerDir before done(), so it is never reported as unknown.
int insert(Args& args) {
  Address address;
  fs::path dir = writerDir(args, &address);
  auto kind = args.option("--kind");
  auto from = args.option("--from");
  auto state = args.option("--state");
  bool force = args.flag("--force");
  args.done();
  if (!kind) throw UsageError("insert needs --kind KIND");
  InsertOptions o;
  // Checked before parseMediumKind: "dvd-rw-ro" is a DVD-RW in restricted overwrite, not a kind of
  // its own.
  if (*kind == "dvd-rw-ro") {
    o.kind = MediumKind::DvdRw;
    o.restrictedOverwrite = true;
  } else if (auto k = parseMediumKind(*kind)) {
    o.kind = *k;
  } else {
    throw UsageError("unknown disc kind \"" + *kind + "\"");
  }
  if (state) {
    o.state = parseDiscState(*state);
    if (!o.state) throw UsageError("--state takes blank, open or closed");
  }
  // For a CUE sheet, a state of "closed" becomes PressCueImage's close argument and is not passed
  // to insertMedium; the disc is inserted without the image, then written through the bus at this
  // address.
  if (from && IsCueSheet(*from)) {
    // A CUE image is written onto a blank CD-R or CD-RW through the bus, disc at once.
    if (!kindInfo(o.kind).cd || kindInfo(o.kind).recording == Recording::Pressed)
      throw UsageError("a CUE image goes onto a cd-r or cd-rw kind");
    const bool close = o.state == DiscState::Closed;
    o.state.reset();
    insertMedium(dir, o, force ? Removal::Force : Removal::Normal);
    return PressCueImage(address.text(), *from, close);
  }
  if (from) o.image = fs::path(*from);
  // Errors from the medium code become Failure, which main reports with exit code 1.
  try {
    insertMedium(dir, o, force ? Removal::Force : Removal::Normal);
  } catch (const std::runtime_error& e) {
    throw Failure(e.what());
  }
  std::cout << describeMedium(dir) << "\n";
  return 0;
}

int eject(Args& args) {
  fs::path dir = writerDir(args);
  bool force = args.flag("--force");
  args.done();
  try {
    ejectMedium(dir, force ? Removal::Force : Removal::Normal);
  } catch (const std::runtime_error& e) {
    throw Failure(e.what());
  }
  std::cout << "ejected\n";
  return 0;
}

// --unreadable is not read for a tape drive, so on tape-fault it stays among the words and done()
// rejects it as unknown.
int fault(Args& args, DeviceKind kind = DeviceKind::Writer) {
  const bool tape = kind == DeviceKind::Tape;
  fs::path dir = deviceDirOf(args, kind);
  bool clear = args.flag("--clear");
  bool remove = args.flag("--remove-medium");
  auto failWrite = args.option("--fail-write");
  auto notReady = args.option("--not-ready");
  auto stall = args.option("--stall");
  auto unreadable = tape ? std::nullopt : args.option("--unreadable");
  args.done();
  if (!clear && !remove && !failWrite && !notReady && !stall && !unreadable)
    throw UsageError("fault needs a FAULT option");
  try {
    // With --clear, the other options given alongside still apply: "--clear --fail-write 3" leaves
    // only that fault. Without --clear, the stored faults are read and only the fields of the
    // options given are replaced.
    Faults f = clear ? Faults{} : tape ? readTapeFaults(dir) : readFaults(dir);
    // "5:3/0C/00" gives ("5", "3/0C/00"); "5" gives ("5", no sense), so the stored sense is kept.
    auto split = [](const std::string& v) {
      auto colon = v.find(':');
      return std::pair<std::string, std::optional<std::string>>(
          v.substr(0, colon), colon == std::string::npos ? std::nullopt : std::optional(v.substr(colon + 1)));
    };
    if (failWrite) {
      auto [n, sense] = split(*failWrite);
      f.failWrite = parseCount("--fail-write", n, 1000000000);
      if (sense) f.writeSense = parseSenseArg("--fail-write", *sense);
    }
    if (notReady) {
      auto [n, sense] = split(*notReady);
      f.notReady = parseCount("--not-ready", n, 1000000000);
      if (sense) f.notReadySense = parseSenseArg("--not-ready", *sense);
    }
    if (stall) {
      auto [opcode, ms] = split(*stall);
      unsigned code = 0;
      try {
        size_t used = 0;
        // Base 16 without a prefix requirement: "2A" gives 42; "2A:500" also sets 500 ms, and no
        // ":MS" sets stallMs to 0.
        code = static_cast<unsigned>(std::stoul(opcode, &used, 16));
        // Thrown inside the try so that a trailing character and an out-of-range code end in the
        // same usage error as unparsable text.
        if (used != opcode.size() || code > 0xFF) throw std::invalid_argument("range");
      } catch (const std::exception&) {
        throw UsageError("--stall: expected an operation code in hex (00-FF), got \"" + opcode + "\"");
      }
      f.stallOpcode = static_cast<int>(code);
      f.stallMs = ms ? parseCount("--stall", *ms, 3600000) : 0;
    }
    if (unreadable) {
      const auto dash = unreadable->find('-');
      // The cap of 0xFFFFFFFE keeps the count within uint32_t: "0-4294967294" gives 4294967295
      // blocks, "100-199" gives 100, "100" alone gives 1.
      const uint32_t first = parseCount("--unreadable", unreadable->substr(0, dash), 0xFFFFFFFE);
      const uint32_t last = dash == std::string::npos
                                ? first
                                : parseCount("--unreadable", unreadable->substr(dash + 1), 0xFFFFFFFE);
      if (last < first) throw UsageError("--unreadable: the last block comes before the first");
      f.unreadableFirst = first;
      f.unreadableCount = last - first + 1;
    }
    // The faults are saved before the medium is removed, so both take effect even if removal then
    // throws.
    if (tape) {
      writeTapeFaults(dir, f);
      if (remove) removeTape(dir);
    } else {
      writeFaults(dir, f);
      if (remove) removeMedium(dir);
    }
  } catch (const UsageError&) {
    throw;
  } catch (const std::runtime_error& e) {
    throw Failure(e.what());
  }
  std::cout << (tape ? describeTape(dir) : describeMedium(dir)) << "\n";
  return 0;
}

// ---- tape cartridges

uint64_t parseCapacity(const std::string& text) {
  // A decimal count with an optional unit: "4G" is 4 × 2^30. "k" may be either case, but M and G
  // only upper case; "4GB" has an unknown unit and fails. A text that does not start with digits
  // leaves used at 0 and fails. Sizes above 2^50 bytes are rejected before the multiply can
  // overflow.
  size_t used = 0;
  unsigned long long n = 0;
  try {
    n = std::stoull(text, &used, 10);
  } catch (const std::exception&) {
    used = 0;
  }
  std::string unit = used ? text.substr(used) : "";
  uint64_t factor = unit.empty()                 ? 1
                    : unit == "k" || unit == "K" ? 1024
                    : unit == "M"                ? 1024 * 1024
                    : unit == "G"                ? 1024ull * 1024 * 1024
                                                 : 0;
  if (!used || !factor || n > (1ull << 50) / factor)
    throw UsageError("--capacity: expected a size in bytes with k, M or G, got \"" + text + "\"");
  return n * factor;
}

// When --capacity is not given, the capacity is left at TapeInsertOptions' default; insertTape's
// returned description is printed.
int insertTapeAction(Args& args) {
  fs::path dir = deviceDirOf(args, DeviceKind::Tape);
  TapeInsertOptions o;
  if (auto name = args.option("--name")) o.name = *name;
  if (auto capacity = args.option("--capacity")) o.capacity = parseCapacity(*capacity);
  o.blank = args.flag("--blank");
  o.writeProtect = args.flag("--write-protect");
  args.done();
  try {
    std::cout << insertTape(dir, o) << "\n";
  } catch (const std::runtime_error& e) {
    throw Failure(e.what());
  }
  return 0;
}

int ejectTapeAction(Args& args) {
  fs::path dir = deviceDirOf(args, DeviceKind::Tape);
  args.done();
  try {
    ejectTape(dir);
  } catch (const std::runtime_error& e) {
    throw Failure(e.what());
  }
  std::cout << "ejected\n";
  return 0;
}

// --session is bounded 1-9999 and, when absent, exportImage gets no session.
int exportDisc(Args& args) {
  Address address;
  fs::path dir = writerDir(args, &address);
  auto session = args.integer("--session", 1, 9999);
  auto out = args.option("-o");
  const bool cue = args.flag("--cue");
  args.done();
  if (!out) throw UsageError("export needs -o IMAGE");
  // The CUE export needs a .cue output path and no --session.
  if (cue) {
    // Every track of the CD raw, as a drive reads it, into a BIN file and its CUE sheet.
    if (session || !IsCueSheet(*out)) throw UsageError("export --cue takes -o DISC.cue and no --session");
    return ExportCueImage(address.text(), *out);
  }
  uint64_t blocks = 0;
  try {
    blocks = exportImage(dir, session ? std::optional<int>(static_cast<int>(*session)) : std::nullopt, *out);
  } catch (const std::runtime_error& e) {
    throw Failure(e.what());
  }
  // The count is exportImage's return value, in blocks of 2048 bytes.
  std::cout << "wrote " << blocks << " blocks of 2048 bytes to " << *out << "\n";
  return 0;
}

// The address is an operand, not -d, and must match a configured device exactly.
int remove(Args& args) {
  auto text = args.next();
  if (!text) throw UsageError("remove needs the ADDRESS of a device");
  args.done();
  Address a = parseAddressArg(*text);
  fs::path dir = defaultBusDir();
  BusLock lock(dir);
  BusConfig bus = loadBusConfig(dir);
  auto it = std::find_if(bus.devices.begin(), bus.devices.end(),
                         [&](const DeviceConfig& d) { return d.address == a; });
  if (it == bus.devices.end()) throw Failure("no device at " + a.text());
  bus.devices.erase(it);
  saveBusConfig(dir, bus);
  // The device's state folder goes after the configuration is saved, under the same lock; errors
  // removing it are ignored.
  std::error_code ec;
  fs::remove_all(deviceStateDir(dir, a), ec);
  std::cout << "removed " << a.text() << "\n";
  return 0;
}

// Option words may come before the action, because next() skips them; the first non-option word is
// taken as the action.
int run(Args& args) {
  auto action = args.next();
  if (!action) throw UsageError("an action is needed");
  if (*action == "list") return list(args);
  if (*action == "add-writer") return addDevice(args, defaultWriter());
  if (*action == "add-tape") return addDevice(args, defaultTape());
  if (*action == "remove") return remove(args);
  if (*action == "insert") return insert(args);
  if (*action == "eject") return eject(args);
  if (*action == "fault") return fault(args);
  if (*action == "export") return exportDisc(args);
  if (*action == "insert-tape") return insertTapeAction(args);
  if (*action == "eject-tape") return ejectTapeAction(args);
  if (*action == "tape-fault") return fault(args, DeviceKind::Tape);
  throw UsageError("unknown action \"" + *action + "\"");
}

// A namespace-scope object whose constructor adds vbus to the command table before main runs.
const Registration registration{
    {"vbus", "manages the virtual SCSI bus (devices, media, faults)", kUsage, run}};

} // namespace
} // namespace vantor::cli
