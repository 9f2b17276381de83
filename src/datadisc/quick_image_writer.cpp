/*
 * Writes a stream plan into an image file on the calling thread, one segment at a time. A file
 * segment is copied straight from an open file descriptor when the target takes file ranges and
 * the reader stands at that file's start; every other segment is read through a TStreamReader into
 * a 1 MiB buffer and written. Progress and the abort flag are shared with the caller through
 * TWriteProgress, and after a successful Open the target is closed with the outcome.
 */
#include "datadisc/quick_image_writer.h"

#include "datadisc/cache_thread.h"
#include "datadisc/datadisc_texts.h"
#include "datadisc/image_file_target.h"
#include "datadisc/iso_structures.h"
#include "datadisc/stream_reader.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace vantor::datadisc {

std::string writeImageNow(TStreamPlan plan, const std::string& path, uint32_t sessionStart,
                          TWriteProgress& progress, const TDebugEvent& debug) {
  constexpr size_t kPiece = 1 << 20;
  TImageFileTarget target(path);
  std::string result = target.Open();
  if (!result.empty()) return result;
  progress.BytesWritten = 0;
  progress.WritingActive = true;
  std::vector<uint8_t> buffer(kPiece);
  const size_t pieces = plan.size();
  TStreamReader reader(std::move(plan));
  for (size_t i = 0; i < pieces && result.empty(); ++i) {
    const TStreamSegment& s = reader.Plan()[i];
    // The block the stream has reached: sessionStart plus the blocks read so far. A file that
    // lands off its layout block is only reported; the write goes on.
    const uint64_t actual = sessionStart + reader.Position() / kBlockSize;
    if (s.kind == TStreamSegment::Kind::File && actual != s.block && debug)
      debug(texts::format(texts::kBlockMismatch, s.path.c_str(), s.block, static_cast<uint32_t>(actual)), 4);
    // Range copying needs the reader at a file start, with kOpenFileMinBytes passed to
    // AtFileStart; any other file segment goes through the buffer.
    if (s.kind == TStreamSegment::Kind::File && target.TakesFileRanges() &&
        reader.AtFileStart(kOpenFileMinBytes)) {
      if (progress.AbortRequested) {
        result = texts::kAborted;
        break;
      }
      TOpenFile file(::open(s.path.c_str(), O_RDONLY | O_CLOEXEC));
      if (file.fd < 0) {
        result = texts::format(texts::kCantOpenFile, s.path.c_str());
        break;
      }
      result = target.WriteFileRange(file.fd, s.path, s.bytes, s.padded, [&](uint64_t n) {
        progress.BytesWritten += n;
        return !progress.AbortRequested;
      });
      // SkipSegment keeps the reader's position in step with the bytes the target took, so the
      // block check of later files stays correct.
      reader.SkipSegment();
      continue;
    }
    for (uint64_t left = s.padded; left > 0 && result.empty();) {
      if (progress.AbortRequested) {
        result = texts::kAborted;
        break;
      }
      const size_t n = reader.Read(buffer.data(), static_cast<size_t>(std::min<uint64_t>(left, kPiece)));
      // A read that returns no bytes means the reader failed, and its error becomes the result.
      if (n == 0) {
        result = reader.Error();
        break;
      }
      result = target.Write(buffer.data(), n);
      left -= n;
      progress.BytesWritten += n;
    }
  }
  // The error from Close is used only when nothing failed earlier.
  std::string closing = target.Close(result.empty() ? TWriteOutcome::Success : TWriteOutcome::Failed);
  if (result.empty()) result = closing;
  progress.WritingActive = false;
  return result;
}

} // namespace vantor::datadisc
