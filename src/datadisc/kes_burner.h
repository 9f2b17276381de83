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
#include "platform/dispatcher.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vantor::datadisc {

struct TDiscJob;

using TWriteDoneEvent = std::function<void(const std::string& Error)>;

enum class TImageBuild { Pipeline, Quick };

// What a write does now, for progress displays.
enum class TBurnPhase { Idle, Preparing, Writing, Closing, Verifying };

// Which earlier session a burn lists besides its new files (its files stay where they are
// on the disc). Auto: the last one when the disc holds data, else none.
struct TImportRequest {
  enum class Mode { Auto, Last, Number, None } mode = Mode::Auto;
  int number = 0; // the session for Mode::Number (1 to 254)
};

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
  // A UDF tree beside the ISO 9660 ones (None: none), in revision 1.02 or 2.01.
  TUdfRevision Udf = TUdfRevision::None;
  bool WritePostGap = true;
  bool FinalizeTrack = true;
  bool PerformOPC = false;
  bool Bootable = false;
  std::string BootImagePath;
  bool MultisessionLookup = false;
  int16_t ImportSessionNumber = 0;
  // When set, the burn decides ImportSessionNumber from the disc (on its worker, before
  // the layout): the rule every front end shares. See ChooseImportSession.
  std::optional<TImportRequest> ImportChoice;
  // Files that cannot be read are left out of the compilation (a warning, type 4, says
  // so), and so is the file ExcludedFile names (the image being written into).
  bool SkipUnreadableFiles = false;
  void SetExcludedFile(const std::string& path);
  std::string ISOFileName;
  const std::string Version = "1.22";

  bool ReplaceFile() const { return tree_.ReplaceFile; }
  void SetReplaceFile(bool v) { tree_.ReplaceFile = v; }
  // Rock Ridge (on by default): POSIX names up to 255 bytes, modes, owners, times and
  // links in the ISO tree. Set it before adding: it decides which names are taken.
  bool RockRidge() const { return tree_.RockRidge; }
  void SetRockRidge(bool v) { tree_.RockRidge = v; }
  // Symbolic links in added folders stored as links (needs Rock Ridge) instead of followed.
  bool StoreLinks() const { return tree_.StoreLinks; }
  void SetStoreLinks(bool v) { tree_.StoreLinks = v; }
  bool KeepLastFolderOnly() const { return tree_.KeepLastFolderOnly; }
  void SetKeepLastFolderOnly(bool v) { tree_.KeepLastFolderOnly = v; }
  // Values below 2 MiB become 2 MiB; others are rounded down to whole blocks.
  uint64_t CacheSize() const { return cacheSize_; }
  void SetCacheSize(uint64_t bytes);

  // Events. Every one runs on the main thread (the platform dispatcher's): raised on the
  // main thread they run at once, raised on a worker they are posted (OnWriteDone,
  // OnFinalizingTrack, OnBeep, OnDebugMessage) or, when the handler answers through its
  // arguments (OnAddFile, OnAddDir while a session is imported), sent. Once the burner
  // is destroyed or AbortAndWait() runs, events still on their way are dropped.
  TAddFileEvent OnAddFile;
  TAddDirEvent OnAddDir;
  TWriteDoneEvent OnWriteDone;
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
  // The blocks of the last session laid out (post-gap included when written), or of the
  // image file of the last BurnImage: the progress maximum of the last write. 0 while a
  // burn has not laid its session out yet. Any thread.
  uint64_t SessionBlocks() const { return sessionBlocks_; }
  uint64_t VolumeBlocks() const { return layout_.VolumeBlocks; }
  uint32_t FirstFileBlock() const { return layout_.FirstFileBlock; }
  // The metadata blocks of the last BuildHeaderImage (empty once a write has taken them).
  const std::vector<uint8_t>& HeaderImage() const;
  // The first 64 KiB of the header image, hexadecimal FF beyond its end.
  const std::vector<uint8_t>& HeaderCopy() const { return headerCopy_; }

  // Writes the compilation into an image file. The pipeline lays the volume out on the
  // calling thread, then returns while the worker reads ahead and writes, and reports the
  // end through OnWriteDone; Quick writes on the calling thread and raises OnWriteDone
  // before it returns (TImageBuildJob gives it a thread). False when nothing was started.
  bool BuildImageFile(const std::string& path, TImageBuild how = TImageBuild::Pipeline);

  // Writes the compilation, or an image file from block 0, to the disc in the selected
  // drive. Both return at once: the whole burn (the checks of the disc, the DVD-RW format
  // wait, the import of the session it continues, the read-ahead and the writing) runs on
  // the burner's worker thread and ends with OnWriteDone. False when nothing was started
  // (a write runs already, or the image file cannot be read: OnWriteDone has told why).
  // The compilation must not change until OnWriteDone.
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
  TBurnPhase Phase() const { return phase_; }
  std::string CurrentFileName() const;
  std::string LastResult() const;
  // Waits until the threads of the last write have ended. Their events are posted, never
  // waited for, so this is safe on the main thread; OnWriteDone runs when the main loop
  // next runs its queue (at once with the inline dispatcher). A worker that waits for an
  // answer (OnAddFile during an import) needs the main loop: use AbortAndWait to stop.
  void WaitForWrite();
  // A debug line of the burner or its threads: at once on the main thread, posted from a
  // worker (OnDebugMessage always runs on the main thread).
  void debug(const std::string& message, int type);
  // Aborts the write, drops the events still on their way (OnWriteDone included) and
  // waits for the threads; later work raises events again. What a window calls when it
  // closes mid-burn, and what the destructor does.
  void AbortAndWait();

