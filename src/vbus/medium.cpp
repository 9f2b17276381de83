/*
 * Builds and queries a disc's table of contents. blank makes an empty medium from its kind's table
 * entry. The status, session and track-number methods derive READ DISC INFORMATION values from
 * closedSessions, finalized and the track list. nextTrackStart and invisibleTrack place the next
 * track after session gaps and alignment. serialize and parse turn the whole state into key =
 * value lines and back; parse requires a kind line and throws on a malformed track, isrc or
 * cd-text line.
 */
#include "vbus/medium.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace vantor::vbus {

namespace {
// Between the lead-out of a closed CD session and the first user block of the next one:
// lead-out, the next lead-in (4,500 blocks) and the 150-block pre-gap of its first track.
// The first lead-out is 6,750 blocks (90 s), later ones 2,250 (30 s), as multisession CDs
// (Orange Book) lay them out: 11,400 after the first session, 6,900 after later ones.
constexpr uint32_t kCdGapAfterFirstSession = 11400;
constexpr uint32_t kCdGapAfterLaterSession = 6900;
// DVD-R/-RW: border-out plus the next border-in; the first border zone is the larger one.
constexpr uint32_t kDvdMinusFirstBorder = 16384;
constexpr uint32_t kDvdMinusLaterBorder = 3072;
// DVD+R: session closure plus the next intro zone.
constexpr uint32_t kDvdPlusSessionGap = 2048;

// Rounds v up to a multiple of unit, for example alignUp(1000, 16) = 1008; unit is 1, 16 or 32
// here, never 0.
uint32_t alignUp(uint32_t v, uint32_t unit) { return (v + unit - 1) / unit * unit; }
} // namespace

Medium Medium::blank(MediumKind kind) {
  Medium m;
  m.kind = kind;
  m.capacity = kindInfo(kind).capacity;
  // DVD-RAM comes formatted from the factory.
  m.formatted = kind == MediumKind::DvdRam;
  return m;
}

uint16_t Medium::currentProfile() const {
  // A DVD-RW's profile follows its recording mode instead of the kind table.
  if (kind == MediumKind::DvdRw)
    return restrictedOverwrite ? profile::DvdRwRestricted : profile::DvdRwSequential;
  return info().profile;
}

bool Medium::randomWritable() const { return info().recording == Recording::Random || restrictedOverwrite; }

DiscStatus Medium::status() const {
  // DVD-RAM reports Other before any other check, formatted or not.
  if (kind == MediumKind::DvdRam) return DiscStatus::Other;
  // Pressed and restricted-overwrite discs are Complete whatever their track list holds.
  if (pressed() || restrictedOverwrite) return DiscStatus::Complete;
  if (info().recording == Recording::Random) return formatted ? DiscStatus::Complete : DiscStatus::Empty;
  if (finalized) return DiscStatus::Complete;
  // Empty only before any track and any closed session; closed sessions followed by an empty open
  // one give Incomplete.
  if (tracks.empty() && closedSessions == 0) return DiscStatus::Empty;
  return DiscStatus::Incomplete;
}

SessionState Medium::lastSessionState() const {
  DiscStatus s = status();
  if (s == DiscStatus::Complete || s == DiscStatus::Other) return SessionState::Complete;
  // The open session is Incomplete once it holds a track, and Empty while it has none.
  for (const auto& t : tracks)
    if (t.session == openSession()) return SessionState::Incomplete;
  return SessionState::Empty;
}

int Medium::sessionCount() const {
  if (pressed() || randomWritable()) return 1;
  // Finalized: the closed sessions, at least 1. Otherwise the open session is added, so 2 closed
  // sessions give 3.
  return finalized ? std::max(closedSessions, 1) : closedSessions + 1;
}

int Medium::firstTrackInLastSession() const {
  if (pressed() || randomWritable()) return 1;
  // A finalized disc has no open session, so its last session is the last closed one.
  int last = finalized ? closedSessions : openSession();
  for (const auto& t : tracks)
    if (t.session == last) return t.number;
  // No track in the last session yet: the number the next track will get.
  return static_cast<int>(tracks.size()) + 1;
}

