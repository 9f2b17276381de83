/*
 * Extracts audio tracks of a CD into WAVE files on a worker thread. start launches run, which
 * reads the TOC, picks every audio track or just the requested ones, and refuses names that
 * already exist before any read. extractTrack then writes each track in chunks of 75 sectors into
 * a ".part" file and gives it its final name only when it is complete. Phase, progress, warnings
 * and the outcome go through the job base. The written files and the name that stopped the job are
 * shared with other threads under mutex_.
 */
#include "audiodisc/audio_extract.h"

#include "audiodisc/audio_text.h"
#include "audiodisc/wav_file.h"
#include "platform/posix_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace vantor::audiodisc {

namespace fs = std::filesystem;
using platform::JobOutcome;
using platform::Severity;

namespace {
// Sectors per read: one second of audio, so a cancel is heard at once.
constexpr uint32_t kSectorsPerRead = 75;

std::string quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

std::string systemError(int error) { return std::strerror(error); }

// Closes the descriptor and removes the unfinished file when a track does not end well.
class PartFile {
public:
  explicit PartFile(fs::path path) : path_(std::move(path)) {
    // O_TRUNC empties any .part file left over from an earlier run. fd_ stays -1 on failure, and
    // the caller checks it through fd().
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  }
  // After keep() the file stays. Otherwise an unfinished or unpublished .part file is removed, as
  // on cancel or any error return.
  ~PartFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_) ::unlink(path_.c_str());
  }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  int fd() const { return fd_; }
  // Closes the file; the error number when its data did not reach the file.
  int close() {
    const int r = ::close(fd_);
    // fd_ becomes -1 even when close fails, so the destructor never closes the descriptor a second
    // time.
    fd_ = -1;
    return r == 0 ? 0 : errno;
  }
  void keep() { kept_ = true; }

private:
  fs::path path_;
  int fd_ = -1;
  bool kept_ = false;
};

// Gives the finished file its name: without replacing an existing one (a hard link fails
// when the name is taken), or replacing it in one step.
int publish(const fs::path& part, const fs::path& target, bool overwrite) {
  // rename replaces an existing target in one step.
  if (overwrite) return ::rename(part.c_str(), target.c_str()) == 0 ? 0 : errno;
  // link fails with EEXIST when the target exists, and extractTrack reports that case by name.
  // Once the link succeeds, removing the .part name leaves only the target.
  if (::link(part.c_str(), target.c_str()) != 0) return errno;
  ::unlink(part.c_str());
  return 0;
}
} // namespace

// Bytes that are unsafe in a name become '_'. For example, track 3 titled "A/B?" gives "03 -
// A_B_.wav", and an empty or all-dot title gives "Track03.wav".
std::string TrackFileName(int Number, const std::string& Title) {
  char name[32];
  std::string safe;
  for (char c : Title) {
    const auto u = static_cast<unsigned char>(c);
    safe +=
        u < 0x20 || u == 0x7F || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos ? '_' : c;
  }
  while (!safe.empty() && (safe.front() == '.' || safe.front() == ' ')) safe.erase(0, 1);
  // After cutting at 200 bytes, trailing continuation bytes are dropped, then a lead byte. The
  // last multibyte UTF-8 character goes whole or cut, so no partial sequence remains.
  if (safe.size() > 200) {
    safe.resize(200);
    while (!safe.empty() && (static_cast<unsigned char>(safe.back()) & 0xC0) == 0x80) safe.pop_back();
    if (!safe.empty() && static_cast<unsigned char>(safe.back()) >= 0xC0) safe.pop_back(); // a cut sequence
  }
  while (!safe.empty() && (safe.back() == '.' || safe.back() == ' ')) safe.pop_back();
  if (safe.empty()) {
    std::snprintf(name, sizeof name, "Track%02d.wav", Number);
    return name;
  }
  std::snprintf(name, sizeof name, "%02d - ", Number);
  return name + safe + ".wav";
}

TAudioExtractJob::TAudioExtractJob(drive::TSCSIDevice& Device, TExtractRequest Request)
    : device_(Device), request_(std::move(Request)) {}

TAudioExtractJob::~TAudioExtractJob() {
  // abort_ makes a running worker return at its next chunk, so the join below waits for at most
  // one read.
  silence();
  abort_ = true;
  if (worker_.joinable()) worker_.join();
}

bool TAudioExtractJob::start() {
  // A finished worker from an earlier run must be joined before the thread object can be given a
  // new one.
  if (worker_.joinable()) worker_.join();
  abort_ = false;
  {
    std::lock_guard lock(mutex_);
    written_.clear();
    existing_.clear();
  }
  markStarted();
  setPhase("Reading the contents");
  worker_ = std::thread([this] { run(); });
  return true;
}

void TAudioExtractJob::cancel() {
  markCancelRequested();
  // extractTrack checks abort_ before each read, so a cancel takes effect within one chunk of 75
  // sectors.
  abort_ = true;
}

std::vector<fs::path> TAudioExtractJob::Written() const {
  std::lock_guard lock(mutex_);
  return written_;
}

fs::path TAudioExtractJob::ExistingTarget() const {
  std::lock_guard lock(mutex_);
  return existing_;
}

void TAudioExtractJob::fail(std::string reason) {
  platform::JobResult r;
  r.outcome = JobOutcome::Failed;
  r.error = std::move(reason);
  finish(std::move(r));
}

