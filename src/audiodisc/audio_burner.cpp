// TKesAudioCDBurner: the track list, the operations of the window, the write parameters
// page, and starting and ending the burn and erase threads.

#include "audiodisc/audio_burner.h"

#include "audiodisc/audio_file.h"
#include "audiodisc/audio_tags.h"
#include "platform/byte_order.h"
#include "platform/speech.h"

#include <algorithm>
#include <cstring>

namespace vantor::audiodisc {

namespace {
constexpr uint16_t kDefaultPauseFrames = 150;
} // namespace

TKesAudioCDBurner::TKesAudioCDBurner() = default;

// Closing the event gate drops endBurn's event. closing_ is set under sleepMutex_ so that sleepMs
// cannot miss the notify. Only then is the burn aborted and its threads joined.
TKesAudioCDBurner::~TKesAudioCDBurner() {
  events_.close();
  {
    std::lock_guard lock(sleepMutex_);
    closing_ = true;
  }
  wake_.notify_all();
  AbortWrite();
  joinThreads();
}

// A thread that is calling this for itself is detached, because a thread cannot join itself.
void TKesAudioCDBurner::joinThreads() {
  // An event run inline on a worker (an inline dispatcher) may start the next burn from
  // there: that worker has nothing left to do but return.
  for (std::thread* t : {&worker_, &eraser_}) {
    if (!t->joinable()) continue;
    if (t->get_id() == std::this_thread::get_id())
      t->detach();
    else
      t->join();
  }
}

void TKesAudioCDBurner::sleepMs(int ms) {
  std::unique_lock lock(sleepMutex_);
  // The predicate ends the wait at once when closing_ is already set, and it ignores spurious
  // wakeups.
  wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return closing_.load(); });
}

bool TKesAudioCDBurner::InitializeDevices() { return !refuse() && device_.InitializeDevices(); }

uint8_t TKesAudioCDBurner::DeviceCount() const {
  // Clamped for the uint8_t result: 300 devices report 255.
  return static_cast<uint8_t>(std::min(device_.DeviceCount(), 255));
}

std::string TKesAudioCDBurner::DeviceDescription(int Index) const { return device_.DeviceDescription(Index); }

bool TKesAudioCDBurner::SelectDeviceIndex(int Index) { return !refuse() && device_.SelectDeviceIndex(Index); }

uint8_t TKesAudioCDBurner::CodecFlags() const { return TAudioFile().DecoderFlags(); }

// Records the file's kind in lastFileKind_. A file of kind akNone measures 0.
uint32_t TKesAudioCDBurner::MeasureFile(const std::string& Path) {
  TAudioFile f(Path);
  lastFileKind_ = f.AudioKind();
  if (lastFileKind_ == akNone) return 0;
  return f.MeasureSectors();
}

bool TKesAudioCDBurner::AddTrack(const std::string& Path, uint32_t Sectors, uint16_t AudioPause) {
  if (refuse() || tracks_.size() >= kMaxTracks) return false;
  TAudioFile f(Path);
  if (f.AudioKind() == akNone) return false;
  // Sectors of 0 means the file is measured here.
  const uint32_t n = Sectors >= 1 ? Sectors : f.MeasureSectors();
  TAudioTrack t;
  t.Path = Path;
  t.Sectors = n;
  t.Kind = f.AudioKind();
  t.AudioPause = AudioPause;
  // The track's CD-TEXT starts from its tags; SetTrackInfo replaces it.
  const TAudioTags tags = ReadTags(f);
  t.Text.Title = tags.Title;
  t.Text.Performer = tags.Artist;
  t.Text.Composer = tags.Composer;
  tracks_.push_back(std::move(t));
  totalSectors_ += n;
  return true;
}

void TKesAudioCDBurner::ClearTracks() {
  if (refuse()) return;
  tracks_.clear();
  totalSectors_ = 0;
  writtenSectors_ = 0;
  trackCounter_ = 0;
  errorCode_ = 0;
  activity_ = aaIdle;
  // Only the result vectors need stateMutex_, the same lock their readers take.
  std::lock_guard lock(stateMutex_);
  written_.clear();
  verify_.clear();
}

