/*
 * Runs image building through the cache and write threads and checks the results. The threads must
 * deliver the same bytes as the one-thread quick writer, errors and aborts must come back through
 * the done callback with their texts, and buffered and open-file reading must give the same
 * stream. TCacheThread reads a stream plan ahead of the writer into a bounded queue. It is started
 * and primed before a TThWrite consumes it. The writer reports through its done callback and is
 * then joined. The test targets hold or collect the writes in place of a file or drive.
 */
#include "datadisc/cache_thread.h"
#include "datadisc/datadisc_texts.h"
#include "datadisc/image_file_target.h"
#include "datadisc/kes_burner.h"
#include "datadisc/test_support.h"
#include "datadisc/write_thread.h"
#include "platform/dispatcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fcntl.h>
#include <mutex>

using namespace vantor::datadisc;
using namespace vantor::datadisc::test;

namespace {
// Builds an image through the threads, running the front end's main loop until the end.
std::string buildThreaded(TKesBurner& b, const fs::path& out) {
  vantor::platform::MainLoop loop;
  // ScopedDispatcher hands callbacks posted from the worker threads to this loop; the thread check
  // below relies on that.
  vantor::platform::ScopedDispatcher scope(loop);
  std::string result = "not called";
  bool done = false;
  std::thread::id handlerThread;
  b.OnWriteDone = [&](const std::string& e) {
    result = e;
    done = true;
    handlerThread = std::this_thread::get_id();
  };
  // A false return means no write is running, so the loop is only drained once to deliver any
  // callback already posted.
  if (b.BuildImageFile(out.string()))
    loop.runUntil([&] { return done; }, 20);
  else
    loop.processMessages();
  // Waits for the write thread to end before the locals captured by OnWriteDone go out of scope.
  b.WaitForWrite();
  EXPECT_EQ(handlerThread, std::this_thread::get_id()) << "OnWriteDone runs on the main thread";
  return result;
}

void makeTree(const fs::path& root) {
  // Spreads 40 files over d0 to d4. File i has i*7919 + i%3 bytes, so f0 is empty and f1 has 7920.
  for (int i = 0; i < 40; ++i)
    writeFile(root / ("d" + std::to_string(i % 5)) / ("f" + std::to_string(i)),
              randomBytes(i * 7919 + i % 3, i));
  // 3 << 20 is 3 MiB, more than the 2 MiB cache holds.
  writeFile(root / "big.bin", randomBytes(3 << 20, 99));
}
} // namespace

TEST(ImagePipeline, ThreadsWriteTheSameStreamAsTheQuickWriter) {
  TempDir dir;
  makeTree(dir / "src");
  writeFile(dir / "boot.img", randomBytes(1474560, 5));
  std::vector<uint8_t> images[2];
  size_t catalog = 0;
  for (int quick = 0; quick < 2; ++quick) {
    TKesBurner b;
    b.SetCacheSize(1); // the least cache: the queue fills and drains many times
    EXPECT_EQ(b.CacheSize(), 2u << 20);
    b.Bootable = true;
    b.BootImagePath = (dir / "boot.img").string();
    b.AddFolder("\\", (dir / "src").string(), false, false, true);
    const fs::path out = dir / (quick ? "quick.iso" : "threads.iso");
    if (quick) {
      std::string result = "not called";
      b.OnWriteDone = [&](const std::string& e) { result = e; };
      // The quick build has already set result by the time the call returns; it is checked right
      // after.
      EXPECT_TRUE(b.BuildImageFile(out.string(), TImageBuild::Quick));
      EXPECT_EQ(result, "");
    } else {
      EXPECT_EQ(buildThreaded(b, out), "");
      // Bytes written must equal the session blocks times 2048, the queue must be empty and
      // writing must have stopped.
      EXPECT_EQ(b.BytesWritten(), b.SessionBlocks() * 2048);
      EXPECT_EQ(b.CacheFillPercent(), 0);
      EXPECT_FALSE(b.WritingActive());
    }
    images[quick] = readBytes(out);
    // The byte offset of the boot catalog; the comparison below starts there.
    catalog = size_t{b.Layout().BootCatalogBlock} * 2048;
    EXPECT_EQ(images[quick].size(), b.SessionBlocks() * 2048);
  }
  // Dates aside (taken when each image was built), the streams are the same from the
  // boot catalog on: catalog, boot image, padding and file data.
  ASSERT_EQ(images[0].size(), images[1].size());
  ASSERT_GT(catalog, 0u);
  EXPECT_TRUE(std::equal(images[0].begin() + catalog, images[0].end(), images[1].begin() + catalog));
}

