/*
 * Tests BlockPipeline, which encodes blocks (compression, then Blowfish under a key) on helper
 * threads. Its output must match one BlockCodec driven alone. The first test fills the pipeline
 * with nextInput()/submit() up to capacity(), then compares oldest() with the single codec block
 * by block and frees each slot with release(), so order and bytes are both checked. The second
 * test runs a whole encrypted backup and restore through TZIdizOvu, with files larger than one
 * block, and checks the last OnNextBlock event.
 */
#include "backup/parallel_encoder.h"
#include "backup/zidiz_ovu.h"

#include <gtest/gtest.h>

#include <cstring>

#include "backup/test_util.h"

using namespace vantor::backup;

// Blocks encoded on helper threads are the bytes one codec makes alone, in order.
TEST(BlockPipeline, SameBytesInTheSameOrderAsOneThread) {
  // Zero helpers is included, so the comparison also covers the pipeline with no extra threads.
  for (unsigned helpers : {0u, 1u, 3u}) {
    for (auto level : {TCompressData::CDM_QuickCompression, TCompressData::CDM_MaxCompression}) {
      BlockPipeline pipeline(helpers);
      // The pipeline and the single codec get the same level, encryption flag and key, so their
      // output can be compared byte for byte.
      pipeline.configure(level, true, "a key for threads");
      TBlowFish cipher;
      cipher.setKey("a key for threads");
      BlockCodec single;
      single.setWriteMode(level, true, &cipher);
      std::vector<std::string> data;
      for (unsigned i = 0; i < 40; ++i)
        data.push_back(i % 3 ? test::textBytes(32768 - i * 100, i) : test::randomBytes(32768, i));
      std::size_t next = 0, checked = 0;
      while (checked < data.size()) {
        // Submits until every slot is busy, so several blocks are in flight while the oldest is
        // checked.
        while (next < data.size() && pipeline.inFlight() < pipeline.capacity()) {
          std::memcpy(pipeline.nextInput(), data[next].data(), data[next].size());
          pipeline.submit(data[next].size());
          ++next;
        }
        // oldest() must be the first block not yet released, and the single codec encodes that
        // same block now, so a block delivered out of order shows up as a mismatch.
        const BlockCodec &p = pipeline.oldest();
        std::memcpy(single.input(), data[checked].data(), data[checked].size());
        single.encode(data[checked].size());
        // ASSERT rather than EXPECT, so the memcmp below never compares past the end of a stored
        // block of the wrong size.
        ASSERT_EQ(p.storedSize(), single.storedSize()) << helpers << " " << checked;
        EXPECT_EQ(p.header().orglen, static_cast<std::int32_t>(data[checked].size()));
        EXPECT_EQ(std::memcmp(p.stored(), single.stored(), single.storedSize()), 0);
        // Frees the oldest slot, making room for the next submit on the following pass.
        pipeline.release();
        ++checked;
      }
    }
  }
}

// A 1 MiB text file and a 600000-byte random file, both larger than one block, go through an
// encrypted, quick-compressed backup and a flat restore into another folder.
TEST(BlockPipeline, BackupAndRestoreOfLargeFiles) {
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
  // Block events are posted, the latest one of a kind at a time: the last one arrives.
  std::string lastName;
  int lastDone = 0, lastTotal = 0;
  // Keeps only the arguments of the latest call, so the checks below see the final event.
  z.OnNextBlock = [&](const std::string &name, int done, int total) {
    lastName = name;
    lastDone = done;
    lastTotal = total;
  };
  ASSERT_EQ(z.Backup(), 0);
  // The last event is expected to report big.txt with done and total both equal to its full size
  // of 1048576 bytes.
  EXPECT_EQ(lastName, src.str() + "/big.txt");
  EXPECT_EQ(lastDone, 1 << 20);
  EXPECT_EQ(lastTotal, 1 << 20);
  // The same object is reused for the restore, so the key and the destination set for the backup
  // still apply.
  z.setRedirectRestore(true);
  z.setFlatRestore(true);
  z.setRestoreTo(out.str());
  z.setIncludeNames({"*"});
  ASSERT_EQ(z.Restore(), 0);
  EXPECT_EQ(test::readFile(out.path() / "big.txt"), test::readFile(src.path() / "big.txt"));
  EXPECT_EQ(test::readFile(out.path() / "big.bin"), test::readFile(src.path() / "big.bin"));
}