void TKesAudioCDBurner::SetCacheSize(uint64_t Bytes) {
  if (Bytes < kMinCacheBytes)
    cacheSize_ = kMinCacheBytes;
  else if (Bytes > kMaxCacheBytes)
    cacheSize_ = kOversizeCacheBytes;
  else
    cacheSize_ = Bytes;
}

uint8_t TKesAudioCDBurner::ActivityState() const {
  // An erase in progress overrides the write activity.
  const uint8_t b = blanking_;
  return b != aaIdle ? b : activity_.load();
}

int TKesAudioCDBurner::CacheFillPercent() const {
  const uint32_t capacity = cacheCapacity_;
  if (capacity <= 1) return 0;
  // capacity - 1 counts as full: with a capacity of 101 and 50 queued, the result is 50. A
  // capacity of 1 or less returns 0 and avoids dividing by zero.
  return static_cast<int>(std::min<uint64_t>(100, uint64_t{100} * cacheQueued_.load() / (capacity - 1)));
}

std::string TKesAudioCDBurner::ErrorText(uint32_t Code) {
  switch (Code) {
  case aeNone:
    return "NO ERROR";
  case aeNotPrepared:
    return "DATA NOT PREPARED FOR BURNING/WRITING";
  case aeCantOpenFile:
    return "CAN'T OPEN FILE FOR READ";
  case aeCantCreateFile:
    return "CAN'T CREATE FILE";
  case aeAborted:
    return "ABORTED BY USER";
  case aeVerifyFailed:
    return "VERIFY FAILED: THE DISC DIFFERS FROM THE SOURCE";
  default:
    return "DEVICE ERROR " + std::to_string(Code);
  }
}

uint32_t TKesAudioCDBurner::LastError() {
  // Reading resets the burner's own code. Its code wins over the drive's sense code.
  const uint32_t own = errorCode_.exchange(0);
  const uint32_t sense = device_.TakeLastSenseCode();
  return own != 0 ? own : sense;
}

std::string TKesAudioCDBurner::LastErrorText() { return ErrorText(LastError()); }

std::string TKesAudioCDBurner::ResultText() const {
  std::lock_guard lock(stateMutex_);
  return resultText_;
}

std::vector<TTrackVerify> TKesAudioCDBurner::VerifyResults() const {
  std::lock_guard lock(stateMutex_);
  return verify_;
}

void TKesAudioCDBurner::setResult(uint32_t code, const std::string& detail) {
  errorCode_ = code;
  std::lock_guard lock(stateMutex_);
  // For example, aeNotPrepared with "no tracks" gives "DATA NOT PREPARED FOR BURNING/WRITING [no
  // tracks]". aeNone clears the text.
  resultText_ =
      code == aeNone ? std::string() : ErrorText(code) + (detail.empty() ? "" : " [" + detail + "]");
}

// Reads mode page 05h, overwrites its fields with the requested values, and writes the whole mode
// data back with MODE SELECT.
bool TKesAudioCDBurner::sendWriteParameters(uint16_t pause, uint8_t multiSession, uint8_t writeType,
                                            uint8_t control) {
  TAudioDeviceGuard guard(device_);
  uint8_t answer[512];
  if (!device_.ModeSense10(0x05, false, answer, sizeof answer)) return false;
  // The page follows the 8-byte header, or a block descriptor after it.
  const int at = (answer[8] & 0x3F) == 0x05 ? 8 : 16;
  const uint8_t length = answer[at + 1];
  // The page is refused when its code differs, when it is too short to hold the pause at bytes 14
  // and 15, or when it runs past the buffer.
  if ((answer[at] & 0x3F) != 0x05 || length < 14 || at + 2 + length > static_cast<int>(sizeof answer))
    return false;
  uint8_t page[72] = {};
  page[0] = 0x05;
  page[1] = length;
  page[2] = static_cast<uint8_t>(0x40 | (writeType & 0x0F)); // underrun protection, write type
  // 00h, or C0h: a next session is allowed; the track mode carries the track's flags.
  page[3] = static_cast<uint8_t>(multiSession | (control & 0x03));
  page[4] = 0x00; // 2,352-byte audio blocks
  page[8] = 0x00; // CD-DA / CD-ROM session
  platform::putBE16(page + 14, pause);
  std::memcpy(answer + at, page, std::min<size_t>(length, sizeof page));
  // The mode data length is reserved in a MODE SELECT.
  answer[0] = answer[1] = 0;
  // The list length is the header, plus any descriptor, plus the page's 2-byte heading and its
  // length.
  return device_.ModeSelect10(answer, static_cast<uint16_t>(length + at + 2));
}

