#pragma once
// Progress records handed to the caller's statistics events.

#include <cstdint>
#include <string>

namespace vantor::backup {

struct TExtBackupStatistic {
  std::int32_t Percent = 0;
  std::int64_t TotalBytes = 0;
  std::int64_t BytesRead = 0;
  std::int64_t BytesWritten = 0;
  std::int64_t BytesVerified = 0;
  std::int32_t FilesDone = 0;
  std::string CurrentFile;
  std::int64_t CurrentFileSize = 0;
};

// The same record with 32-bit figures: a value beyond 2,147,483,646 is given as 0.
struct TBackupStatistic {
  std::int32_t Percent = 0;
  std::int32_t TotalBytes = 0;
  std::int32_t BytesRead = 0;
  std::int32_t BytesWritten = 0;
  std::int32_t BytesVerified = 0;
  std::int32_t FilesDone = 0;
  std::string CurrentFile;
  std::int32_t CurrentFileSize = 0;
};

TBackupStatistic narrowed(const TExtBackupStatistic &s);

} // namespace vantor::backup
