#include "backup/block_codec.h"

#include "backup/errors.h"

#include <cstring>
#include <zlib.h>

namespace vantor::backup {

struct ZlibBlockCompressor::State {
  z_stream z{};
  int level = -100; // no stream yet
};

ZlibBlockCompressor::ZlibBlockCompressor() : state_(std::make_unique<State>()) {}

ZlibBlockCompressor::~ZlibBlockCompressor() {
  if (state_->level != -100) deflateEnd(&state_->z);
}

void ZlibBlockCompressor::compress(const std::uint8_t *in, std::size_t n, int level,
                                   std::vector<std::uint8_t> &out) {
  // Resetting a stream gives the same output as a fresh one and saves its allocation
  // for every block.
  z_stream &z = state_->z;
  if (state_->level != level) {
    if (state_->level != -100) deflateEnd(&z);
    z = z_stream{};
    state_->level = -100;
    if (deflateInit2(&z, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw ECompressionError();
    state_->level = level;
  } else if (deflateReset(&z) != Z_OK) {
    throw ECompressionError();
  }
  out.resize(deflateBound(&z, n));
  z.next_in = const_cast<Bytef *>(in);
  z.avail_in = static_cast<uInt>(n);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw ECompressionError();
  out.resize(z.total_out);
}

std::vector<std::uint8_t> decompressBlock(const std::uint8_t *in, std::size_t n, std::size_t expectedSize) {
  std::vector<std::uint8_t> out(expectedSize ? expectedSize : 256);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw ECompressionError();
  z.next_in = const_cast<Bytef *>(in);
  z.avail_in = static_cast<uInt>(n);
  int rc = Z_OK;
  for (;;) {
    z.next_out = out.data() + z.total_out;
    z.avail_out = static_cast<uInt>(out.size() - z.total_out);
    rc = inflate(&z, Z_FINISH);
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
  return out;
}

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
    int level = level_ == TCompressData::CDM_QuickCompression ? 1 : 9;
    compressor_.compress(in_.data(), n, level, zbuf_);
    if (zbuf_.size() < n) {
      std::memcpy(in_.data(), zbuf_.data(), zbuf_.size());
      header_.writelen = static_cast<std::int32_t>(zbuf_.size());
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
  std::vector<std::uint8_t> plain = decompressBlock(in_.data(), writelen, kMaxBlockData);
  if (plain.size() != orglen) {
    if (mode == TContinueMode::StopOnLengthError)
      throw EUB_ZipError("Decompressed block has not the right length");
    plain.resize(orglen, 0);
  }
  std::memcpy(out_.data(), plain.data(), orglen);
  filePtr_ = out_.data();
}

} // namespace vantor::backup
