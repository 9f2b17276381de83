/*
 * Turns a plan of pieces into one sequential byte stream, keeping the current piece (index_), the
 * offset within it (offset_) and the stream position (position_). Read walks the pieces in order
 * and fills each from memory, a maker, another disc, a local file or zeros, padding past a piece's
 * bytes up to its padded length. next() moves to the following piece and releases what the
 * finished one held. AtFileStart and SkipSegment let a caller spot a large local file and deliver
 * it another way while the position stays in step.
 */
#include "datadisc/stream_reader.h"

#include "datadisc/datadisc_texts.h"
#include "platform/posix_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vantor::datadisc {

// total_ is computed from plan_ after the move, which relies on plan_ being declared before
// total_.
TStreamReader::TStreamReader(TStreamPlan plan) : plan_(std::move(plan)), total_(planBytes(plan_)) {}

TStreamReader::~TStreamReader() {
  if (fd_ >= 0) ::close(fd_);
}

// Clearing the region makes the first Read of the file call findRegion before any byte is taken.
bool TStreamReader::open() {
  const TStreamSegment& s = plan_[index_];
  fd_ = ::open(s.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = texts::format(texts::kCantOpenFile, s.path.c_str());
    return false;
  }
  posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  opened_ = true;
  regionEnd_ = 0;
  regionHole_ = false;
  return true;
}

// Each piece is read once, so its memory and maker are released as soon as the reader moves past
// it.
void TStreamReader::next() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  opened_ = false;
  plan_[index_].memory.reset(); // the header is read once; free it
  plan_[index_].make.reset();
  ++index_;
  offset_ = 0;
}

// Sets the stretch from offset_ that is wholly hole or wholly data, never beyond fileBytes;
// regionEnd_ == fileBytes ends the search for this file.
void TStreamReader::findRegion(uint64_t fileBytes) {
  const off_t at = static_cast<off_t>(offset_);
  off_t data = ::lseek(fd_, at, SEEK_DATA);
  if (data < 0 && errno == ENXIO) {
    // Nothing but a hole up to the end of the file, or the file got shorter: read it and
    // let the read tell.
    off_t end = ::lseek(fd_, 0, SEEK_END);
    // No data after offset_ and the file still reaches fileBytes, so the rest up to fileBytes is
    // zeros without reading; a file that got shorter falls through to plain reads, where the short
    // read is reported.
    if (end >= 0 && static_cast<uint64_t>(end) >= fileBytes) {
      regionHole_ = true;
      regionEnd_ = fileBytes;
      return;
    }
  }
  if (data < 0) { // no hole information: plain reads
    regionHole_ = false;
    regionEnd_ = fileBytes;
    return;
  }
  if (data > at) {
    regionHole_ = true;
    regionEnd_ = std::min<uint64_t>(static_cast<uint64_t>(data), fileBytes);
    return;
  }
  // At data: it runs to the next hole, which may be the end of the file, capped at fileBytes.
  off_t hole = ::lseek(fd_, at, SEEK_HOLE);
  regionHole_ = false;
  regionEnd_ = hole > at ? std::min<uint64_t>(static_cast<uint64_t>(hole), fileBytes) : fileBytes;
}

// Finished pieces, including empty ones, are passed first, so the answer is about the piece the
// next byte comes from.
bool TStreamReader::AtFileStart(uint64_t minBytes) {
  while (index_ < plan_.size() && offset_ >= plan_[index_].padded) next();
  return index_ < plan_.size() && offset_ == 0 && plan_[index_].kind == TStreamSegment::Kind::File &&
         plan_[index_].bytes >= minBytes;
}

void TStreamReader::SkipSegment() {
  if (index_ >= plan_.size()) return;
  position_ += plan_[index_].padded - offset_;
  next();
}