TEST(ImagePipeline, ErrorsReachOnWriteDoneWithTheirTexts) {
  TempDir dir;
  writeFile(dir / "a.txt", randomBytes(10000, 1));
  writeFile(dir / "gone.txt", "soon gone");
  writeFile(dir / "shrinks.txt", randomBytes(50000, 2));

  {
    TKesBurner b;
    b.AddFile("\\", (dir / "a.txt").string(), false);
    const fs::path out = dir / "no" / "such" / "folder.iso";
    // The missing folder makes creating the image fail, and the text names the output path.
    EXPECT_EQ(buildThreaded(b, out), texts::format(texts::kCantCreateFile, out.c_str()));
  }
  {
    TKesBurner b;
    b.AddFile("\\", (dir / "a.txt").string(), false);
    b.AddFile("\\", (dir / "gone.txt").string(), false);
    // Removed after being added, so the failure only appears once the build reads it.
    fs::remove(dir / "gone.txt");
    const fs::path out = dir / "gone.iso";
    EXPECT_EQ(buildThreaded(b, out), texts::format(texts::kCantOpenFile, (dir / "gone.txt").c_str()));
    EXPECT_FALSE(fs::exists(out)) << "no half-written image stays behind";
  }
  {
    TKesBurner b;
    b.AddFile("\\", (dir / "shrinks.txt").string(), false);
    // Cut from 50000 to 100 bytes after being added, so the data comes up short and the text
    // reports a changed file.
    fs::resize_file(dir / "shrinks.txt", 100);
    EXPECT_EQ(buildThreaded(b, dir / "shrink.iso"),
              texts::format(texts::kFileChanged, (dir / "shrinks.txt").c_str()));
  }
}

namespace {
// A target that holds its first write until released, so an abort can come in between.
class HeldTarget final : public TWriteTarget {
public:
  std::string Open() override { return {}; }
  // Every write waits for release. Only the first can block, because released is never reset.
  std::string Write(const uint8_t*, size_t n) override {
    std::unique_lock lock(m);
    // entered is set before blocking, so waitEntered returns while this write is held.
    entered = true;
    cv.notify_all();
    cv.wait(lock, [&] { return released; });
    bytes += n;
    return {};
  }
  // Keeps the outcome, so the test can see the abort reach Close as Failed.
  std::string Close(TWriteOutcome o) override {
    std::lock_guard lock(m);
    outcome = o;
    return {};
  }
  void waitEntered() {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return entered; });
  }
  void release() {
    std::lock_guard lock(m);
    released = true;
    cv.notify_all();
  }
  std::mutex m;
  std::condition_variable cv;
  bool entered = false, released = false;
  size_t bytes = 0;
  TWriteOutcome outcome = TWriteOutcome::Success;
};
} // namespace

TEST(ImagePipeline, AbortEndsTheWriteAndTheCacheStaysBounded) {
  TStreamPlan plan;
  TStreamSegment zeros;
  zeros.bytes = zeros.padded = 64ull << 20; // far more than the cache holds
  plan.push_back(zeros);
  // Uses a 2 MiB queue, read in chunks of kChunkDefault.
  TCacheThread cache(plan, 2u << 20, kChunkDefault);
  cache.Start();
  // Waits until the reader has queued data before the limit is checked.
  ASSERT_TRUE(cache.WaitPrimed());
  EXPECT_LE(cache.BytesQueued(), 2u << 20) << "reading runs ahead by at most the cache size";
  EXPECT_GT(cache.BytesQueued(), 0u);

  TWriteProgress progress;
  auto target = std::make_unique<HeldTarget>();
  HeldTarget* held = target.get();
  std::mutex m;
  std::condition_variable cv;
  std::string result;
  bool done = false;
  // The total passed is the padded length of the single segment.
  TThWrite writer(cache, std::move(target), progress, zeros.padded, [&](const std::string& e) {
    std::lock_guard lock(m);
    result = e;
    done = true;
    cv.notify_all();
  });
  writer.Start();
  // The first chunk is now inside Write. The abort is set before the release, so the check after
  // that write sees it.
  held->waitEntered();
  progress.AbortRequested = true;
  held->release();
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
  }
  writer.Join();
  EXPECT_EQ(result, "OPERATION ABORTED BY USER");
  EXPECT_EQ(held->outcome, TWriteOutcome::Failed);
  // Only the held chunk was written, because the abort stopped the writer before a second Write.
  EXPECT_EQ(held->bytes, kChunkDefault);
  EXPECT_FALSE(progress.WritingActive);
}

