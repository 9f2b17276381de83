#pragma once
// The per-file checksum of the catalog: the CRC-32 register (reflected polynomial
// 0xEDB88320, preset 0xFFFFFFFF) without the final inversion, i.e. the complement of the
// usual CRC-32. "abc" gives 0xCADBBE3D, no bytes give 0xFFFFFFFF.

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace vantor::backup {

class TArchiveCRC {
public:
  void update(const std::uint8_t *data, std::size_t n);
  std::uint32_t value() const { return ~crc_; }

private:
  std::uint32_t crc_ = 0; // the running CRC-32, which is the register inverted
};

std::uint32_t archiveCRC(const std::uint8_t *data, std::size_t n);

// FileCRC: the register over a whole file; 0xFFFFFFFF when it cannot be opened, as for
// an empty file.
std::uint32_t FileCRC(const std::filesystem::path &path);

} // namespace vantor::backup
