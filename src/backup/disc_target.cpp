/*
 * Stores a backup archive as numbered volume files on CD/DVD discs, one per disc, and reads it
 * back straight from the discs. TBackupDrive owns the burner and runs every disc change: it
 * prompts through the request callback, polls the drive, and hands each disc to a judge that
 * accepts or refuses it. When writing, the caller's thread fills volume files in a staging folder
 * and queues each finished one. A burn thread takes them in order, burns and verifies each,
 * deletes it and asks for the next disc; the two threads share the queue, a staged count and any
 * error under one mutex. When reading, each disc is judged by the volume file at its root, and
 * that file is then read by sector from its extent.
 */
#include "backup/disc_target.h"

#include "backup/errors.h"
#include "backup/folder_target.h"
#include "backup/match.h"
#include "datadisc/kes_burner.h"
#include "drive/disc_wait.h"
#include "drive/drive_choice.h"
#include "platform/app_paths.h"
#include "platform/posix_io.h"
#include "platform/work_folder.h"

#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <random>
#include <strings.h>
#include <thread>
#include <unistd.h>

namespace vantor::backup {

namespace {

// The archive block size as a signed byte count, for arithmetic with the signed volume sizes and
// split limit.
constexpr std::int64_t kBlock = static_cast<std::int64_t>(kPhysicalBlockSize);
constexpr std::uint32_t kSector = 2048;
// Sectors fetched per archive block in one READ(10) call.
constexpr std::uint16_t kSectorsPerBlock = kPhysicalBlockSize / kSector;
// What the hard disk keeps free beside the staged volumes.
constexpr std::uint64_t kStagingReserve = 16ull << 20;

std::string format(const char *pattern, ...) __attribute__((format(printf, 1, 2)));
// printf-style formatting into a 1024-byte buffer; longer text is cut to 1023 characters.
std::string format(const char *pattern, ...) {
  char text[1024];
  va_list args;
  va_start(args, pattern);
  std::vsnprintf(text, sizeof text, pattern, args);
  va_end(args);
  return text;
}

// Bytes as MiB with two decimals, e.g. 1572864 gives "1.50".
std::string mb(std::uint64_t bytes) { return format("%.2f", static_cast<double>(bytes) / 1048576.0); }


// The discs of one backup carry one volume set identifier, so a disc of another backup
// with the same name is not taken for one of this backup's.
constexpr const char *kSetPrefix = "VANTOR_BACKUP_";

// A fresh identifier for one backup's discs: the prefix, the local time as fourteen digits from
// year to second, and eight hex digits from std::random_device, so two backups started in the same
// second still differ.
std::string newSetId() {
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &tm);
  std::random_device random;
  return format("%s%s_%08X", kSetPrefix, stamp, random());
}

// The volume set identifier of the session that starts at `start` ("" when unreadable).
std::string readSetId(datadisc::TKesBurner &b, std::uint32_t start) {
  // The primary volume descriptor is sector 16 of the session; it must have type 1 and the
  // identifier "CD001". Its volume set identifier is the 128 bytes from offset 190.
  std::uint8_t block[kSector];
  if (!b.Read10(start + 16, 1, kSector, block) || block[0] != 1 || std::memcmp(block + 1, "CD001", 5) != 0)
    return {};
  std::string id(reinterpret_cast<const char *>(block + 190), 128);
  // Padding spaces are cut. An all-space field gives "", because find_last_not_of yields npos and
  // npos + 1 is 0.
  id.erase(id.find_last_not_of(' ') + 1);
  return id;
}

// The drive of one operation, and the wait for each disc in it.
class TBackupDrive {
public:
  // Each failure throws EUB_CreateStreamError with its reason, so a constructed object always has
  // a selected drive.
  explicit TBackupDrive(const TStreamOptions &options) : options_(options) {
    burner.DoDebug = false; // nobody reads the burner's trace; its results are checked here
    std::string error;
    if (!drive::StartTransport(burner, error)) throw EUB_CreateStreamError(error);
    const std::string &wanted = options.discOptions.drive;
    const std::string line = drive::FindDriveLine(burner.DeviceList, wanted);
    if (line.empty())
      throw EUB_CreateStreamError(wanted.empty() ? std::string("No CD/DVD drive found")
                                                 : format("There is no drive \"%s\"", wanted.c_str()));
    name = drive::DriveNameOf(line);
    if (name.empty()) name = line;
    if (!drive::SelectDriveLine(burner, line, error)) throw EUB_CreateStreamError(error);
  }

