#pragma once
// The tape target: every physical block is one tape block (fixed 32,768-byte blocks, or
// variable-length blocks of that size), every file of the archive ends with a filemark,
// and a complete archive with one more, so that archives can follow one another on a
// tape. Tape failures become EUB_TapeError with the drive's condition and the operation
// ("Write protection during write block"); nothing a tape reports is ignored.
//
// With spanning, the archive continues on the next tape when the drive warns that the end
// of the tape is near (or reports it full): the tape is unloaded, the engine's disk prompt
// asks for tape N, and writing goes on at the start of the new one. A reader that meets
// the end of the recorded data asks for the next tape the same way.

#include "backup/archive_stream.h"

#include <memory>

namespace vantor::drive {
class TSCSITape;
}

namespace vantor::backup {

class TTapeTarget final : public TArchiveTarget {
public:
  // Finds the drive, waits for it, rewinds it, sets the block length and moves to the
  // archive asked for (reading) or past the last one (appending).
  explicit TTapeTarget(const TStreamOptions &options);
  ~TTapeTarget() override;

  void writeBlock(const std::uint8_t *block) override;
  void readBlock(std::uint8_t *block) override;
  bool blockPerFile() const override { return true; }
  void writeFilemark() override;
  void finishWrite() override;
  void skipFiles(int count) override;
  void unloadMedium() override;
  int currentVolume() const override { return volume_; }
  std::string deviceName() const override;

private:
  bool spanning() const { return options_.spanDisks == TSpanning::Span; }
  void prepareTape();
  void skipArchives(int count);
  // Unloads the tape and waits for the next one (volume + 1).
  void changeTape(const char *noPromptMessage);

  TStreamOptions options_;
  std::unique_ptr<drive::TSCSITape> tape_;
  int volume_ = 1;
  bool changeDue_ = false;        // the drive warned of the tape's end: the next block goes on the next tape
  bool endsWithFilemark_ = false; // the last thing written was a file's filemark
  bool firstRead_ = true;
};

// Opens the tape target; every failure becomes one of the engine's error classes.
std::unique_ptr<TArchiveTarget> openTapeTarget(const TStreamOptions &options);

} // namespace vantor::backup