int Medium::lastTrackInLastSession() const {
  if (pressed() || randomWritable()) return 1;
  // On an open disc the invisible track counts as the last, so 3 tracks give 4, unless no further
  // track fits.
  if (!finalized && invisibleTrack()) return static_cast<int>(tracks.size()) + 1;
  return std::max(static_cast<int>(tracks.size()), 1);
}

Track* Medium::incompleteTrack() {
  if (tracks.empty() || randomWritable() || pressed()) return nullptr;
  Track& t = tracks.back();
  // Only the last track can be incomplete: not closed, and not reserved, because a reserved track
  // has a fixed size.
  return !t.closed && t.reserved == 0 ? &t : nullptr;
}

const Track* Medium::incompleteTrack() const { return const_cast<Medium*>(this)->incompleteTrack(); }

uint32_t Medium::sessionGap() const {
  // The gap used here follows the last closed session, so closedSessions of 1 means the gap after
  // the first session.
  if (cd()) return closedSessions <= 1 ? kCdGapAfterFirstSession : kCdGapAfterLaterSession;
  if (kind == MediumKind::DvdR || kind == MediumKind::DvdRw)
    return closedSessions <= 1 ? kDvdMinusFirstBorder : kDvdMinusLaterBorder;
  // A BD-R keeps its session records in the disc management area: the next session
  // starts at the next cluster.
  if (bd()) return 0;
  return kDvdPlusSessionGap;
}

uint32_t Medium::nextTrackStart(uint32_t preGap) const {
  if (tracks.empty()) return 0;
  const Track& last = tracks.back();
  // The last track's session is closed, so the next track opens a new session past the gap. For
  // example, a CD whose session 1 ends at 20,000 gives 31,400.
  if (last.session <= closedSessions) {
    uint32_t next = sessionEnd(last.session) + sessionGap();
    return alignUp(next, blockUnit());
  }
  // Within one session, a CD leaves preGap blocks before index 1. A DVD or BD rounds the end up to
  // its ECC block or cluster, so a DVD end of 1,000 becomes 1,008.
  return cd() ? last.end() + preGap : alignUp(last.end(), blockUnit());
}

std::optional<Track> Medium::invisibleTrack(uint32_t preGap) const {
  // There is no invisible track while one is still being written, or when no session can be added.
  if (pressed() || randomWritable() || finalized || incompleteTrack()) return std::nullopt;
  uint32_t start = nextTrackStart(preGap);
  // A disc with no room for another track reports none, and lastTrackInLastSession then leaves it
  // out of the count.
  if (start >= capacity) return std::nullopt;
  Track t;
  t.number = static_cast<int>(tracks.size()) + 1;
  t.session = openSession();
  t.start = start;
  return t;
}

int64_t Medium::leadInStart() const {
  // First session: the ATIP lead-in time as an LBA. For 97:26:66 that is 436,500 + 1,950 + 66 −
  // 450,150 = −11,634.
  if (tracks.empty()) return msfToLba(info().atipLeadIn[0], info().atipLeadIn[1], info().atipLeadIn[2]);
  // A later session's lead-in lies before its first track: 4,500 blocks and the pre-gap.
  return static_cast<int64_t>(nextTrackStart()) - 4650;
}

uint32_t Medium::sessionEnd(int session) const {
  uint32_t end = 0;
  for (const auto& t : tracks)
    if (t.session == session) end = std::max(end, t.end());
  return end;
}

uint32_t Medium::recordedEnd() const {
  // Random-writable media count as recorded to their capacity once formatted, and as empty before.
  if (randomWritable()) return formatted ? capacity : 0;
  uint32_t end = 0;
  // A closed track counts up to its end including the tail; an open one only up to its next
  // writable address.
  for (const auto& t : tracks) end = std::max(end, t.closed ? t.end() : t.nextWritable());
  return end;
}

