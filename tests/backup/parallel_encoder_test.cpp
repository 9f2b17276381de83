#include "backup/parallel_encoder.h"
#include "backup/zidiz_ovu.h"

#include <gtest/gtest.h>

#include <cstring>

#include "backup/test_util.h"

using namespace vantor::backup;

// Blocks encoded on several threads are the bytes one codec makes alone.
TEST(ParallelBlockEncoder, SameBytesAsOneThread) {
  for (auto level : {TCompressData::CDM_QuickCompression, TCompressData::CDM_MaxCompression}) {
    ParallelBlockEncoder parallel(3);
    parallel.configure(level, true, "a key for threads");
    TBlowFish cipher;
    cipher.setKey("a key for threads");
    BlockCodec single;
    single.setWriteMode(level, true, &cipher);
    for (int round = 0; round < 20; ++round) {
      std::size_t lengths[ParallelBlockEncoder::kBatch];
      std::vector<std::string> data;
      const std::size_t count = 1 + round % ParallelBlockEncoder::kBatch;
      for (std::size_t i = 0; i < count; ++i) {
        data.push_back(i % 3 ? test::textBytes(32768 - i * 100, round * 10 + i)
                             : test::randomBytes(32768, round * 10 + i));
        lengths[i] = data.back().size();
        std::memcpy(parallel.input(i), data.back().data(), lengths[i]);
      }
      parallel.encode(count, lengths);
      for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(single.input(), data[i].data(), lengths[i]);
        single.encode(lengths[i]);
        const BlockCodec& p = parallel.block(i);
        ASSERT_EQ(p.storedSize(), single.storedSize());
        EXPECT_EQ(p.header().writelen, single.header().writelen);
        EXPECT_EQ(std::memcmp(p.stored(), single.stored(), single.storedSize()), 0);
      }
    }
  }
}

TEST(ParallelBlockEncoder, BackupAndRestoreOfLargeFiles) {
  test::TempDir src("src"), dest("dest"), out("out");
  test::writeFile(src.path() / "big.txt", test::textBytes(1 << 20, 1));
  test::writeFile(src.path() / "big.bin", test::randomBytes(600000, 2));
  TZIdizOvu z;
  z.setIncludeNames({src.str() + "/*.*"});
  z.setBackupDestination(dest.str());
  z.setArchiveBaseName("Backup");
  z.setCompressData(TCompressData::CDM_QuickCompression);
  z.setEncryptData(true);
  z.setEncryptKey("threads and keys");
  int blocks = 0;
  z.OnNextBlock = [&](const std::string&, int, int) { ++blocks; };
  ASSERT_EQ(z.Backup(), 0);
  EXPECT_EQ(blocks, 32 + 19);
  z.setRedirectRestore(true);
  z.setFlatRestore(true);
  z.setRestoreTo(out.str());
  z.setIncludeNames({"*"});
  ASSERT_EQ(z.Restore(), 0);
  EXPECT_EQ(test::readFile(out.path() / "big.txt"), test::readFile(src.path() / "big.txt"));
  EXPECT_EQ(test::readFile(out.path() / "big.bin"), test::readFile(src.path() / "big.bin"));
}
