#pragma once
// FTP replies as RFC 959 has them: a line of three digits and a blank, or a multi-line
// reply that starts with "ddd-" and ends with the line that starts with the same "ddd ".
// The parts here only read text; the client feeds them the lines it receives.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantor::backup {

struct TFtpReply {
  int code = 0;     // 999 when the first line does not start with three digits
  std::string text; // the first line from its fifth character on
};

// Longest line and most lines of one reply a server may send; more is a protocol error,
// so a hostile server cannot make the client collect text without end.
inline constexpr std::size_t kFtpMaxLine = 8192;
inline constexpr int kFtpMaxReplyLines = 1000;

// Collects the lines of one reply.
class TFtpReplyParser {
public:
  // Adds a line (without CR LF). Returns true once the reply is complete; throws
  // TUFTPException (Protocol) for a reply that grows past the limits.
  bool addLine(std::string_view line);
  bool complete() const { return complete_; }
  const TFtpReply &reply() const { return reply_; }
  void reset() { *this = TFtpReplyParser(); }

private:
  TFtpReply reply_;
  bool started_ = false;
  bool complete_ = false;
  bool multiLine_ = false;
  int lines_ = 0;
};

// Splits received bytes into lines: LF ends a line, a CR before it is dropped.
class TFtpLineSplitter {
public:
  // Takes bytes until a line is complete; returns how many bytes were used. line() then
  // holds the line until the next call. Throws TUFTPException (Protocol) past kFtpMaxLine.
  std::size_t feed(const char *data, std::size_t size);
  bool lineReady() const { return ready_; }
  std::string takeLine();

private:
  std::string line_;
  bool ready_ = false;
};

// The data port of a "227" reply: six numbers "h1,h2,h3,h4,p1,p2", in parentheses or
// after the first digit. The address in it is not returned: the data connection always
// goes to the server the control connection reached.
std::optional<std::uint16_t> parsePasvPort(std::string_view text);
// The data port of a "229" reply: "(|||port|)" with any delimiter in place of "|".
std::optional<std::uint16_t> parseEpsvPort(std::string_view text);

} // namespace vantor::backup
