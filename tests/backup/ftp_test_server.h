#pragma once
// FTP servers for the FTP target's tests, both on the loopback interface and both gone
// when their object goes:
//  - LocalFtpServer runs tests/backup/ftp_server.py (pyftpdlib), plain or with explicit
//    TLS under a certificate made for the run by a test CA (TestCertificates);
//  - ScriptedFtpServer plays a script of the test's own on one control connection, for
//    the faults a real server does not show (a PASV reply naming another host, a server
//    that stops answering or drops a connection mid-transfer).

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vantor::backup::test {

// A CA and a server certificate for 127.0.0.1 and ::1 (not for the name "localhost", so
// a host name check has a name to refuse), made once per run.
struct TestCertificates {
  std::filesystem::path folder, caFile, certFile, keyFile;
  std::string fingerprint; // SHA-256 of the server certificate, "AB:CD:..."

  static const TestCertificates &get() {
    static const TestCertificates made = make();
    return made;
  }

private:
  static TestCertificates make() {
    TestCertificates c;
    c.folder = std::filesystem::temp_directory_path() / ("vantor-ftp-certs-" + std::to_string(::getpid()));
    std::filesystem::create_directories(c.folder);
    c.caFile = c.folder / "ca.pem";
    c.certFile = c.folder / "server.pem";
    c.keyFile = c.folder / "server.key";
    const std::string d = c.folder.string();
    std::ofstream(c.folder / "ext.cnf") << "subjectAltName=IP:127.0.0.1,IP:::1\n";
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    const std::string script =
        "cd '" + d + "' && openssl req -x509" + ec +
        " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Vantor test CA'" + " && openssl req" + ec +
        " -keyout server.key -out server.csr -subj /CN=vantor-test-server" +
        " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2" +
        " -extfile ext.cnf -out server.pem" +
        " && openssl x509 -in server.pem -noout -fingerprint -sha256 > fingerprint.txt";
    if (std::system(("(" + script + ") >/dev/null 2>&1").c_str()) != 0)
      throw std::runtime_error("openssl could not make the test certificates (Debian package openssl)");
    std::ifstream in(c.folder / "fingerprint.txt");
    std::string line;
    std::getline(in, line);
    c.fingerprint = line.substr(line.find('=') + 1);
    std::atexit([] { std::filesystem::remove_all(get().folder); });
    return c;
  }
};

class LocalFtpServer {
public:
  static constexpr const char *kUser = "tester";
  static constexpr const char *kPassword = "secret words";

  enum class Security { Plain, Tls };
  LocalFtpServer(const std::filesystem::path &root, Security security,
                 const std::string &host = "127.0.0.1") {
    std::vector<std::string> args = {"/usr/bin/python3", VANTOR_SOURCE_DIR "/tests/backup/ftp_server.py",
                                     "--root",           root.string(),
                                     "--user",           kUser,
                                     "--password",       kPassword,
                                     "--host",           host};
    if (security == Security::Tls) {
      const auto &certs = TestCertificates::get();
      for (const std::string &a :
           {std::string("--cert"), certs.certFile.string(), std::string("--key"), certs.keyFile.string()})
        args.push_back(a);
    }
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      std::vector<char *> argv;
      for (auto &a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    // The first line is the port; nothing within 20 s means the server could not start.
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    char c = 0;
    while (::poll(&p, 1, 20000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) {
      stop();
      throw std::runtime_error(
          "the test FTP server did not start: install the Debian packages python3-pyftpdlib "
          "and python3-openssl (scripts/setup.sh)");
    }
  }
  ~LocalFtpServer() { stop(); }
  LocalFtpServer(const LocalFtpServer &) = delete;
  LocalFtpServer &operator=(const LocalFtpServer &) = delete;
  int port() const { return port_; }

private:
  void stop() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
};

class ScriptedFtpServer {
public:
  // One control connection, as the script's helpers see it.
  class Session {
  public:
    explicit Session(int fd) : fd_(fd) {}
    ~Session() {
      if (data_ >= 0) ::close(data_);
      if (passive_ >= 0) ::close(passive_);
    }
    void say(const std::string &line) {
      const std::string wire = line + "\r\n";
      (void)::send(fd_, wire.data(), wire.size(), MSG_NOSIGNAL);
    }
    // The next command line ("" once the client has gone or after 10 s of silence).
    std::string hear() {
      std::string line;
      char c = 0;
      pollfd p{fd_, POLLIN, 0};
      while (::poll(&p, 1, 10000) > 0 && ::recv(fd_, &c, 1, 0) == 1 && c != '\n')
        if (c != '\r') line += c;
      heard.push_back(line);
      return line;
    }
    // Hears commands, answering each with `reply`, until one starts with `verb`.
    std::string until(const std::string &verb, const std::string &reply = "200 OK") {
      for (;;) {
        std::string line = hear();
        if (line.empty() || line.rfind(verb, 0) == 0) return line;
        say(reply);
      }
    }
    // A data listener on 127.0.0.1; returns its port.
    int listenData() {
      passive_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ::bind(passive_, reinterpret_cast<sockaddr *>(&a), sizeof a);
      ::listen(passive_, 1);
      socklen_t len = sizeof a;
      ::getsockname(passive_, reinterpret_cast<sockaddr *>(&a), &len);
      return ntohs(a.sin_port);
    }
    int acceptData() {
      pollfd p{passive_, POLLIN, 0};
      if (::poll(&p, 1, 10000) > 0) data_ = ::accept4(passive_, nullptr, nullptr, SOCK_CLOEXEC);
      return data_;
    }
    // Reads the data connection to its end; returns the number of bytes.
    std::size_t drainData() {
      std::size_t total = 0;
      char buf[65536];
      pollfd p{data_, POLLIN, 0};
      while (::poll(&p, 1, 10000) > 0) {
        const ssize_t n = ::recv(data_, buf, sizeof buf, 0);
        if (n <= 0) break;
        total += static_cast<std::size_t>(n);
      }
      return total;
    }
    void closeData() {
      if (data_ >= 0) ::close(data_);
      data_ = -1;
    }
    void closeControl() { ::shutdown(fd_, SHUT_RDWR); }
    std::vector<std::string> heard;

  private:
    int fd_;
    int passive_ = -1;
    int data_ = -1;
  };
  using Script = std::function<void(Session &)>;

  explicit ScriptedFtpServer(Script script) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::listen(listener_, 1);
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, script = std::move(script)] {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) return;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      {
        Session session(fd);
        script(session);
        heard_ = session.heard;
      }
      ::close(fd);
    });
  }
  ~ScriptedFtpServer() { join(); }
  int port() const { return port_; }
  // Waits for the script to end; then heard() lists the commands it received.
  const std::vector<std::string> &heard() {
    join();
    return heard_;
  }

private:
  void join() {
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
  }
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::vector<std::string> heard_;
};

} // namespace vantor::backup::test
