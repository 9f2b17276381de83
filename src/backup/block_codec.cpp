#include "backup/block_codec.h"

#include "backup/errors.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace vantor::backup {

struct ZlibBlockCompressor::State {
  libdeflate_compressor *compressor = nullptr;
  int level = 0;
  libdeflate_decompressor *decompressor = nullptr;
};

ZlibBlockCompressor::ZlibBlockCompressor() : state_(std::make_unique<State>()) {}

ZlibBlockCompressor::~ZlibBlockCompressor() {
  libdeflate_free_compressor(state_->compressor);
  libdeflate_free_decompressor(state_->decompressor);
}

std::size_t ZlibBlockCompressor::compress(const std::uint8_t *in, std::size_t n, int level, std::size_t limit,
                                          std::vector<std::uint8_t> &out) {
  if (limit < 2) return 0;
  // A compressor holds its level's tables: kept for the blocks that follow.
  if (!state_->compressor || state_->level != level) {
    libdeflate_free_compressor(state_->compressor);
    state_->compressor = libdeflate_alloc_compressor(level);
    if (!state_->compressor) throw ECompressionError();
    state_->level = level;
  }
  if (out.size() < limit) out.resize(limit);
  // 0: the stream would not be shorter than limit, so the block is stored as it is.
  return libdeflate_zlib_compress(state_->compressor, in, n, out.data(), limit - 1);
}

namespace {
// zlib's inflate for what libdeflate does not take in one call: it grows the output up to
// 4 MiB, for a stream that holds more than its block claims.
void inflateWhole(const std::uint8_t *in, std::size_t n, std::size_t expectedSize,
                  std::vector<std::uint8_t> &out) {
  out.resize(expectedSize ? expectedSize : 256);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw ECompressionError();
  z.next_in = const_cast<Bytef *>(in);
  z.avail_in = static_cast<uInt>(n);
  for (;;) {
    z.next_out = out.data() + z.total_out;
    z.avail_out = static_cast<uInt>(out.size() - z.total_out);
    const int rc = inflate(&z, Z_FINISH);
    if (rc == Z_STREAM_END) break;
    if ((rc == Z_BUF_ERROR || rc == Z_OK) && z.avail_out == 0 && out.size() < (1u << 22)) {
      out.resize(out.size() + 32768);
      continue;
    }
    inflateEnd(&z);
    throw ECompressionError();
  }
  out.resize(z.total_out);
  inflateEnd(&z);
}
} // namespace

void ZlibBlockCompressor::decompress(const std::uint8_t *in, std::size_t n, std::size_t expectedSize,
                                     std::vector<std::uint8_t> &out) {
  if (!state_->decompressor) {
    state_->decompressor = libdeflate_alloc_decompressor();
    if (!state_->decompressor) throw ECompressionError();
  }
  out.resize(std::max<std::size_t>(expectedSize, 256));
  std::size_t used = 0, produced = 0;
  // Bytes after the stream are ignored, as zlib's inflate does.
  if (libdeflate_zlib_decompress_ex(state_->decompressor, in, n, out.data(), out.size(), &used, &produced) ==
      LIBDEFLATE_SUCCESS) {
    out.resize(produced);
    return;
  }
  // Damaged, or larger than a block: zlib says which, and reads what it can as before.
  inflateWhole(in, n, expectedSize, out);
}