  // True once stop is set by release, or when the caller's cancel callback says so; it is polled,
  // never waited on.
  bool cancelled() const { return stop || (options_.cancelled && options_.cancelled()); }

  // Reports a disc change to the caller's request callback, if there is one. The report is a
  // prompt (empty refusal, not accepted), a refusal text, or accepted, which may close the prompt.
  void tell(int diskNo, const std::string &refusal, bool accepted) const {
    if (options_.discOptions.request)
      options_.discOptions.request(TDiscRequest{diskNo, name, refusal, accepted});
  }

  // Waits until `judge` accepts the disc in the drive for disk `diskNo`. lookFirst: the
  // disc in the drive may be the one (no prompt when it is); otherwise the tray has just
  // opened. nullopt when `notNeeded` ended the wait.
  std::optional<drive::TDiscFigures>
  waitFor(int diskNo, const std::function<std::string(const drive::TDiscFigures &)> &judge, bool lookFirst,
          const std::function<bool()> &notNeeded = {}) {
    drive::TDiscFigures figures;
    // With lookFirst the drive gets two readiness checks before anything is shown. A disc already
    // there that passes judge is taken with no prompt at all.
    if (lookFirst && (burner.TestUnitReady(5000) || burner.TestUnitReady(5000))) {
      figures = burner.ReadDiscFigures();
      if (judge(figures).empty()) return figures;
    }
    // A disc that is no longer needed ends the wait before any prompt appears.
    if (notNeeded && notNeeded()) return std::nullopt;
    tell(diskNo, {}, false);
    drive::TDiscWait wait;
    wait.judge = judge;
    wait.refused = [&](const std::string &refusal) { tell(diskNo, refusal, false); };
    // Sleeps in 50 ms slices, so a cancel cuts a poll interval short.
    wait.pause = [this](std::chrono::milliseconds time) {
      for (auto slept = std::chrono::milliseconds(0); slept < time && !cancelled();
           slept += std::chrono::milliseconds(50))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    wait.stopping = [&] { return cancelled() || (notNeeded && notNeeded()); };
    wait.seconds = options_.discOptions.waitSeconds;
    wait.lookFirst = false;
    wait.interval = std::chrono::milliseconds(250); // a disc change costs the backup no more than this
    const drive::TDiscWaitEnd end = drive::WaitForDisc(burner, wait, figures);
    // A timeout after waitSeconds throws EUB_WrongMedium and a stop through cancel throws
    // EUB_UserAbortion. A stop through notNeeded closes the prompt and returns nullopt.
    if (end == drive::TDiscWaitEnd::TimedOut)
      throw EUB_WrongMedium(format("No fitting disc was inserted into %s within %d seconds", name.c_str(),
                                   options_.discOptions.waitSeconds));
    if (end == drive::TDiscWaitEnd::Stopped && cancelled())
      throw EUB_UserAbortion("Terminated by user during disk change");
    tell(diskNo, {}, true); // accepted, or not needed any more: a prompt may close
    if (end == drive::TDiscWaitEnd::Stopped) return std::nullopt;
    return figures;
  }

  void eject() {
    // A drive refuses to open a locked tray.
    burner.PreventAllowRemoval(false);
    burner.Eject(true);
  }

  datadisc::TKesBurner burner;
  std::string name;
  // Set by the write target's release; it makes cancelled() true for every wait and burn loop.
  std::atomic<bool> stop{false};

private:
  // Refers to the owning target's own copy of the options. That copy is declared before the drive,
  // so it is built first and outlives it.
  const TStreamOptions &options_;
};

// ---- writing ------------------------------------------------------------------------

class TDiscWriteTarget final : public TArchiveTarget {
public:
  // Opening waits for the first blank disc before anything else, so a missing or unfit disc fails
  // the open rather than the first write.
  explicit TDiscWriteTarget(const TStreamOptions &options) : options_(options), drive_(options_) {
    name_ = namePart(options_.fileName);
    if (name_.empty()) throw EUB_ParameterError("Provide location of backup data");
    // A split size is rounded down to whole archive blocks, with one block at least: 2.5 blocks
    // gives 2 and half a block gives 1. A result of 0 means there is no split size.
    const std::int64_t chosen =
        options_.maxSplitSize > 0 ? std::max(kBlock, options_.maxSplitSize / kBlock * kBlock) : 0;
    const auto first = drive_.waitFor(
        1, [&](const drive::TDiscFigures &f) { return judge(f, 1, chosen); }, true);
    // Without a split size, each volume takes what the first disc holds.
    segment_ = chosen > 0 ? chosen : DiscVolumeSize(first->FreeBlocks);
    const std::string parent = options_.discOptions.stagingFolder.empty()
                                   ? platform::cacheFolder().string()
                                   : options_.discOptions.stagingFolder;
    if (std::string why = work_.Create(parent, "vantor-backup"); !why.empty())
      throw EUB_CreateStreamError(
          format("The folder for the volumes waiting to be burnt cannot be made in %s: %s", parent.c_str(),
                 why.c_str()));
    // Room for two full volumes plus the reserve, since the writer fills one while the burn thread
    // holds the other. With 700 MiB volumes that is 1416 MiB.
    const std::uint64_t need = 2 * static_cast<std::uint64_t>(segment_) + kStagingReserve;
    if (const std::uint64_t free = platform::FreeBytes(work_.Path()); free < need)
      throw EUB_DiskFullError(
          format("Not enough free space in %s for two volumes of %s MB waiting to be burnt: "
                 "%s MB needed, %s MB free",
                 parent.c_str(), mb(static_cast<std::uint64_t>(segment_)).c_str(), mb(need).c_str(),
                 mb(free).c_str()));
    // Started last, once segment_ and the staging folder are set, because the burn thread reads
    // both.
    burnThread_ = std::thread(&TDiscWriteTarget::burnLoop, this);
  }

