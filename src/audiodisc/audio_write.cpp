// The write thread of a burn: the drive's preparation, one WRITE(10) per cache block with
// the retries of a busy drive, a new track at each track start, and the closing sequence.

#include "audiodisc/audio_burner.h"

#include "audiodisc/audio_cue.h"

#include <algorithm>
#include <chrono>

namespace vantor::audiodisc {

namespace {
// With kRetryMs, a command that stays busy or not ready sleeps at most 4,999 x 100 ms, about eight
// minutes, before retried gives up.
constexpr int kWriteAttempts = 5000;
constexpr int kRetryMs = 100;
// 30 x 60 x 1,000 ms: waitWhileNotReady gives up after half an hour.
constexpr int kMaxWaitMs = 30 * 60 * 1000;
constexpr uint8_t kNotReady = 0x04;
constexpr uint8_t kSessionOpen = 0xC0;
constexpr uint8_t kSessionClosed = 0x00;
// 150 sectors, two seconds of audio at 75 sectors a second. It is the pause sent with the write
// parameters and the first track's pre-gap.
constexpr uint16_t kDefaultPause = 150;
} // namespace

// Repeats command for as long as it fails with the not-ready code, holding the device guard only
// while the command runs. Any other outcome returns true, a failure included, so true does not
// mean success. False means closing_ was set or half an hour passed.
bool TKesAudioCDBurner::waitWhileNotReady(const std::function<bool()>& command) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kMaxWaitMs);
  for (;;) {
    {
      TAudioDeviceGuard guard(device_);
      if (command() || device_.LastAsc() != kNotReady) return true;
    }
    if (closing_ || std::chrono::steady_clock::now() >= end) return false;
    sleepMs(PollMs);
  }
}

// Repeats command every kRetryMs while it fails with the drive busy or not ready. Any other
// failure returns false at once, as do kWriteAttempts failed attempts, an abort or closing.
bool TKesAudioCDBurner::retried(const std::function<bool()>& command) {
  for (int attempt = 1;; ++attempt) {
    bool retry;
    {
      TAudioDeviceGuard guard(device_); // the sense data read is this command's
      if (command()) return true;
      retry = device_.Busy() || device_.LastAsc() == kNotReady;
    }
    if (!retry || attempt >= kWriteAttempts || abort_ || closing_) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
  }
}

bool TKesAudioCDBurner::writeBlock(uint32_t lba, const TCacheBlock& block, uint32_t sectors) {
  // The sector count goes to the command as 16 bits and the byte count is sectors x
  // kCdSectorBytes, so block.Data must hold that many bytes.
  return retried([&] {
    return device_.Write10(lba, static_cast<uint16_t>(sectors), block.Data.data(), sectors * kCdSectorBytes);
  });
}