size_t TStreamReader::Read(uint8_t* dst, size_t n, uint64_t stopAt) {
  size_t done = 0;
  while (done < n && index_ < plan_.size() && error_.empty()) {
    TStreamSegment& s = plan_[index_];
    if (offset_ >= s.padded) {
      next();
      continue;
    }
    // Stops only at the start of such a file, so a file already begun is read to its end.
    if (offset_ == 0 && s.kind == TStreamSegment::Kind::File && s.bytes >= stopAt) break;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(n - done, s.padded - offset_));
    size_t got = 0;
    // Past the source bytes only padding remains; for padding, padded - offset_ equals want, so
    // both cases fill want bytes.
    if (offset_ >= s.bytes || s.kind == TStreamSegment::Kind::Zeros) {
      got = static_cast<size_t>(std::min<uint64_t>(want, s.padded - std::max(offset_, s.bytes)));
      if (s.kind == TStreamSegment::Kind::Zeros) got = want;
      std::memset(dst + done, 0, got);
    } else if (s.kind == TStreamSegment::Kind::Memory) {
      got = static_cast<size_t>(std::min<uint64_t>(want, s.bytes - offset_));
      std::memcpy(dst + done, s.memory->data() + offset_, got);
    } else if (s.kind == TStreamSegment::Kind::Made) {
      constexpr uint64_t kBlock = 2048;
      const uint64_t within = offset_ % kBlock;
      // One made block at a time: at offset 3000 within is 952, so at most 1096 bytes come from
      // block 1 through madeBlock_.
      got = static_cast<size_t>(std::min<uint64_t>({want, kBlock - within, s.bytes - offset_}));
      if (within == 0 && got == kBlock) {
        (*s.make)(offset_ / kBlock, dst + done);
      } else {
        madeBlock_.resize(kBlock);
        (*s.make)(offset_ / kBlock, madeBlock_.data());
        std::memcpy(dst + done, madeBlock_.data() + within, got);
      }
    } else if (s.kind == TStreamSegment::Kind::Disc) {
      // Whole blocks of the other disc, 32 at most a read; the part asked for is copied.
      constexpr uint64_t kBlock = 2048;
      const uint64_t first = offset_ / kBlock;
      const uint64_t end = std::min(offset_ + want, s.bytes);
      // Example: offset 3000, want 10000, bytes 20000 gives first 1, end 13000, and 6 blocks (1 to
      // 6) with skip 952.
      const auto blocks = static_cast<uint32_t>(std::min<uint64_t>((end + kBlock - 1) / kBlock - first, 32));
      discBuffer_.resize(size_t{blocks} * kBlock);
      std::string why;
      if (!(*s.disc)(static_cast<uint32_t>(s.discBlock + first), blocks, discBuffer_.data(), why)) {
        error_ = texts::format(texts::kCantReadSourceDisc, s.path.c_str(), why.c_str());
        break;
      }
      const uint64_t skip = offset_ - first * kBlock;
      got = static_cast<size_t>(std::min<uint64_t>(end - offset_, blocks * kBlock - skip));
      std::memcpy(dst + done, discBuffer_.data() + skip, got);
    } else {
      if (!opened_ && !open()) break;
      if (offset_ >= regionEnd_) findRegion(s.bytes);
      const size_t ask =
          static_cast<size_t>(std::min<uint64_t>({want, s.bytes - offset_, regionEnd_ - offset_}));
      if (regionHole_) {
        std::memset(dst + done, 0, ask);
        done += ask;
        offset_ += ask;
        position_ += ask;
        continue;
      }
      const platform::IoResult r = platform::preadFull(fd_, dst + done, ask, offset_);
      if (r.error != 0) {
        error_ = texts::format(texts::kCantOpenFile, s.path.c_str());
        break;
      }
      if (r.done < ask) {
        // The file is shorter than when the volume was laid out: the blocks after it are
        // already assigned, so going on would shift every later file.
        error_ = texts::format(texts::kFileChanged, s.path.c_str());
        break;
      }
      got = r.done;
    }
    done += got;
    offset_ += got;
    position_ += got;
  }
  // After an error the call returns 0 even if it copied bytes before the error.
  if (!error_.empty()) return 0;
  return done;
}

} // namespace vantor::datadisc
