/*
 * Runs administrative commands on a virtual drive's device folder: inserting, ejecting and
 * removing a disc, reading and writing fault settings, exporting recorded data as an image file,
 * and describing the drive. Each command opens a DeviceStore, holds its Lock and refreshes the
 * state before reading or changing it, and saves afterwards if it changed anything. Changing the
 * disc also clears the stored data and increments generation. Image data moves in chunks of 256
 * blocks in both directions, and all-zero blocks are skipped so they stay holes in the sparse
 * files.
 */
#include "vbus/medium_admin.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace vantor::vbus {

namespace {
// A chunk is 256 blocks of 2,048 bytes, which is 512 KiB per read or write.
constexpr uint32_t kChunkBlocks = 256;
// The largest pressed discs: an 80-minute CD, a dual-layer DVD.
constexpr uint32_t kMaxCdRomBlocks = 359849;
constexpr uint32_t kMaxDvdRomBlocks = 4173824;
// The same as the dual-layer BD capacities in the kind table.
constexpr uint32_t kMaxBdRomBlocks = 24438784;

uint32_t alignUp(uint32_t v, uint32_t unit) { return (v + unit - 1) / unit * unit; }

std::string withCommas(uint64_t v) {
  std::string s = std::to_string(v);
  // Inserts a comma every three digits from the right, so 2298496 becomes 2,298,496.
  for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3) s.insert(static_cast<size_t>(i), ",");
  return s;
}

// Copies an image file into the store's slots from block 0; returns its size in blocks.
uint32_t copyImage(DeviceStore& store, const Medium& m, const fs::path& image, uint32_t maxBlocks) {
  std::error_code ec;
  uint64_t bytes = fs::file_size(image, ec);
  if (ec) throw std::runtime_error("cannot read " + image.string() + ": " + ec.message());
  // A partial last block is rounded up, so 5,000 bytes make 3 blocks and the last one is padded
  // with zeros.
  uint64_t blocks = (bytes + 2047) / 2048;
  if (blocks == 0) throw std::runtime_error(image.string() + " is empty");
  if (blocks > maxBlocks)
    throw std::runtime_error(image.string() + " holds " + withCommas(blocks) + " blocks; the " +
                             m.info().name + " takes at most " + withCommas(maxBlocks));
  std::ifstream in(image, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + image.string());
  std::vector<uint8_t> buf(size_t{kChunkBlocks} * 2048);
  uint32_t slot = DeviceStore::slotSize(m);
  for (uint64_t at = 0; at < blocks; at += kChunkBlocks) {
    // Zeroing the buffer first means a short final read leaves zeros after the end of the file.
    std::fill(buf.begin(), buf.end(), 0);
    in.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(buf.size()));
    // n keeps the last chunk within the image's blocks.
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kChunkBlocks, blocks - at));
    // Zero blocks stay holes in the sparse image.
    uint32_t i = 0;
    // Finds each run of non-zero blocks and writes the whole run in one writeSlots call at its
    // block address.
    while (i < n) {
      auto isZero = [&](uint32_t b) {
        return std::all_of(buf.begin() + b * 2048, buf.begin() + (b + 1) * 2048,
                           [](uint8_t x) { return x == 0; });
      };
      if (isZero(i)) {
        ++i;
        continue;
      }
      uint32_t j = i;
      while (j < n && !isZero(j)) ++j;
      store.writeSlots(slot, static_cast<uint32_t>(at + i), 2048,
                       std::span<const uint8_t>(buf.data() + size_t{i} * 2048, size_t{j - i} * 2048));
      i = j;
    }
  }
  return static_cast<uint32_t>(blocks);
}

void checkRemovable(const DriveState& s, Removal removal) {
  // Force overrides a lock set by the host's medium-removal prevention.
  if (s.locked && removal != Removal::Force)
    throw std::runtime_error(
        "the drive is locked by a program (medium removal prevented); use --force to override");
}
} // namespace

std::optional<DiscState> parseDiscState(const std::string& name) {
  if (name == "blank") return DiscState::Blank;
  if (name == "open") return DiscState::Open;
  if (name == "closed") return DiscState::Closed;
  return std::nullopt;
}

