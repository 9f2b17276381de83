#pragma once
// TCrypto is the cipher component's interface (input source, chaining mode, key);
// TBlowFish is the 64-bit block cipher behind it. Blowfish itself is the published
// algorithm unchanged: 16 rounds, pi tables, big-endian halves.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace vantor::backup {

enum class TSourceType { SourceFile, SourceByteArray, SourceString };
enum class TCipherMode { ECBMode, CBCMode, CFBMode };

// The bare cipher: a key schedule and the block transform.
class BlowfishCore {
public:
  BlowfishCore() { reset(); }
  // Restores the initial tables (the unkeyed cipher).
  void reset();
  // Standard key schedule over 1..56+ key bytes (taken cyclically).
  void setKey(const std::uint8_t *key, std::size_t length);
  void encryptBlock(std::uint32_t &l, std::uint32_t &r) const;
  void decryptBlock(std::uint32_t &l, std::uint32_t &r) const;
  // count whole 8-byte blocks, each as encrypt8/decrypt8 would (in and out may be the same).
  void transformBlocks(const std::uint8_t *in, std::uint8_t *out, std::size_t count, bool decrypt) const;
  void encrypt8(std::uint8_t *block) const;
  void decrypt8(std::uint8_t *block) const;

private:
  std::uint32_t f(std::uint32_t x) const {
    return ((s_[0][x >> 24] + s_[1][(x >> 16) & 0xFF]) ^ s_[2][(x >> 8) & 0xFF]) + s_[3][x & 0xFF];
  }
  std::array<std::uint32_t, 18> p_{};
  std::uint32_t s_[4][256]{};
};

class TCrypto {
public:
  virtual ~TCrypto() = default;

  // Write-only in the component; the schedule is computed on the next Encrypt/Decrypt.
  void setKey(std::string key) {
    key_ = std::move(key);
    scheduled_ = false;
  }
  TSourceType InputType = TSourceType::SourceByteArray;
  std::filesystem::path InputFilePath, OutputFilePath;
  std::string InputString;
  std::uint16_t InputLength = 0;
  TCipherMode CipherMode = TCipherMode::ECBMode;
  std::string IVector;
  // SourceByteArray buffers; the output must hold InputLength rounded up to 8 bytes.
  const std::uint8_t *InputPointer = nullptr;
  std::uint8_t *OutputPointer = nullptr;
  // SourceString result.
  std::string OutputString;

  void Encrypt();
  void Decrypt();

protected:
  enum class Direction { Encrypt, Decrypt };
  virtual void prepareKey(const std::string &key) = 0;
  virtual void encrypt8(std::uint8_t *b) const = 0;
  virtual void decrypt8(std::uint8_t *b) const = 0;
  // ECB over n whole 8-byte blocks (in and out may be the same); a cipher overrides it to
  // spare a virtual call per block.
  virtual void ecb(const std::uint8_t *in, std::uint8_t *out, std::size_t blocks, Direction d) const;
  // Transforms n bytes in the selected chaining mode; returns the output length.
  std::size_t transform(const std::uint8_t *in, std::size_t n, std::uint8_t *out, Direction d);

private:
  void run(Direction d);
  void loadRegister();
  std::string key_;
  bool scheduled_ = false;
  std::array<std::uint8_t, 8> register_{};
};

class TBlowFish final : public TCrypto {
public:
  // Keys outside 8..65 characters leave the tables unkeyed.
  static constexpr std::size_t kMinKey = 8;
  static constexpr std::size_t kMaxKey = 65;

protected:
  void prepareKey(const std::string &key) override;
  void encrypt8(std::uint8_t *b) const override { core_.encrypt8(b); }
  void decrypt8(std::uint8_t *b) const override { core_.decrypt8(b); }
  void ecb(const std::uint8_t *in, std::uint8_t *out, std::size_t blocks, Direction d) const override;

private:
  BlowfishCore core_;
};

} // namespace vantor::backup