namespace {
// Media, packed and encrypted files do not shrink, and deflating a whole block only to learn
// that is most of a quick backup's time on them. Such a block is spotted cheaply: the bytes
// of a sample spread evenly over all 256 values (text, code and tables never do), and its
// first 4 KiB do not shrink by even 1.5 % at level 1 (which also catches short repeats of
// random bytes). Anything else is deflated as usual.
bool looksIncompressible(const std::uint8_t *in, std::size_t n, ZlibBlockCompressor &zlib,
                         std::vector<std::uint8_t> &scratch) {
  constexpr std::size_t kSlices = 64, kSlice = 32, kSample = kSlices * kSlice, kProbe = 4096;
  if (n < 4 * kProbe) return false;
  std::uint32_t count[256] = {};
  const std::size_t stride = (n - kSlice) / (kSlices - 1);
  for (std::size_t s = 0; s < kSlices; ++s)
    for (std::size_t i = 0; i < kSlice; ++i) ++count[in[s * stride + i]];
  // Pearson's chi-square against the uniform spread: about 255 for random bytes (standard
  // deviation 23), in the thousands for anything with a structure.
  constexpr double expected = static_cast<double>(kSample) / 256;
  double chi = 0;
  for (std::uint32_t c : count) chi += (c - expected) * (c - expected) / expected;
  if (chi > 400) return false;
  return zlib.compress(in, kProbe, 1, kProbe - kProbe / 64, scratch) == 0;
}
} // namespace

BlockCodec::BlockCodec() : in_(kHalfSize), out_(kHalfSize) {}

void BlockCodec::setWriteMode(TCompressData level, bool encrypt, TCrypto *cipher) {
  level_ = level;
  encrypt_ = encrypt;
  cipher_ = cipher;
}

void BlockCodec::encode(std::size_t n) {
  header_ = TBlockHeader{};
  header_.orglen = static_cast<std::int32_t>(n);
  header_.writelen = static_cast<std::int32_t>(n);
  if (level_ != TCompressData::CDM_NoCompression) {
    const bool quick = level_ == TCompressData::CDM_QuickCompression;
    const std::size_t packed = quick && looksIncompressible(in_.data(), n, zlib_, zbuf_)
                                   ? 0
                                   : zlib_.compress(in_.data(), n, quick ? 1 : 9, n, zbuf_);
    if (packed) {
      std::memcpy(in_.data(), zbuf_.data(), packed);
      header_.writelen = static_cast<std::int32_t>(packed);
      header_.compressed = 1;
    }
  }
  storedPtr_ = in_.data();
  storedSize_ = static_cast<std::size_t>(header_.writelen);
  if (encrypt_) {
    std::size_t padded = storedLength(header_.writelen, true);
    // The padding bytes are not significant; zero them so archives are reproducible.
    std::memset(in_.data() + storedSize_, 0, padded - storedSize_);
    cipher_->InputType = TSourceType::SourceByteArray;
    cipher_->CipherMode = TCipherMode::ECBMode;
    cipher_->InputPointer = in_.data();
    cipher_->OutputPointer = out_.data();
    cipher_->InputLength = static_cast<std::uint16_t>(padded);
    cipher_->Encrypt();
    storedPtr_ = out_.data();
    storedSize_ = padded;
  }
}

void BlockCodec::decode(const TBlockHeader &h, bool encrypted, TCrypto *cipher, TContinueMode mode) {
  const auto writelen = static_cast<std::size_t>(h.writelen);
  const auto orglen = static_cast<std::size_t>(h.orglen);
  if (encrypted) {
    std::size_t padded = storedLength(h.writelen, true);
    cipher->InputType = TSourceType::SourceByteArray;
    cipher->CipherMode = TCipherMode::ECBMode;
    cipher->InputPointer = in_.data();
    cipher->OutputPointer = out_.data();
    cipher->InputLength = static_cast<std::uint16_t>(padded);
    cipher->Decrypt();
    std::memcpy(in_.data(), out_.data(), writelen);
  }
  if (!h.compressed) {
    filePtr_ = in_.data();
    return;
  }
  zlib_.decompress(in_.data(), writelen, kMaxBlockData, zbuf_);
  if (zbuf_.size() != orglen) {
    if (mode == TContinueMode::StopOnLengthError)
      throw EUB_ZipError("Decompressed block has not the right length");
    zbuf_.resize(orglen, 0);
  }
  std::memcpy(out_.data(), zbuf_.data(), orglen);
  filePtr_ = out_.data();
}

} // namespace vantor::backup
