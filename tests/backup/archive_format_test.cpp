/*
 * Tests the on-disk pieces of the backup archive. It covers the fixed-size archive header, file
 * entry and block header records, and the CRC register used for file checksums. It also covers
 * BlockCodec, which turns a block of input into stored bytes and back: zlib-compressed when that
 * is shorter, padded and encrypted when a cipher is given. The zlib round trips check that the
 * codec writes streams plain zlib reads, and reads streams plain zlib writes.
 */
#include "backup/archive_crc.h"
#include "backup/archive_records.h"
#include "backup/block_codec.h"
#include "backup/errors.h"
#include "platform/byte_order.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <bit>
#include <cstring>
#include <string>

#include "backup/test_util.h"

using namespace vantor::backup;

TEST(ArchiveRecords, ExactLayouts) {
  TArchiveHeader h;
  h.compressed = true;
  h.spanned = true;
  h.comment = "monthly";
  auto hb = h.encode();
  // 263 bytes: a 4-byte signature, three flag bytes, then the comment as a length byte followed by
  // 255 bytes of room, 8 + 255.
  ASSERT_EQ(hb.size(), 263u);
  EXPECT_EQ(hb[0], 0xDD);
  EXPECT_EQ(hb[1], 0xCC);
  EXPECT_EQ(hb[2], 0xBB);
  EXPECT_EQ(hb[3], 0x7A);
  EXPECT_EQ(hb[4], 1);
  EXPECT_EQ(hb[5], 0);
  EXPECT_EQ(hb[6], 1);
  EXPECT_EQ(hb[7], 7);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(&hb[8]), 7), "monthly");
  EXPECT_EQ(TArchiveHeader::decode(hb.data()).comment, "monthly");

  TArchiveFileEntry e;
  e.name = "/data/a.txt";
  e.size = 0x01020304;
  e.crc = 0xCADBBE3D;
  e.attributes = 0x21;
  e.time = 46000.5;
  auto eb = e.encode();
  // 277 bytes: the name as a length byte plus 255 bytes (11 for "/data/a.txt"), then size, CRC and
  // attributes as little-endian 32-bit values at 256, 260 and 264, the time as a little-endian
  // double at 268 and one final byte at 276.
  ASSERT_EQ(eb.size(), 277u);
  EXPECT_EQ(eb[0], 11);
  EXPECT_EQ(static_cast<std::int32_t>(vantor::platform::getLE32(&eb[256])), 0x01020304);
  // The low byte 0x04 comes first, which shows the little-endian order.
  EXPECT_EQ(eb[256], 0x04);
  EXPECT_EQ(vantor::platform::getLE32(&eb[260]), 0xCADBBE3Du);
  EXPECT_EQ(static_cast<std::int32_t>(vantor::platform::getLE32(&eb[264])), 0x21);
  EXPECT_EQ(std::bit_cast<double>(vantor::platform::getLE64(&eb[268])), 46000.5);
  // 46000.5 as a little-endian IEEE double
  const std::uint8_t dbl[8] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x76, 0xE6, 0x40};
  EXPECT_EQ(std::memcmp(&eb[268], dbl, 8), 0);
  EXPECT_EQ(eb[276], 0);
  auto back = TArchiveFileEntry::decode(eb.data());
  EXPECT_EQ(back.name, e.name);
  EXPECT_EQ(back.time, e.time);

  TBlockHeader b{32768, 100, 1, 0};
  auto bb = b.encode();
  // The original length 32768 as 00 80 00 00 and the written length 100, each as four
  // little-endian bytes, then the compressed flag and one last byte.
  const std::uint8_t expected[10] = {0x00, 0x80, 0, 0, 100, 0, 0, 0, 1, 0};
  EXPECT_EQ(std::memcmp(bb.data(), expected, 10), 0);
  // A default header, all zeros, marks the end of the blocks.
  EXPECT_TRUE(TBlockHeader{}.isEndMarker());

  // Names and comments longer than 255 bytes keep their first 255.
  e.name = std::string(300, 'n');
  EXPECT_EQ(TArchiveFileEntry::decode(e.encode().data()).name, std::string(255, 'n'));
}

