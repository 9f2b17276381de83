#pragma once
// A tape drive (peripheral type 01h) following SSC: a sequential-access medium of blocks
// and filemarks, read and written at the current position. Commands: TEST UNIT READY,
// REWIND, READ BLOCK LIMITS, READ(6), WRITE(6) (fixed and variable blocks), WRITE
// FILEMARKS, SPACE (blocks, filemarks, end of data), MODE SELECT(6)/MODE SENSE(6) (block
// descriptor: block length, write protect), LOAD UNLOAD, PREVENT ALLOW MEDIUM REMOVAL,
// READ POSITION, plus INQUIRY and REQUEST SENSE of every unit.
//
// Conditions reported as a real drive does, in fixed-format sense with the information
// field holding the residue: a filemark met by READ or SPACE (NO SENSE, FM bit, 00/01),
// end of data (BLANK CHECK 00/05), a block of another length (NO SENSE, ILI), the
// beginning of the tape (NO SENSE, EOM bit, 00/04), the early-warning zone while writing
// (NO SENSE, EOM bit, 00/02: the data was written), the physical end (VOLUME OVERFLOW,
// EOM bit, 00/02: it was not), write protect (DATA PROTECT 27/00).

#include "vbus/device.h"
#include "vbus/tape_store.h"

namespace vantor::vbus {

class Tape : public Device {
public:
  Tape(DeviceConfig config, std::filesystem::path stateDir);
  uint8_t peripheralType() const override { return 0x01; }

  std::optional<uint32_t> takeStall(const Command& c) override;

protected:
  Reply dispatch(const Command& command, const Handler& handler) override;

private:
  void refresh();
  void changed() { dirty_ = true; }
  std::optional<Reply> checkReady();
  std::optional<Reply> checkWritable();
  uint64_t position() const { return store_.state().position; }
  void setPosition(uint64_t p);
  bool inEarlyWarning() const;

  Reply testUnitReady(const Command& c);
  Reply rewind(const Command& c);
  Reply readBlockLimits(const Command& c);
  Reply read6(const Command& c);
  Reply write6(const Command& c);
  Reply writeFilemarks(const Command& c);
  Reply space(const Command& c);
  Reply modeSelect6(const Command& c);
  Reply modeSense6(const Command& c);
  Reply loadUnload(const Command& c);
  Reply preventAllow(const Command& c);
  Reply readPosition(const Command& c);

  TapeStore store_;
  bool dirty_ = false;
  bool moved_ = false; // only the position changed
  bool knowGeneration_ = false;
  uint64_t generation_ = 0;
  bool unitAttention_ = false;
};

} // namespace vantor::vbus
