#pragma once
// TLogFile: the plain-text log of one operation (lines end in CR LF). Its one unusual
// duty is to put a summary in front of the lines a run has written: InsertAt moves the
// log aside and writes it back around the inserted lines.

#include <cstdio>
#include <stdexcept>
#include <string>

namespace vantor::backup {

// An input/output failure of the log file.
class EInOutError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TLogFile {
public:
  explicit TLogFile(std::string fileName) : fileName_(std::move(fileName)) {}
  ~TLogFile();
  TLogFile(const TLogFile &) = delete;
  TLogFile &operator=(const TLogFile &) = delete;

  void CreateNew();
  void Append();
  // Lines the file holds now (0 when it does not exist); a last line without a line end counts.
  int LineCount() const;
  void InsertAt(int n);
  void WriteLine(const std::string &text);
  // Finishes the log (what the destructor does), raising failures.
  void Close();

  int state() const { return state_; }

private:
  void openLog(const char *mode);
  void closeLog();
  void drainSideCopy();
  void dropSideCopy();

  std::string fileName_;
  int state_ = 0; // 0 closed, 1 new file, 2 appending, 3 inserting
  std::FILE *log_ = nullptr;
  std::FILE *side_ = nullptr; // the rest of the old text while inserting; a private temporary file
};

} // namespace vantor::backup