void TAudioExtractJob::run() {
  const TAudioToc toc = ReadAudioToc(device_);
  if (!toc.Ok()) return fail(toc.Error);
  text_ = toc.Text;

  std::vector<TCdTrack> chosen;
  // With no list, every audio track is taken and data tracks only draw a warning. With a list, one
  // missing track or data track fails the whole job.
  if (request_.Tracks.empty()) {
    for (const auto& t : toc.Tracks) {
      if (t.Audio())
        chosen.push_back(t);
      else
        report(Severity::Warning, "track " + std::to_string(t.Number) + " is a data track: skipped");
    }
    if (chosen.empty()) return fail("the disc holds no audio tracks");
  } else {
    for (int n : request_.Tracks) {
      const TCdTrack* t = toc.Find(n);
      if (!t)
        return fail("the disc has no track " + std::to_string(n) + " (its tracks are " +
                    std::to_string(toc.Tracks.front().Number) + " to " +
                    std::to_string(toc.Tracks.back().Number) + ")");
      if (!t->Audio())
        return fail("track " + std::to_string(n) + " is a data track; only audio tracks can be extracted");
      chosen.push_back(*t);
    }
  }

  std::error_code ec;
  fs::create_directories(request_.Folder, ec);
  if (ec) return fail("cannot make the folder " + quoted(request_.Folder) + ": " + ec.message());
  // Refused before anything is read: a long read that ends on an existing name helps nobody.
  if (!request_.Overwrite)
    for (const auto& t : chosen) {
      const fs::path target = request_.Folder / fileName(t);
      // symlink_status counts a dangling symbolic link as an existing name.
      if (fs::exists(fs::symlink_status(target, ec))) {
        std::lock_guard lock(mutex_);
        existing_ = target;
        return fail(quoted(target) + " exists already");
      }
    }

  uint64_t total = 0, done = 0;
  for (const auto& t : chosen) total += t.Length;
  const bool withC2 = DriveHasC2Pointers(device_);
  setPhase("Reading", "sectors", total);
  for (const auto& t : chosen) {
    setItem("Track " + std::to_string(t.Number));
    const size_t before = Written().size();
    std::string problem = extractTrack(t, withC2, done, total);
    if (!problem.empty()) return fail(problem);
    // extractTrack returns an empty string both on success and on abort, and only success adds to
    // written_. An unchanged count therefore means a cancel; the tracks finished before it stay on
    // disk.
    if (Written().size() == before) { // stopped by cancel()
      platform::JobResult r;
      r.outcome = JobOutcome::Cancelled;
      return finish(std::move(r));
    }
  }
  setItem("");
  finish(platform::JobResult{});
}

std::string TAudioExtractJob::fileName(const TCdTrack& track) const {
  const TCdTextEntry* e = text_.Track(track.Number);
  return TrackFileName(track.Number, e ? e->Title : std::string());
}

std::string TAudioExtractJob::extractTrack(const TCdTrack& track, bool withC2, uint64_t& done,
                                           uint64_t total) {
  const std::string name = fileName(track);
  const fs::path target = request_.Folder / name;
  const fs::path partPath = request_.Folder / (name + ".part");
  // The WAVE size fields are 32-bit and the header holds 36 bytes beyond the data, so longer data
  // is refused.
  const uint64_t bytes = uint64_t{track.Length} * kCdAudioSectorSize;
  if (bytes > UINT32_MAX - 36)
    return "track " + std::to_string(track.Number) + " is too long for a WAVE file";

  PartFile part(partPath);
  if (part.fd() < 0) return "cannot create " + quoted(partPath) + ": " + systemError(errno);
  const auto header = CdWaveHeader(static_cast<uint32_t>(bytes));
  if (auto w = platform::writeFull(part.fd(), header.data(), header.size()); !w.complete(header.size()))
    return "cannot write " + quoted(partPath) + ": " + systemError(w.error);

  std::vector<uint8_t> buffer(size_t{kSectorsPerRead} * kCdAudioSectorSize);
  uint32_t c2Sectors = 0;
  for (uint32_t at = 0; at < track.Length;) {
    if (abort_) return {};
    // The last chunk is shorter: a track of 200 sectors is read as 75, 75 and 50.
    const uint32_t n = std::min(kSectorsPerRead, track.Length - at);
    const TAudioReadResult r = ReadAudioSectors(device_, track.Start + at, n, buffer.data(), withC2);
    if (!r.Ok) return "track " + std::to_string(track.Number) + ": " + r.Error;
    c2Sectors += r.C2Sectors;
    const size_t size = size_t{n} * kCdAudioSectorSize;
    if (auto w = platform::writeFull(part.fd(), buffer.data(), size); !w.complete(size))
      return "cannot write " + quoted(partPath) + ": " + systemError(w.error);
    at += n;
    done += n;
    setProgress(done, total);
  }
  // Closing before publishing lets a write error that surfaces only at close stop the job before
  // the file gets its name.
  if (int e = part.close()) return "cannot write " + quoted(partPath) + ": " + systemError(e);
  if (int e = publish(partPath, target, request_.Overwrite)) {
    // Another file took the name between the check in run and now; it is recorded the same way as
    // in that check.
    if (e == EEXIST) {
      std::lock_guard lock(mutex_);
      existing_ = target;
      return quoted(target) + " exists already";
    }
    return "cannot name the file " + quoted(target) + ": " + systemError(e);
  }
  part.keep();
  if (c2Sectors)
    report(Severity::Warning, name + ": " + std::to_string(c2Sectors) +
                                  " sectors kept C2 errors after reading them again; they may click");
  report(Severity::Info, target.string() + "  " + FramesToTime(track.Length) + " (" +
                             std::to_string(track.Length) + " sectors)");
  // written_ grows only after publishing, which is what run relies on to tell success from cancel.
  std::lock_guard lock(mutex_);
  written_.push_back(target);
  return {};
}

} // namespace vantor::audiodisc
