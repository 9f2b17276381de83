/*
 * Changes a tape drive's cartridge state from outside the emulated unit: each function opens its
 * own TapeStore on the device folder, takes its lock, reloads the state, changes it and saves
 * before the lock drops. Inserting, ejecting and removing bump the state's generation, which the
 * running Tape compares on its next command, raising a unit attention when a loaded cartridge has
 * appeared. describeTape reads the same state into one line of text.
 */
#include "vbus/tape_admin.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace vantor::vbus {

namespace {
constexpr uint64_t kMinTapeCapacity = 64 * 1024;

std::string withCommas(uint64_t v) {
  std::string s = std::to_string(v);
  // Inserts a comma every three digits from the right: for 1234567, at index 4 then 1, giving
  // 1,234,567.
  for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3) s.insert(static_cast<size_t>(i), ",");
  return s;
}
} // namespace

std::string insertTape(const fs::path& deviceDir, const TapeInsertOptions& o) {
  if (!validCartridgeName(o.name))
    throw std::runtime_error("bad cartridge name \"" + o.name +
                             "\": use up to 64 letters, digits, '-', '_' and '.'");
  if (o.capacity && *o.capacity < kMinTapeCapacity)
    throw std::runtime_error("a cartridge holds at least " + withCommas(kMinTapeCapacity) + " bytes");
  {
    // The scope releases the lock before describeTape opens a fresh store and locks again.
    TapeStore store(deviceDir);
    TapeStore::Lock lock(store);
    store.refresh();
    fs::path dir = cartridgeDir(store.busDir(), o.name);
    std::error_code ec;
    bool exists = fs::exists(dir / "cartridge.txt", ec);
    Cartridge c;
    // An existing cartridge keeps its contents unless a capacity or a blank one is asked for; then
    // its data file is deleted and a default Cartridge, with the capacity if given, is written.
    if (exists && !o.capacity && !o.blank) {
      c = loadCartridge(dir);
    } else {
      fs::remove(dir / "data", ec);
      if (o.capacity) c.capacity = *o.capacity;
    }
    // Write protection comes from the options on every insert, replacing the saved setting.
    c.writeProtect = o.writeProtect;
    saveCartridge(dir, c);
    auto& s = store.state();
    s.cartridge = o.name;
    s.loaded = true; // a drive threads a cartridge when it is put in
    s.position = 0;
    ++s.generation;
    store.save();
  }
  return describeTape(deviceDir);
}

void ejectTape(const fs::path& deviceDir) {
  TapeStore store(deviceDir);
  TapeStore::Lock lock(store);
  store.refresh();
  if (!store.hasCartridge()) throw std::runtime_error("there is no cartridge in the drive");
  auto& s = store.state();
  s.cartridge.clear();
  s.loaded = false;
  s.position = 0;
  // With nothing loaded afterwards, the bump raises no unit attention in the drive.
  ++s.generation;
  store.save();
}

// Unlike ejectTape, this succeeds on an empty drive.
void removeTape(const fs::path& deviceDir) {
  TapeStore store(deviceDir);
  TapeStore::Lock lock(store);
  store.refresh();
  auto& s = store.state();
  s.cartridge.clear();
  s.loaded = false;
  s.position = 0;
  ++s.generation;
  store.save();
}

Faults readTapeFaults(const fs::path& deviceDir) {
  TapeStore store(deviceDir);
  TapeStore::Lock lock(store);
  store.refresh();
  return store.state().faults;
}

void writeTapeFaults(const fs::path& deviceDir, const Faults& faults) {
  TapeStore store(deviceDir);
  TapeStore::Lock lock(store);
  store.refresh();
  // Replaces the whole Faults record, so changing one field means reading first with
  // readTapeFaults.
  store.state().faults = faults;
  store.save();
}

std::string describeTape(const fs::path& deviceDir) {
  TapeStore store(deviceDir);
  TapeStore::Lock lock(store);
  store.refresh();
  const auto& s = store.state();
  std::ostringstream out;
  if (!store.hasCartridge()) {
    out << "no cartridge";
  } else {
    const Cartridge& c = store.cartridge();
    size_t filemarks = 0;
    for (const auto& o : store.objects()) filemarks += o.filemark ? 1 : 0;
    out << "cartridge \"" << s.cartridge << "\", " << withCommas(store.usedBytes()) << " of "
        << withCommas(c.capacity) << " bytes used, " << store.objects().size() - filemarks << " blocks, "
        << filemarks << " filemark" << (filemarks == 1 ? "" : "s") << ", at object " << s.position;
    if (c.writeProtect) out << ", write-protected";
    if (!s.loaded) out << ", unloaded";
  }
  out << ", "
      << (s.blockLength ? "fixed " + std::to_string(s.blockLength) + "-byte blocks" : "variable blocks");
  const Faults& f = s.faults;
  if (f.failWrite) out << ", fault: WRITE #" << f.failWrite << " fails " << senseTripleText(f.writeSense);
  if (f.notReady) out << ", fault: not ready " << f.notReady << "x";
  if (f.stallOpcode >= 0) {
    char op[16];
    // A negative stallOpcode means none is armed; the mask keeps the hex form to one byte.
    std::snprintf(op, sizeof op, "%02Xh", static_cast<unsigned>(f.stallOpcode & 0xFF));
    out << ", fault: stall of opcode " << op;
  }
  return out.str();
}

} // namespace vantor::vbus