TEST(ArchiveCrc, RegisterWithoutFinalInversion) {
  // The register starts at 0xFFFFFFFF and is not inverted at the end: 0xCADBBE3D is the bitwise
  // complement of the common CRC-32 of "abc", 0x352441C2, and no data leaves the start value.
  EXPECT_EQ(archiveCRC(reinterpret_cast<const std::uint8_t *>("abc"), 3), 0xCADBBE3Du);
  EXPECT_EQ(archiveCRC(nullptr, 0), 0xFFFFFFFFu);
  // Piecewise updates give the same register.
  TArchiveCRC c;
  c.update(reinterpret_cast<const std::uint8_t *>("a"), 1);
  c.update(reinterpret_cast<const std::uint8_t *>("bc"), 2);
  EXPECT_EQ(c.value(), 0xCADBBE3Du);
  test::TempDir dir("crc");
  test::writeFile(dir.path() / "abc", "abc");
  test::writeFile(dir.path() / "empty", "");
  EXPECT_EQ(FileCRC(dir.path() / "abc"), 0xCADBBE3Du);
  EXPECT_EQ(FileCRC(dir.path() / "empty"), 0xFFFFFFFFu);
  // A missing file gives the same value as an empty one, so FileCRC does not signal the failure.
  EXPECT_EQ(FileCRC(dir.path() / "missing"), 0xFFFFFFFFu);
}

TEST(BlockCodec, CompressionIsKeptOnlyWhenShorter) {
  BlockCodec codec;
  codec.setWriteMode(TCompressData::CDM_QuickCompression, false, nullptr);
  std::memset(codec.input(), 0, 32768);
  codec.encode(32768);
  // Zeros shrink far below 1,000 bytes, so the block is kept compressed while orglen still holds
  // the input size.
  EXPECT_EQ(codec.header().compressed, 1);
  EXPECT_LT(codec.header().writelen, 1000);
  EXPECT_EQ(codec.header().orglen, 32768);
  // A complete zlib stream: the RFC 1950 header of level 1 and 32K window.
  EXPECT_EQ(codec.stored()[0], 0x78);
  EXPECT_EQ(codec.stored()[1], 0x01);

  const std::string noise = test::randomBytes(32768, 1);
  std::memcpy(codec.input(), noise.data(), noise.size());
  codec.encode(32768);
  // Seeded random bytes do not shrink, so the block is stored as it is, with compressed 0 and
  // writelen equal to the input length.
  EXPECT_EQ(codec.header().compressed, 0);
  EXPECT_EQ(codec.header().writelen, 32768);
  EXPECT_EQ(std::memcmp(codec.stored(), noise.data(), noise.size()), 0);

  codec.setWriteMode(TCompressData::CDM_MaxCompression, false, nullptr);
  std::memset(codec.input(), 'a', 1000);
  codec.encode(1000);
  EXPECT_EQ(codec.stored()[1], 0xDA); // level 9
}

TEST(BlockCodec, EncryptedBlocksArePaddedToEightBytes) {
  TBlowFish cipher;
  cipher.setKey("secret key");
  BlockCodec writer;
  writer.setWriteMode(TCompressData::CDM_NoCompression, true, &cipher);
  std::memcpy(writer.input(), "hello", 5);
  writer.encode(5);
  // writelen keeps the real 5 bytes while 8 bytes are stored, the next multiple of 8; storedLength
  // rounds only when encrypting and leaves 16 as it is.
  EXPECT_EQ(writer.header().writelen, 5);
  EXPECT_EQ(writer.storedSize(), 8u);
  EXPECT_EQ(storedLength(5, true), 8u);
  EXPECT_EQ(storedLength(5, false), 5u);
  EXPECT_EQ(storedLength(16, true), 16u);

  BlockCodec reader;
  std::memcpy(reader.input(), writer.stored(), 8);
  reader.decode(writer.header(), true, &cipher, TContinueMode::StopOnLengthError);
  // The reader decrypts the 8 stored bytes with the same key, and the first 5 file bytes are the
  // original text.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(reader.fileBytes()), 5), "hello");
}

TEST(BlockCodec, WrongLengthAndBadStreams) {
  BlockCodec writer;
  writer.setWriteMode(TCompressData::CDM_QuickCompression, false, nullptr);
  std::memset(writer.input(), 'x', 4000);
  writer.encode(4000);
  TBlockHeader h = writer.header();
  h.orglen = 5000; // the block claims more than its stream holds
  BlockCodec reader;
  std::memcpy(reader.input(), writer.stored(), writer.storedSize());
  // With StopOnLengthError a stream shorter than orglen raises EUB_ZipError; ContinueAfterError
  // keeps the 4,000 bytes the stream did hold.
  EXPECT_THROW(reader.decode(h, false, nullptr, TContinueMode::StopOnLengthError), EUB_ZipError);
  std::memcpy(reader.input(), writer.stored(), writer.storedSize());
  reader.decode(h, false, nullptr, TContinueMode::ContinueAfterError);
  EXPECT_EQ(reader.fileBytes()[3999], 'x');
  h.orglen = 100; // fewer: cut to orglen
  std::memcpy(reader.input(), writer.stored(), writer.storedSize());
  reader.decode(h, false, nullptr, TContinueMode::ContinueAfterError);
  EXPECT_EQ(reader.fileBytes()[99], 'x');

  std::memset(reader.input(), 0x55, 100);
  TBlockHeader bad{100, 100, 1, 0};
  // Bytes that are no zlib stream raise ECompressionError even when going on after errors, unlike
  // a length mismatch.
  EXPECT_THROW(reader.decode(bad, false, nullptr, TContinueMode::ContinueAfterError), ECompressionError);
}

