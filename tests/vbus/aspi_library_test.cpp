// The built libvantoraspi.so as the drive engine loads it: dlopen, the two entry points, and
// an image made by xorriso burnt through SendASPI32Command and read back by isoinfo.

#include "peer_tools.h"
#include "vbus_fixture.h"

#include <cstdlib>
#include <dlfcn.h>

namespace vantor::vbus::test {
namespace {

// Loads the built library afresh for each test with RTLD_NOW, so that an unresolved symbol fails
// at load. The test's own bus folder is passed in through VANTOR_VBUS_DIR.
class AspiLibrary : public ::testing::Test {
protected:
  // The variable is set before dlopen so that the library sees the test's folder from its first
  // call.
  void SetUp() override {
    const char* build = VANTOR_BUILD_DIR;
    ::setenv("VANTOR_VBUS_DIR", dir_.path().c_str(), 1);
    handle_ = ::dlopen((fs::path(build) / "lib" / ASPI_LIBRARY_NAME).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << ::dlerror();
    info_ = reinterpret_cast<GetASPI32SupportInfoFn>(::dlsym(handle_, ASPI_SUPPORT_INFO_NAME));
    send_ = reinterpret_cast<SendASPI32CommandFn>(::dlsym(handle_, ASPI_SEND_COMMAND_NAME));
    ASSERT_NE(info_, nullptr);
    ASSERT_NE(send_, nullptr);
  }
  void TearDown() override {
    if (handle_) ::dlclose(handle_);
    ::unsetenv("VANTOR_VBUS_DIR");
  }

  // Builds one SCSI command block. If out is given, its bytes are sent; otherwise inLength bytes
  // are read in; with neither, no data moves. The result carries the status, the sense key, ASC
  // and ASCQ, and the buffer.
  Result exec(std::initializer_list<uint8_t> cdb, size_t inLength = 0,
              const std::vector<uint8_t>* out = nullptr) {
    SRB_ExecSCSICmd srb{};
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    // 24 sense bytes cover bytes 2, 12 and 13, which are read back below.
    srb.SRB_SenseLen = 24;
    srb.SRB_CDBLen = static_cast<uint8_t>(cdb.size());
    std::copy(cdb.begin(), cdb.end(), srb.CDBByte);
    std::vector<uint8_t> buf = out ? *out : std::vector<uint8_t>(inLength);
    srb.SRB_Flags = out ? SRB_DIR_OUT : inLength ? SRB_DIR_IN : 0;
    srb.SRB_BufLen = static_cast<uint32_t>(buf.size());
    srb.SRB_BufPointer = buf.empty() ? nullptr : buf.data();
    send_(&srb);
    Result r;
    r.status = srb.SRB_Status;
    r.key = srb.SenseArea[2] & 0x0F;
    r.asc = srb.SenseArea[12];
    r.ascq = srb.SenseArea[13];
    r.data = buf;
    return r;
  }

  TempDir dir_;
  void* handle_ = nullptr;
  GetASPI32SupportInfoFn info_ = nullptr;
  SendASPI32CommandFn send_ = nullptr;
};

TEST_F(AspiLibrary, EntryPointsAndIdentity) {
  // The low byte counts host adapters, here one, and bits 8 to 15 hold the completion status.
  uint32_t info = info_();
  EXPECT_EQ((info >> 8) & 0xFF, static_cast<uint32_t>(SS_COMP));
  EXPECT_EQ(info & 0xFF, 1u);
  SRB_GDEVBlock dev{};
  dev.SRB_Cmd = SC_GET_DEV_TYPE;
  EXPECT_EQ(send_(&dev), static_cast<uint32_t>(SS_COMP));
  EXPECT_EQ(dev.SRB_DeviceType, DTYPE_CDROM);
  // A standard INQUIRY of 96 bytes returns device type 5 in byte 0 and the vendor in bytes 8 to
  // 13.
  auto inq = exec({0x12, 0, 0, 0, 96, 0}, 96);
  ASSERT_TRUE(inq.ok());
  EXPECT_EQ(inq.data[0], 0x05);
  EXPECT_EQ(std::string(inq.data.begin() + 8, inq.data.begin() + 14), "VANTOR");
  // TEST UNIT READY with no disc reports not ready, medium not present.
  EXPECT_EQ(senseText(exec({0x00, 0, 0, 0, 0, 0})), "2/3A/01");
  EXPECT_EQ(senseText(exec({0xFF, 0, 0, 0, 0, 0})), "5/20/00") << "unknown operation code";
}

TEST_F(AspiLibrary, XorrisoImageBurntAndReadBack) {
  ASSERT_TRUE(vantor::test::peer("xorriso"));
  ASSERT_TRUE(vantor::test::peer("isoinfo"));
  fs::path src = dir_.path() / "src";
  fs::create_directories(src);
  {
    std::ofstream(src / "readme.txt") << "burnt on the virtual bus\n";
    std::ofstream big(src / "data.bin", std::ios::binary);
    auto d = WriterTest::pattern(300, 5);
    big.write(reinterpret_cast<const char*>(d.data()), static_cast<std::streamsize>(d.size()));
  }
  fs::path iso = dir_.path() / "in.iso";
  std::string mk = "xorriso -as mkisofs -quiet -V VBUSTEST -J -o '" + iso.string() + "' '" + src.string() +
                   "' 2>/dev/null";
  ASSERT_EQ(std::system(mk.c_str()), 0);
  std::ifstream in(iso, std::ios::binary);
  std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The image must be whole 2048-byte blocks, since it is written block by block below.
  ASSERT_EQ(image.size() % 2048, 0u);

  ASSERT_EQ(info_() & 0xFF, 1u); // creates the bus folder with its default writer
  EXPECT_EQ(senseText(exec({0x00, 0, 0, 0, 0, 0})), "2/3A/01");
  // Puts a blank DVD+R into the default device's folder behind the library's back.
  insertMedium(deviceStateDir(dir_.path(), Address{}), InsertOptions{MediumKind::DvdPlusR, false, {}, {}});
  // The change is reported once as a unit attention before the drive reads as ready.
  EXPECT_EQ(senseText(exec({0x00, 0, 0, 0, 0, 0})), "6/28/00");
  uint32_t blocks = static_cast<uint32_t>(image.size() / 2048);
  // Writes with WRITE(10) in runs of up to 32 blocks, so 100 blocks go as 32, 32, 32 and 4. The
  // LBA goes big-endian into bytes 2 to 5 and the count into byte 8.
  for (uint32_t at = 0; at < blocks; at += 32) {
    uint32_t n = std::min<uint32_t>(32, blocks - at);
    std::vector<uint8_t> chunk(image.begin() + at * 2048, image.begin() + (at + n) * 2048);
    auto l = be(at, 4);
    ASSERT_TRUE(exec({0x2A, 0, l[0], l[1], l[2], l[3], 0, 0, static_cast<uint8_t>(n), 0}, 0, &chunk).ok());
  }
  // SYNCHRONIZE CACHE, and then two CLOSE TRACK/SESSION commands: function 1 for track 1, then
  // function 5 with no track number.
  ASSERT_TRUE(exec({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}).ok());
  ASSERT_TRUE(exec({0x5B, 0, 0x01, 0, 0, 1, 0, 0, 0, 0}).ok());
  ASSERT_TRUE(exec({0x5B, 0, 0x05, 0, 0, 0, 0, 0, 0, 0}).ok());

  fs::path out = dir_.path() / "out.iso";
  // The exported image must have as many blocks as were burnt and match the original image byte
  // for byte.
  EXPECT_EQ(exportImage(deviceStateDir(dir_.path(), Address{}), 1, out), blocks);
  std::ifstream back(out, std::ios::binary);
  std::vector<uint8_t> exported((std::istreambuf_iterator<char>(back)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(exported == image);
  // A second program must still find the volume ID in the exported image.
  std::string cmd = "isoinfo -d -i '" + out.string() + "' | grep -q 'Volume id: VBUSTEST'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

} // namespace
} // namespace vantor::vbus::test