  ~TDiscWriteTarget() override { release(); }

  void writeBlock(const std::uint8_t *block) override {
    // A failure of the burn thread surfaces at the next block written.
    if (failed_) rethrow();
    // Volumes are opened lazily and are cut before a block would pass segment_. With a 3-block
    // segment, the fourth block hands volume 1 over and opens volume 2. An archive that ends on a
    // boundary leaves no empty volume.
    if (fd_ >= 0 && inVolume_ + kBlock > segment_) handOver();
    if (fd_ < 0) openVolume();
    if (!platform::writeFull(fd_, block, kPhysicalBlockSize).complete(kPhysicalBlockSize))
      throw EUB_DiskFullError(format("Volume %d cannot be written to %s: %s", volume_, work_.Path().c_str(),
                                     std::strerror(errno)));
    inVolume_ += kBlock;
  }

  void readBlock(std::uint8_t *) override {
    throw EUB_BackupReadError("File I/O error during read of backup archive");
  }

  void finishWrite() override {
    // The last, possibly short, volume is queued first. finished_ then lets the burn loop end once
    // the queue is empty, and the join waits for every disc to be burnt.
    if (fd_ >= 0) handOver();
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    wake_.notify_all();
    if (burnThread_.joinable()) burnThread_.join();
    // A burn error is rethrown here, so the staging folder is removed only after a clean finish;
    // otherwise release removes it.
    if (error_) rethrow();
    work_.Remove();
  }

