/*
 * Implements a Blowfish block cipher and the mode layer around it. BlowfishCore holds the 18 P
 * subkeys and four 256-entry S-boxes: setKey rebuilds them from a key, and the block functions run
 * the 16-round Feistel network on big-endian halves. TCrypto::Encrypt and Decrypt go through run,
 * which schedules the key once per key, loads the chaining register for CBC and CFB, and feeds the
 * bytes, string or file to transform. transform applies the chosen mode and calls the subclass's
 * encrypt8, decrypt8 or ecb. TBlowFish connects those hooks to one BlowfishCore.
 */
#include "backup/blowfish.h"

#include "backup/blowfish_tables.h"
#include "platform/byte_order.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <vector>

namespace vantor::backup {

// Copies the initial tables back, wiping any earlier key.
void BlowfishCore::reset() {
  std::memcpy(p_.data(), kBlowfishInitP, sizeof kBlowfishInitP);
  std::memcpy(s_, kBlowfishInitS, sizeof s_);
}

void BlowfishCore::setKey(const std::uint8_t *key, std::size_t length) {
  reset();
  // An empty key keeps the unkeyed tables; this return also keeps the modulo below from dividing
  // by zero.
  if (length == 0) return;
  std::size_t j = 0;
  // Each of the 18 P words is XORed with the next four key bytes, read big-endian and cycling
  // through the key, so key "ab" gives a,b,a,b for every word.
  for (auto &word : p_) {
    std::uint32_t data = 0;
    for (int k = 0; k < 4; ++k) {
      data = data << 8 | key[j];
      j = (j + 1) % length;
    }
    word ^= data;
  }
  // l and r start at zero, and each encryption starts from the previous output. Pairs of P entries
  // and then S entries are overwritten in order, which takes 9 + 4*128 = 521 encryptions.
  std::uint32_t l = 0, r = 0;
  for (std::size_t i = 0; i < p_.size(); i += 2) {
    encryptBlock(l, r);
    p_[i] = l;
    p_[i + 1] = r;
  }
  for (auto &box : s_)
    for (std::size_t i = 0; i < 256; i += 2) {
      encryptBlock(l, r);
      box[i] = l;
      box[i + 1] = r;
    }
}

void BlowfishCore::encryptBlock(std::uint32_t &l, std::uint32_t &r) const {
  // Two rounds per pass, eight passes; the final whitening and swap follow.
  for (int i = 0; i < 16; i += 2) {
    l ^= p_[i];
    r ^= f(l);
    r ^= p_[i + 1];
    l ^= f(r);
  }
  l ^= p_[16];
  r ^= p_[17];
  std::swap(l, r);
}

void BlowfishCore::decryptBlock(std::uint32_t &l, std::uint32_t &r) const {
  // The same rounds as encryptBlock with the subkeys taken from p_[17] down to p_[0].
  for (int i = 17; i > 1; i -= 2) {
    l ^= p_[i];
    r ^= f(l);
    r ^= p_[i - 1];
    l ^= f(r);
  }
  l ^= p_[1];
  r ^= p_[0];
  std::swap(l, r);
}

void BlowfishCore::transformBlocks(const std::uint8_t *in, std::uint8_t *out, std::size_t count,
                                   bool decrypt) const {
  // Decryption is encryption with the subkeys in reverse order.
  std::array<std::uint32_t, 18> p = p_;
  if (decrypt) std::reverse(p.begin(), p.end());
  // Each round waits for the table reads of the one before; eight independent blocks side by
  // side keep the processor busy meanwhile. They live in locals: stores through a pointer
  // could alias the tables, and the compiler would reload them at every step.
  constexpr std::size_t kLanes = 8;
  std::size_t i = 0;
  // Whole groups of eight blocks only; the rest goes to the loop below. For count 19, two groups
  // cover 16 blocks and 3 are left over.
  for (; i + kLanes <= count; i += kLanes, in += 8 * kLanes, out += 8 * kLanes) {
    std::uint32_t l[kLanes], r[kLanes];
    for (std::size_t k = 0; k < kLanes; ++k) {
      l[k] = platform::getBE32(in + 8 * k);
      r[k] = platform::getBE32(in + 8 * k + 4);
    }
    for (int n = 0; n < 16; n += 2) {
#pragma GCC unroll 8
      for (std::size_t k = 0; k < kLanes; ++k) {
        l[k] ^= p[n];
        r[k] ^= f(l[k]);
      }
#pragma GCC unroll 8
      for (std::size_t k = 0; k < kLanes; ++k) {
        r[k] ^= p[n + 1];
        l[k] ^= f(r[k]);
      }
    }
    // Writing r^p[17] first and l^p[16] second applies encryptBlock's final whitening and swap.
    // With p reversed, these are p_[0] and p_[1], exactly as in decryptBlock.
    for (std::size_t k = 0; k < kLanes; ++k) {
      platform::putBE32(out + 8 * k, r[k] ^ p[17]);
      platform::putBE32(out + 8 * k + 4, l[k] ^ p[16]);
    }
  }
  // The leftover blocks use the unreversed p_ through decryptBlock and encryptBlock.
  for (; i < count; ++i, in += 8, out += 8) {
    std::uint32_t l = platform::getBE32(in), r = platform::getBE32(in + 4);
    decrypt ? decryptBlock(l, r) : encryptBlock(l, r);
    platform::putBE32(out, l);
    platform::putBE32(out + 4, r);
  }
}

void BlowfishCore::encrypt8(std::uint8_t *b) const {
  std::uint32_t l = platform::getBE32(b), r = platform::getBE32(b + 4);
  encryptBlock(l, r);
  platform::putBE32(b, l);
  platform::putBE32(b + 4, r);
}

void BlowfishCore::decrypt8(std::uint8_t *b) const {
  std::uint32_t l = platform::getBE32(b), r = platform::getBE32(b + 4);
  decryptBlock(l, r);
  platform::putBE32(b, l);
  platform::putBE32(b + 4, r);
}

void TBlowFish::prepareKey(const std::string &key) {
  // A key shorter than 8 or longer than 65 characters resets the cipher to its unkeyed tables
  // instead of throwing.
  if (key.size() < kMinKey || key.size() > kMaxKey) {
    core_.reset();
    return;
  }
  core_.setKey(reinterpret_cast<const std::uint8_t *>(key.data()), key.size());
}

void TCrypto::ecb(const std::uint8_t *in, std::uint8_t *out, std::size_t blocks, Direction d) const {
  // Each block is copied into a local first, so in and out may point at the same buffer.
  for (std::size_t i = 0; i < blocks; ++i, in += 8, out += 8) {
    std::uint8_t b[8];
    std::memcpy(b, in, 8);
    d == Direction::Encrypt ? encrypt8(b) : decrypt8(b);
    std::memcpy(out, b, 8);
  }
}

void TBlowFish::ecb(const std::uint8_t *in, std::uint8_t *out, std::size_t blocks, Direction d) const {
  core_.transformBlocks(in, out, blocks, d == Direction::Decrypt);
}

void TCrypto::loadRegister() {
  // An empty IVector is filled with 8 random characters and kept, so later calls and the caller
  // see the same value.
  if (IVector.empty()) {
    // A fresh chaining value of printable characters 33..125.
    std::mt19937 gen(static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count()));
    std::uniform_int_distribution<int> dist(33, 125);
    for (int i = 0; i < 8; ++i) IVector.push_back(static_cast<char>(dist(gen)));
  }
  // A value shorter than 8 bytes is zero-padded and anything past 8 is ignored.
  register_.fill(0);
  std::memcpy(register_.data(), IVector.data(), std::min<std::size_t>(8, IVector.size()));
}

