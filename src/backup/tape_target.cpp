#include "backup/tape_target.h"

#include "backup/archive_records.h"
#include "backup/errors.h"
#include "drive/scsi_tape.h"

#include <vector>

namespace vantor::backup {

namespace {
constexpr auto kBlock = static_cast<std::uint32_t>(kPhysicalBlockSize);

// Runs a tape operation; a tape failure becomes the engine's tape error with its text.
template <typename F> auto tapeCall(F f) -> decltype(f()) {
  try {
    return f();
  } catch (const drive::TP_TapeException &e) {
    throw EUB_TapeError(e.what());
  }
}

std::uint32_t le32(const std::uint8_t *p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

std::string archivesText(int n) { return std::to_string(n) + (n == 1 ? " archive" : " archives"); }
} // namespace

TTapeTarget::TTapeTarget(const TStreamOptions &options)
    : options_(options), tape_(std::make_unique<drive::TSCSITape>()) {
  const int found = tapeCall([&] { return tape_->Detect(options_.tapeOptions.device); });
  if (found == -1) throw EUB_TapeError("ASPI-Manager not found");
  if (found == -2) throw EUB_TapeError("No SCSI host adapter found");
  if (found == -3) throw EUB_TapeError("No SCSI tape drive found");
  if (!tapeCall([&] { return tape_->WaitReady(); }))
    throw EUB_TapeError("No tape in the drive during tape rewind");
  prepareTape();
  const TTapeOptions &t = options_.tapeOptions;
  if (options_.mode == TStreamMode::Write && t.append) tapeCall([&] { tape_->SpaceToEndOfData(); });
  if (options_.mode == TStreamMode::Read && t.archive > 1) skipArchives(t.archive - 1);
}

// Destroying the drive object rewinds the tape without waiting.
TTapeTarget::~TTapeTarget() = default;

void TTapeTarget::prepareTape() {
  tapeCall([&] {
    tape_->Rewind(true);
    tape_->SetBlockLength(options_.tapeOptions.variableBlocks ? 0 : kBlock);
  });
}

void TTapeTarget::skipArchives(int count) {
  // Each archive is its catalog's files, each ended by a filemark, and one filemark more.
  std::vector<std::uint8_t> block(kPhysicalBlockSize);
  for (int i = 0; i < count; ++i) {
    auto missing = [&](int held) {
      return EUB_TapeError("No archive " + std::to_string(count + 1) + " on the tape: it holds " +
                           archivesText(held));
    };
    if (tapeCall([&] { return tape_->ReadBlock(block.data(), kBlock); }) == drive::TTapeRead::EndOfData)
      throw missing(i);
    const TArchiveHeader header = TArchiveHeader::decode(block.data());
    if (header.magic != kArchiveMagic) throw EUB_NoProperBackup("Magic number not found");
    const std::uint32_t files = le32(block.data() + kHeaderSize);
    if (tapeCall([&] { return tape_->SpaceFilemarks(files + 1); }) != 0) throw missing(i + 1);
  }
}

void TTapeTarget::changeTape(const char *noPromptMessage) {
  tapeCall([&] { tape_->Unload(); });
  ++volume_;
  while (true) {
    TReaction reaction = TReaction::AW_IGNORE;
    if (!options_.askForDisk || !options_.askForDisk(volume_, reaction)) throw EUB_TapeError(noPromptMessage);
    if (reaction == TReaction::AW_ABORT) throw EUB_UserAbortion("Terminated by user during disk change");
    if (reaction == TReaction::AW_RETRY) continue;
    // A cartridge still waiting to be loaded is the one just unloaded: ask again rather
    // than write over it.
    if (tapeCall([&] { return tape_->WaitReady(drive::TTapeLoad::Keep); })) break;
  }
  prepareTape();
}

void TTapeTarget::writeBlock(const std::uint8_t *block) {
  // Whatever happens to this block, the archive no longer ends with a whole file.
  endsWithFilemark_ = false;
  if (changeDue_) {
    changeDue_ = false;
    tapeCall([&] { tape_->Flush(); });
    changeTape("Volume full during write block");
  }
  for (bool fresh = false;; fresh = true) {
    try {
      if (tape_->WriteBlock(block, kBlock) == drive::TTapeWrite::EarlyWarning && spanning())
        changeDue_ = true;
      break;
    } catch (const drive::TPT_TapeFull &e) {
      // Nothing of the block is on this tape: it goes whole onto the next one.
      if (!spanning() || fresh) throw EUB_TapeError(e.what());
      changeTape(e.what());
    } catch (const drive::TP_TapeException &e) {
      throw EUB_TapeError(e.what());
    }
  }
}

void TTapeTarget::readBlock(std::uint8_t *block) {
  while (tapeCall([&] { return tape_->ReadBlock(block, kBlock); }) == drive::TTapeRead::EndOfData) {
    const int archive = options_.tapeOptions.archive;
    if (firstRead_ && archive > 1)
      throw EUB_TapeError("No archive " + std::to_string(archive) + " on the tape: it holds " +
                          archivesText(archive - 1));
    if (!spanning()) throw EUB_BackupReadError("Early end of file detected");
    changeTape("Early end of file detected");
  }
  firstRead_ = false;
}

void TTapeTarget::writeFilemark() {
  if (changeDue_) {
    changeDue_ = false;
    tapeCall([&] { tape_->Flush(); });
    changeTape("Volume full during write file mark");
  }
  try {
    if (tape_->WriteFilemark() == drive::TTapeWrite::EarlyWarning && spanning()) changeDue_ = true;
  } catch (const drive::TPT_OtherError &) {
    throw EUB_TapeError("Tape error during write of filemark");
  } catch (const drive::TP_TapeException &e) {
    throw EUB_TapeError(e.what());
  }
  endsWithFilemark_ = true;
}

void TTapeTarget::finishWrite() {
  tapeCall([&] {
    // A complete archive ends with its last file's filemark; one more marks its end, so the
    // next archive on the tape can be found. A cut archive gets none. A tape too full for
    // that mark still holds the whole archive.
    if (endsWithFilemark_) {
      try {
        tape_->WriteFilemark();
      } catch (const drive::TPT_TapeFull &) {
      }
    }
    tape_->Flush();
  });
}

void TTapeTarget::skipFiles(int count) {
  std::uint32_t left = tapeCall([&] { return tape_->SpaceFilemarks(static_cast<std::uint32_t>(count)); });
  while (left > 0) {
    if (!spanning()) throw EUB_BackupReadError("Early end of file detected");
    changeTape("Early end of file detected");
    left = tapeCall([&] { return tape_->SpaceFilemarks(left); });
  }
}

std::string TTapeTarget::deviceName() const { return tape_->DriveName(); }

void TTapeTarget::unloadMedium() {
  tapeCall([&] { tape_->Unload(); });
}

std::unique_ptr<TArchiveTarget> openTapeTarget(const TStreamOptions &options) {
  try {
    return std::make_unique<TTapeTarget>(options);
  } catch (const EUB_Error &) {
    throw;
  } catch (const drive::EASPILibraryNotFound &e) {
    throw EUB_CreateStreamError(e.what());
  } catch (const std::exception &) {
    throw EUB_CreateStreamError("Backup file could not be created/accessed");
  }
}

} // namespace vantor::backup
