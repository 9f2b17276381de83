/*
 * Writes and reads an archive as files in a folder: one file or, with spanning, volumes NAME.001,
 * NAME.002 and so on. Writing fills a volume until maxSplitSize is reached or a write fails;
 * nextVolumeForWrite then asks through askForDisk, and createVolume opens the next volume.
 * createVolume can first erase older volumes of the same name, and created_ records each file made
 * so the erase spares them. Reading takes full blocks and moves on at a short read, asking for a
 * disk when the next volume is absent. Both paths share one descriptor, fd_, and close it before
 * each switch.
 */
#include "backup/folder_target.h"

#include "backup/errors.h"
#include "backup/match.h"
#include "platform/posix_io.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor::backup {

namespace fs = std::filesystem;

namespace {
const char *kCreateError = "Backup file could not be created/accessed";

bool fileExists(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A dot followed by at least three digits: ".001" and ".1234" pass, ".01" and ".bak" do not.
bool isVolumeSuffix(std::string_view s) {
  if (s.size() < 4 || s[0] != '.') return false;
  for (char c : s.substr(1))
    if (c < '0' || c > '9') return false;
  return true;
}
} // namespace

std::string volumeName(const std::string &base, int volume) {
  char digits[16];
  // At least three digits, so volume 7 gives "base.007" and volume 1234 gives "base.1234".
  std::snprintf(digits, sizeof digits, "%03d", volume);
  return base + "." + digits;
}

std::string withoutExtension(const std::string &fileName) {
  std::string folder = folderPart(fileName);
  std::string name = namePart(fileName);
  auto dot = name.rfind('.');
  // Only the name's last extension goes, and a leading dot is not taken for one: "x.tar.gz" gives
  // "x.tar" and ".cfg" stays.
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return folder + name;
}

TFolderTarget::TFolderTarget(const TStreamOptions &options) : options_(options) {
  // With spanning, the given extension is dropped, so the volumes are the base plus ".001" and up.
  base_ = options.spanDisks == TSpanning::Span ? withoutExtension(options.fileName) : options.fileName;
  if (options.mode == TStreamMode::Write) {
    std::error_code ec;
    std::string folder = folderPart(base_);
    // A failed create_directories is ignored; the open in createVolume then reports the failure.
    if (!folder.empty()) fs::create_directories(folder, ec);
    createVolume();
  } else {
    openVolumeForRead();
  }
}

TFolderTarget::~TFolderTarget() { closeFile(); }

std::string TFolderTarget::currentPath() const {
  return options_.spanDisks == TSpanning::Span ? volumeName(base_, volume_) : base_;
}

void TFolderTarget::closeFile() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Erasing the destination removes earlier archives of the same name only (the plain
// name and its numbered volumes), never other files a user keeps in that folder, and
// never a volume this run has written itself.
void TFolderTarget::eraseOwnVolumes() {
  std::string folder = folderPart(base_);
  std::string name = namePart(base_);
  DIR *dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return;
  while (dirent *e = ::readdir(dir)) {
    std::string_view entry = e->d_name;
    // Only the bare base name, or the base with a volume suffix, matches. With base "x", "x" and
    // "x.001" go, while "x.bak" and "x.01" stay.
    if (entry.substr(0, name.size()) != name) continue;
    std::string_view rest = entry.substr(name.size());
    if (!rest.empty() && !isVolumeSuffix(rest)) continue;
    std::string path = folder + std::string(entry);
    struct stat st {};
    // lstat with S_ISREG skips links and folders.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    bool ours = false;
    // Files are known by device and inode, so a volume this run made is spared whatever name leads
    // to it.
    for (auto [dev, ino] : created_) ours = ours || (dev == st.st_dev && ino == st.st_ino);
    if (!ours) ::unlink(path.c_str());
  }
  ::closedir(dir);
}

void TFolderTarget::createVolume() {
  // The erase runs before every volume, and created_ keeps this run's own files out of it.
  if (options_.eraseTargetDir == TEraseTarget::EraseOwnVolumes) eraseOwnVolumes();
  std::string path = currentPath();
  // O_TRUNC overwrites an existing file of the same name.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) throw EUB_CreateStreamError(kCreateError);
  struct stat st {};
  if (::fstat(fd_, &st) == 0) created_.emplace_back(st.st_dev, st.st_ino);
  bytesInVolume_ = 0;
}

void TFolderTarget::openVolumeForRead() {
  fd_ = ::open(currentPath().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw EUB_CreateStreamError(kCreateError);
}

void TFolderTarget::writeBlock(const std::uint8_t *block) {
  for (;;) {
    const std::int64_t max = options_.maxSplitSize;
    // The limit is checked before writing, so a volume may pass maxSplitSize by less than one
    // block: a 2.5-block limit gives 3-block volumes.
    if (max <= 0 || bytesInVolume_ < max) {
      // After a short or failed write, the whole block is written again at the start of the next
      // volume.
      if (fd_ >= 0 && platform::writeFull(fd_, block, kPhysicalBlockSize).complete(kPhysicalBlockSize)) {
        bytesInVolume_ += static_cast<std::int64_t>(kPhysicalBlockSize);
        return;
      }
      // A fresh volume that takes not even one block, with nobody to change the disk,
      // would only lead to the next empty volume.
      if (options_.spanDisks == TSpanning::Span && bytesInVolume_ == 0 && !lastChangeAsked_)
        throw EUB_DiskFullError("Disk full during write of archive");
    }
    if (options_.spanDisks != TSpanning::Span) throw EUB_DiskFullError("Disk full during write of archive");
    nextVolumeForWrite();
  }
}

void TFolderTarget::nextVolumeForWrite() {
  ++volume_;
  closeFile();
  for (;;) {
    TReaction reaction = TReaction::AW_IGNORE;
    // lastChangeAsked_ records whether anyone was asked. writeBlock uses it to tell a full disk
    // after a change apart from a fresh volume that takes nothing.
    lastChangeAsked_ = options_.askForDisk && options_.askForDisk(volume_, reaction);
    if (reaction == TReaction::AW_ABORT) throw EUB_UserAbortion("Terminated by user during disk change");
    if (reaction == TReaction::AW_RETRY) continue;
    // On a real disk change the previous volume disappears from view.
    if (options_.maxSplitSize <= 0 && fileExists(volumeName(base_, volume_ - 1))) {
      // Without a split limit, a previous volume still in view means the disk was not changed.
      // With nobody asked that is a full disk; otherwise the question is repeated.
      if (!lastChangeAsked_) throw EUB_DiskFullError("Disk full during write of archive");
      continue;
    }
    break;
  }
  createVolume();
}

void TFolderTarget::readBlock(std::uint8_t *block) {
  for (;;) {
    platform::IoResult read;
    if (fd_ >= 0) read = platform::readFull(fd_, block, kPhysicalBlockSize);
    const std::size_t got = read.done;
    // A read error throws at once; a short read alone is not an error.
    if (read.error != 0) throw EUB_BackupReadError("File I/O error during read of backup archive");
    if (got == kPhysicalBlockSize) return;
    // Without spanning, a short block means the file ended early.
    if (options_.spanDisks != TSpanning::Span) throw EUB_BackupReadError("Early end of file detected");
    // A short piece at a volume's end is repeated whole at the start of the next one.
    nextVolumeForRead();
  }
}

void TFolderTarget::nextVolumeForRead() {
  ++volume_;
  closeFile();
  for (;;) {
    // A volume already in place opens without asking.
    if (fileExists(currentPath())) break;
    TReaction reaction = TReaction::AW_IGNORE;
    bool asked = options_.askForDisk && options_.askForDisk(volume_, reaction);
    if (reaction == TReaction::AW_ABORT) throw EUB_UserAbortion("Terminated by user during disk change");
    if (!asked) break; // nobody to insert the disk: opening fails below
    // After an answer, a missing next volume with the previous one still present means the disk
    // was not changed, so the question is repeated.
    if (!fileExists(currentPath()) && fileExists(volumeName(base_, volume_ - 1))) continue;
    break;
  }
  openVolumeForRead();
}

void TFolderTarget::finishWrite() {
  if (fd_ >= 0) {
    ::fsync(fd_);
    closeFile();
  }
}

void TFolderTarget::release() { closeFile(); }

} // namespace vantor::backup
