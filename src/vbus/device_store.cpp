/*
 * Keeps one writer's state folder consistent across processes. DriveState turns drive and medium
 * into key = value text, with a [medium] section last. DeviceStore caches that state and reparses
 * state.txt in refresh() only when its device, inode, mtime or size differs from the stamp;
 * otherwise it just applies the newest progress record. save() rewrites the file with a raised
 * serial, which retires older records, while saveProgress() writes a single 32-byte record. Blocks
 * sit in medium.img at lba × slot, and all-zero writes become holes.
 */
#include "vbus/device_store.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/falloc.h>
#include <sstream>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace vantor::vbus {

namespace {
// Marks where the drive lines end; everything after its line is handed to Medium::parse.
constexpr char kMediumSection[] = "[medium]";

// One progress record; the file holds two, at 0 and 32, written in turn.
struct ProgressRecord {
  // Slots that are never written or not read stay zero, so they fail the magic test.
  uint32_t magic = 0;
  uint32_t seq = 0;     // grows with every record written
  uint64_t serial = 0;  // the state.txt it continues
  uint32_t track = 0;   // track number
  uint32_t written = 0; // blocks recorded from the track's start
  uint32_t spare = 0;
  uint32_t check = 0; // over the bytes before it
};
// The fields take 4+4+8+4+4+4+4 bytes with no padding, so two records fill exactly the 64 bytes
// read at once.
static_assert(sizeof(ProgressRecord) == 32);
constexpr uint32_t kProgressMagic = 0x56505247; // "VPRG"

uint32_t checksum(const ProgressRecord& r) {
  // FNV-1a: enough to tell a whole record from a torn or foreign one.
  const auto* b = reinterpret_cast<const uint8_t*>(&r);
  uint32_t h = 2166136261u;
  // offsetof(check) is 28, so the hash spans bytes 0–27 and never its own field.
  for (size_t i = 0; i < offsetof(ProgressRecord, check); ++i) h = (h ^ b[i]) * 16777619u;
  return h;
}

// parseOperation reads these names back; any other name becomes None.
const char* operationName(LongOperation op) {
  switch (op) {
  case LongOperation::Blank:
    return "blank";
  case LongOperation::Format:
    return "format";
  case LongOperation::Close:
    return "close";
  case LongOperation::None:
    break;
  }
  return "none";
}

LongOperation parseOperation(const std::string& s) {
  if (s == "blank") return LongOperation::Blank;
  if (s == "format") return LongOperation::Format;
  if (s == "close") return LongOperation::Close;
  return LongOperation::None;
}
} // namespace

int64_t wallClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::optional<Sense> parseSenseTriple(const std::string& text) {
  unsigned key = 0, asc = 0, ascq = 0;
  char s1 = 0, s2 = 0;
  std::istringstream in(text);
  in >> std::hex >> key >> s1 >> asc >> s2 >> ascq;
  // The key must fit in four bits, and both '/' separators are checked literally.
  if (!in || s1 != '/' || s2 != '/' || key > 0xF || asc > 0xFF || ascq > 0xFF) return std::nullopt;
  char extra;
  // Any token left after the triple, e.g. "3/0C/00 x", rejects it; trailing spaces do not.
  if (in >> extra) return std::nullopt;
  return Sense{static_cast<SenseKey>(key), static_cast<uint8_t>(asc), static_cast<uint8_t>(ascq)};
}

std::string senseTripleText(const Sense& s) {
  char buf[16];
  // E.g. key 3, ASC 0Ch and ASCQ 0 print as 3/0C/00, the form parseSenseTriple reads back.
  std::snprintf(buf, sizeof buf, "%X/%02X/%02X", static_cast<unsigned>(s.key), s.asc, s.ascq);
  return buf;
}