std::size_t TCrypto::transform(const std::uint8_t *in, std::size_t n, std::uint8_t *out, Direction d) {
  // In CFB the key stream is the encrypted register. After each piece the register shifts left by
  // the piece length and takes the ciphertext: the output when encrypting, the input when
  // decrypting.
  if (CipherMode == TCipherMode::CFBMode) {
    // 64-bit cipher feedback, no padding.
    std::size_t pos = 0;
    while (pos < n) {
      std::uint8_t ks[8];
      std::memcpy(ks, register_.data(), 8);
      encrypt8(ks);
      std::size_t piece = std::min<std::size_t>(8, n - pos);
      std::uint8_t cipher[8];
      for (std::size_t i = 0; i < piece; ++i) {
        out[pos + i] = in[pos + i] ^ ks[i];
        cipher[i] = d == Direction::Encrypt ? out[pos + i] : in[pos + i];
      }
      if (piece == 8) {
        std::memcpy(register_.data(), cipher, 8);
      } else {
        std::memmove(register_.data(), register_.data() + piece, 8 - piece);
        std::memcpy(register_.data() + 8 - piece, cipher, piece);
      }
      pos += piece;
    }
    return n;
  }
  // ECB and CBC work on whole blocks; a short tail is padded with zero bytes.
  std::size_t padded = (n + 7) & ~std::size_t{7};
  std::size_t pos = 0;
  if (CipherMode == TCipherMode::ECBMode) {
    // Whole blocks go through ecb, and the loop below then handles only the short tail. For n = 13
    // that is one block here and one of 5 bytes plus 3 zeros below.
    ecb(in, out, n / 8, d);
    pos = n / 8 * 8;
  }
  for (; pos < padded; pos += 8) {
    std::uint8_t b[8] = {};
    std::memcpy(b, in + pos, std::min<std::size_t>(8, n - pos));
    if (CipherMode == TCipherMode::ECBMode) {
      d == Direction::Encrypt ? encrypt8(b) : decrypt8(b);
    } else if (d == Direction::Encrypt) {
      // CBC: XOR with the previous ciphertext (or the IV), encrypt, and keep the result as the
      // next register value.
      for (int i = 0; i < 8; ++i) b[i] ^= register_[i];
      encrypt8(b);
      std::memcpy(register_.data(), b, 8);
    } else {
      std::uint8_t c[8];
      // The ciphertext is saved before b is decrypted in place, because it becomes the next
      // register value.
      std::memcpy(c, b, 8);
      decrypt8(b);
      for (int i = 0; i < 8; ++i) b[i] ^= register_[i];
      std::memcpy(register_.data(), c, 8);
    }
    std::memcpy(out + pos, b, 8);
  }
  return padded;
}

