/*
 * Reads the control connection's text. TFtpLineSplitter cuts the raw bytes into lines,
 * TFtpReplyParser groups those lines into one reply and takes its code, and two functions extract
 * the data port from PASV and EPSV replies. Line length and line count are both capped, and going
 * past either cap throws a Protocol fault.
 */
#include "backup/ftp_reply.h"

#include "backup/ftp_error.h"

#include <cstdio>
#include <cstring>

namespace vantor::backup {

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool hasCode(std::string_view line) {
  return line.size() >= 3 && isDigit(line[0]) && isDigit(line[1]) && isDigit(line[2]);
}

// Reads a decimal number of at most `maxDigits` digits at `pos`, moving past it.
std::optional<unsigned> number(std::string_view s, std::size_t &pos, int maxDigits) {
  unsigned value = 0;
  int digits = 0;
  while (pos < s.size() && isDigit(s[pos])) {
    // Digits are counted before they are added, so at most five digits are ever accumulated and
    // the unsigned value cannot overflow; a longer run of digits yields no number.
    if (++digits > maxDigits) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(s[pos] - '0');
    ++pos;
  }
  if (digits == 0) return std::nullopt;
  return value;
}
} // namespace

bool TFtpReplyParser::addLine(std::string_view line) {
  if (complete_) return true;
  // The count includes the first line.
  if (++lines_ > kFtpMaxReplyLines)
    throw TUFTPException(TFtpFault::Protocol, "The FTP server's reply is too long");
  if (!started_) {
    started_ = true;
    // For example "230 Logged in" gives code 230 and text "Logged in".
    reply_.code = hasCode(line) ? (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0') : 999;
    reply_.text = line.size() > 4 ? std::string(line.substr(4)) : std::string();
    // A reply is multi-line only when a valid code is followed by "-", so a 999 reply always ends
    // with its first line.
    multiLine_ = hasCode(line) && line.size() > 3 && line[3] == '-';
    complete_ = !multiLine_;
    return complete_;
  }
  // The last line of a multi-line reply repeats the code, followed by a blank (or by
  // nothing); every other line, whatever it starts with, belongs to the text.
  char code[4];
  // The code is written back as three digits, so after "226-..." the line "226 Done" or "226" ends
  // the reply, while "226-more" and "2260" are text.
  std::snprintf(code, sizeof code, "%03d", reply_.code);
  if (line.substr(0, 3) == std::string_view(code, 3) && (line.size() == 3 || line[3] == ' '))
    complete_ = true;
  return complete_;
}

std::size_t TFtpLineSplitter::feed(const char *data, std::size_t size) {
  // A line that was not taken is dropped here when the next bytes come in.
  if (ready_) {
    line_.clear();
    ready_ = false;
  }
  const void *lf = std::memchr(data, '\n', size);
  const std::size_t take = lf ? static_cast<std::size_t>(static_cast<const char *>(lf) - data) : size;
  // The limit is checked before appending and counts the line without its LF.
  if (line_.size() + take > kFtpMaxLine)
    throw TUFTPException(TFtpFault::Protocol, "The FTP server sent a line that is too long");
  line_.append(data, take);
  // Without an LF every byte is taken and the line stays partial.
  if (!lf) return size;
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  ready_ = true;
  // The count includes the LF, which is consumed but not stored.
  return take + 1;
}

std::string TFtpLineSplitter::takeLine() {
  std::string line = std::move(line_);
  line_.clear();
  ready_ = false;
  return line;
}

// Traced: "(h1,h2,h3,h4,19,137)" yields 19 * 256 + 137 = 5001; spaces around each number are
// skipped.
std::optional<std::uint16_t> parsePasvPort(std::string_view text) {
  std::size_t pos = text.find('(');
  if (pos == std::string_view::npos) {
    pos = 0;
    while (pos < text.size() && !isDigit(text[pos])) ++pos;
  } else {
    ++pos;
  }
  unsigned parts[6];
  for (int i = 0; i < 6; ++i) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    auto n = number(text, pos, 3);
    if (!n || *n > 255) return std::nullopt;
    parts[i] = *n;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    if (i < 5) {
      if (pos >= text.size() || text[pos] != ',') return std::nullopt;
      ++pos;
    }
  }
  const unsigned port = parts[4] * 256 + parts[5];
  // Port 0 cannot be connected to and is rejected.
  if (port == 0) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

std::optional<std::uint16_t> parseEpsvPort(std::string_view text) {
  std::size_t pos = text.find('(');
  // The length check keeps the three delimiter reads that follow inside the text.
  if (pos == std::string_view::npos || text.size() - pos < 6) return std::nullopt;
  ++pos;
  const char d = text[pos];
  // RFC 2428 allows any printable ASCII delimiter but digits.
  if (d < 33 || d > 126 || isDigit(d)) return std::nullopt;
  if (text[pos + 1] != d || text[pos + 2] != d) return std::nullopt;
  pos += 3;
  // For example "(|||5001|)" yields 5001; five digits allow every port up to 65535.
  auto port = number(text, pos, 5);
  if (!port || *port == 0 || *port > 65535) return std::nullopt;
  // The number must be followed by the same delimiter and ")".
  if (pos + 1 >= text.size() || text[pos] != d || text[pos + 1] != ')') return std::nullopt;
  return static_cast<std::uint16_t>(*port);
}

} // namespace vantor::backup