std::string Medium::serialize() const {
  std::ostringstream out;
  out << "kind = " << info().name << "\n"
      << "capacity = " << capacity << "\n"
      << "restricted-overwrite = " << restrictedOverwrite << "\n"
      << "formatted = " << formatted << "\n"
      << "finalized = " << finalized << "\n"
      << "closed-sessions = " << closedSessions << "\n"
      << "underruns = " << underruns << "\n"
      << "protected-underruns = " << protectedUnderruns << "\n";
  if (!timestamp.empty()) out << "timestamp = " << timestamp << "\n";
  if (!mcn.empty()) out << "mcn = " << mcn << "\n";
  if (!cdText.empty()) {
    static const char* hex = "0123456789abcdef";
    out << "cd-text = ";
    // Two lowercase hex digits per byte, high nibble first; parse reads them back in pairs.
    for (uint8_t b : cdText) out << hex[b >> 4] << hex[b & 15];
    out << "\n";
  }
  // A header that parse skips because it starts with '#'.
  out << "# track = number session start written reserved tail closed damaged audio mode datamode packet\n";
  for (const auto& t : tracks)
    out << "track = " << t.number << " " << t.session << " " << t.start << " " << t.written << " "
        << t.reserved << " " << t.tail << " " << t.closed << " " << t.damaged << " "
        << (t.content == TrackContent::Audio) << " " << int{t.trackMode} << " " << int{t.dataMode} << " "
        << t.packet << "\n";
  // ISRC lines come after all track lines, because parse attaches each one to a track it has
  // already read, matching by number.
  for (const auto& t : tracks)
    if (!t.isrc.empty()) out << "isrc = " << t.number << " " << t.isrc << "\n";
  return out.str();
}

Medium Medium::parse(const std::string& text) {
  Medium m;
  bool haveKind = false;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines, '#' lines and lines without " = " are skipped without error.
    if (line.empty() || line[0] == '#') continue;
    auto eq = line.find(" = ");
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 3);
    std::istringstream v(value);
    if (key == "kind") {
      auto k = parseMediumKind(value);
      if (!k) throw std::runtime_error("unknown medium kind \"" + value + "\"");
      m.kind = *k;
      haveKind = true;
    } else if (key == "capacity") {
      v >> m.capacity;
    } else if (key == "restricted-overwrite") {
      v >> m.restrictedOverwrite;
    } else if (key == "formatted") {
      v >> m.formatted;
    } else if (key == "finalized") {
      v >> m.finalized;
    } else if (key == "closed-sessions") {
      v >> m.closedSessions;
    } else if (key == "underruns") {
      v >> m.underruns;
    } else if (key == "protected-underruns") {
      v >> m.protectedUnderruns;
    } else if (key == "timestamp") {
      m.timestamp = value;
    } else if (key == "mcn") {
      m.mcn = value;
    } else if (key == "cd-text") {
      if (value.size() % 2) throw std::runtime_error("malformed cd-text line");
      for (size_t i = 0; i < value.size(); i += 2) {
        const int b = std::stoi(value.substr(i, 2), nullptr, 16);
        m.cdText.push_back(static_cast<uint8_t>(b));
      }
    } else if (key == "isrc") {
      int number = 0;
      std::string code;
      if (!(v >> number >> code)) throw std::runtime_error("malformed isrc line \"" + value + "\"");
      // An isrc for a number with no track is dropped; if several tracks share the number, every
      // one of them gets the code.
      for (auto& t : m.tracks)
        if (t.number == number) t.isrc = code;
    } else if (key == "track") {
      Track t;
      int closed = 0, damaged = 0, audio = 0, mode = 0, dataMode = 0, packet = 0;
      // The field order must match the track line written by serialize.
      if (!(v >> t.number >> t.session >> t.start >> t.written >> t.reserved >> t.tail >> closed >> damaged >>
            audio >> mode >> dataMode >> packet))
        throw std::runtime_error("malformed track line \"" + value + "\"");
      t.closed = closed;
      t.damaged = damaged;
      t.content = audio ? TrackContent::Audio : TrackContent::Data;
      t.trackMode = static_cast<uint8_t>(mode);
      t.dataMode = static_cast<uint8_t>(dataMode);
      t.packet = packet;
      m.tracks.push_back(t);
    }
  }
  // Every other key may be missing and keeps its default value, but the kind must appear.
  if (!haveKind) throw std::runtime_error("medium state without a kind");
  return m;
}

} // namespace vantor::vbus