// Runs the whole burn: it reads the disc state, starts the cache thread, prepares disc at once or
// track at once, and writes the blocks in order. It then closes the session, verifies when asked,
// and reports one result through setResult and endBurn.
void TKesAudioCDBurner::burn() {
  const TAudioMediaType media = device_.MediaType();
  {
    TAudioDeviceGuard guard(device_);
    settle();
    sendWriteParameters(kDefaultPause, kSessionClosed);
    device_.ReadDiscInformation();
    // prepareDiscAtOnce later reads device_.DiscInformation and LastTrackNumber().
    device_.ReadTrackInformation(device_.LastTrackNumber());
  }

  TCacheThread cache(tracks_, cacheSize_);
  cacheCapacity_ = cache.Capacity();
  {
    std::lock_guard lock(stateMutex_);
    // Published under stateMutex_ for other threads. It points at a local, so both ways out of
    // burn reset it before cache is destroyed.
    cache_ = &cache;
  }
  if (!abort_) {
    cache.Start();
    cache.WaitReady();
  }

  // The first block decides whether anything is written at all: a first file that cannot
  // be decoded, or an abort before the cache was ready, leave the disc untouched.
  TCacheBlock block;
  // An abort while the cache was starting counts as a failed take, so no block is taken.
  TCacheThread::Take take = abort_ ? TCacheThread::Take::Failed : cache.TakeBlock(block);
  cacheQueued_ = cache.QueuedBlocks();
  // End without any block means the tracks gave no audio. It is reported as aeNotPrepared unless
  // the cache recorded its own error.
  if (take != TCacheThread::Take::Block) {
    cache.Stop();
    if (abort_)
      setResult(aeAborted, {});
    else if (cache.ErrorCode() != aeNone)
      setResult(cache.ErrorCode(), cache.ErrorDetail());
    else
      setResult(aeNotPrepared, "no audio");
    {
      std::lock_guard lock(stateMutex_);
      cache_ = nullptr;
    }
    endBurn();
    return;
  }

  // Preparation.
  uint32_t lba = 0;
  int64_t daoLba = 0; // disc at once: the next block, negative in the lead-in
  bool dao = false;
  bool failed = false;
  uint32_t error = aeNone;
  std::string detail;
  {
    TAudioDeviceGuard guard(device_);
    device_.SetCloseAfterCommand(false); // the handle stays open while writing
    // The result is not checked: after at most half an hour the preparation goes on.
    waitWhileNotReady([this] { return device_.TestUnitReady(); });
    device_.SynchronizeCache();
    device_.RezeroUnit();
    if (WriteMode == wmDiscAtOnce) {
      dao = offersDiscAtOnce();
      if (!dao)
        note("THE DRIVE DOES NOT OFFER DISC AT ONCE FOR THIS DISC: THE TRACKS ARE WRITTEN TRACK AT ONCE");
    }
    if (!dao && !CdText().Empty()) note("CD-TEXT IS WRITTEN DISC AT ONCE ONLY: THIS DISC HAS NONE");
    if (dao) {
      // The next writable address becomes the cue sheet's start.
      retried([this, &lba] { return nextWritableAddress(lba); });
      if (!prepareDiscAtOnce(lba, daoLba, error, detail)) failed = true;
    } else {
      // The results are ignored: a refusal here does not stop the burn before the first write.
      retried([this] { return sendWriteParameters(kDefaultPause, kSessionClosed); });
      retried([this, &lba] { return nextWritableAddress(lba); });
      retried([this] { return sendWriteParameters(kDefaultPause, kSessionClosed); });
      device_.SetCdSpeedMax();
    }
  }

  // Counts down once per block, so the drive's buffer is first read after the third block, then
  // after every sixth (5 down to -1). It is never read on DVD-RAM.
  int bufferPoll = 2;
  for (;;) {
    // Set only by prepareDiscAtOnce, which has already filled in error and detail.
    if (failed) {
      activity_ = aaErrorClosing;
      break;
    }
    if (abort_) {
      failed = true;
      error = aeAborted;
      break;
    }
    if (block.TrackStart && dao) {
      // Disc at once: the pre-gap's silence, then the track, with no run-out between.
      const TAudioTrack& track = tracks_[static_cast<size_t>(block.Track)];
      // Track 0's pre-gap is always kDefaultPause, as in the cue sheet prepareDiscAtOnce built;
      // later tracks use their own pause.
      const uint32_t pregap = block.Track == 0 ? uint32_t{kDefaultPause} : track.AudioPause;
      if (!writeSilence(daoLba, pregap)) {
        failed = true;
        // The drive's sense code when it has one, else aeNoSense; the same rule holds for each
        // drive failure below.
        error = abort_ ? uint32_t{aeAborted}
                       : (device_.PeekLastSenseCode() ? device_.PeekLastSenseCode() : uint32_t{aeNoSense});
        if (!abort_) detail = device_.LastCommandError();
        activity_ = aaErrorClosing;
        break;
      }
      // daoLba may start negative in the lead-in; after the pre-gap it is the track's first
      // sector, where lba continues.
      daoLba += pregap;
      lba = static_cast<uint32_t>(daoLba);
      ++trackCounter_;
      std::lock_guard lock(stateMutex_);
      // A new entry starts at 0 sectors; each written block adds to the newest entry.
      written_.push_back({firstNumber_ + block.Track, lba, 0, track.Path, track.Sectors});
    } else if (block.TrackStart) {
      activity_ = aaNewTrack;
      TAudioDeviceGuard guard(device_);
      // The drive closes the previous track; the new one starts after its own pause, so
      // a refused page or address would put it in the wrong place: that ends the burn.
      if (!retried([this] { return device_.SynchronizeCache(); }) || !retried([this, &block] {
            return sendWriteParameters(block.AudioPause, kSessionClosed, 1,
                                       tracks_[static_cast<size_t>(block.Track)].Control);
          }) ||
          !retried([this, &lba] { return nextWritableAddress(lba); })) {
        failed = true;
        error = abort_ ? uint32_t{aeAborted}
                       : (device_.PeekLastSenseCode() ? device_.PeekLastSenseCode() : uint32_t{aeNoSense});
        if (!abort_) detail = device_.LastCommandError();
        activity_ = aaErrorClosing;
        break;
      }
      ++trackCounter_;
      std::lock_guard lock(stateMutex_);
      const TAudioTrack& track = tracks_[static_cast<size_t>(block.Track)];
      // In track at once the number comes from the drive's track information, not from
      // firstNumber_.
      written_.push_back({device_.TrackInfo.Number, lba, 0, track.Path, track.Sectors});
    }
    activity_ = aaWriting;
    // Whole sectors only: integer division of the block's byte length.
    const uint32_t sectors = block.Length / kCdSectorBytes;
    if (!writeBlock(lba, block, sectors)) {
      failed = true;
      if (abort_) {
        error = aeAborted;
      } else {
        error = device_.PeekLastSenseCode() ? device_.PeekLastSenseCode() : uint32_t{aeNoSense};
        detail = device_.LastCommandError();
      }
      activity_ = aaErrorClosing;
      break;
    }
    if (--bufferPoll < 0 && media != amtDvdRam) {
      uint32_t size = 0, free = 0;
      if (device_.ReadBufferCapacity(size, free)) {
        driveBufferSize_ = size;
        driveBufferFree_ = free;
      }
      bufferPoll = 5;
    }
    // Both counters advance, so the next block lands right after this one in either mode.
    writtenSectors_ += sectors;
    lba += sectors;
    daoLba += sectors;
    {
      std::lock_guard lock(stateMutex_);
      written_.back().Sectors += sectors;
    }

    // End after a written block is the normal way out and leads to closing; Failed ends the loop
    // with the cache's error.
    take = cache.TakeBlock(block);
    cacheQueued_ = cache.QueuedBlocks();
    if (take == TCacheThread::Take::End) {
      activity_ = aaClosingSession;
      break;
    }
    if (take == TCacheThread::Take::Failed) {
      failed = true;
      if (abort_) {
        error = aeAborted;
      } else {
        // A cache failure without a code is reported as aeNotPrepared.
        error = cache.ErrorCode() ? cache.ErrorCode() : uint32_t{aeNotPrepared};
        detail = cache.ErrorDetail();
      }
      activity_ = aaErrorClosing;
      break;
    }
  }
  // cache_ is reset before cache leaves scope, and the progress figures drop to zero for the
  // closing phase.
  cache.Stop();
  {
    std::lock_guard lock(stateMutex_);
    cache_ = nullptr;
  }
  cacheQueued_ = 0;
  driveBufferSize_ = driveBufferFree_ = 0;

  // Closing, also after a failure: what was written stays readable. A session in which
  // nothing was written is not closed: closing an empty session would close a disc that
  // holds earlier ones for good.
  bool closeFailed = false;
  if (dao) {
    // The drive closes a session written at once after its last block (the lead-out);
    // one cut short cannot be closed: the disc stays as far as it was written.
    device_.SetCloseAfterCommand(true);
    device_.SynchronizeCache();
    // closeFailed is set only when the wait times out or closing_ is set, since any other answer
    // makes waitWhileNotReady return true.
    if (!waitWhileNotReady([this] { return device_.ReadDiscInformation(42); })) closeFailed = true;
    if (failed && writtenSectors_ > 0)
      note("THE SESSION WRITTEN AT ONCE WAS CUT SHORT: THE DISC IS UNFINISHED");
    device_.AllowMediumRemoval();
    device_.StartStopUnit(false, false);
    device_.RezeroUnit();
    device_.TestUnitReady();
  } else {
    // A session with no written sector is only released, not closed.
    closeSession(media, writtenSectors_ > 0, closeFailed);
  }
  // A closing failure is reported only when nothing failed before it.
  if (error == aeNone && closeFailed) {
    error = device_.PeekLastSenseCode() ? device_.PeekLastSenseCode() : uint32_t{aeNoSense};
    detail = "closing the session failed: " + device_.LastCommandError();
  }
  // Verification runs only after a burn and close without any error. The first track that differs
  // decides the message; for example, track 3 differing at 1,200 gives "track 3 differs from
  // sector 1200".
  if (error == aeNone && !failed && Verify) {
    activity_ = aaVerifying;
    verifyTracks();
    for (const auto& v : VerifyResults())
      if (!v.Identical && error == aeNone) {
        error = aeVerifyFailed;
        detail = "track " + std::to_string(v.Track) +
                 (v.Problem.empty() ? " differs from sector " + std::to_string(v.FirstDifference)
                                    : ": " + v.Problem);
      }
  }
  setResult(error, detail);
  endBurn();
}

