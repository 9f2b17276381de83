// Fuzz target for the archive reader: the input is an archive file (padded to whole
// blocks); the catalog is read and every file restored into a scratch folder.

#include "backup/zidiz_ovu.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace vantor::backup;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // A memory-backed folder where there is one: every run writes and removes files.
  static const fs::path dir =
      (fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) /
      ("vantor-fuzz-" + std::to_string(getpid()));
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir / "out");
  {
    std::ofstream out(dir / "Backup", std::ios::binary);
    out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    const std::size_t padded = (size + 32767) / 32768 * 32768;
    const std::string zeros(padded - size, '\0');
    out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  }
  TZIdizOvu z;
  z.setBackupDestination(dir.string());
  z.setArchiveBaseName("Backup");
  z.setEncryptKey("fuzzing key");
  z.setContinueAfterError(size > 0 && (data[size - 1] & 1));
  try {
    z.Catalog();
    z.setRedirectRestore(true);
    z.setRestoreTo((dir / "out").string());
    z.setIncludeNames({"*"});
    z.setRecurseSubDir(true);
    z.Restore();
  } catch (const std::exception &) {
    // Unclassified failures (a stream zlib rejects) are passed on by design.
  }
  fs::remove_all(dir, ec);
  return 0;
}