// Blocks must stay plain zlib streams both ways: what the codec writes, zlib's own inflate
// reads, and what zlib wrote (every archive made before) the codec reads, also a stream
// that holds more than a block.
TEST(BlockCodec, BlocksAreZlibStreamsBothWays) {
  std::string text;
  for (int i = 0; text.size() < 32768; ++i)
    text += "line " + std::to_string(i * 7919 % 1000) + " of the tree\n";
  text.resize(32768);
  // 12,000 random bytes, 8,000 'a' bytes and 12,768 bytes of text make exactly 32,768 bytes.
  const std::string mixed = test::randomBytes(12000, 7) + std::string(8000, 'a') + text.substr(0, 12768);
  std::string repeatedNoise;
  for (const std::string piece = test::randomBytes(3000, 9); repeatedNoise.size() < 32768;)
    repeatedNoise += piece;
  struct Case {
    const char *name;
    TCompressData level;
    int zlibLevel;
    std::string data;
  };
  const Case cases[] = {{"quick text", TCompressData::CDM_QuickCompression, 1, text},
                        {"max text", TCompressData::CDM_MaxCompression, 9, text},
                        {"quick mixed", TCompressData::CDM_QuickCompression, 1, mixed},
                        // Evenly spread bytes that still repeat: quick must not take them for noise.
                        {"quick repeated noise", TCompressData::CDM_QuickCompression, 1, repeatedNoise},
                        {"max short", TCompressData::CDM_MaxCompression, 9, std::string(300, 'c') + "end"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    BlockCodec writer;
    writer.setWriteMode(c.level, false, nullptr);
    std::memcpy(writer.input(), c.data.data(), c.data.size());
    writer.encode(c.data.size());
    ASSERT_EQ(writer.header().compressed, 1);
    std::vector<Bytef> plain(c.data.size());
    uLongf plainSize = plain.size();
    // First direction: zlib's uncompress must restore the input from the bytes the codec stored.
    ASSERT_EQ(uncompress(plain.data(), &plainSize, writer.stored(), writer.storedSize()), Z_OK);
    EXPECT_EQ(std::string(plain.begin(), plain.begin() + static_cast<long>(plainSize)), c.data);

    // Second direction: a stream from compress2 at the matching level must be decoded by a codec
    // given a header with its two lengths.
    std::vector<Bytef> packed(compressBound(c.data.size()));
    uLongf packedSize = packed.size();
    ASSERT_EQ(compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef *>(c.data.data()),
                        c.data.size(), c.zlibLevel),
              Z_OK);
    BlockCodec reader;
    std::memcpy(reader.input(), packed.data(), packedSize);
    const TBlockHeader h{static_cast<std::int32_t>(c.data.size()), static_cast<std::int32_t>(packedSize), 1,
                         0};
    reader.decode(h, false, nullptr, TContinueMode::StopOnLengthError);
    EXPECT_EQ(std::memcmp(reader.fileBytes(), c.data.data(), c.data.size()), 0);
  }

  // A stream of 40,000 bytes in a block that claims a full 32 KiB: a length error, or the
  // block's bytes when going on after errors.
  const std::string big(40000, 'z');
  std::vector<Bytef> packed(compressBound(big.size()));
  uLongf packedSize = packed.size();
  ASSERT_EQ(compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef *>(big.data()), big.size(), 1),
            Z_OK);
  const TBlockHeader h{32768, static_cast<std::int32_t>(packedSize), 1, 0};
  BlockCodec reader;
  std::memcpy(reader.input(), packed.data(), packedSize);
  EXPECT_THROW(reader.decode(h, false, nullptr, TContinueMode::StopOnLengthError), EUB_ZipError);
  std::memcpy(reader.input(), packed.data(), packedSize);
  reader.decode(h, false, nullptr, TContinueMode::ContinueAfterError);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(reader.fileBytes()), 32768), big.substr(0, 32768));
}