// Writes silence from lba in pieces of at most kBlockSectors, reusing one zeroed buffer. Through
// the cast, a negative lba in the lead-in becomes its 32-bit two's complement, so -150 gives
// 4,294,967,146.
bool TKesAudioCDBurner::writeSilence(int64_t lba, uint32_t sectors) {
  TCacheBlock silence;
  silence.Data.assign(kBlockBytes, 0);
  for (uint32_t done = 0; done < sectors;) {
    const uint32_t n = std::min(kBlockSectors, sectors - done);
    if (!writeBlock(static_cast<uint32_t>(lba + done), silence, n)) return false;
    done += n;
  }
  return true;
}

// Sends the disc-at-once write parameters and the cue sheet for all tracks, and writes the
// lead-in's CD-TEXT when there is room. It returns in lba the first block for the tracks' data; on
// failure it returns false with error and detail set.
bool TKesAudioCDBurner::prepareDiscAtOnce(uint32_t start, int64_t& lba, uint32_t& error,
                                          std::string& detail) {
  auto failWith = [&](uint32_t code, const std::string& why) {
    error = code;
    detail = why;
    return false;
  };
  auto driveError = [&](const std::string& what) {
    return failWith(device_.PeekLastSenseCode() ? device_.PeekLastSenseCode() : uint32_t{aeNoSense},
                    what + ": " + device_.LastCommandError());
  };
  // The session stays open for more unless CloseDisc is set.
  const uint8_t multi = CloseDisc ? kSessionClosed : kSessionOpen;
  if (!retried([this, multi] { return sendWriteParameters(kDefaultPause, multi, 2); }))
    return driveError("the write parameters for disc at once were refused");
  // The tracks' numbers go on from the disc's last one; the lead-in starts where the disc
  // information says (its time is minutes 90 and more before the program area).
  firstNumber_ = std::max<int>(1, device_.LastTrackNumber());
  const uint8_t* d = device_.DiscInformation.data();
  // Bytes 17 to 19 are taken as minutes, seconds and frames, at 4,500 frames a minute and 75 a
  // second. 97:34:23 gives 439,073 frames, and with 90 minutes or more the lead-in is 439,073 -
  // 450,150 = -11,077.
  const int64_t frames = int64_t{d[17]} * 4500 + d[18] * 75 + d[19];
  // Below 90 minutes only the 150-frame offset is taken off.
  const int64_t leadIn = d[17] >= 90 ? frames - 450150 : frames - 150;

  std::vector<TCueTrackPlan> plans;
  for (size_t i = 0; i < tracks_.size(); ++i) {
    const TAudioTrack& t = tracks_[i];
    plans.push_back(
        {i == 0 ? uint32_t{kDefaultPause} : t.AudioPause, t.Sectors, t.Control, kFormAudio, t.Isrc});
  }
  std::vector<std::string> textNotes;
  const std::vector<uint8_t> packs = EncodeCdTextPacks(CdText(firstNumber_), &textNotes);
  for (const auto& n : textNotes) note(n);
  // CD-TEXT needs the lead-in to start before start - kDefaultPause. With start 0, a lead-in of
  // -150 or later, as zero bytes 17 to 19 give, means no text.
  const bool text = !packs.empty() && leadIn < int64_t{start} - kDefaultPause;
  if (!packs.empty() && !text) note("THE DRIVE GAVE NO LEAD-IN ADDRESS: THE DISC HAS NO CD-TEXT");
  const TCueSheet sheet = BuildCueSheet(plans, firstNumber_, start, Mcn, text);
  if (!sheet.Error.empty()) return failWith(aeNotPrepared, sheet.Error);
  if (!retried([&] {
        return device_.SendCueSheet(sheet.Bytes.data(), static_cast<uint32_t>(sheet.Bytes.size()));
      }))
    return driveError("the cue sheet was refused");
  device_.SetCdSpeedMax();
  if (text) {
    // The lead-in's R-W sub-channel: the packs over and over, four a block.
    constexpr uint32_t kChunk = 512;
    std::vector<uint8_t> chunk(kChunk * kLeadInTextBytes);
    size_t pack = 0;
    // Fills up to kChunk blocks per WRITE(10), from the lead-in up to the cue sheet's first block,
    // each block with the next four packs.
    for (int64_t at = leadIn; at < sheet.FirstBlock;) {
      const auto n = static_cast<uint32_t>(std::min<int64_t>(kChunk, sheet.FirstBlock - at));
      for (uint32_t b = 0; b < n; ++b, pack += 4)
        CdTextLeadInBlock(packs, pack, chunk.data() + b * kLeadInTextBytes);
      if (!retried([&] {
            return device_.Write10(static_cast<uint32_t>(at), static_cast<uint16_t>(n), chunk.data(),
                                   n * static_cast<uint32_t>(kLeadInTextBytes));
          }))
        return abort_ ? failWith(aeAborted, {}) : driveError("writing the lead-in failed");
      at += n;
    }
  }
  // The caller writes each track's pre-gap and data from here on.
  lba = sheet.FirstBlock;
  return true;
}