namespace {
// A target that only takes bytes (as a drive does), collecting them.
class MemoryTarget final : public TWriteTarget {
public:
  std::string Open() override { return {}; }
  std::string Write(const uint8_t* d, size_t n) override {
    bytes.insert(bytes.end(), d, d + n);
    return {};
  }
  std::string Close(TWriteOutcome) override { return {}; }
  std::vector<uint8_t> bytes;
};
} // namespace

TEST(ImagePipeline, BuffersAndOpenFilesDeliverTheSameStream) {
  TempDir dir;
  makeTree(dir / "src");
  TKesBurner b;
  b.AddFolder("\\", (dir / "src").string(), false, false, true);
  // Prepare and the header image must come before Layout().StreamPlan, which takes the finished
  // header.
  ASSERT_TRUE(b.Prepare(true, nullptr));
  ASSERT_TRUE(b.BuildHeaderImage(true, nullptr));
  // A shared const copy of the header, so both cache threads below can read it.
  auto header = std::make_shared<const std::vector<uint8_t>>(b.HeaderImage());
  const TStreamPlan plan = b.Layout().StreamPlan(header, true);

  // Buffers through a byte-only target, with the smallest queue.
  TCacheThread cache(plan, 2u << 20, kChunkDefault);
  cache.Start();
  ASSERT_TRUE(cache.WaitPrimed());
  TWriteProgress progress;
  auto target = std::make_unique<MemoryTarget>();
  MemoryTarget* memory = target.get();
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::string result = "not called";
  TThWrite writer(cache, std::move(target), progress, planBytes(plan), [&](const std::string& e) {
    std::lock_guard lock(m);
    result = e;
    done = true;
    cv.notify_all();
  });
  writer.Start();
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
  }
  writer.Join();
  EXPECT_EQ(result, "");

  // Open files through the image file target.
  TCacheThread files(plan, 2u << 20, kChunkDefault, kImageFileBuffers, TFileData::OpenFiles);
  files.Start();
  ASSERT_TRUE(files.WaitPrimed());
  // done is reset because the same flag, mutex and result serve both writers.
  done = false;
  const fs::path out = dir / "files.iso";
  TThWrite fileWriter(files, std::make_unique<TImageFileTarget>(out.string()), progress, planBytes(plan),
                      [&](const std::string& e) {
                        std::lock_guard lock(m);
                        result = e;
                        done = true;
                        cv.notify_all();
                      });
  fileWriter.Start();
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
  }
  fileWriter.Join();
  EXPECT_EQ(result, "");
  EXPECT_EQ(memory->bytes.size(), planBytes(plan));
  // The collected bytes and the file on disk must match byte for byte.
  EXPECT_TRUE(memory->bytes == readBytes(out));
}

TEST(ImagePipeline, FileRangesCopyHolesPadAndStopOnAbort) {
  TempDir dir;
  const std::string head = randomBytes(3000, 1);
  {
    std::ofstream f(dir / "sparse.bin", std::ios::binary);
    f.write(head.data(), head.size());
    // 8 << 20 is 8 MiB. Writing there leaves a hole after the 3000-byte head and makes the file
    // 8388708 bytes.
    f.seekp(8 << 20);
    f.write(head.data(), 100);
  }
  const uint64_t size = (8 << 20) + 100;
  TOpenFile src(::open((dir / "sparse.bin").c_str(), O_RDONLY));
  {
    TImageFileTarget target((dir / "copy.img").string());
    ASSERT_EQ(target.Open(), "");
    uint64_t reported = 0;
    // The range is padded to size + 1948 = 8390656 bytes, 4097 blocks of 2048, and the extra 1948
    // bytes come out as zeros.
    EXPECT_EQ(target.WriteFileRange(src.fd, "sparse.bin", size, size + 1948,
                                    [&](uint64_t n) {
                                      reported += n;
                                      return true;
                                    }),
              "");
    EXPECT_EQ(target.Close(TWriteOutcome::Success), "");
    // The progress callback sums to the padded length, padding included.
    EXPECT_EQ(reported, size + 1948);
  }
  std::string copy = readFile(dir / "copy.img");
  std::string want = readFile(dir / "sparse.bin") + std::string(1948, '\0');
  EXPECT_TRUE(copy == want);

  TImageFileTarget aborted((dir / "aborted.img").string());
  ASSERT_EQ(aborted.Open(), "");
  // A callback that returns false stops the copy with the abort text.
  EXPECT_EQ(aborted.WriteFileRange(src.fd, "sparse.bin", size, size, [](uint64_t) { return false; }),
            "OPERATION ABORTED BY USER");
  aborted.Close(TWriteOutcome::Failed);
  // Closing as Failed leaves no image file behind.
  EXPECT_FALSE(fs::exists(dir / "aborted.img"));
}
