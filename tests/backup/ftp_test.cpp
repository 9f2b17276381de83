// The FTP target: the reply parser, the client against scripted servers that misbehave,
// and backup, verify, restore and catalog against a real FTP server (pyftpdlib) on the
// loopback interface, plain and with TLS.

#include "backup/errors.h"
#include "backup/ftp_client.h"
#include "backup/ftp_reply.h"
#include "backup/name_lookup.h"
#include "backup/zidiz_ovu.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <future>
#include <netinet/in.h>
#include <thread>

#include "backup/ftp_test_server.h"
#include "backup/test_util.h"

using namespace vantor::backup;
namespace fs = std::filesystem;
using test::LocalFtpServer;
using test::ScriptedFtpServer;
using test::TempDir;

namespace {

// Feeds lines until the parser reports a whole reply and stores in used how many lines that took,
// counting the one that completed it; a reply still incomplete after the last line fails the test
// through complete().
TFtpReply parse(const std::vector<std::string> &lines, std::size_t *used = nullptr) {
  TFtpReplyParser parser;
  std::size_t n = 0;
  for (const auto &line : lines) {
    ++n;
    if (parser.addLine(line)) break;
  }
  if (used) *used = n;
  EXPECT_TRUE(parser.complete());
  return parser.reply();
}

TEST(FtpReply, SingleMultiLineAndBrokenReplies) {
  struct Case {
    std::vector<std::string> lines;
    int code;
    std::string text;
    std::size_t used;
  } cases[] = {
      {{"220 Ready"}, 220, "Ready", 1},
      {{"230"}, 230, "", 1},
      // RFC 959: the reply ends only at the same code followed by a blank.
      {{"220-Welcome", "to the server", "220-still going", " 221 not the end", "220 Ready", "331 next"},
       220,
       "Welcome",
       5},
      {{"211-Features:", "230 looks like a code", "211"}, 211, "Features:", 3},
      {{"abc not a number"}, 999, "not a number", 1},
      {{"12"}, 999, "", 1},
      {{"500-"}, 500, "", 0}, // incomplete: no end line given
  };
  for (const auto &c : cases) {
    // A used of 0 marks a reply that never ends: every line must leave the parser waiting.
    if (c.used == 0) {
      TFtpReplyParser parser;
      for (const auto &l : c.lines) EXPECT_FALSE(parser.addLine(l));
      continue;
    }
    std::size_t used = 0;
    const TFtpReply r = parse(c.lines, &used);
    EXPECT_EQ(r.code, c.code) << c.lines.front();
    EXPECT_EQ(r.text, c.text) << c.lines.front();
    EXPECT_EQ(used, c.used) << c.lines.front();
  }
}

TEST(FtpReply, LinesEndAtLfWithCrDroppedAndHaveALimit) {
  TFtpLineSplitter s;
  // "220 a\r\n" is 7 bytes: feed stops after the first LF and returns 7, so the caller feeds the
  // rest again, and takeLine gives the line without its CR or LF.
  const std::string bytes = "220 a\r\n221 b\n";
  std::size_t used = s.feed(bytes.data(), bytes.size());
  EXPECT_EQ(used, 7u);
  EXPECT_EQ(s.takeLine(), "220 a");
  used += s.feed(bytes.data() + used, bytes.size() - used);
  EXPECT_EQ(s.takeLine(), "221 b");
  EXPECT_EQ(used, bytes.size());
  // A line longer than kFtpMaxLine throws while feeding, and a multi-line reply running past
  // kFtpMaxReplyLines throws in addLine, so neither buffer can grow without bound.
  const std::string endless(kFtpMaxLine + 10, 'x');
  TFtpLineSplitter t;
  EXPECT_THROW(t.feed(endless.data(), endless.size()), TUFTPException);
  TFtpReplyParser p;
  p.addLine("220-start");
  EXPECT_THROW(for (int i = 0; i < kFtpMaxReplyLines + 1; ++i) p.addLine("more"), TUFTPException);
}

// The PASV port is the fifth number times 256 plus the sixth: 19*256+137 = 5001 and 4*256+1 =
// 1025; a number above 255, a port of 0 or fewer than six numbers is refused, and parentheses are
// optional.
TEST(FtpReply, PassiveReplies) {
  struct Case {
    const char *text;
    int port; // 0: refused
  } pasv[] = {
      {"Entering Passive Mode (192,0,2,5,19,137)", 5001},
      {"Entering Passive Mode (127,0,0,1,0,21).", 21},
      {"Entering Passive Mode 10,1,2,3,4,1", 1025},
      {"Entering Passive Mode (1,2,3,4,0,0)", 0},
      {"Entering Passive Mode (1,2,3,4,256,1)", 0},
      {"Entering Passive Mode (1,2,3,4,5)", 0},
      {"no numbers", 0},
      {"(1,2,3,4,5,6666)", 0},
  };
  for (const auto &c : pasv) {
    auto port = parsePasvPort(c.text);
    EXPECT_EQ(port.value_or(0), c.port) << c.text;
  }
  // EPSV takes any delimiter repeated as in (|||port|), so (!!!65535!) works; a port above 65535
  // or of 0, another field layout and an unclosed reply are refused.
  struct Case6 {
    const char *text;
    int port;
  } epsv[] = {
      {"Entering Extended Passive Mode (|||6446|)", 6446},
      {"Entering Extended Passive Mode (!!!65535!)", 65535},
      {"(|||65536|)", 0},
      {"(|||0|)", 0},
      {"(||1|2|)", 0},
      {"(|||12|", 0},
      {"(1116461)", 0},
      {"(", 0},
  };
  for (const auto &c : epsv) {
    auto port = parseEpsvPort(c.text);
    EXPECT_EQ(port.value_or(0), c.port) << c.text;
  }
}

// Plain FTP to the loopback at port, as user "user" with password "pw"; the time-out defaults to
// 5000 ms and the silent-server test lowers it.
TFTPConnection plainTo(int port, int timeoutMs = 5000) {
  TFTPConnection c("127.0.0.1", port, "user", "pw");
  c.Security = TFTPSecurity::Plain;
  c.TimeoutMs = timeoutMs;
  return c;
}

// The login a script answers up to the data connection.
void loginPlain(ScriptedFtpServer::Session &s) {
  // The greeting's middle line carries no code, so only "220 Ready" ends it; each hear() takes one
  // command from the client before the script answers.
  s.say("220-Welcome");
  s.say("  to a scripted server");
  s.say("220 Ready");
  s.hear(); // USER
  s.say("331 Password please");
  s.hear(); // PASS
  s.say("230 In");
  s.hear(); // TYPE I
  s.say("200 Binary");
}

// A 230 answer to USER must make the client skip PASS; a name without a folder must bring no CWD,
// and once both EPSV and PASV are refused StartRetrieve throws.
TEST(FtpClient, MultiLineGreetingLoginWithout230PasswordAndNoEmptyCwd) {
  ScriptedFtpServer server([](ScriptedFtpServer::Session &s) {
    s.say("220-Welcome");
    s.say("220-more");
    s.say("220 Ready");
    s.hear(); // USER
    s.say("230 No password needed");
    s.hear();
    s.say("200 Binary");
    s.hear(); // EPSV, or CWD
    s.say("500 Unknown");
    s.hear(); // PASV
    s.say("500 Unknown");
    s.hear(); // QUIT
    s.say("221 Bye");
  });
  TU_FTP ftp;
  ftp.Connect(plainTo(server.port()));
  EXPECT_THROW(ftp.StartRetrieve("archive"), TUFTPException);
  ftp.Quit();
  const auto heard = server.heard();
  ASSERT_GE(heard.size(), 5u);
  EXPECT_EQ(heard[0], "USER user");
  EXPECT_EQ(heard[1], "TYPE I"); // no PASS after 230
  EXPECT_EQ(heard[2], "EPSV");   // no "CWD " for a path without a folder
  EXPECT_EQ(heard[3], "PASV");   // the fallback on IPv4
  EXPECT_EQ(heard[4], "QUIT");
}

TEST(FtpClient, APasvAddressOfAnotherHostStillConnectsToTheServer) {
  ScriptedFtpServer server([](ScriptedFtpServer::Session &s) {
    loginPlain(s);
    s.hear(); // CWD
    s.say("250 OK");
    s.hear(); // EPSV
    s.say("502 No EPSV here");
    s.hear(); // PASV
    const int port = s.listenData();
    s.say("227 Entering Passive Mode (192,0,2,5," + std::to_string(port / 256) + "," +
          std::to_string(port % 256) + ")");
    const int data = s.acceptData();
    s.hear(); // RETR
    s.say("150 Here it comes");
    (void)::send(data, "archive bytes", 13, MSG_NOSIGNAL);
    s.closeData();
    s.say("226 Done");
    s.hear();
    s.say("221 Bye");
  });
  TU_FTP ftp;
  ftp.Connect(plainTo(server.port()));
  ftp.StartRetrieve("backups/night/Backup");
  // DataPeer must start with the control peer's address, not with the one the reply named.
  EXPECT_EQ(ftp.DataPeer().rfind("127.0.0.1 port ", 0), 0u) << ftp.DataPeer();
  char buf[64];
  EXPECT_EQ(ftp.Receive(buf, sizeof buf), 13u); // the end, confirmed by 226
  EXPECT_EQ(std::string(buf, 13), "archive bytes");
  ftp.Quit();
  const auto heard = server.heard();
  // Commands heard in order: USER, PASS, TYPE I, CWD, EPSV, PASV, RETR; the folder goes to CWD and
  // only the last name to RETR.
  EXPECT_EQ(heard[3], "CWD backups/night");
  EXPECT_EQ(heard[6], "RETR Backup");
}

// The server never answers USER: with a 300 ms time-out Connect must end with a Timeout fault well
// within 5 seconds.
TEST(FtpClient, ASilentServerTimesOutAndACancelEndsTheWait) {
  ScriptedFtpServer server([](ScriptedFtpServer::Session &s) {
    s.say("220 Ready");
    s.hear(); // USER: never answered
    s.hear();
  });
  TU_FTP ftp;
  const auto start = std::chrono::steady_clock::now();
  try {
    ftp.Connect(plainTo(server.port(), 300));
    FAIL() << "no time-out";
  } catch (const TUFTPException &e) {
    EXPECT_EQ(e.fault(), TFtpFault::Timeout);
    EXPECT_NE(std::string(e.what()).find("did not answer"), std::string::npos) << e.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ftp.Quit();

  // Cancelled once connected, while the greeting is awaited.
  std::atomic<bool> connected{false};
  ScriptedFtpServer silent([&connected](ScriptedFtpServer::Session &s) {
    connected = true;
    s.hear();
  });
  // The cancel callback turns true once the server has accepted the connection, and as no greeting
  // ever comes, the wait for it can end only through this cancel.
  TU_FTP cancelled([&connected] { return connected.load(); });
  try {
    cancelled.Connect(plainTo(silent.port()));
    FAIL() << "not cancelled";
  } catch (const TUFTPException &e) {
    EXPECT_EQ(e.fault(), TFtpFault::Cancelled);
  }
}

// A name server that never answers: the lookup is given up on by the time-out or a cancel,
// while the system's lookup is still blocked (it is released only at the end).
TEST(FtpNameLookup, AHangingLookupEndsByTimeOutOrCancelAndAnUnknownNameSaysSo) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> started{0};
  // Blocks until release is set at the end of the test and counts its calls in started, so the
  // canceller knows when the lookup is under way.
  const TLookupFunction hanging = [released, &started](const std::string &, int) {
    ++started;
    released.wait();
    return std::vector<TResolvedAddress>{};
  };
  struct Case {
    std::chrono::milliseconds timeout;
    bool cancel;
    TFtpFault fault;
    std::string text;
  } cases[] = {
      {std::chrono::milliseconds(200), false, TFtpFault::Timeout,
       "Couldn't resolve hostname ftp.example (no answer"},
      {std::chrono::minutes(10), true, TFtpFault::Cancelled, "Cancelled while looking up ftp.example"},
  };
  // The first case can end only by its 200 ms time-out; the second has a ten-minute limit, so only
  // the canceller, which first waits for the lookup to start, can end it during the test.
  for (const auto &c : cases) {
    std::atomic<bool> cancel{false};
    TNetLimits limits{c.timeout, [&cancel] { return cancel.load(); }};
    std::thread canceller([&] {
      if (!c.cancel) return;
      while (started.load() == 0) std::this_thread::yield();
      cancel = true;
    });
    try {
      ResolveHost("ftp.example", 21, limits, hanging);
      ADD_FAILURE() << "the lookup returned";
    } catch (const TUFTPException &e) {
      EXPECT_EQ(e.fault(), c.fault);
      EXPECT_EQ(std::string(e.what()).rfind(c.text, 0), 0u) << e.what();
    }
    canceller.join();
  }
  // Set only after both cases, so the lookups still blocked can return.
  release.set_value();

  // An empty address list is reported as a Network fault with exactly this text.
  const TLookupFunction unknown = [](const std::string &, int) { return std::vector<TResolvedAddress>{}; };
  try {
    ResolveHost("no-such-host.invalid", 21, TNetLimits{}, unknown);
    ADD_FAILURE() << "an unknown name resolved";
  } catch (const TUFTPException &e) {
    EXPECT_EQ(e.fault(), TFtpFault::Network);
    EXPECT_STREQ(e.what(), "Couldn't resolve hostname no-such-host.invalid");
  }
  // The system's lookup of a literal address, in the port given.
  const auto local = ResolveHost("127.0.0.1", 2121, TNetLimits{});
  ASSERT_FALSE(local.empty());
  ASSERT_EQ(local.front().address.ss_family, AF_INET);
  EXPECT_EQ(ntohs(reinterpret_cast<const sockaddr_in &>(local.front().address).sin_port), 2121);
}

// The server sends 4 bytes, closes the data connection and answers 426; Receive must throw with
// that reply in its text instead of returning the 4 bytes as a whole archive.
TEST(FtpClient, DroppedConnectionsMidTransferAreErrorsNotHangsOrSignals) {
  // The data connection ends early and the server says why.
  ScriptedFtpServer early([](ScriptedFtpServer::Session &s) {
    loginPlain(s);
    s.hear(); // EPSV
    const int port = s.listenData();
    s.say("229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)");
    const int data = s.acceptData();
    s.hear(); // RETR
    s.say("150 Sending");
    (void)::send(data, "part", 4, MSG_NOSIGNAL);
    s.closeData();
    s.say("426 Connection closed; transfer aborted");
    s.hear();
  });
  {
    TU_FTP ftp;
    ftp.Connect(plainTo(early.port()));
    ftp.StartRetrieve("Backup");
    char buf[32768];
    try {
      ftp.Receive(buf, sizeof buf);
      FAIL() << "a cut transfer passed";
    } catch (const TUFTPException &e) {
      EXPECT_NE(std::string(e.what()).find("RETR resulted in 426"), std::string::npos) << e.what();
    }
  }

  // The server drops both connections while the client stores: the client must neither
  // die of SIGPIPE nor wait.
  ScriptedFtpServer dropped([](ScriptedFtpServer::Session &s) {
    loginPlain(s);
    s.hear(); // EPSV
    const int port = s.listenData();
    s.say("229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)");
    s.acceptData();
    s.hear(); // STOR
    s.say("150 Go ahead");
    s.closeData();
    s.closeControl();
  });
  // The server has closed both connections, so sending up to 1000 blocks of 32768 bytes must end
  // in a Closed or Network fault, never in SIGPIPE or an endless wait.
  TU_FTP ftp;
  ftp.Connect(plainTo(dropped.port()));
  ftp.StartStore("Backup");
  const std::string block(32768, 'x');
  try {
    for (int i = 0; i < 1000; ++i) ftp.Send(block.data(), block.size());
    ftp.FinishTransfer();
    FAIL() << "the store succeeded";
  } catch (const TUFTPException &e) {
    EXPECT_TRUE(e.fault() == TFtpFault::Closed || e.fault() == TFtpFault::Network) << e.what();
  }
  ftp.Quit();
}

// Stores against a script that answers the end of the transfer with `ending` (or, with
// an empty one, drops the control connection while the data still flows), and claims to
// hold only 1,000 bytes when asked for the size.
void storeAgainst(const std::string &ending, TFtpFault expected, const std::string &text) {
  ScriptedFtpServer server([ending](ScriptedFtpServer::Session &s) {
    loginPlain(s);
    s.hear(); // EPSV
    const int port = s.listenData();
    s.say("229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)");
    s.acceptData();
    s.hear(); // STOR
    s.say("150 Go ahead");
    // With an empty ending the control connection closes before the data is drained; otherwise the
    // data is drained and closed first and the ending sent after it. A SIZE command, if it comes
    // next, is answered with 1000.
    if (ending.empty()) s.closeControl();
    s.drainData();
    s.closeData();
    if (!ending.empty()) s.say(ending);
    if (s.hear().rfind("SIZE", 0) == 0) {
      s.say("213 1000"); // less than was sent
      s.hear();
    }
  });
  TU_FTP ftp;
  ftp.Connect(plainTo(server.port()));
  ftp.StartStore("Backup");
  const std::string block(32768, 'x');
  try {
    // Eight blocks of 32768 bytes, 262144 bytes in all, the figure the last case's message quotes.
    for (int i = 0; i < 8; ++i) ftp.Send(block.data(), block.size());
    ftp.FinishTransfer();
    FAIL() << "the store succeeded";
  } catch (const TUFTPException &e) {
    EXPECT_EQ(e.fault(), expected) << e.what();
    EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
  }
  ftp.Quit();
}

// 552 maps to StorageFull and 451 to Refused; a closed control connection and a 226 whose SIZE
// shows only 1000 of 262144 bytes both map to Closed.
TEST(FtpClient, AStoreTheServerDoesNotConfirmWholeFailsAndAFullServerSaysSo) {
  storeAgainst("552 Exceeded storage allocation", TFtpFault::StorageFull, "Close file resulted in 552");
  storeAgainst("451 Local error", TFtpFault::Refused, "Close file resulted in 451");
  storeAgainst("", TFtpFault::Closed, "closed the control connection");
  storeAgainst("226 Transfer complete", TFtpFault::Closed, "stored 1000 of 262144 bytes");
}

} // namespace