// Closes a track-at-once session with the session's multi-session setting: it flushes, waits for
// the drive, and sends CLOSE SESSION only when anything was written. The medium is then released
// and the drive rezeroed. closeFailed reflects only the close command and the wait after it.
void TKesAudioCDBurner::closeSession(TAudioMediaType media, bool anyWritten, bool& closeFailed) {
  const uint8_t multi = CloseDisc ? kSessionClosed : kSessionOpen;
  device_.SetCloseAfterCommand(true);
  sendWriteParameters(kDefaultPause, multi);
  device_.SynchronizeCache();
  waitWhileNotReady([this] { return device_.ReadDiscInformation(42); });
  // Skipped for DVD-RAM.
  if (media != amtDvdRam) waitWhileNotReady([this] { return device_.TestUnitReady(); });
  if (anyWritten) {
    sendWriteParameters(kDefaultPause, multi);
    bool closed = false;
    // closed keeps the last attempt's answer, since waitWhileNotReady returns true even on other
    // failures.
    waitWhileNotReady([this, &closed] { return closed = device_.CloseSession(true); });
    closeFailed = !closed;
    if (!waitWhileNotReady([this] { return device_.ReadDiscInformation(42); })) closeFailed = true;
  }
  device_.AllowMediumRemoval();
  device_.StartStopUnit(false, false);
  device_.RezeroUnit();
  device_.TestUnitReady();
}

} // namespace vantor::audiodisc
