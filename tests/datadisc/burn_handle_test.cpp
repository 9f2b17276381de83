// The end of a burn through the built-in transport: the burn's last command closes the
// drive's handle, so the next user opens the drive afresh.

#include "datadisc/kes_burner.h"
#include "datadisc/test_support.h"
#include "drive/scripted_drive.h"

#include <gtest/gtest.h>

using namespace vantor;
using namespace vantor::datadisc;
using namespace vantor::datadisc::test;
using drive::testing::Answer;

TEST(BurnEnd, TheLastCommandClosesTheDriveHandle) {
  drive::testing::ScriptedDrive drive;
  std::vector<uint8_t> configuration(114, 0);
  drive::testing::put32(configuration, 0, 4);
  drive::testing::put16(configuration, 6, 0x0009); // a CD-R
  drive.on(0x46, Answer{configuration});
  for (uint8_t opcode : {0x00, 0x01, 0x1B, 0x1E, 0x2A, 0x35, 0x5B, 0xBB}) drive.on(opcode, Answer{});
  drive::SetSgPlatform(&drive.platform);

  TempDir tmp;
  const fs::path image = tmp / "in.iso";
  writeFile(image, randomBytes(20 * 2048, 3));
  {
    TKesBurner burner;
    burner.Sleep = [](int) {};
    ASSERT_TRUE(burner.InitializeASPI(true, ""));
    burner.SelectDevice(burner.DeviceList.at(0));
    std::atomic<bool> done{false};
    burner.OnWriteDone = [&](const std::string&) { done = true; };
    ASSERT_TRUE(burner.BurnImage(image.string())) << burner.LastResult();
    burner.WaitForWrite();
    ASSERT_TRUE(done);
    EXPECT_EQ(burner.LastResult(), "");
    EXPECT_FALSE(drive.sent(0x2A).empty());
    EXPECT_EQ(drive.platform.openHandles, 0) << "closed after the burn's last command";
    // The next command opens the drive again and keeps it open.
    EXPECT_TRUE(burner.TestUnitReady(5000));
    EXPECT_EQ(drive.platform.openHandles, 1);
  }
  drive::SetSgPlatform(nullptr);
}