void insertMedium(const fs::path& deviceDir, const InsertOptions& o, Removal removal) {
  DeviceStore store(deviceDir);
  DeviceStore::Lock lock(store);
  store.refresh();
  auto& s = store.state();
  checkRemovable(s, removal);
  Medium m = Medium::blank(o.kind);
  const auto& info = m.info();
  if (o.restrictedOverwrite) {
    if (o.kind != MediumKind::DvdRw)
      throw std::runtime_error("only a DVD-RW has a restricted overwrite mode");
    m.restrictedOverwrite = true;
    m.formatted = true;
  }
  // Without an explicit state, a disc given an image is open and one without an image is blank.
  DiscState state = o.state.value_or(o.image ? DiscState::Open : DiscState::Blank);
  if (m.pressed() && !o.image)
    throw std::runtime_error(std::string("a ") + info.name + " is pressed from an image: use --from IMAGE");
  if (o.image && state == DiscState::Blank) throw std::runtime_error("a blank disc cannot hold an image");
  // Only a pressed disc may be open or closed without an image; a recordable disc without an image
  // must be blank.
  if (!o.image && state != DiscState::Blank && !m.pressed())
    throw std::runtime_error("an open or closed disc needs its first session: use --from IMAGE");

  // The previous disc and its stored data are cleared before the new image is copied.
  s.medium.reset();
  store.clearData();
  if (o.image) {
    // A BD-RE that holds an image was formatted with the drive's default spare areas.
    if (m.bd() && m.randomWritable()) m.capacity = bdFormattedBlocks(m.kind, bdSpareClusters(m.kind)[0]);
    // A pressed disc is limited by the largest pressed disc of its family, a recordable one by its
    // own capacity.
    uint32_t max = m.pressed() ? (info.cd  ? kMaxCdRomBlocks
                                  : m.bd() ? kMaxBdRomBlocks
                                           : kMaxDvdRomBlocks)
                               : m.capacity;
    uint32_t blocks = copyImage(store, m, *o.image, max);
    if (m.pressed()) {
      // A pressed disc is exactly as large as its image.
      m.capacity = blocks;
    } else if (m.randomWritable()) {
      m.formatted = true;
    } else {
      // The image as a first session written track at once and closed.
      Track t;
      t.written = blocks;
      t.closed = true;
      // The tail is 2 run-out blocks on a CD. On a DVD or BD it is the padding up to the next ECC
      // block or cluster, so 1,000 blocks on a DVD give a tail of 8.
      t.tail = m.cd() ? 2 : alignUp(blocks, m.blockUnit()) - blocks;
      m.tracks.push_back(t);
      m.closedSessions = 1;
      // The disc is finalized when asked, or when no further session fits. For example, an
      // 80-minute CD image of 350,000 blocks ends at 350,002; adding the 11,400-block gap passes
      // 359,849.
      m.finalized = state == DiscState::Closed || m.nextTrackStart() >= m.capacity;
    }
  }
  s.medium = m;
  s.trayOpen = false;
  s.operation = LongOperation::None;
  ++s.generation;
  store.save();
}

void ejectMedium(const fs::path& deviceDir, Removal removal) {
  DeviceStore store(deviceDir);
  DeviceStore::Lock lock(store);
  store.refresh();
  auto& s = store.state();
  checkRemovable(s, removal);
  if (!s.medium) throw std::runtime_error("there is no disc in the drive");
  s.medium.reset();
  s.trayOpen = true;
  s.operation = LongOperation::None;
  // A forced eject also lifts the lock.
  if (removal == Removal::Force) s.locked = false;
  ++s.generation;
  store.clearData();
  store.save();
}

// Like ejectMedium, but without the lock check or the no-disc error, and it leaves the tray
// closed.
void removeMedium(const fs::path& deviceDir) {
  DeviceStore store(deviceDir);
  DeviceStore::Lock lock(store);
  store.refresh();
  auto& s = store.state();
  s.medium.reset();
  s.trayOpen = false;
  s.operation = LongOperation::None;
  ++s.generation;
  store.clearData();
  store.save();
}

Faults readFaults(const fs::path& deviceDir) {
  DeviceStore store(deviceDir);
  DeviceStore::Lock lock(store);
  store.refresh();
  return store.state().faults;
}

void writeFaults(const fs::path& deviceDir, const Faults& faults) {
  DeviceStore store(deviceDir);
  DeviceStore::Lock lock(store);
  store.refresh();
  store.state().faults = faults;
  store.save();
}

