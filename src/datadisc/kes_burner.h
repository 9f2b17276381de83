#pragma once
// The data burner component: keeps the compilation tree, lays it out as an ISO 9660 /
// Joliet / El Torito volume, and writes that volume through the read-ahead cache and the
// write thread to a target. The tree, the layout and the pipeline live in classes of
// their own; this class publishes them as one component on top of the drive it selects.

#include "datadisc/cache_thread.h"
#include "datadisc/compilation_tree.h"
#include "datadisc/iso_layout.h"
#include "datadisc/write_thread.h"
#include "drive/scsi_device.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vantor::datadisc {

struct TDiscJob;

using TWriteDoneEvent = std::function<void(const std::string& Error)>;

enum class TImageBuild { Pipeline, Quick };

class TKesBurner : public drive::TSCSIDevice {
public:
  TKesBurner();
  ~TKesBurner() override;
  TKesBurner(const TKesBurner&) = delete;
  TKesBurner& operator=(const TKesBurner&) = delete;

  // Volume identification and options.
  std::string IdVolume, IdSystem, IdVolumeSet, IdPublisher, IdPreparer, IdApplication;
  std::string FileCopyright, FileAbstract, FileBibliographic;
  TDateTime DateCreation, DateModification, DateEffective, DateExpiration;
  bool JolietFileSystem = true;
  bool WritePostGap = true;
  bool FinalizeTrack = true;
  bool PerformOPC = false;
  bool Bootable = false;
  std::string BootImagePath;
  bool MultisessionLookup = false;
  int16_t ImportSessionNumber = 0;
  std::string ISOFileName;
  const std::string Version = "1.22";

  bool ReplaceFile() const { return tree_.ReplaceFile; }
  void SetReplaceFile(bool v) { tree_.ReplaceFile = v; }
  bool KeepLastFolderOnly() const { return tree_.KeepLastFolderOnly; }
  void SetKeepLastFolderOnly(bool v) { tree_.KeepLastFolderOnly = v; }
  // Values below 2 MiB become 2 MiB; others are rounded down to whole blocks.
  uint64_t CacheSize() const { return cacheSize_; }
  void SetCacheSize(uint64_t bytes);

  // Events.
  TAddFileEvent OnAddFile;
  TAddDirEvent OnAddDir;
  TWriteDoneEvent OnWriteDone; // on the main thread, through the platform dispatcher
  std::function<void()> OnFinalizingTrack;
  std::function<void()> OnBeep;

  // The compilation tree.
  void ClearCompilation(uint32_t maxFiles, uint32_t maxDirs);
  int AddFile(std::string_view destDir, const std::string& fullPath, bool keepPath) {
    return tree_.AddFile(destDir, fullPath, keepPath);
  }
  bool AddFolder(std::string_view destDir, const std::string& folder, bool archiveOnly, bool keepPath,
                 bool recurse, uint32_t attrMask = 63, std::string_view fileMask = "*.*") {
    return tree_.AddFolder(destDir, folder, archiveOnly, keepPath, recurse, attrMask, fileMask);
  }
  TDEntry* FindDir(std::string_view path) const { return tree_.FindDir(path); }
  TDEntry* ForceDir(std::string_view path) { return tree_.ForceDir(path); }
  TDEntry* MakeDir(TDEntry* parent, std::string_view name, uint32_t attributes) {
    return tree_.MakeDir(parent, name, attributes);
  }
  TFEntry* FindInDir(TDEntry* dir, std::string_view name) const { return tree_.FindInDir(dir, name); }
  bool RemoveEntry(std::string_view dirPath, std::string_view longName) {
    return tree_.RemoveEntry(dirPath, longName);
  }
  void RemoveEmptyDirs() { tree_.RemoveEmptyDirs(); }
  size_t ClearArchiveBits() { return tree_.ClearArchiveBits(); }
  static uint64_t FolderSize(const std::string& folder) { return TCompilationTree::FolderSize(folder); }
  uint32_t DirCount() const { return tree_.DirCount(); }
  uint32_t FileCount() const { return tree_.FileCount(); }
  uint64_t DataBytes() const { return tree_.DataBytes(); }
  TCompilationTree& Tree() { return tree_; }
  const TCompilationTree& Tree() const { return tree_; }