bool TKesAudioCDBurner::settle() {
  TAudioDeviceGuard guard(device_);
  if (device_.TestUnitReady()) return true;
  const uint8_t asc = device_.LastAsc();
  // Standard unit attentions 28h (medium changed) and 29h (reset) get one more TEST UNIT READY.
  // Other failures return false.
  return (asc == 0x28 || asc == 0x29) && device_.TestUnitReady();
}

bool TKesAudioCDBurner::nextWritableAddress(uint32_t& lba) {
  TAudioDeviceGuard guard(device_);
  const bool answered =
      device_.ReadDiscInformation() && device_.ReadTrackInformation(device_.LastTrackNumber());
  if (answered && device_.TrackInfo.NextWritableValid) {
    lba = device_.TrackInfo.NextWritable;
    return true;
  }
  // A drive that is only busy is asked again by the caller, not answered with a guess.
  if (!answered && (device_.Busy() || device_.LastAsc() == 0x04)) return false;
  // When the drive gives no valid next writable address, the start of track 1 is used.
  if (device_.ReadTrackInformation(1)) {
    lba = device_.TrackInfo.TrackStart;
    return true;
  }
  lba = 0;
  return false;
}

int32_t TKesAudioCDBurner::FreeSectors() {
  if (refuse()) return -1;
  TAudioDeviceGuard guard(device_);
  settle();
  // The write parameters are set before the disc is asked, so the track size reflects that write
  // type. Any failure gives -1.
  if (!sendWriteParameters(150, 0x00) || !device_.ReadDiscInformation() ||
      !device_.ReadTrackInformation(device_.LastTrackNumber()))
    return -1;
  return static_cast<int32_t>(std::min<uint32_t>(device_.TrackInfo.TrackSize, INT32_MAX));
}

std::string TKesAudioCDBurner::CheckTracks() {
  if (refuse()) return "THE DRIVE IS BUSY";
  if (tracks_.empty()) return "NO TRACKS TO WRITE";
  if (tracks_.size() > kMaxCdTracks)
    return "TOO MANY TRACKS: " + std::to_string(tracks_.size()) + " (AN AUDIO CD HOLDS " +
           std::to_string(kMaxCdTracks) + ")";
  const TAudioMediaType media = device_.MediaType();
  if (media != amtCdR && media != amtCdRw) return "NO WRITABLE CD IN THE DRIVE";
  uint64_t need = 0;
  // Each pause frame counts as one sector. Two tracks of 20,000 sectors with 150-frame pauses need
  // 40,300.
  for (const auto& t : tracks_) need += uint64_t{t.Sectors} + t.AudioPause;
  const int32_t free = FreeSectors();
  if (free < 0) return "THE DISC CANNOT BE WRITTEN: NO FREE SECTORS FOUND";
  if (need > static_cast<uint64_t>(free))
    return "THE TRACKS NEED " + std::to_string(need) + " SECTORS; THE DISC HAS " + std::to_string(free) +
           " FREE";
  return {};
}

bool TKesAudioCDBurner::offersDiscAtOnce() {
  uint8_t feature[16] = {};
  // The feature descriptor follows the 8-byte header, so its code is at 8 and its first feature
  // byte at 12.
  const bool mastering = device_.GetConfiguration(0x002E, feature, sizeof feature) &&
                         platform::getBE16(feature + 8) == 0x002E && (feature[12] & 0x20) != 0;
  // The page decides: a drive may list the feature and still refuse the write type.
  return mastering && sendWriteParameters(kDefaultPauseFrames, 0x00, 2);
}

bool TKesAudioCDBurner::OffersDiscAtOnce() {
  if (refuse()) return false;
  TAudioDeviceGuard guard(device_);
  settle();
  const bool offered = offersDiscAtOnce();
  // This runs whatever the probe found, so a successful probe does not leave the drive set to disc
  // at once.
  sendWriteParameters(kDefaultPauseFrames, 0x00); // back to track at once
  return offered;
}