private:
  friend class TDiscTarget;
  uint32_t nextWritableAddress();
  // Refuses while a write runs; otherwise joins the last one, clears the progress and
  // marks the burner writing.
  bool beginWork();
  void startWorker(std::function<void()> body);
  // On the worker: a write that ends before its pipeline started.
  void endWork(const std::string& result);
  void burnCompilationWork();
  void burnImageWork(TStreamSegment image);
  void startDiscWrite(TStreamPlan plan, TDiscJob job);
  // On the worker: the read-ahead and the write loop to the target.
  void runPipeline(TStreamPlan plan, std::unique_ptr<TWriteTarget> target, uint64_t sessionBytes,
                   size_t chunk, size_t maxBuffers, TFileData files);
  void finalizing();
  void resetProgress();
  // The text a burn stops with when a cut-short write left a track open; empty otherwise.
  std::string incompleteTrackRefusal(drive::TDiscType code);
  void publishBuffer() {
    driveBufferSize_ = DeviceBufferSize;
    driveBufferFree_ = DeviceFreeBufferSize;
  }
  std::atomic<uint32_t> driveBufferSize_{0}, driveBufferFree_{0};

  TVolumeOptions volumeOptions() const;
  void finishWrite(const std::string& result);
  void releaseThreads();
  void joinWorker();

  platform::EventGate events_;
  std::thread worker_;
  std::atomic<uint64_t> sessionBlocks_{0};
  std::atomic<TBurnPhase> phase_{TBurnPhase::Idle};
  bool excluded_ = false;
  uint64_t excludedDev_ = 0, excludedIno_ = 0;

  TCompilationTree tree_;
  TIsoLayout layout_;
  std::shared_ptr<const std::vector<uint8_t>> header_;
  std::vector<uint8_t> headerCopy_;
  bool lastForImage_ = true;
  TDEntry* lastImportDir_ = nullptr;
  uint64_t cacheSize_ = 4u << 20;

  TWriteProgress progress_;
  mutable std::mutex pipeMutex_; // cache_ and writer_ are set on the worker
  std::unique_ptr<TCacheThread> cache_;
  std::unique_ptr<TThWrite> writer_;
  mutable std::mutex resultMutex_;
  std::string currentFile_;
  std::string lastResult_;
};

// The session a burn imports, decided from the request and the disc in the drive: Auto
// takes the last session when the disc holds data (an overwritable disc - DVD-RAM,
// DVD-RW in restricted overwrite, DVD+RW - counts as one session even when blank, so it
// holds data only when a volume is there); Last and Number are taken as asked; None is 0.
// Returns the value for ImportSessionNumber (-1 the last, 0 none, N).
int16_t ChooseImportSession(drive::TSCSIDevice& device, const TImportRequest& request);

} // namespace vantor::datadisc
