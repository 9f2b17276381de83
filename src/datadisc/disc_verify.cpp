/*
 * Reads every File and Disc piece of a stream plan back from the drive, in runs of at most
 * kReadBlocks blocks, and compares each byte with its source: a local file read through readFull,
 * or a block reader for a file of another disc. The first problem in a file ends the check of that
 * file. Only the first kReportedMismatches problems are posted as debug lines, but every one is
 * counted. The function returns empty when all files agree, the abort text as soon as abort is
 * seen, and otherwise the summary naming the count and the first file that differs.
 */
#include "datadisc/disc_verify.h"

#include "datadisc/datadisc_texts.h"
#include "datadisc/disc_texts.h"
#include "datadisc/iso_structures.h"
#include "platform/posix_io.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace vantor::datadisc {

namespace {
// Blocks per READ(10) and per source read. Both buffers are sized to this many blocks, so one
// piece never exceeds them.
constexpr uint32_t kReadBlocks = 31;
// How many problems get their own debug line; bad still counts the rest.
constexpr unsigned kReportedMismatches = 10;
} // namespace

std::string verifyOnDisc(drive::TSCSIDevice& d, const TStreamPlan& pieces, const std::atomic<bool>& abort,
                         const TSayFn& say) {
  say(texts::kVerifying, drive::kDebugInfo);
  std::vector<uint8_t> disc(kReadBlocks * kBlockSize), file(kReadBlocks * kBlockSize);
  unsigned files = 0, bad = 0;
  uint64_t bytes = 0;
  std::string firstBad;
  for (const auto& s : pieces) {
    const bool other = s.kind == TStreamSegment::Kind::Disc; // a file of another disc
    if (s.kind != TStreamSegment::Kind::File && !other) continue;
    ++files;
    const int fd = other ? -1 : ::open(s.path.c_str(), O_RDONLY | O_CLOEXEC);
    std::string problem;
    if (fd < 0 && !other) problem = texts::format(texts::kCantOpenFile, s.path.c_str());
    uint64_t done = 0;
    while (problem.empty() && done < s.bytes) {
      if (abort) {
        ::close(fd);
        return texts::kAborted;
      }
      const uint64_t piece = std::min<uint64_t>(s.bytes - done, disc.size());
      // The piece is rounded up to whole blocks so the last, partial block can be read; only the
      // first piece bytes are compared, so the disc's padding is never checked.
      const auto blocks = static_cast<uint16_t>((piece + kBlockSize - 1) / kBlockSize);
      // done grows by whole buffers until the last piece, so done / kBlockSize is always an exact
      // block count into the segment.
      const auto lba = static_cast<uint32_t>(s.block + done / kBlockSize);
      if (!d.Read10(lba, blocks, blocks * kBlockSize, disc.data())) {
        problem = texts::format(texts::kVerifyUnreadable, s.path.c_str(), lba, d.LastErrorText.c_str());
        break;
      }
      size_t got = 0;
      if (other) {
        std::string why;
        if (!(*s.disc)(static_cast<uint32_t>(s.discBlock + done / kBlockSize), blocks, file.data(), why)) {
          problem = texts::format(texts::kCantReadSourceDisc, s.path.c_str(), why.c_str());
          break;
        }
        got = static_cast<size_t>(piece);
      } else {
        // A short read (the source shrank) leaves got below piece; the compare then stops at got
        // and is reported as a mismatch at that byte.
        got = platform::readFull(fd, file.data(), static_cast<size_t>(piece)).done;
      }
      size_t at = 0;
      while (at < got && disc[at] == file[at]) ++at;
      // For example, with got equal to piece and the first difference at index 5000, the text
      // names byte done + 5000 and block lba + 5000 / kBlockSize.
      if (at < piece) {
        problem =
            texts::format(texts::kVerifyMismatch, s.path.c_str(), static_cast<unsigned long long>(done + at),
                          static_cast<uint32_t>(lba + at / kBlockSize));
        break;
      }
      done += piece;
    }
    if (fd >= 0) ::close(fd);
    if (problem.empty()) {
      bytes += s.bytes;
      continue;
    }
    // The post-increment lets problems 0 to 9 be posted while bad still counts every file that
    // failed.
    if (bad++ < kReportedMismatches) say(problem, drive::kDebugError);
    if (firstBad.empty()) firstBad = s.path;
  }
  if (bad) return texts::format(texts::kVerifyFailed, bad, files, firstBad.c_str());
  say(texts::format(texts::kVerifyDone, files, static_cast<unsigned long long>(bytes)), drive::kDebugInfo);
  return {};
}

} // namespace vantor::datadisc