std::string DriveState::serialize() const {
  std::ostringstream out;
  // locked prints as 0 or 1, which parse reads back with >> into a bool.
  out << "# Vantor virtual writer: drive and medium state\n"
      << "generation = " << generation << "\n"
      << "serial = " << serial << "\n"
      << "tray = " << (trayOpen ? "open" : "closed") << "\n"
      << "locked = " << locked << "\n"
      << "operation = " << operationName(operation) << " " << operationStartMs << " " << operationEndMs
      << "\n";
  // Only armed faults are written. On parse an absent key keeps its default, so disarming a fault
  // also resets its sense.
  if (faults.failWrite)
    out << "fault-write = " << faults.failWrite << " " << senseTripleText(faults.writeSense) << "\n";
  if (faults.notReady)
    out << "fault-not-ready = " << faults.notReady << " " << senseTripleText(faults.notReadySense) << "\n";
  if (faults.stallOpcode >= 0) out << "fault-stall = " << faults.stallOpcode << " " << faults.stallMs << "\n";
  if (faults.unreadableCount)
    out << "fault-unreadable = " << faults.unreadableFirst << " " << faults.unreadableCount << "\n";
  // The medium goes last because parse takes everything after its header as medium text.
  if (medium) out << kMediumSection << "\n" << medium->serialize();
  return out.str();
}

DriveState DriveState::parse(const std::string& text) {
  DriveState d;
  // The header is found only as a whole line that follows a newline; head keeps the text up to and
  // including that newline.
  auto at = text.find(std::string("\n") + kMediumSection + "\n");
  std::string head = at == std::string::npos ? text : text.substr(0, at + 1);
  // sizeof counts the NUL, so at + 9 + 1 skips the 10 characters of newline, [medium], newline.
  if (at != std::string::npos) d.medium = Medium::parse(text.substr(at + sizeof kMediumSection + 1));
  std::istringstream in(head);
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find(" = ");
    // Comments, blank lines and lines without " = " are skipped, and unknown keys fall through.
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    std::istringstream v(line.substr(eq + 3));
    if (key == "generation") {
      v >> d.generation;
    } else if (key == "serial") {
      v >> d.serial;
    } else if (key == "tray") {
      // Read from the raw rest of the line: anything other than exactly open means closed.
      d.trayOpen = line.substr(eq + 3) == "open";
    } else if (key == "locked") {
      v >> d.locked;
    } else if (key == "operation") {
      std::string name;
      v >> name >> d.operationStartMs >> d.operationEndMs;
      d.operation = parseOperation(name);
    } else if (key == "fault-write") {
      std::string s;
      v >> d.faults.failWrite >> s;
      // A malformed triple keeps the default sense, though the counter is still armed.
      if (auto sense = parseSenseTriple(s)) d.faults.writeSense = *sense;
    } else if (key == "fault-not-ready") {
      std::string s;
      v >> d.faults.notReady >> s;
      if (auto sense = parseSenseTriple(s)) d.faults.notReadySense = *sense;
    } else if (key == "fault-stall") {
      v >> d.faults.stallOpcode >> d.faults.stallMs;
    } else if (key == "fault-unreadable") {
      v >> d.faults.unreadableFirst >> d.faults.unreadableCount;
    }
  }
  return d;
}

DeviceStore::DeviceStore(fs::path dir) : dir_(std::move(dir)) {}

DeviceStore::~DeviceStore() {
  // -1 marks a descriptor never opened; each one is opened lazily on first use.
  if (imageFd_ >= 0) ::close(imageFd_);
  if (progressFd_ >= 0) ::close(progressFd_);
  if (lockFd_ >= 0) ::close(lockFd_);
}

