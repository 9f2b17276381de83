#pragma once
// TU_FTP: a small FTP client (RFC 959) for storing and fetching one archive: one control
// connection, passive data connections, binary type. With TLS (RFC 4217) the control
// connection is secured before the login and every data connection is protected (PROT P)
// and resumes the control connection's TLS session, as many servers require.
//
// The data connection always goes to the address of the control connection's peer; only
// the port comes from the server's EPSV or PASV reply, so a server cannot make the client
// connect elsewhere. The password is sent only after TLS is up (or when the user chose
// plain FTP) and never appears in a message.

#include "backup/ftp_connection.h"
#include "backup/ftp_error.h"
#include "backup/ftp_reply.h"
#include "backup/net_channel.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vantor::backup {

class TU_FTP {
public:
  // cancelled is asked while the client waits (any thread may make it true).
  explicit TU_FTP(std::function<bool()> cancelled = {});
  // Drops both connections without waiting (after a failure); see Quit for the polite end.
  ~TU_FTP();
  TU_FTP(const TU_FTP &) = delete;
  TU_FTP &operator=(const TU_FTP &) = delete;

  // Resolves, connects, secures (unless plain), logs in and sets the binary type.
  void Connect(const TFTPConnection &connection);
  // Changes to the path's folder ("/"-separated; created when storing) and opens the data
  // connection for storing or fetching its file name.
  void StartStore(const std::string &path);
  void StartRetrieve(const std::string &path);
  // Sends all bytes on the data connection; a full server throws StorageFull.
  void Send(const void *bytes, std::size_t n);
  // Receives n bytes; fewer only at the end of the file (the server confirmed it).
  std::size_t Receive(void *buffer, std::size_t n);
  // Ends a store or a complete fetch: closes the data connection and checks the reply
  // (and, after a store, the size the server reports, where it reports one).
  void FinishTransfer();
  // Ends a fetch stopped before the end of the file; the server's complaint is expected.
  void AbandonTransfer();
  // Says goodbye (QUIT) and closes the control connection; never throws.
  void Quit();

  // The text of the last reply (after its code).
  const std::string &LastReply() const { return lastReply_.text; }
  // Where the last data connection went ("address port"), and whether it resumed TLS.
  std::string DataPeer() const { return dataPeer_; }
  bool DataSessionResumed() const { return dataResumed_; }

private:
  TFtpReply command(const std::string &line);
  TFtpReply readReply();
  TFtpReply readReply(std::chrono::milliseconds timeout);
  [[noreturn]] void refused(const std::string &what, const TFtpReply &reply);
  void secureControl();
  void changeFolder(const std::string &folder, bool create);
  void openData();
  void startTransfer(const std::string &verb, const std::string &path, bool create);
  void transferFailed(const TUFTPException &failure);

  TNetLimits limits_;
  TNetChannel control_;
  TNetChannel data_;
  std::unique_ptr<TTlsContext> tls_;
  TFtpLineSplitter splitter_;
  std::string pending_; // received control bytes not yet split into lines
  TFtpReply lastReply_;
  std::string verb_;            // STOR or RETR of the open transfer
  std::string name_;            // and its file name
  std::uint64_t bytesSent_ = 0; // by this store
  bool replyPending_ = false;   // the transfer's final reply is still to come
  std::string dataPeer_;
  bool dataResumed_ = false;
};

// A server path split at its last "/": the folder (may be empty) and the file name.
std::pair<std::string, std::string> splitServerPath(const std::string &path);

} // namespace vantor::backup
