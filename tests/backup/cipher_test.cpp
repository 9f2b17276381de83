/*
 * Checks the Blowfish component against known-answer vectors and by round trips: each test keys a
 * TBlowFish with setKey, points it at input and output, calls Encrypt and feeds the result back
 * through Decrypt. Input comes in one of three ways: raw pointers with InputLength (8-byte blocks,
 * a short tail padded to a whole block), InputString and OutputString when InputType is
 * SourceString, where CipherMode and IVector apply, or file paths when it is SourceFile. Keys
 * whose length lies outside the accepted range are expected to encrypt exactly as an empty key
 * does.
 */
#include "backup/blowfish.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vantor::backup;

namespace {
// Turns each pair of hex digits into one byte; an odd last digit is dropped because the loop needs
// both characters, so "ABC" gives the single byte 0xAB.
std::vector<std::uint8_t> hex(const std::string &s) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < s.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
  return out;
}
// Copies the bytes into a std::string unchanged, zero bytes included, because setKey, IVector and
// OutputString take strings.
std::string asText(const std::vector<std::uint8_t> &b) { return std::string(b.begin(), b.end()); }
} // namespace

// Eric Young's published ECB vectors: key, plaintext, ciphertext.
TEST(Blowfish, PublishedEcbVectors) {
  // Each row holds key, plaintext and expected ciphertext as 16 hex digits, one 8-byte block
  // apiece.
  const char *const vectors[][3] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
      {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
      {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
      {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
      {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
      {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
      {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
      {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
      {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
      {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
      {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
      {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
      {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
      {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
      {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
      {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
      {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
      {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
      {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
      {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
      {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
      {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
      {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
      {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
      {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
      {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
      {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
      {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
      {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
  };
  for (const auto &v : vectors) {
    // Through the component, as the engine uses it: an 8-byte key, ECB over a byte array.
    TBlowFish bf;
    bf.setKey(asText(hex(v[0])));
    auto plain = hex(v[1]);
    std::vector<std::uint8_t> out(8), back(8);
    bf.InputPointer = plain.data();
    bf.OutputPointer = out.data();
    bf.InputLength = 8;
    bf.Encrypt();
    EXPECT_EQ(out, hex(v[2])) << "key " << v[0];
    // Only the pointers change; InputLength stays 8 and the same keyed object decrypts, so Decrypt
    // must invert Encrypt under one key schedule.
    bf.InputPointer = out.data();
    bf.OutputPointer = back.data();
    bf.Decrypt();
    EXPECT_EQ(back, plain) << "key " << v[0];
  }
}

// A buffer of many blocks (eight at a time, then one by one, then a padded tail) gives the
// same bytes as encrypting each block alone, and decrypts back.
TEST(Blowfish, ManyBlocksInOneCallEqualBlockByBlock) {
  TBlowFish bf;
  bf.setKey("a key of enough length");
  // 61 is seven blocks and a 5-byte tail, 100 twelve and a 4-byte tail, 4099 five hundred and
  // twelve and a 3-byte tail.
  for (std::size_t n : {8u, 32u, 61u, 100u, 4099u}) {
    SCOPED_TRACE(n);
    std::vector<std::uint8_t> plain(n);
    for (std::size_t i = 0; i < n; ++i) plain[i] = static_cast<std::uint8_t>(i * 131 + 7);
    // Rounds n up to whole blocks, e.g. (61 + 7) / 8 * 8 = 64; the output buffers need this room
    // because a short tail is written as a full block.
    const std::size_t padded = (n + 7) / 8 * 8;
    std::vector<std::uint8_t> whole(padded), single(padded), back(padded);
    bf.InputPointer = plain.data();
    bf.OutputPointer = whole.data();
    bf.InputLength = static_cast<std::uint16_t>(n);
    bf.Encrypt();
    // On the last pass for n = 61, pos is 56 and InputLength is 5, so the tail is padded into
    // single[56..63] as in the one-call result.
    for (std::size_t pos = 0; pos < n; pos += 8) {
      bf.InputPointer = plain.data() + pos;
      bf.OutputPointer = single.data() + pos;
      bf.InputLength = static_cast<std::uint16_t>(std::min<std::size_t>(8, n - pos));
      bf.Encrypt();
    }
    EXPECT_EQ(whole, single);
    bf.InputPointer = whole.data();
    bf.OutputPointer = back.data();
    // Decrypting all padded bytes and keeping the first n drops whatever the padding decrypts to.
    bf.InputLength = static_cast<std::uint16_t>(padded);
    bf.Decrypt();
    EXPECT_EQ(std::vector<std::uint8_t>(back.begin(), back.begin() + static_cast<long>(n)), plain);
  }
}

// The chaining vectors published with the same set (16-byte key, 29 bytes of data).
TEST(Blowfish, PublishedCbcAndCfbVectors) {
  const auto key = asText(hex("0123456789ABCDEFF0E1D2C3B4A59687"));
  const auto iv = asText(hex("FEDCBA9876543210"));
  // 28 characters plus the zero byte pushed next make 29 bytes, not a multiple of 8, so the padded
  // and the unpadded mode both show.
  std::string data = "7654321 Now is the time for ";
  data.push_back('\0');
  struct Case {
    TCipherMode mode;
    const char *expected;
  } cases[] = {
      {TCipherMode::CBCMode, "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC"},
      {TCipherMode::CFBMode, "E73214A2822139CAF26ECF6D2EB9E76E3DA3DE04D1517200519D57A6C3"},
  };
  for (const auto &c : cases) {
    TBlowFish bf;
    bf.setKey(key);
    bf.CipherMode = c.mode;
    bf.IVector = iv;
    bf.InputType = TSourceType::SourceString;
    bf.InputString = data;
    bf.Encrypt();
    // The CBC answer is 64 hex digits, 32 bytes: 29 rounded up to four blocks. The CFB answer is
    // 58 digits, 29 bytes.
    EXPECT_EQ(bf.OutputString, asText(hex(c.expected)));
    bf.InputString = bf.OutputString;
    bf.Decrypt();
    std::string expectedPlain = data;
    // For CFB the output already has 29 bytes, so resize changes nothing.
    expectedPlain.resize(bf.OutputString.size(), '\0'); // CBC pads with zeros
    EXPECT_EQ(bf.OutputString, expectedPlain);
  }
}

TEST(Blowfish, KeysOutsideEightToSixtyFiveCharactersLeaveTheTablesUnkeyed) {
  // Encrypts one fixed block with a fresh object keyed by key and returns the 8 cipher bytes as a
  // string for direct comparison.
  auto cipherOf = [](const std::string &key) {
    TBlowFish bf;
    bf.setKey(key);
    std::uint8_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8}, out[8];
    bf.InputPointer = in;
    bf.OutputPointer = out;
    bf.InputLength = 8;
    bf.Encrypt();
    return std::string(reinterpret_cast<char *>(out), 8);
  };
  const std::string unkeyed = cipherOf("");
  EXPECT_EQ(cipherOf("short"), unkeyed);
  // 66 and 70 characters lie above the upper bound and 5 below the lower; 65 and 8 are the
  // boundary lengths still taken.
  EXPECT_EQ(cipherOf(std::string(66, 'a')), unkeyed);
  EXPECT_EQ(cipherOf(std::string(70, 'z')), unkeyed);
  EXPECT_NE(cipherOf(std::string(65, 'a')), unkeyed);
  EXPECT_NE(cipherOf("12345678"), unkeyed);
  // Keys differing only in their last character give different blocks, so that character reaches
  // the key schedule.
  EXPECT_NE(cipherOf("12345678"), cipherOf("12345679"));
}

TEST(Blowfish, SourceFileWorksInPiecesOf4096) {
  auto dir = std::filesystem::temp_directory_path() / ("vantor-bf-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string text(10000, 'x');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7);
  { std::ofstream(dir / "in", std::ios::binary) << text; }
  TBlowFish bf;
  bf.setKey("a file key");
  bf.InputType = TSourceType::SourceFile;
  bf.InputFilePath = dir / "in";
  bf.OutputFilePath = dir / "enc";
  bf.Encrypt();
  // 10000 splits as 4096 + 4096 + 1808 and 1808 is 226 blocks, so no piece is padded and the
  // output has the input's size.
  EXPECT_EQ(std::filesystem::file_size(dir / "enc"), 4096u + 4096u + 1808u); // 1808 = 1808 rounded to 8
  bf.InputFilePath = dir / "enc";
  bf.OutputFilePath = dir / "dec";
  bf.Decrypt();
  std::ifstream in(dir / "dec", std::ios::binary);
  std::string back((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(back, text);
  std::filesystem::remove_all(dir);
}
