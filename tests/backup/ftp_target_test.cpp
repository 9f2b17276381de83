// Backup, verify, restore and catalog through the FTP target against a real FTP server
// (pyftpdlib) on the loopback interface: plain FTP, TLS trusted through a test CA, and
// TLS trusted through a pinned fingerprint; and the failures a user meets first.

#include "backup/ftp_client.h"
#include "backup/zidiz_ovu.h"

#include <gtest/gtest.h>

#include "backup/ftp_test_server.h"
#include "backup/test_util.h"

using namespace vantor::backup;
namespace fs = std::filesystem;
using test::LocalFtpServer;
using test::TempDir;
using test::TestCertificates;

namespace {

// The files every setup writes into the source folder: an empty one, a three-byte one, one of
// exactly 32768 bytes (a single block), and two in subfolders, the last mixing random and text
// content.
const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"empty.txt", ""},
    {"abc.txt", "abc"},
    {"block.bin", test::randomBytes(32768, 1)},
    {"docs/report.txt", test::textBytes(150000, 3)},
    {"large/mixed.bin", test::randomBytes(100000, 5) + test::textBytes(300000, 6)},
};

// Picks both how the test server runs and how the client trusts it: plain FTP, explicit TLS
// checked against the test CA file, or explicit TLS checked against a pinned certificate
// fingerprint.
enum class Trust { Plain, CA, Pin };

// Members are destroyed in reverse order, so the engine goes first, then the server, and the
// temporary folders, including the server's root, only after the server has stopped.
struct FtpSetup {
  TempDir root{"ftp-root"}, src{"ftp-src"}, out{"ftp-out"};
  std::unique_ptr<LocalFtpServer> server;
  TZIdizOvu z;
  std::vector<std::string> errors;

  // Writes kFiles into the source folder, starts a server on host over the root folder and points
  // the engine at it; host defaults to the IPv4 loopback, and the IPv6 test passes "::1".
  explicit FtpSetup(Trust trust, const std::string &host = "127.0.0.1") {
    for (const auto &[name, data] : kFiles) test::writeFile(src.path() / name, data);
    server = std::make_unique<LocalFtpServer>(root.path(),
                                              trust == Trust::Plain ? LocalFtpServer::Security::Plain
                                                                    : LocalFtpServer::Security::Tls,
                                              host);
    TFTPConnection c(host, server->port(), LocalFtpServer::kUser, LocalFtpServer::kPassword);
    // Trust::Plain also runs the server without TLS, so client and server always agree on the
    // security mode; only the two TLS kinds add a CA file or a fingerprint.
    c.Security = trust == Trust::Plain ? TFTPSecurity::Plain : TFTPSecurity::ExplicitTLS;
    if (trust == Trust::CA) c.CAFile = TestCertificates::get().caFile.string();
    if (trust == Trust::Pin) c.Fingerprint = TestCertificates::get().fingerprint;
    c.TimeoutMs = 10000;
    z.setFTPConnection(c);
    z.setBackupToFTP(true);
    z.setIncludeNames({src.str() + "/*.* /S"});
    // A path relative to the server's root whose folders do not exist yet; the archive lands at
    // root/backups/nightly/Backup.
    z.setBackupDestination("backups/nightly");
    z.setArchiveBaseName("Backup");
  }
};

class FtpRoundTrip : public ::testing::TestWithParam<Trust> {};

// Compression, encryption and a comment all go through the FTP target; the stored size must be
// whole 32768-byte blocks, the catalog must list all five files and return the comment, and a
// changed source file must make Verify return 98 instead of 0.
TEST_P(FtpRoundTrip, BackupVerifyRestoreAndCatalog) {
  FtpSetup s(GetParam());
  s.z.setCompressData(TCompressData::CDM_QuickCompression);
  s.z.setEncryptData(true);
  s.z.setEncryptKey("correct horse battery");
  s.z.setComment("over the network");
  ASSERT_EQ(s.z.Backup(), 0) << s.z.LastFailure();
  const fs::path stored = s.root.path() / "backups/nightly/Backup";
  ASSERT_TRUE(fs::exists(stored)) << "the server folders are made as needed";
  EXPECT_EQ(fs::file_size(stored) % 32768, 0u);

  EXPECT_EQ(s.z.Verify(), 0);
  ASSERT_EQ(s.z.Catalog(), 0);
  EXPECT_EQ(s.z.FileList().size(), kFiles.size());
  EXPECT_EQ(s.z.Comment(), "over the network");

  s.z.setRedirectRestore(true);
  s.z.setRestoreTo(s.out.str());
  s.z.setIncludeNames({"*.*"});
  s.z.setRecurseSubDir(true);
  ASSERT_EQ(s.z.Restore(), 0);
  // A redirected restore recreates each file's full source path below the restore folder, so the
  // source path loses its leading '/' before it is joined to the output folder.
  const std::string rel = s.src.str().substr(1);
  for (const auto &[name, data] : kFiles) EXPECT_EQ(test::readFile(s.out.path() / rel / name), data) << name;

  test::writeFile(s.src.path() / "abc.txt", "changed");
  EXPECT_EQ(s.z.Verify(), 98);
}

// The name generator gives each instantiation a readable suffix instead of a numeric index.
INSTANTIATE_TEST_SUITE_P(Trusts, FtpRoundTrip, ::testing::Values(Trust::Plain, Trust::CA, Trust::Pin),
                         [](const auto &info) {
                           return std::string(info.param == Trust::Plain ? "Plain"
                                              : info.param == Trust::CA  ? "TlsTestCA"
                                                                         : "TlsPinnedFingerprint");
                         });