  // The burn under way ends; nothing more is burnt or asked for.
  void abandonWrite() override {
    // The burn loop takes no further volume at its next check, and a disc wait in progress ends
    // through its notNeeded test. A writer blocked in openVolume also stops waiting.
    abandoned_ = true;
    wake_.notify_all();
  }

  void release() override {
    {
      // stop is set under the mutex, so a waiter between its test and its wait does not miss the
      // notify.
      std::lock_guard lock(mutex_);
      drive_.stop = true;
    }
    wake_.notify_all();
    // Ends a burn in progress, so the join below does not wait for a whole disc.
    drive_.burner.AbortWrite();
    if (burnThread_.joinable()) burnThread_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    work_.Remove();
  }

  int currentVolume() const override { return volume_; }
  std::string deviceName() const override { return drive_.name; }

private:
  struct TVolume {
    int number = 0;
    std::string path;
    std::int64_t bytes = 0;
  };

  // "" when the disc takes disk `diskNo` of `bytes` (0: any size of volume); else why not.
  std::string judge(const drive::TDiscFigures &f, int diskNo, std::int64_t bytes) const {
    // A disc that holds anything is refused; the text gives its used size.
    if (!drive::DiscIsBlank(f))
      return format("The disc in %s is not blank (%s MB used): it is not written over. Insert a blank disc "
                    "for disk %d.",
                    drive_.name.c_str(), mb(std::uint64_t{f.UsedBlocks} * kSector).c_str(), diskNo);
    // Sectors for the volume plus the file-system reserve, with bytes of 0 counted as one block. A
    // 700 MiB volume needs 358400 + 1024 = 359424 free sectors.
    const std::uint64_t blocks =
        static_cast<std::uint64_t>(std::max(bytes, kBlock)) / kSector + kDiscReserveBlocks;
    if (f.FreeBlocks < blocks)
      return format("The disc in %s holds %s MB, and disk %d needs %s MB. Insert a larger blank disc.",
                    drive_.name.c_str(), mb(std::uint64_t{f.FreeBlocks} * kSector).c_str(), diskNo,
                    mb(blocks * kSector).c_str());
    return {};
  }

  // failed_ is set only after error_ is stored under the mutex, so once failed_ is seen, the
  // pointer copied here is set.
  [[noreturn]] void rethrow() {
    std::exception_ptr error;
    {
      std::lock_guard lock(mutex_);
      error = error_;
    }
    std::rethrow_exception(error);
  }

  // At most two volumes wait on the hard disk: the one being burnt and the one written.
  void openVolume() {
    {
      std::unique_lock lock(mutex_);
      // Blocks while two volumes are staged. The 200 ms timeout also rechecks the caller's cancel
      // callback, which sends no notify.
      while (staged_ >= 2 && !error_ && !abandoned_ && !drive_.cancelled())
        wake_.wait_for(lock, std::chrono::milliseconds(200));
    }
    if (failed_) rethrow();
    if (drive_.cancelled()) throw EUB_UserAbortion("Terminated by user during disk change");
    ++volume_;
    const std::string path = (work_.Path() / volumeName(name_, volume_)).string();
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ < 0) throw EUB_CreateStreamError("Backup file could not be created/accessed");
    path_ = path;
    inVolume_ = 0;
    std::lock_guard lock(mutex_);
    // A file counts as staged from creation, and the count drops only after the burn thread has
    // burnt and deleted it.
    ++staged_;
  }

  void handOver() {
    ::close(fd_);
    fd_ = -1;
    {
      std::lock_guard lock(mutex_);
      // The path and size travel with the volume, because the writer reuses path_ and inVolume_
      // for the next one.
      queue_.push_back(TVolume{volume_, path_, inVolume_});
    }
    wake_.notify_all();
  }

