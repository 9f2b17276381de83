/*
 * Checks the little- and big-endian read and write helpers against a fixed byte pattern, checks
 * that each write reads back as its value, and checks the both-order fields, which hold a value
 * little-endian and then big-endian.
 */
#include "platform/byte_order.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vantor::platform;

TEST(ByteOrder, ReadsFieldsOfEitherOrder) {
  const uint8_t b[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  EXPECT_EQ(getLE16(b), 0x3412);
  EXPECT_EQ(getLE32(b), 0x78563412u);
  EXPECT_EQ(getLE64(b), 0xF0DEBC9A78563412ull);
  EXPECT_EQ(getBE16(b), 0x1234);
  EXPECT_EQ(getBE24(b), 0x123456u);
  EXPECT_EQ(getBE32(b), 0x12345678u);
  // High bytes stay unsigned: no sign extension from a promoted byte.
  EXPECT_EQ(getBE32(b + 4), 0x9ABCDEF0u);
  // Read little-endian, the same four high bytes give 0xF0DEBC9A: byte 4 (0x9A) is the lowest and
  // byte 7 (0xF0) the highest.
  EXPECT_EQ(getLE32(b + 4), 0xF0DEBC9Au);
}

TEST(ByteOrder, WritesWhatItReads) {
  uint8_t b[8] = {};
  putLE16(b, 0xA1B2);
  EXPECT_EQ(getLE16(b), 0xA1B2);
  putBE16(b, 0xA1B2);
  EXPECT_EQ(b[0], 0xA1);
  EXPECT_EQ(getBE16(b), 0xA1B2);
  putLE32(b, 0xA1B2C3D4);
  EXPECT_EQ(b[0], 0xD4);
  EXPECT_EQ(getLE32(b), 0xA1B2C3D4u);
  putBE32(b, 0xA1B2C3D4);
  EXPECT_EQ(b[0], 0xA1);
  EXPECT_EQ(getBE32(b), 0xA1B2C3D4u);
  putLE64(b, 0x0102030405060708ull);
  EXPECT_EQ(b[0], 0x08);
  EXPECT_EQ(b[7], 0x01);
  EXPECT_EQ(getLE64(b), 0x0102030405060708ull);
}

TEST(ByteOrder, BothOrderFieldsHoldBothHalves) {
  uint8_t b[8] = {};
  putBoth32(b, 0x01020304);
  const uint8_t want32[8] = {4, 3, 2, 1, 1, 2, 3, 4};
  EXPECT_EQ(0, std::memcmp(b, want32, 8));
  EXPECT_TRUE(bothAgree32(b));
  // Changing one byte of the big-endian half is enough to make the two halves disagree.
  b[7] = 5;
  EXPECT_FALSE(bothAgree32(b));
  // putBoth16 writes four bytes, low, high, high, low, so 0x0800 gives 00 08 08 00.
  putBoth16(b, 0x0800);
  const uint8_t want16[4] = {0x00, 0x08, 0x08, 0x00};
  EXPECT_EQ(0, std::memcmp(b, want16, 4));
}
