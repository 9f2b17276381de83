/*
 * Keeps a virtual tape drive's state in three files: a text tape.txt, a 16-byte position record,
 * and a cartridge's binary data file of length-prefixed objects. TapeStore caches the parsed
 * state, the cartridge and an index of the recorded objects. refresh() rereads them only when the
 * stat stamp of tape.txt differs from the last one seen, but it always rereads the position
 * record, which other processes overwrite in place. A caller holds a Lock around refresh(), the
 * command's work, and then save() or savePosition().
 */
#include "vbus/tape_store.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vantor::vbus {

namespace {
// No block can have this length, since blocks are capped at kMaxTapeBlock (1 MiB), so the value
// marks a filemark.
constexpr uint32_t kFilemarkHeader = 0xFFFFFFFFu;

// A file that cannot be opened gives empty text, so the parsers fall back to their defaults.
std::string readWhole(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// "key = value" lines, '#' comments.
template <typename F> void eachSetting(const std::string& text, F f) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find(" = ");
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    f(line.substr(0, eq), line.substr(eq + 3));
  }
}

// Loops over short reads and signal interruptions; end of file counts as failure, so a caller
// never sees half a record.
bool preadAll(int fd, void* buf, size_t n, off_t at) {
  auto* p = static_cast<uint8_t*>(buf);
  while (n > 0) {
    ssize_t r = ::pread(fd, p, n, at);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
    at += r;
  }
  return true;
}
} // namespace

std::string TapeState::serialize() const {
  std::ostringstream out;
  out << "# Vantor virtual tape drive: drive state\n"
      << "generation = " << generation << "\n"
      << "serial = " << serial << "\n"
      << "cartridge = " << cartridge << "\n"
      << "loaded = " << loaded << "\n"
      << "position = " << position << "\n"
      << "block-length = " << blockLength << "\n";
  // Fault lines appear only while a fault is armed; parse() leaves the defaults for keys that are
  // absent.
  if (faults.failWrite)
    out << "fault-write = " << faults.failWrite << " " << senseTripleText(faults.writeSense) << "\n";
  if (faults.notReady)
    out << "fault-not-ready = " << faults.notReady << " " << senseTripleText(faults.notReadySense) << "\n";
  if (faults.stallOpcode >= 0) out << "fault-stall = " << faults.stallOpcode << " " << faults.stallMs << "\n";
  return out.str();
}

TapeState TapeState::parse(const std::string& text) {
  TapeState t;
  // Unknown keys are ignored.
  eachSetting(text, [&](const std::string& key, const std::string& value) {
    std::istringstream v(value);
    if (key == "generation") {
      v >> t.generation;
    } else if (key == "serial") {
      v >> t.serial;
    } else if (key == "cartridge") {
      // The whole value is checked as text, and a name that fails leaves the drive empty.
      t.cartridge = validCartridgeName(value) ? value : "";
    } else if (key == "loaded") {
      v >> t.loaded;
    } else if (key == "position") {
      v >> t.position;
    } else if (key == "block-length") {
      v >> t.blockLength;
      // For example, block-length = 2000000 exceeds 1048576 and reads back as 0, variable-length
      // blocks.
      if (t.blockLength > kMaxTapeBlock) t.blockLength = 0;
    } else if (key == "fault-write") {
      std::string s;
      v >> t.faults.failWrite >> s;
      if (auto sense = parseSenseTriple(s)) t.faults.writeSense = *sense;
    } else if (key == "fault-not-ready") {
      std::string s;
      v >> t.faults.notReady >> s;
      if (auto sense = parseSenseTriple(s)) t.faults.notReadySense = *sense;
    } else if (key == "fault-stall") {
      v >> t.faults.stallOpcode >> t.faults.stallMs;
    }
  });
  return t;
}

fs::path cartridgeDir(const fs::path& busDir, const std::string& name) { return busDir / "tapes" / name; }

// Allows at most 64 letters, digits, '-', '_' or '.', and rejects "." and "..", so cartridgeDir()
// always names one folder directly under tapes.
bool validCartridgeName(const std::string& name) {
  if (name.empty() || name.size() > 64 || name == "." || name == "..") return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')) return false;
  return true;
}

// Keys that are missing keep the Cartridge defaults: 4 GiB and no write protection.
Cartridge loadCartridge(const fs::path& dir) {
  Cartridge c;
  eachSetting(readWhole(dir / "cartridge.txt"), [&](const std::string& key, const std::string& value) {
    std::istringstream v(value);
    if (key == "capacity")
      v >> c.capacity;
    else if (key == "write-protect")
      v >> c.writeProtect;
  });
  return c;
}