bool TKesAudioCDBurner::SetTrackInfo(int Index, uint8_t Control, const std::string& Isrc,
                                     const TCdTextEntry& Text) {
  if (refuse() || Index < 0 || Index >= static_cast<int>(tracks_.size())) return false;
  TAudioTrack& t = tracks_[static_cast<size_t>(Index)];
  // Only the low two control bits are kept.
  t.Control = Control & 0x03;
  t.Isrc = Isrc;
  t.Text = Text;
  return true;
}

TCdText TKesAudioCDBurner::CdText(int FirstTrack) const {
  TCdText text;
  text.FirstTrack = FirstTrack;
  text.Album = AlbumText;
  for (const auto& t : tracks_) text.Tracks.push_back(t.Text);
  return text;
}

std::vector<std::string> TKesAudioCDBurner::Notes() const {
  std::lock_guard lock(stateMutex_);
  return notes_;
}

void TKesAudioCDBurner::note(const std::string& text) {
  std::lock_guard lock(stateMutex_);
  notes_.push_back(text);
}

bool TKesAudioCDBurner::FlushCache() { return !refuse() && device_.SynchronizeCache(); }

bool TKesAudioCDBurner::EjectDisc(bool Immediate) {
  return !refuse() && device_.StartStopUnit(true, Immediate);
}

bool TKesAudioCDBurner::StartWrite() {
  // The exchange reserves the burner. A second caller gets false and no end event.
  if (working_.exchange(true)) return false;
  // Earlier threads are joined before worker_ is reassigned, because assigning to a joinable
  // std::thread terminates the program.
  joinThreads();
  abort_ = false;
  errorCode_ = 0;
  trackCounter_ = 0;
  writtenSectors_ = 0;
  cacheQueued_ = 0;
  {
    std::lock_guard lock(stateMutex_);
    resultText_.clear();
    written_.clear();
    verify_.clear();
    notes_.clear();
  }
  // This path clears working_ inside endBurn and posts an end with error, so OnWriteDone still
  // fires.
  if (tracks_.empty()) {
    // Nothing to burn: the end is reported all the same, as for any failed start.
    setResult(aeNotPrepared, "no tracks");
    endBurn();
    return false;
  }
  activity_ = aaWriting;
  worker_ = std::thread([this] { burn(); });
  return true;
}

void TKesAudioCDBurner::AbortWrite() {
  // Does nothing when idle. The cache is stopped under stateMutex_, the lock also taken where
  // cache_ is read.
  if (!working_) return;
  abort_ = true;
  std::lock_guard lock(stateMutex_);
  if (cache_) cache_->Stop();
}

// Like the destructor's shutdown, but closing_ is cleared and the gate reopened, so the burner can
// be used again. Events from the aborted work are dropped.
void TKesAudioCDBurner::AbortAndWait() {
  events_.close();
  {
    std::lock_guard lock(sleepMutex_);
    closing_ = true; // an erase stops waiting for the drive
  }
  wake_.notify_all();
  AbortWrite();
  joinThreads();
  closing_ = false;
  events_.reopen();
}

void TKesAudioCDBurner::endBurn() {
  const bool withError = errorCode_ != aeNone;
  activity_ = aaIdle;
  cacheQueued_ = 0;
  // working_ is cleared before the event is posted, so OnWriteDone may start the next burn.
  // joinThreads then detaches the calling worker.
  working_ = false;
  // The gate drops the event once the burner is being destroyed.
  events_.post([this, withError] {
    platform::beep();
    if (OnWriteDone) OnWriteDone(this, 0, withError);
  });
}

bool TKesAudioCDBurner::StartErase(bool Quick) {
  if (working_.exchange(true)) return false;
  joinThreads();
  {
    TAudioDeviceGuard guard(device_);
    if (!settle()) {
      // A drive that does not settle releases the burner without posting an end event.
      working_ = false;
      return false;
    }
  }
  errorCode_ = 0;
  {
    std::lock_guard lock(stateMutex_);
    resultText_.clear();
  }
  // Set before the thread starts, so ActivityState reports the erase at once.
  blanking_ = aaBlanking;
  eraser_ = std::thread([this, Quick] { erase(Quick); });
  return true;
}

} // namespace vantor::audiodisc
