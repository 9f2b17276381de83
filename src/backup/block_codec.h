#pragma once
// One archive data block from file bytes to stored bytes and back: a complete zlib
// stream per block (kept only when it is shorter), then Blowfish ECB over the stored
// bytes rounded up to whole cipher blocks. A block is small and whole, so it is
// compressed and decompressed in one call by libdeflate, whose zlib streams any zlib
// reader takes; zlib itself reads the streams libdeflate refuses or that inflate larger
// than a block, so every archive reads exactly as before.

#include "backup/archive_records.h"
#include "backup/blowfish.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vantor::backup {

enum class TCompressData { CDM_NoCompression = 0, CDM_QuickCompression = 1, CDM_MaxCompression = 2 };

// One-shot block calls. compress writes the complete zlib stream (RFC 1950) of in at the
// level into out, only when it is shorter than limit bytes. decompress inflates one
// stream, expecting about expectedSize bytes and growing the output as needed. Both throw
// ECompressionError when the library fails; decompress also on a damaged stream.
class ZlibBlockCompressor {
public:
  ZlibBlockCompressor();
  ~ZlibBlockCompressor();
  ZlibBlockCompressor(const ZlibBlockCompressor &) = delete;
  ZlibBlockCompressor &operator=(const ZlibBlockCompressor &) = delete;
  // The stream's length in out, or 0 when it would not be shorter than limit.
  std::size_t compress(const std::uint8_t *in, std::size_t n, int level, std::size_t limit,
                       std::vector<std::uint8_t> &out);
  // Resized to the stream's length.
  void decompress(const std::uint8_t *in, std::size_t n, std::size_t expectedSize,
                  std::vector<std::uint8_t> &out);

private:
  struct State;
  std::unique_ptr<State> state_;
};

enum class TContinueMode { StopOnLengthError, ContinueAfterError };

// The engine's work buffer: an input half and an output half of 65,537 bytes each.
class BlockCodec {
public:
  static constexpr std::size_t kHalfSize = 65537;

  BlockCodec();
  // Backup side.
  void setWriteMode(TCompressData level, bool encrypt, TCrypto *cipher);
  // Turns the n file bytes in input() into a block; stored() and storedSize() give the
  // bytes to write after header().
  void encode(std::size_t n);
  std::uint8_t *input() { return in_.data(); }
  const TBlockHeader &header() const { return header_; }
  const std::uint8_t *stored() const { return storedPtr_; }
  std::size_t storedSize() const { return storedSize_; }

  // Restore side: the stored bytes of block h (storedLength of them, already read into
  // input()) become h.orglen file bytes, returned by fileBytes().
  void decode(const TBlockHeader &h, bool encrypted, TCrypto *cipher, TContinueMode mode);
  const std::uint8_t *fileBytes() const { return filePtr_; }

private:
  std::vector<std::uint8_t> in_, out_, zbuf_;
  ZlibBlockCompressor zlib_;
  TCompressData level_ = TCompressData::CDM_NoCompression;
  bool encrypt_ = false;
  TCrypto *cipher_ = nullptr;
  TBlockHeader header_;
  const std::uint8_t *storedPtr_ = nullptr;
  std::size_t storedSize_ = 0;
  const std::uint8_t *filePtr_ = nullptr;
};

} // namespace vantor::backup