void saveCartridge(const fs::path& dir, const Cartridge& c) {
  fs::create_directories(dir);
  std::ostringstream out;
  out << "# Vantor virtual tape cartridge\n"
      << "capacity = " << c.capacity << "\n"
      << "write-protect = " << c.writeProtect << "\n";
  replaceFile(dir / "cartridge.txt", out.str());
}

TapeStore::TapeStore(fs::path dir) : dir_(std::move(dir)) {}

TapeStore::~TapeStore() {
  closeData();
  if (positionFd_ >= 0) ::close(positionFd_);
  if (lockFd_ >= 0) ::close(lockFd_);
}

// Opened on first use and kept open for the store's lifetime; creating it also creates the device
// folder.
int TapeStore::lockFd() {
  if (lockFd_ < 0) {
    fs::create_directories(dir_);
    lockFd_ = ::open((dir_ / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd_ < 0) throw std::runtime_error("cannot open " + (dir_ / "lock").string());
  }
  return lockFd_;
}

// Blocks until this process holds the lock exclusively, and retries when a signal interrupts the
// wait.
TapeStore::Lock::Lock(TapeStore& store) : fd_(store.lockFd()) {
  while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

TapeStore::Lock::~Lock() { flock(fd_, LOCK_UN); }

int TapeStore::positionFd() {
  if (positionFd_ < 0) {
    lockFd(); // the folder exists from here on
    positionFd_ = ::open((dir_ / "position").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (positionFd_ < 0) throw std::runtime_error("cannot open " + (dir_ / "position").string());
  }
  return positionFd_;
}

// The position record counts only while tape.txt is the one it continues.
void TapeStore::readPosition() {
  // A missing or short position file leaves the position that tape.txt gave. Example: with serial
  // 7, the record {7, 12} sets position 12, clamped to the object count, while {6, 3} belongs to
  // an older tape.txt and is ignored.
  uint64_t record[2] = {};
  if (!preadAll(positionFd(), record, sizeof record, 0)) return;
  if (record[0] == state_.serial) state_.position = std::min<uint64_t>(record[1], objects_.size());
}

void TapeStore::savePosition() {
  // Overwritten in place at offset 0, not renamed, so it stays cheap for commands that only moved
  // the tape.
  uint64_t record[2] = {state_.serial, state_.position};
  ssize_t n;
  do n = ::pwrite(positionFd(), record, sizeof record, 0);
  while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof record))
    throw std::runtime_error("cannot write " + (dir_ / "position").string());
}

void TapeStore::closeData() {
  if (dataFd_ >= 0) ::close(dataFd_);
  dataFd_ = -1;
  dataName_.clear();
}

// Reopens when the drive's cartridge changed since the descriptor was opened, because dataName_
// records whose file it is.
int TapeStore::dataFd() {
  if (!hasCartridge()) throw std::runtime_error("no cartridge in the drive");
  if (dataFd_ >= 0 && dataName_ == state_.cartridge) return dataFd_;
  closeData();
  fs::path dir = cartridgeDir(busDir(), state_.cartridge);
  fs::create_directories(dir);
  dataFd_ = ::open((dir / "data").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (dataFd_ < 0) throw std::runtime_error("cannot open " + (dir / "data").string());
  dataName_ = state_.cartridge;
  return dataFd_;
}

// Every cached field is cleared first, so an empty drive leaves no objects and zero used bytes.
void TapeStore::loadObjects() {
  objects_.clear();
  used_ = 0;
  cartridge_ = Cartridge{};
  closeData();
  if (!hasCartridge()) return;
  cartridge_ = loadCartridge(cartridgeDir(busDir(), state_.cartridge));
  int fd = dataFd();
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw std::runtime_error("cannot read the cartridge " + state_.cartridge);
  // Example: a 10-byte block followed by a filemark gives header 10 at 0 (offset 4, next at 14),
  // then FFFFFFFFh at 14 (offset 18), so used_ is 18.
  uint64_t size = static_cast<uint64_t>(st.st_size), at = 0;
  while (at + kTapeObjectHeader <= size) {
    uint8_t h[kTapeObjectHeader];
    if (!preadAll(fd, h, sizeof h, static_cast<off_t>(at))) break;
    uint32_t header = uint32_t{h[0]} | uint32_t{h[1]} << 8 | uint32_t{h[2]} << 16 | uint32_t{h[3]} << 24;
    TapeObject o;
    o.offset = at + kTapeObjectHeader;
    if (header == kFilemarkHeader) {
      o.filemark = true;
    } else {
      // A block cut short by a crash ends the recorded data before it.
      if (header > kMaxTapeBlock || o.offset + header > size) break;
      o.length = header;
    }
    objects_.push_back(o);
    at = o.offset + o.length;
  }
  used_ = at;
  // The object list may have shrunk under a position stored earlier.
  if (state_.position > objects_.size()) state_.position = objects_.size();
}

bool TapeStore::refresh() {
  fs::path file = dir_ / "tape.txt";
  struct stat st {};
  // With no tape.txt, the drive is empty; this counts as a change only on the first call or after
  // a file had been seen.
  if (::stat(file.c_str(), &st) != 0) {
    bool changed = !loaded_ || stampIno_ != 0;
    if (changed) {
      state_ = TapeState{};
      loadObjects();
    }
    loaded_ = true;
    stampIno_ = 0;
    return changed;
  }
  int64_t ns = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  // Device, inode, mtime and size together: a rename gives a new inode, so a replacement is
  // noticed even within the same mtime tick.
  if (loaded_ && st.st_dev == stampDev_ && st.st_ino == stampIno_ && ns == stampNs_ &&
      st.st_size == stampSize_) {
    // Another process may have moved the tape through the position file alone.
    readPosition();
    return false;
  }
  state_ = TapeState::parse(readWhole(file));
  loadObjects();
  readPosition();
  loaded_ = true;
  stampDev_ = st.st_dev;
  stampIno_ = st.st_ino;
  stampNs_ = ns;
  stampSize_ = st.st_size;
  return true;
}

void TapeStore::save() {
  lockFd(); // the folder exists from here on
  // The new serial makes every position record written for the previous tape.txt stale.
  ++state_.serial;
  fs::path file = dir_ / "tape.txt";
  replaceFile(file, state_.serialize());
  struct stat st {};
  // The stamp of its own write is recorded so the next refresh() does not reread it; if stat
  // fails, the next refresh rereads the file.
  if (::stat(file.c_str(), &st) == 0) {
    stampDev_ = st.st_dev;
    stampIno_ = st.st_ino;
    stampNs_ = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    stampSize_ = st.st_size;
    loaded_ = true;
  }
}

void TapeStore::read(const TapeObject& o, std::span<uint8_t> out) {
  // Only min(out.size(), length) bytes are read; the rest of out is left untouched.
  size_t n = std::min<size_t>(out.size(), o.length);
  if (n && !preadAll(dataFd(), out.data(), n, static_cast<off_t>(o.offset)))
    throw std::runtime_error("cannot read the cartridge " + state_.cartridge);
}

void TapeStore::truncate(size_t index) {
  if (index >= objects_.size()) return;
  // The cut falls at the object's header. Example: with objects at offsets 4 and 18, truncate(1)
  // cuts the file to 14 bytes.
  uint64_t end = objects_[index].offset - kTapeObjectHeader;
  if (::ftruncate(dataFd(), static_cast<off_t>(end)) != 0)
    throw std::runtime_error("cannot write the cartridge " + state_.cartridge);
  objects_.resize(index);
  used_ = end;
}

void TapeStore::append(uint32_t header, std::span<const uint8_t> data) {
  std::vector<uint8_t> bytes(kTapeObjectHeader + data.size());
  // The header is written little-endian, as loadObjects() decodes it.
  for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(header >> (8 * i));
  std::copy(data.begin(), data.end(), bytes.begin() + kTapeObjectHeader);
  int fd = dataFd();
  size_t done = 0;
  while (done < bytes.size()) {
    // Writes at used_, so any bytes past end of data are overwritten.
    ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(used_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Whatever part got there is no object: cut it off again.
      [[maybe_unused]] int rc = ::ftruncate(fd, static_cast<off_t>(used_));
      throw std::runtime_error("cannot write the cartridge " + state_.cartridge);
    }
    done += static_cast<size_t>(n);
  }
  TapeObject o;
  o.offset = used_ + kTapeObjectHeader;
  o.filemark = header == kFilemarkHeader;
  // A filemark records length 0, so loadObjects() and this index agree on where the next object
  // starts.
  o.length = o.filemark ? 0 : static_cast<uint32_t>(data.size());
  objects_.push_back(o);
  used_ += bytes.size();
}

void TapeStore::appendBlock(std::span<const uint8_t> data) {
  append(static_cast<uint32_t>(data.size()), data);
}

void TapeStore::appendFilemark() { append(kFilemarkHeader, {}); }

} // namespace vantor::vbus