int DeviceStore::lockFd() {
  if (lockFd_ < 0) {
    fs::create_directories(dir_);
    lockFd_ = ::open((dir_ / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd_ < 0) throw std::runtime_error("cannot open the lock of " + dir_.string());
  }
  return lockFd_;
}

// One descriptor per store, kept open: locking costs one flock per command.
DeviceStore::Lock::Lock(DeviceStore& store) : fd_(store.lockFd()) {
  // Blocks until the lock is exclusive; a wait cut short by a signal is retried.
  while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

DeviceStore::Lock::~Lock() { flock(fd_, LOCK_UN); }

bool DeviceStore::refresh() {
  struct stat st {};
  fs::path file = dir_ / "state.txt";
  // With no state.txt the drive is the default empty one. stampIno_ 0 stands for this case, so it
  // counts as a change only on the first call or after a file had been seen.
  if (::stat(file.c_str(), &st) != 0) {
    bool changed = !loaded_ || stampIno_ != 0;
    if (changed) state_ = DriveState{};
    loaded_ = true;
    stampIno_ = 0;
    appliedSeq_ = 0;
    return changed;
  }
  // replaceFile's rename gives the file a new inode, so a rewrite is seen even when mtime and size
  // repeat.
  int64_t ns = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  if (loaded_ && st.st_dev == stampDev_ && st.st_ino == stampIno_ && ns == stampNs_ &&
      st.st_size == stampSize_)
    return readProgress();
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  try {
    state_ = DriveState::parse(text.str());
  } catch (const std::exception&) {
    // A damaged state file: the drive comes up empty rather than refusing every command.
    state_ = DriveState{};
  }
  loaded_ = true;
  stampDev_ = st.st_dev;
  stampIno_ = st.st_ino;
  stampNs_ = ns;
  stampSize_ = st.st_size;
  // Reset so that the newest record for the new serial is applied to the freshly parsed tracks,
  // even if its seq was applied before.
  appliedSeq_ = 0;
  // Its result is not needed, since a reload already counts as a change.
  readProgress();
  return true;
}

int DeviceStore::progressFd() {
  if (progressFd_ < 0) {
    lockFd(); // the folder exists from here on
    progressFd_ = ::open((dir_ / "progress").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (progressFd_ < 0) throw std::runtime_error("cannot open " + (dir_ / "progress").string());
  }
  return progressFd_;
}

bool DeviceStore::readProgress() {
  ProgressRecord records[2]{};
  // A new or short file yields only whole records: 40 bytes read count as one record, and the rest
  // stays zero.
  ssize_t n = ::pread(progressFd(), records, sizeof records, 0);
  if (n < 0) return false;
  const ProgressRecord* best = nullptr;
  for (size_t i = 0; i < static_cast<size_t>(n) / sizeof(ProgressRecord); ++i) {
    const ProgressRecord& r = records[i];
    if (r.magic != kProgressMagic || r.check != checksum(r)) continue; // torn or never written
    // Counted over every serial, so the next seq exceeds all on file and lands in the older slot.
    progressSeq_ = std::max(progressSeq_, r.seq);
    // Records from before the last save() carry an older serial and are ignored.
    if (r.serial == state_.serial && (!best || r.seq > best->seq)) best = &r;
  }
  // Meeting the same record again is no change, which lets refresh() report false.
  if (!best || best->seq == appliedSeq_ || !state_.medium) return false;
  appliedSeq_ = best->seq;
  for (auto& t : state_.medium->tracks)
    if (t.number == static_cast<int>(best->track) && !t.closed) {
      t.written = best->written;
      return true;
    }
  return false;
}

void DeviceStore::saveProgress(const Track& t) {
  ProgressRecord r;
  r.magic = kProgressMagic;
  // E.g. seq 7 goes to offset 32, leaving seq 6 whole at offset 0.
  r.seq = progressSeq_ + 1;
  r.serial = state_.serial;
  r.track = static_cast<uint32_t>(t.number);
  r.written = t.written;
  r.check = checksum(r);
  // Into the slot of the older record: the newer one stays whole whatever happens to this one.
  off_t at = static_cast<off_t>(r.seq % 2) * static_cast<off_t>(sizeof r);
  ssize_t n;
  do n = ::pwrite(progressFd(), &r, sizeof r, at);
  while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof r))
    throw std::runtime_error("cannot write " + (dir_ / "progress").string());
  // This way the next refresh() does not reapply the record this process just wrote.
  progressSeq_ = appliedSeq_ = r.seq;
}

void replaceFile(const fs::path& file, const std::string& text) {
  fs::path tmp = file;
  // The pid keeps writers in different processes off a shared temporary file.
  tmp += ".tmp" + std::to_string(getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot write " + tmp.string());
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      throw std::runtime_error("cannot write " + tmp.string());
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  // The rename moves the name to the new inode in one step, which refresh() then notices.
  fs::rename(tmp, file);
}

void DeviceStore::save() {
  lockFd(); // the folder exists from here on
  fs::path file = dir_ / "state.txt";
  // A new serial makes every earlier progress record stale; it counts once the file is in place.
  ++state_.serial;
  // The text is serialized with the new serial, but the old one is restored until the file is in
  // place, so a throw from replaceFile leaves memory matching the disk.
  std::string text = state_.serialize();
  --state_.serial;
  replaceFile(file, text);
  ++state_.serial;
  struct stat st {};
  // Stamping this process's own write keeps the next refresh() from reparsing it; a failed stat
  // leaves the old stamp and forces a reload.
  if (::stat(file.c_str(), &st) == 0) {
    stampDev_ = st.st_dev;
    stampIno_ = st.st_ino;
    stampNs_ = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    stampSize_ = st.st_size;
  }
  loaded_ = true;
}

int DeviceStore::imageFd() {
  if (imageFd_ < 0) {
    fs::create_directories(dir_);
    imageFd_ = ::open((dir_ / "medium.img").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (imageFd_ < 0) throw std::runtime_error("cannot open " + (dir_ / "medium.img").string());
  }
  return imageFd_;
}

void DeviceStore::readSlot(uint32_t slot, uint32_t lba, std::span<uint8_t> out) {
  std::memset(out.data(), 0, out.size());
  // The product is taken in off_t: LBA 2,000,000 with 2,352-byte slots gives 4,704,000,000, beyond
  // 32 bits.
  off_t at = static_cast<off_t>(lba) * slot;
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::pread(imageFd(), out.data() + done, out.size() - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // Bytes not read stay zero from the memset.
    if (n <= 0) break; // beyond the end of the file: never written
    done += static_cast<size_t>(n);
  }
}

bool DeviceStore::holdsData(uint32_t slot, uint32_t lba, uint32_t count) {
  const off_t at = static_cast<off_t>(lba) * slot;
  const off_t data = ::lseek(imageFd(), at, SEEK_DATA);
  // ENXIO: no data from there on; any other failure (no SEEK_DATA here) says nothing.
  if (data < 0) return errno != ENXIO;
  // E.g. slot 2,048, LBA 10 and count 4 cover bytes 20,480–28,671, so first data at 28,672 gives
  // false.
  return data < at + static_cast<off_t>(count) * slot;
}

void DeviceStore::writeSlots(uint32_t slot, uint32_t lba, uint32_t blockSize, std::span<const uint8_t> data) {
  // Zeros (an erase writing over the whole disc) become holes instead of gigabytes of disk.
  if (std::all_of(data.begin(), data.end(), [](uint8_t b) { return b == 0; })) {
    off_t at = static_cast<off_t>(lba) * slot;
    // The length counts whole slots, so the tail of each CD slot is punched too, and KEEP_SIZE
    // leaves the file length alone. If punching fails, the zeros are written below.
    off_t length = static_cast<off_t>(data.size() / blockSize) * slot;
    if (::fallocate(imageFd(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, at, length) == 0) return;
  }
  const uint8_t* src = data.data();
  size_t blocks = data.size() / blockSize;
  std::vector<uint8_t> staged;
  const uint8_t* out = src;
  size_t length = data.size();
  // E.g. 32 CD data blocks of 2,048 bytes become 75,264 bytes, with the last 304 bytes of each
  // slot zero.
  if (blockSize != slot) {
    // Spread the blocks over their slots in one buffer, so one pwrite does it.
    staged.assign(blocks * slot, 0);
    for (size_t i = 0; i < blocks; ++i) std::memcpy(staged.data() + i * slot, src + i * blockSize, blockSize);
    out = staged.data();
    length = staged.size();
  }
  off_t at = static_cast<off_t>(lba) * slot;
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::pwrite(imageFd(), out + done, length - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as a failure, so the loop cannot spin.
    if (n <= 0) throw std::runtime_error("cannot write " + (dir_ / "medium.img").string());
    done += static_cast<size_t>(n);
  }
}

// Afterwards every slot reads as zeros and holdsData() finds none.
void DeviceStore::clearData() {
  // Truncated, never removed: other processes keep their descriptor of the same file.
  if (::ftruncate(imageFd(), 0) != 0)
    throw std::runtime_error("cannot clear " + (dir_ / "medium.img").string());
}

} // namespace vantor::vbus