  void burnLoop() {
    try {
      int discFor = 1; // the volume the disc in the drive has been accepted for
      for (;;) {
        TVolume v;
        {
          std::unique_lock lock(mutex_);
          // Waits for a queued volume, the end of writing, abandonment or a cancel; the timeout
          // rechecks the cancel callback.
          while (queue_.empty() && !finished_ && !abandoned_ && !drive_.cancelled())
            wake_.wait_for(lock, std::chrono::milliseconds(200));
          if (drive_.cancelled()) throw EUB_UserAbortion("Terminated by user during disk change");
          if (queue_.empty() || abandoned_) return; // the archive is complete on its discs, or given up
          // The volume is copied but stays at the front of the queue until its disc is done, so
          // judgeNext sees the volume after it.
          v = queue_.front();
        }
        // The disc in the drive was accepted for one volume number. For a different number, a disc
        // is asked for first, and nullopt (abandoned) ends the loop.
        if (discFor != v.number &&
            !drive_.waitFor(
                v.number, [&](const drive::TDiscFigures &f) { return judge(f, v.number, v.bytes); }, false,
                [this] { return abandoned_.load(); }))
          return;
        // The staged file is deleted only after burn and verify succeed; a throwing burn leaves it
        // in the staging folder.
        burn(v);
        ::unlink(v.path.c_str());
        {
          std::lock_guard lock(mutex_);
          queue_.pop_front();
          // Freeing a staged slot wakes a writer blocked in openVolume.
          --staged_;
        }
        wake_.notify_all();
        drive_.eject();
        // The next disc is asked for at once, while its volume is still being written;
        // unless the archive ended with this one.
        const int next = v.number + 1;
        // The next disc is not needed once writing is abandoned, or is finished with nothing left
        // to burn. The wait then ends without its prompt, or closes it.
        const auto notNeeded = [this] {
          std::lock_guard lock(mutex_);
          return abandoned_ || (finished_ && queue_.empty());
        };
        const auto judgeNext = [&](const drive::TDiscFigures &f) {
          // A disc is judged by the next volume's real size once that volume is queued, else by a
          // full segment, so a short last volume can go on a smaller disc.
          std::int64_t bytes = segment_;
          {
            std::lock_guard lock(mutex_);
            if (!queue_.empty()) bytes = queue_.front().bytes;
          }
          return judge(f, next, bytes);
        };
        if (!drive_.waitFor(next, judgeNext, false, notNeeded)) return;
        discFor = next;
      }
    } catch (...) {
      {
        std::lock_guard lock(mutex_);
        // The error is kept for the writer, and failed_ is set after it so the writer's check
        // finds the pointer set.
        error_ = std::current_exception();
      }
      failed_ = true;
      wake_.notify_all();
    }
  }

