#pragma once
// The disc in the selected drive as write target: prepares the drive for the medium
// (speeds, write parameters, streaming, reservation, OPC), writes every buffer with
// WRITE(10) from the session start with the retry rules of a busy drive, then flushes,
// closes the track and session the way the medium needs and reloads the disc.

#include "datadisc/stream_plan.h"
#include "datadisc/write_target.h"
#include "drive/disc_type.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace vantor::datadisc {

class TKesBurner;

enum class TBurnSource { Compilation, Image };

// What one burn writes and where: fixed before the write thread starts.
struct TDiscJob {
  TBurnSource Source = TBurnSource::Compilation;
  drive::TDiscType DiscType = drive::TDiscType::Unknown;
  uint32_t SessionStart = 0;
  uint64_t SessionBlocks = 0;
  std::vector<uint8_t> HeaderCopy; // the first 64 KiB of the header image (compilations)
  // A UDF tree added to a growing overwritable disc: the anchor block 256 gets with the
  // header copy, pointing UDF readers at the new volume (empty: none).
  std::vector<uint8_t> UdfAnchor;
  TStreamPlan Verify; // the file pieces to compare after the burn (empty: none)
};

class TDiscTarget final : public TWriteTarget {
public:
  TDiscTarget(TKesBurner& burner, TDiscJob job) : burner_(burner), job_(std::move(job)) {}
  std::string Open() override;
  std::string Write(const uint8_t* data, size_t size) override;
  std::string Close(TWriteOutcome outcome) override;

private:
  std::string writeHeaderCopy(size_t firstBufferBytes);
  // WRITE(10) of whole blocks at lba, retried while the drive is busy.
  std::string writeBlocks(uint32_t lba, const uint8_t* data, size_t bytes);
  // Media that must be formatted before the first write, and their format.
  static bool needsFormat(drive::TDiscType type);
  void formatBlank();
  void refreshBuffer();
  std::string flush();
  std::string closeMedium();
  void reload();

  TKesBurner& burner_;
  TDiscJob job_;
  bool bufferAnswers_ = false;
  bool firstBuffer_ = true;
  uint64_t blocksWritten_ = 0;
  uint64_t writes_ = 0;
  int retriesLeft_ = 10000;
  uint8_t lastFailure_ = 0; // the ASC of the last refused WRITE
  uint8_t closeTrack_ = 1;
  std::vector<uint8_t> unit_; // a short last buffer filled up to a whole 32-block unit
};

} // namespace vantor::datadisc