TEST(FtpTarget, OverIPv6WithEpsv) {
  // Hosts without an IPv6 loopback cannot run this one.
  const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  // Binding a socket to ::1 with port 0 succeeds only where the IPv6 loopback exists; the socket
  // only probes and is closed at once.
  const bool v6 = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  if (fd >= 0) ::close(fd);
  if (!v6) GTEST_SKIP() << "no IPv6 loopback";
  // With an IPv6 host only the extended passive reply can carry the data port, since PASV's six
  // numbers hold an IPv4 address.
  FtpSetup s(Trust::CA, "::1");
  ASSERT_EQ(s.z.Backup(), 0);
  EXPECT_EQ(s.z.Catalog(), 0);
  EXPECT_EQ(s.z.FileList().size(), kFiles.size());
}

// The file holds 8 bytes, so one Receive into a 64-byte buffer returns them all;
// DataSessionResumed then tells whether the TLS data connection reused the control connection's
// session.
TEST(FtpTarget, TlsDataConnectionsResumeTheControlSession) {
  TempDir root("ftp-root");
  test::writeFile(root.path() / "file", "contents");
  LocalFtpServer server(root.path(), LocalFtpServer::Security::Tls);
  TFTPConnection c("127.0.0.1", server.port(), LocalFtpServer::kUser, LocalFtpServer::kPassword);
  c.CAFile = TestCertificates::get().caFile.string();
  TU_FTP ftp;
  ftp.Connect(c);
  ftp.StartRetrieve("file");
  char buf[64];
  EXPECT_EQ(ftp.Receive(buf, sizeof buf), 8u);
  EXPECT_TRUE(ftp.DataSessionResumed()) << "servers that insist on session reuse would refuse this transfer";
  ftp.Quit();
}

// The failure's own text reaches the operation's messages: the result code alone (15)
// does not tell a wrong password from a missing archive.
struct Messages : TOperationSink {
  std::vector<std::string> texts;
  void progressed(const TEngineProgress &) override {}
  void message(vantor::platform::Severity, const std::string &text) override { texts.push_back(text); }
  void finished(int, const std::string &) override {}
  bool has(const std::string &part) const {
    for (const auto &t : texts)
      if (t.find(part) != std::string::npos) return true;
    return false;
  }
  std::string all() const {
    std::string s;
    for (const auto &t : texts) s += t + "\n";
    return s;
  }
};

TEST(FtpTarget, FailuresSayWhatWentWrong) {
  FtpSetup s(Trust::CA);
  Messages m;
  s.z.setOperationSink(&m);

  // No archive there yet: RETR 550.
  fs::create_directories(s.root.path() / "backups/nightly");
  // The folder exists but holds no archive yet, so Catalog fails with 15 and the message must
  // carry the server's 550 answer to RETR; the Backup after it creates the archive every later
  // case reads.
  EXPECT_EQ(s.z.Catalog(), 15);
  EXPECT_TRUE(m.has("Cannot create a FTP connection: RETR resulted in 550")) << m.all();
  ASSERT_EQ(s.z.Backup(), 0);

  // Each case changes one setting of a working connection and names a fragment its failure message
  // must contain; all of them make Catalog return the same 15.
  struct Case {
    const char *what;
    std::function<void(TFTPConnection &)> change;
    const char *expected;
  } cases[] = {
      {"wrong password", [](TFTPConnection &c) { c.Password = "wrong"; }, "PASS resulted in 530"},
      {"pin of another certificate", [](TFTPConnection &c) { c.Fingerprint = std::string(64, 'A'); },
       "does not match the pinned fingerprint"},
      {"no trust for the test CA", [](TFTPConnection &c) { c.CAFile.clear(); }, "certificate is not trusted"},
      {"a name the certificate lacks", [](TFTPConnection &c) { c.HostName = "localhost"; },
       "hostname mismatch"},
      {"plain FTP to a server that requires TLS", [](TFTPConnection &c) { c.Security = TFTPSecurity::Plain; },
       "resulted in 5"},
      {"a closed port", [](TFTPConnection &c) { c.Port = 1; },
       "Couldnt open output socket to 127.0.0.1 port 1"},
      {"an unknown host", [](TFTPConnection &c) { c.HostName = "no-such-host.invalid"; },
       "Couldn't resolve hostname no-such-host.invalid"},
  };
  // Every case starts from a copy of this working connection, so no change carries into the next
  // case, and setting it back at the end must make Catalog succeed again.
  const TFTPConnection good = s.z.FTPConnection();
  for (const auto &c : cases) {
    TFTPConnection changed = good;
    c.change(changed);
    s.z.setFTPConnection(changed);
    m.texts.clear();
    EXPECT_EQ(s.z.Catalog(), 15) << c.what;
    EXPECT_TRUE(m.has(c.expected)) << c.what << ":\n" << m.all();
    // Checked for every case, whichever setting made the connection fail.
    EXPECT_FALSE(m.has(LocalFtpServer::kPassword)) << "the password appeared in a message";
  }
  s.z.setFTPConnection(good);
  EXPECT_EQ(s.z.Catalog(), 0);
}

TEST(FtpTarget, ACutArchiveOnTheServerIsAReadErrorNotSuccess) {
  FtpSetup s(Trust::Plain);
  ASSERT_EQ(s.z.Backup(), 0);
  const fs::path stored = s.root.path() / "backups/nightly/Backup";
  // Cutting 40000 bytes, which is not a multiple of 32768, loses data and leaves the last block
  // partial; Restore must then return 9 instead of 0.
  fs::resize_file(stored, fs::file_size(stored) - 40000);
  s.z.setRedirectRestore(true);
  s.z.setRestoreTo(s.out.str());
  s.z.setIncludeNames({"*.*"});
  s.z.setRecurseSubDir(true);
  EXPECT_EQ(s.z.Restore(), 9);
}

} // namespace