  // The layout. The target of an image starts its session at block 0; a disc target will
  // ask the drive for the session start and import the previous session.
  bool Prepare(bool forImage, TDEntry* importDir);
  bool BuildHeaderImage(bool forImage, TDEntry* importDir);
  bool Prepared() const { return tree_.Prepared; }
  const TIsoLayout& Layout() const { return layout_; }
  uint64_t SessionBlocks() const { return layout_.SessionBlocks(WritePostGap); }
  uint64_t VolumeBlocks() const { return layout_.VolumeBlocks; }
  uint32_t FirstFileBlock() const { return layout_.FirstFileBlock; }
  // The metadata blocks of the last BuildHeaderImage (empty once a write has taken them).
  const std::vector<uint8_t>& HeaderImage() const;
  // The first 64 KiB of the header image, hexadecimal FF beyond its end.
  const std::vector<uint8_t>& HeaderCopy() const { return headerCopy_; }

  // Writes the compilation into an image file. The pipeline returns once the write thread
  // runs and reports the end through OnWriteDone; Quick writes on the calling thread and
  // raises OnWriteDone before it returns. False when nothing was started.
  bool BuildImageFile(const std::string& path, TImageBuild how = TImageBuild::Pipeline);

  // Writes the compilation, or an image file from block 0, to the disc in the selected
  // drive. True when the write thread was started; otherwise OnWriteDone has told why.
  bool BurnCompilation();
  bool BurnImage(const std::string& path);
  // After a successful burn (not a test write), read the new session back and compare
  // every new file (every block of an image) with its source.
  bool Verify = false;
  // The drive buffer as last asked during a burn (bytes), for progress displays.
  uint32_t DriveBufferSize() const { return driveBufferSize_; }
  uint32_t DriveBufferFree() const { return driveBufferFree_; }

  // Reads the tree of a session of the disc (-1: the last) into target (the root when
  // null) as imported entries; copies one file of the disc to a local file.
  bool ImportSession(int number, TDEntry* target);
  bool ExtractFile(const TFEntry* entry, const std::string& destination);

  // Progress, read by the front end while the threads run.
  int CacheFillPercent() const;
  void AbortWrite() { progress_.AbortRequested = true; }
  uint64_t BytesWritten() const { return progress_.BytesWritten; }
  bool WritingActive() const { return progress_.WritingActive; }
  std::string CurrentFileName() const;
  std::string LastResult() const;
  // Waits until the threads of the last write have ended. OnWriteDone is sent to the main
  // thread and the write thread waits for it: let the dispatcher run first (the destructor
  // aborts and waits too).
  void WaitForWrite();

private:
  friend class TDiscTarget;
  uint32_t nextWritableAddress();
  bool startDiscWrite(TStreamPlan plan, TDiscJob job);
  void resetProgress();
  void publishBuffer() {
    driveBufferSize_ = DeviceBufferSize;
    driveBufferFree_ = DeviceFreeBufferSize;
  }
  std::atomic<uint32_t> driveBufferSize_{0}, driveBufferFree_{0};

  TVolumeOptions volumeOptions() const;
  void debug(const std::string& message, int type);
  void finishWrite(const std::string& result);
  void releaseThreads();

  TCompilationTree tree_;
  TIsoLayout layout_;
  std::shared_ptr<const std::vector<uint8_t>> header_;
  std::vector<uint8_t> headerCopy_;
  bool lastForImage_ = true;
  TDEntry* lastImportDir_ = nullptr;
  uint64_t cacheSize_ = 4u << 20;

  TWriteProgress progress_;
  std::unique_ptr<TCacheThread> cache_;
  std::unique_ptr<TThWrite> writer_;
  mutable std::mutex resultMutex_;
  std::string currentFile_;
  std::string lastResult_;
};

} // namespace vantor::datadisc
