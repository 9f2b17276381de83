#pragma once
// What a person does to a virtual tape drive from outside: put a cartridge in, take it
// out, arm faults. vantor-cli's `vbus` commands and the tests use these; the drive notices
// a new cartridge at its next command (unit attention). Every function throws
// std::runtime_error with a readable message when it cannot act.

#include "vbus/tape_store.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vantor::vbus {

struct TapeInsertOptions {
  std::string name = "tape";        // the cartridge
  std::optional<uint64_t> capacity; // a new blank cartridge of this size
  bool blank = false;               // a new blank cartridge even when one of the name exists
  bool writeProtect = false;
};

// Puts a cartridge into the drive and loads it. A cartridge of that name that exists keeps
// what is recorded on it (its write-protect tab is set as asked), unless a capacity or
// `blank` asks for a new one. Returns a line about the cartridge.
std::string insertTape(const std::filesystem::path& deviceDir, const TapeInsertOptions& options);
// Takes the cartridge out of the drive; its recording stays for a later insert.
void ejectTape(const std::filesystem::path& deviceDir);
// The cartridge vanishes from the drive (a fault).
void removeTape(const std::filesystem::path& deviceDir);

Faults readTapeFaults(const std::filesystem::path& deviceDir);
void writeTapeFaults(const std::filesystem::path& deviceDir, const Faults& faults);

// One line about the drive's cartridge for `vbus list`.
std::string describeTape(const std::filesystem::path& deviceDir);

} // namespace vantor::vbus
