// Reading a burnt disc back: every track of the burn is found in the disc's contents and
// read with the audio CD reader, and compared sector by sector with its source decoded
// once more.

#include "audiodisc/audio_burner.h"

#include "audiodisc/audio_decoder.h"
#include "audiodisc/audio_file.h"
#include "audiodisc/cd_reader.h"

#include <algorithm>
#include <cstring>

namespace vantor::audiodisc {

namespace {

// The decoded source as whole sectors, the last one completed with silence; a measured
// track is compared over its measured length, as the cache delivered it.
class SectorSource {
public:
  // The file's kind is probed here, so open only has to start the decoder.
  explicit SectorSource(const std::string& path) : file_(path) {}
  bool open() { return file_.AudioKind() != akNone && file_.OpenDecoder(); }
  const std::string& error() const { return file_.LastError(); }
  // Fills n sectors; returns how many the source had.
  uint32_t read(uint8_t* out, uint32_t sectors) {
    const size_t want = size_t{sectors} * kCdSectorBytes;
    // A decoding step may deliver no bytes, so the loop runs until enough are buffered or the
    // decoder has reached its end.
    while (pending_.size() - used_ < want && !ended_) {
      const int r = file_.DecodeBlock();
      pending_.insert(pending_.end(), file_.OutputBuffer(), file_.OutputBuffer() + file_.BytesProduced());
      // The final step's bytes were appended above before the end is marked.
      if (r == -1) ended_ = true;
    }
    const size_t have = std::min(want, pending_.size() - used_);
    std::memcpy(out, pending_.data() + used_, have);
    // Bytes the source lacks are zeros: silence completes the last sector and fills any sectors
    // past the source's end.
    std::memset(out + have, 0, want - have);
    used_ += have;
    // Once more than 1 MiB has been consumed the consumed prefix is dropped, so the buffer does
    // not grow with the whole track.
    if (used_ > (1u << 20)) {
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used_));
      used_ = 0;
    }
    // A partly filled sector counts as one: 3,000 bytes give 2 sectors.
    return static_cast<uint32_t>((have + kCdSectorBytes - 1) / kCdSectorBytes);
  }

private:
  TAudioFile file_;
  std::vector<uint8_t> pending_;
  size_t used_ = 0;
  bool ended_ = false;
};

} // namespace

// The written tracks are copied under the lock so that the slow reads run without holding it; the
// results replace verify_ under the lock only at the end.
void TKesAudioCDBurner::verifyTracks() {
  std::vector<TWrittenTrack> tracks;
  {
    std::lock_guard lock(stateMutex_);
    tracks = written_;
  }
  std::vector<TTrackVerify> results;
  std::vector<uint8_t> disc(size_t{kBlockBytes}), source(size_t{kBlockBytes});
  // The disc's contents are read once and used for every track.
  const TAudioToc toc = ReadAudioToc(device_.Carrier());
  for (const auto& w : tracks) {
    TTrackVerify v;
    v.Track = w.Number;
    v.Start = w.Start;
    v.Sectors = w.Sectors;
    // Cancellation is checked before each track, and tracks not reached get no result.
    if (closing_ || abort_) break;
    const TCdTrack* onDisc = toc.Find(w.Number);
    if (!toc.Ok()) {
      v.Problem = "the disc's contents cannot be read: " + toc.Error;
    } else if (!onDisc || !onDisc->Audio()) {
      v.Problem = "the disc has no such audio track";
    } else if (w.Announced > 0 && w.Sectors != w.Announced) {
      v.Problem = std::to_string(w.Sectors) + " sectors were written of the " + std::to_string(w.Announced) +
                  " announced";
    } else if (onDisc->Start != w.Start || onDisc->Length != w.Sectors) {
      v.Problem = "the disc has it at sector " + std::to_string(onDisc->Start) + " with " +
                  std::to_string(onDisc->Length) + " sectors, not at " + std::to_string(w.Start) + " with " +
                  std::to_string(w.Sectors);
    } else {
      SectorSource src(w.Path);
      if (!src.open()) {
        v.Problem = "its source cannot be decoded: " + src.error();
      } else {
        try {
          // Source and disc are read in the same blocks of n sectors so the offsets line up; the
          // loop stops at the first differing sector or read error.
          for (uint32_t at = 0; at < w.Sectors && v.FirstDifference < 0 && v.Problem.empty();) {
            const uint32_t n = std::min(kBlockSectors, w.Sectors - at);
            // Past the source's end the sectors are silence and are still compared with the disc.
            src.read(source.data(), n);
            const TAudioReadResult read =
                ReadAudioSectors(device_.Carrier(), w.Start + at, n, disc.data(), false);
            if (!read.Ok) {
              v.Problem = read.Error;
              break;
            }
            for (uint32_t s = 0; s < n; ++s)
              if (std::memcmp(disc.data() + size_t{s} * kCdSectorBytes,
                              source.data() + size_t{s} * kCdSectorBytes, kCdSectorBytes) != 0) {
                // The difference is recorded as a sector index within the track, counted from its
                // start.
                v.FirstDifference = at + s;
                break;
              }
            at += n;
          }

        } catch (const EAudioReadError& e) {
          v.Problem = std::string("its source cannot be read: ") + e.what();
        }
      }
    }
    // A track is identical only when nothing went wrong and no sector differed.
    v.Identical = v.Problem.empty() && v.FirstDifference < 0;
    results.push_back(std::move(v));
  }
  std::lock_guard lock(stateMutex_);
  verify_ = std::move(results);
}

} // namespace vantor::audiodisc