void TCrypto::run(Direction d) {
  // The schedule depends only on the key, so it is kept until the key changes.
  if (!scheduled_) {
    prepareKey(key_);
    scheduled_ = true;
  }
  // The register is reloaded from IVector on every call, so chaining never carries over from one
  // Encrypt or Decrypt to the next.
  if (CipherMode != TCipherMode::ECBMode) loadRegister();
  switch (InputType) {
  case TSourceType::SourceByteArray:
    if (!InputPointer || !OutputPointer) throw std::logic_error("cipher buffers not set");
    transform(InputPointer, InputLength, OutputPointer, d);
    break;
  case TSourceType::SourceString: {
    // InputLength records the size, capped at 0xFFFF, but the whole string is transformed. The
    // extra 8 bytes of out leave room for padding.
    InputLength = static_cast<std::uint16_t>(std::min<std::size_t>(InputString.size(), 0xFFFF));
    std::vector<std::uint8_t> out(InputString.size() + 8);
    std::size_t n = transform(reinterpret_cast<const std::uint8_t *>(InputString.data()), InputString.size(),
                              out.data(), d);
    OutputString.assign(reinterpret_cast<const char *>(out.data()), n);
    break;
  }
  case TSourceType::SourceFile: {
    std::ifstream in(InputFilePath, std::ios::binary);
    std::ofstream out(OutputFilePath, std::ios::binary | std::ios::trunc);
    if (!in || !out) throw std::runtime_error("cannot open cipher files");
    // Pieces of 4096 are multiples of 8, so only the last piece is padded, and the CBC and CFB
    // register carries from piece to piece. A file whose size is a multiple of 4096 ends with an
    // empty read, which adds no bytes in any mode.
    std::vector<std::uint8_t> piece(4096), result(4096 + 8);
    for (;;) {
      in.read(reinterpret_cast<char *>(piece.data()), 4096);
      auto got = static_cast<std::size_t>(in.gcount());
      std::size_t n = transform(piece.data(), got, result.data(), d);
      out.write(reinterpret_cast<const char *>(result.data()), static_cast<std::streamsize>(n));
      if (got < 4096) break;
    }
    break;
  }
  }
}

// Both entry points share run; only the direction differs.
void TCrypto::Encrypt() { run(Direction::Encrypt); }
void TCrypto::Decrypt() { run(Direction::Decrypt); }

} // namespace vantor::backup