  // Burns one volume as the only file of a closed disc, and reads it back.
  void burn(const TVolume &v) {
    datadisc::TKesBurner &b = drive_.burner;
    b.ClearCompilation(16, 4);
    // The staged file goes to the root of a new compilation; any count other than one file means
    // it could not be added.
    b.AddFile("\\", v.path, false);
    if (b.FileCount() != 1)
      throw EUB_BackupWriteError(format("Volume %d cannot be put on a disc: %s", v.number, v.path.c_str()));
    // The volume identifier is the name's first 28 characters in upper case, an underscore and
    // three digits, 32 characters at most. "weekly" for volume 2 gives "WEEKLY_002"; volume
    // numbers wrap at 1000.
    std::string label = name_.substr(0, 28);
    for (char &c : label) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    b.IdVolume = format("%s_%03d", label.c_str(), v.number % 1000);
    // Every disc of the backup carries the same set identifier, and the reader checks later discs
    // against disc 1's.
    b.IdVolumeSet = setId_;
    b.DateCreation = b.DateModification = std::chrono::system_clock::now();
    b.ImportChoice = datadisc::TImportRequest{datadisc::TImportRequest::Mode::None, 0};
    // The disc is closed after this one session and read back after burning.
    b.FinalizeDisc = true;
    b.Verify = true;
    const auto &burning = options_.discOptions.burning;
    if (b.BurnCompilation()) {
      // Polls every 100 ms. A cancel aborts the write, and the progress callback gets the volume
      // number, the bytes written and the session's size in bytes.
      while (b.WritingActive()) {
        if (drive_.cancelled()) b.AbortWrite();
        if (burning) burning(v.number, b.BytesWritten(), b.SessionBlocks() * kSector);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    // Also reached when BurnCompilation returns false; the outcome is then taken from LastResult
    // below.
    b.WaitForWrite();
    // Three zeros tell the progress callback that the burn is over.
    if (burning) burning(0, 0, 0);
    // A cancel is reported as an abort, even when the aborted burn left a result text.
    if (drive_.cancelled()) throw EUB_UserAbortion("Terminated by user during disk change");
    const std::string result = b.LastResult();
    if (!result.empty())
      throw EUB_BackupWriteError(
          format("Disk %d could not be written in %s: %s", v.number, drive_.name.c_str(), result.c_str()));
  }

  // drive_ keeps a reference to this copy, so it must stay declared before drive_.
  TStreamOptions options_;
  TBackupDrive drive_;
  std::string name_;
  // Made once per write target, so every disc of this backup gets the same identifier.
  const std::string setId_ = newSetId();
  std::int64_t segment_ = 0;
  platform::TWorkFolder work_;
  // The volume being written (writer's thread).
  int volume_ = 0;
  int fd_ = -1;
  std::string path_;
  std::int64_t inVolume_ = 0;
  // Between the writer and the burn thread.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<TVolume> queue_; // complete volumes; the front one is being burnt
  int staged_ = 0;            // volume files on the hard disk
  // Set by finishWrite; with an empty queue it ends the burn loop.
  bool finished_ = false;
  std::exception_ptr error_;
  // A lock-free flag that error_ is set, for the writer's per-block check.
  std::atomic<bool> failed_{false};
  std::atomic<bool> abandoned_{false};
  std::thread burnThread_;
};

// ---- reading ------------------------------------------------------------------------

class TDiscReadTarget final : public TArchiveTarget {
public:
  explicit TDiscReadTarget(const TStreamOptions &options) : options_(options), drive_(options_) {
    name_ = namePart(options_.fileName);
    if (name_.empty()) throw EUB_ParameterError("Provide location of backup data");
    // Disc 1 is looked for in the drive first and is prompted for only when it is absent. Its
    // acceptance also fixes the backup's set identifier.
    locate(1, true);
  }

  void writeBlock(const std::uint8_t *) override {
    throw EUB_BackupWriteError("Disk full during write of archive");
  }

  void readBlock(std::uint8_t *block) override {
    // A short piece at a volume's end is read whole from the next disc.
    while (position_ + kPhysicalBlockSize > size_) {
      // Volume files hold whole archive blocks, so this runs when a volume has been read to its
      // end. Each pass asks for the next disc and starts again at offset 0.
      drive_.eject();
      locate(volume_ + 1, false);
    }
    // The volume file is contiguous from sector extent_, so 65536 bytes in, the block starts at
    // sector extent_ + 32.
    const auto lba = static_cast<std::uint32_t>(extent_ + position_ / kSector);
    if (!drive_.burner.Read10(lba, kSectorsPerBlock, kPhysicalBlockSize, block))
      throw EUB_BackupReadError(format("Disk %d cannot be read in %s at block %u: %s", volume_,
                                       drive_.name.c_str(), lba, drive_.burner.LastErrorText.c_str()));
    position_ += kPhysicalBlockSize;
  }

  int currentVolume() const override { return volume_; }
  std::string deviceName() const override { return drive_.name; }

private:
  // "" when the disc holds volume `diskNo` (its place noted); else why it is not taken.
  std::string judge(const drive::TDiscFigures &f, int diskNo) {
    const char *drive = drive_.name.c_str();
    if (drive::DiscIsBlank(f))
      return format("The disc in %s is blank. Insert disk %d of the backup.", drive, diskNo);
    datadisc::TKesBurner &b = drive_.burner;
    b.ClearCompilation(100000, 10000);
    // A disc whose session cannot be imported is refused as holding no files.
    if (!b.ImportSession(-1, nullptr))
      return format("The disc in %s holds no files. Insert disk %d of the backup.", drive, diskNo);
    const std::string wanted = volumeName(name_, diskNo);
    int other = 0;
    // Only files in the root are examined; folders are skipped.
    for (const datadisc::TFEntry *e = b.Tree().Root()->FirstChild; e; e = e->NextEntry) {
      if (e->SubDir) continue;
      // Names compare without regard to case, so "weekly.002" matches "WEEKLY.002".
      if (strcasecmp(e->LongName.c_str(), wanted.c_str()) == 0) {
        // Discs written by this program name their backup; disc 1 decides which one.
        const std::string set = readSetId(b, b.TrackInfo.TrackStart);
        if (diskNo == 1) {
          // Disc 1 sets the identifier only when it carries this program's prefix; otherwise later
          // discs are not checked against it.
          setId_ = set.rfind(kSetPrefix, 0) == 0 ? set : std::string();
        } else if (!setId_.empty() && set != setId_) {
          return format("The disc in %s holds disk %d of another backup named %s. Insert disk %d of the "
                        "backup on disk 1.",
                        drive, diskNo, name_.c_str(), diskNo);
        }
        // Accepting the disc records where its file lies; readBlock reads from these values.
        extent_ = e->IsoExtent;
        size_ = e->EntrySize;
        return {};
      }
      const std::string &n = e->LongName;
      // Another volume of the same name gives its number for the refusal, e.g. "WEEKLY.003" when
      // "weekly" disk 2 is wanted. When there are several, the last one listed is named.
      if (n.size() > name_.size() + 1 && strncasecmp(n.c_str(), name_.c_str(), name_.size()) == 0 &&
          n[name_.size()] == '.')
        other = std::atoi(n.c_str() + name_.size() + 1);
    }
    if (other > 0)
      return format("The disc in %s holds disk %d of the backup, not disk %d.", drive, other, diskNo);
    return format("The disc in %s holds no volume of the backup %s. Insert disk %d.", drive, name_.c_str(),
                  diskNo);
  }

  void locate(int diskNo, bool lookFirst) {
    // The result is not used, because judge already noted the file's extent and size when it
    // accepted the disc.
    drive_.waitFor(
        diskNo, [&](const drive::TDiscFigures &f) { return judge(f, diskNo); }, lookFirst);
    volume_ = diskNo;
    position_ = 0;
  }

  TStreamOptions options_;
  TBackupDrive drive_;
  std::string name_;
  std::string setId_; // disc 1's volume set, when it is one of ours
  int volume_ = 0;
  std::uint32_t extent_ = 0;
  std::uint64_t size_ = 0;
  // Bytes of the current volume already read, always a whole number of archive blocks.
  std::uint64_t position_ = 0;
};

} // namespace

std::int64_t DiscVolumeSize(std::uint32_t freeBlocks) {
  // A disc with no more free sectors than the reserve gives 0.
  if (freeBlocks <= kDiscReserveBlocks) return 0;
  // 359424 free sectors give 358400 × 2048 = 734003200 bytes, which are then rounded down to whole
  // archive blocks. The write judge adds the same reserve back, so a disc accepts a volume sized
  // from it.
  const std::uint64_t bytes = std::uint64_t{freeBlocks - kDiscReserveBlocks} * kSector;
  return static_cast<std::int64_t>(bytes / kPhysicalBlockSize * kPhysicalBlockSize);
}

std::unique_ptr<TArchiveTarget> openDiscTarget(const TStreamOptions &options) {
  // Any mode other than Write opens the read side.
  if (options.mode == TStreamMode::Write) return std::make_unique<TDiscWriteTarget>(options);
  return std::make_unique<TDiscReadTarget>(options);
}

} // namespace vantor::backup
