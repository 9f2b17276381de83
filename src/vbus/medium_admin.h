#pragma once
// What a person does to a virtual writer from outside: put a disc in, take it out, arm
// faults, and copy what a disc holds into an image file. vantor-cli's `vbus` commands and
// the tests use these; the drive notices the change at its next command (unit attention).
// Every function throws std::runtime_error with a readable message when it cannot act.

#include "vbus/device_store.h"
#include "vbus/media_kinds.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vantor::vbus {

enum class DiscState { Blank, Open, Closed };
std::optional<DiscState> parseDiscState(const std::string& name);

struct InsertOptions {
  MediumKind kind = MediumKind::CdR80;
  bool restrictedOverwrite = false;           // DVD-RW formatted for restricted overwrite
  std::optional<std::filesystem::path> image; // pressed onto a ROM, or the first session
  std::optional<DiscState> state;             // default: blank, or open with an image
};

enum class Removal { Normal, Force };

// The state folder of a device: deviceStateDir() of the bus folder.
void insertMedium(const std::filesystem::path& deviceDir, const InsertOptions& options,
                  Removal removal = Removal::Normal);
// Opens the tray and takes the disc out; refused while a program prevents removal, unless forced.
void ejectMedium(const std::filesystem::path& deviceDir, Removal removal = Removal::Normal);
// The disc vanishes with the tray closed (a fault: as if pulled out of a slot drive).
void removeMedium(const std::filesystem::path& deviceDir);

Faults readFaults(const std::filesystem::path& deviceDir);
void writeFaults(const std::filesystem::path& deviceDir, const Faults& faults);

// Copies the data blocks (2,048 bytes each) of a session, or of the whole disc from block 0
// with unreadable areas as zeros, into `out`. Returns the number of blocks written.
uint64_t exportImage(const std::filesystem::path& deviceDir, std::optional<int> session,
                     const std::filesystem::path& out);

// One line about the drive's medium for `vbus list`.
std::string describeMedium(const std::filesystem::path& deviceDir);

} // namespace vantor::vbus