uint64_t exportImage(const fs::path& deviceDir, std::optional<int> session, const fs::path& out) {
  DeviceStore store(deviceDir);
  DeviceStore::Lock lock(store);
  store.refresh();
  const auto& s = store.state();
  if (!s.medium) throw std::runtime_error("there is no disc in the drive");
  const Medium& m = *s.medium;
  uint32_t first = 0, end = 0;
  std::error_code ec;
  uint32_t slot = DeviceStore::slotSize(m);
  if (m.pressed()) {
    end = m.capacity;
  } else if (m.randomWritable()) {
    // Up to the last block ever written; the rest of the disc reads as zeros anyway.
    uint64_t fileBlocks =
        (fs::exists(deviceDir / "medium.img") ? fs::file_size(deviceDir / "medium.img", ec) : 0) / slot;
    // An unformatted random-writable disc has nothing to export.
    end = m.formatted ? static_cast<uint32_t>(std::min<uint64_t>(fileBlocks, m.capacity)) : 0;
  } else {
    bool found = false;
    for (const auto& t : m.tracks) {
      if (session && t.session != *session) continue;
      // Audio tracks and empty tracks are skipped. The range runs from the first data track's
      // start to the largest next writable address.
      if (t.content != TrackContent::Data || t.written == 0) continue;
      if (!found) first = t.start;
      found = true;
      end = std::max(end, t.nextWritable());
    }
    if (!found)
      throw std::runtime_error(session ? "session " + std::to_string(*session) + " holds no data track"
                                       : std::string("the disc holds no data"));
    // A whole-disc export starts at block 0, so block offsets in the file equal LBAs.
    if (!session) first = 0;
  }
  if (session && (m.pressed() || m.randomWritable()) && *session != 1)
    throw std::runtime_error("the disc has one session");
  if (end <= first) throw std::runtime_error("the disc holds no data");

  int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + out.string());
  std::vector<uint8_t> block(slot), chunk(size_t{kChunkBlocks} * 2048);
  // Blocks between tracks, inside audio tracks or past a track's written part are exported as
  // zeros.
  auto readable = [&](uint32_t lba) {
    if (m.pressed() || m.randomWritable()) return true;
    for (const auto& t : m.tracks)
      if (t.content == TrackContent::Data && lba >= t.start && lba < t.nextWritable()) return true;
    return false;
  };
  for (uint32_t at = first; at < end; at += kChunkBlocks) {
    uint32_t n = std::min(kChunkBlocks, end - at);
    // Stretches never written stay holes in the image file too.
    if (!store.holdsData(slot, at, n)) continue;
    std::fill(chunk.begin(), chunk.end(), 0);
    for (uint32_t i = 0; i < n; ++i)
      if (readable(at + i))
        store.readSlot(slot, at + i, std::span<uint8_t>(chunk).subspan(size_t{i} * 2048, 2048));
    size_t len = size_t{n} * 2048;
    // Offsets are relative to first, so a session export begins with that session's first data
    // block.
    off_t pos = static_cast<off_t>(at - first) * 2048;
    // Chunks that read back entirely as zeros are not written either.
    if (std::all_of(chunk.begin(), chunk.begin() + static_cast<long>(len), [](uint8_t x) { return x == 0; }))
      continue;
    size_t done = 0;
    while (done < len) {
      ssize_t w = ::pwrite(fd, chunk.data() + done, len - done, pos + static_cast<off_t>(done));
      // A write interrupted by a signal is retried; a zero-byte write counts as a failure, so the
      // loop cannot spin forever.
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ::close(fd);
        throw std::runtime_error("cannot write " + out.string());
      }
      done += static_cast<size_t>(w);
    }
  }
  // Setting the full length keeps trailing holes in the file's size, which stays (end − first) ×
  // 2,048 bytes.
  bool ok = ::ftruncate(fd, static_cast<off_t>(end - first) * 2048) == 0;
  // The descriptor is closed even when the truncate failed, and either failure raises the error.
  ok = ::close(fd) == 0 && ok;
  if (!ok) throw std::runtime_error("cannot write " + out.string());
  return end - first;
}

std::string describeMedium(const fs::path& deviceDir) {
  DeviceStore store(deviceDir);
  DeviceStore::Lock lock(store);
  store.refresh();
  const auto& s = store.state();
  std::ostringstream out;
  // Parts are joined with ", ", for example "tray open, dvd+rw, formatted, 2,295,104 blocks".
  if (s.trayOpen) out << "tray open";
  if (!s.medium) {
    if (!s.trayOpen) out << "no disc";
  } else {
    const Medium& m = *s.medium;
    if (s.trayOpen) out << ", ";
    out << m.info().name;
    if (m.restrictedOverwrite) out << " (restricted overwrite)";
    switch (m.status()) {
    case DiscStatus::Empty:
      out << ", blank";
      break;
    case DiscStatus::Incomplete:
      out << ", open";
      break;
    case DiscStatus::Complete:
      out << (m.randomWritable() ? ", formatted" : ", closed");
      break;
    case DiscStatus::Other:
      out << ", random access";
      break;
    }
    if (!m.pressed() && !m.randomWritable())
      out << ", " << m.closedSessions << " closed session" << (m.closedSessions == 1 ? "" : "s") << ", "
          << m.tracks.size() << " track" << (m.tracks.size() == 1 ? "" : "s");
    if (m.pressed() || m.randomWritable())
      out << ", " << withCommas(m.capacity) << " blocks";
    else
      out << ", " << withCommas(m.recordedEnd()) << " of " << withCommas(m.capacity) << " blocks used";
    if (m.underruns) out << ", " << m.underruns << " underruns (" << m.protectedUnderruns << " recovered)";
  }
  if (s.locked) out << ", locked";
  // The drive shows as busy only while the wall clock is before the operation's end time.
  if (s.operation != LongOperation::None && wallClockMs() < s.operationEndMs) out << ", busy";
  const Faults& f = s.faults;
  if (f.failWrite) out << ", fault: WRITE #" << f.failWrite << " fails " << senseTripleText(f.writeSense);
  if (f.notReady) out << ", fault: not ready " << f.notReady << "x";
  if (f.stallOpcode >= 0) {
    char op[16];
    // Only the opcode's low byte is shown, as two hex digits, so 0x2A prints as 2Ah.
    std::snprintf(op, sizeof op, "%02Xh", static_cast<unsigned>(f.stallOpcode & 0xFF));
    out << ", fault: stall of opcode " << op;
  }
  if (f.unreadableCount)
    out << ", fault: blocks " << f.unreadableFirst << " to " << (f.unreadableFirst + f.unreadableCount - 1)
        << " unreadable";
  return out.str();
}

} // namespace vantor::vbus
