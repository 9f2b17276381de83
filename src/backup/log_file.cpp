/*
 * Keeps one log file open as a stdio stream and records in state_ how it was opened: truncated by
 * CreateNew (1), opened for appending by Append (2), or being rewritten around an insertion by
 * InsertAt (3). InsertAt copies the whole file into an anonymous temporary side copy and rewrites
 * the file with only its first n lines, so lines from WriteLine land after them; Close or Append
 * then copies the rest back. Every stdio failure becomes an EInOutError carrying the errno text.
 */
#include "backup/log_file.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace vantor::backup {

namespace {
[[noreturn]] void fail(const std::string &what, const std::string &name) {
  // Reads errno when it throws, so it must be called right after the failing stdio call, before
  // anything else can change errno.
  throw EInOutError(what + " " + name + ": " + std::strerror(errno));
}

// Reads one line including its line end; false at the end of the file.
bool readLine(std::FILE *f, std::string &line) {
  line.clear();
  int c;
  while ((c = std::fgetc(f)) != EOF) {
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  // A final line with no line end is still returned; only a read that yields no byte at all
  // reports the end.
  return !line.empty();
}
} // namespace

TLogFile::~TLogFile() {
  try {
    // Close may throw but a destructor must not, so failures are swallowed and any stream still
    // open is closed below.
    Close();
  } catch (...) {
  }
  if (log_) std::fclose(log_);
  if (side_) std::fclose(side_);
}

void TLogFile::openLog(const char *mode) {
  log_ = std::fopen(fileName_.c_str(), mode);
  if (!log_) fail("Cannot open log file", fileName_);
}

void TLogFile::closeLog() {
  if (!log_) return;
  int rc = std::fclose(log_);
  log_ = nullptr;
  if (rc != 0) fail("Cannot write log file", fileName_);
}

void TLogFile::drainSideCopy() {
  std::string line;
  while (readLine(side_, line))
    if (std::fputs(line.c_str(), log_) < 0) fail("Cannot write log file", fileName_);
}

void TLogFile::dropSideCopy() {
  // The side copy was unlinked when it was made, so closing it removes it.
  if (side_) std::fclose(side_);
  side_ = nullptr;
}

void TLogFile::CreateNew() {
  if (state_ == 3) dropSideCopy();
  closeLog();
  openLog("wb");
  state_ = 1;
}

void TLogFile::Append() {
  if (state_ == 1 || state_ == 2) return;
  if (state_ == 3) {
    drainSideCopy();
    dropSideCopy();
    closeLog();
  }
  openLog("ab");
  state_ = 2;
}

int TLogFile::LineCount() const {
  std::FILE *f = std::fopen(fileName_.c_str(), "rb");
  if (!f) return 0;
  int count = 0;
  std::string line;
  while (readLine(f, line)) ++count;
  std::fclose(f);
  return count;
}

void TLogFile::InsertAt(int n) {
  closeLog();
  dropSideCopy();
  side_ = std::tmpfile();
  if (!side_) fail("Cannot create a temporary copy of", fileName_);
  if (std::FILE *in = std::fopen(fileName_.c_str(), "rb")) {
    std::vector<char> piece(32768);
    std::size_t got;
    while ((got = std::fread(piece.data(), 1, piece.size(), in)) > 0)
      if (std::fwrite(piece.data(), 1, got, side_) != got) {
        std::fclose(in);
        fail("Cannot write a temporary copy of", fileName_);
      }
    std::fclose(in);
  }
  std::rewind(side_);
  openLog("wb");
  state_ = 3;
  std::string line;
  for (int i = 0; i < n && readLine(side_, line); ++i) {
    if (line.back() != '\n') line += "\r\n";
    if (std::fputs(line.c_str(), log_) < 0) fail("Cannot write log file", fileName_);
  }
}

void TLogFile::WriteLine(const std::string &text) {
  if (state_ == 0) return;
  if (std::fputs(text.c_str(), log_) < 0 || std::fputs("\r\n", log_) < 0)
    fail("Cannot write log file", fileName_);
}

void TLogFile::Close() {
  if (state_ == 3) {
    drainSideCopy();
    dropSideCopy();
  }
  state_ = 0;
  closeLog();
}

} // namespace vantor::backup
