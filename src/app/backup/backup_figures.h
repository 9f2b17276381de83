#pragma once
// The backup window's figures and values, apart from its controls: the result texts, the
// status page's statistics, the segment size, the port and the base-name rule.

#include "backup/statistics.h"

#include <QString>

#include <cstdint>

namespace vantor::app {

// The window's own text for an engine result code (in the interface language).
QString backupResultText(int code);

// The status page's figures for one statistics record. restore: processed bytes are the
// bytes written (else the bytes read). elapsedMs: since the operation (or the storing) began.
struct StatusFigures {
  QString processedBytes;
  QString remainingBytes;
  QString elapsed;   // "hh:mm:ss"
  QString remaining; // "hh:mm:ss"
  QString speed;     // SizeText per minute + "/min"
  QString compression;
  int percent = 0;
};
StatusFigures statusFigures(const backup::TExtBackupStatistic& s, bool restore, std::int64_t elapsedMs);

// "hh:mm:ss" of a duration (hours may pass 99).
QString clockText(std::int64_t ms);

// The segment size in bytes: the text as kilobytes (not a number: 0) x 1,024, in 64 bits.
std::int64_t maxSplitSize(const QString& segsize);

// The FTP port field: a text that is not a number counts as 21; a number outside
// 1..65535 gives -1, which the page refuses.
int ftpPort(const QString& text);

// A base name free of the characters a file name may not carry on any system the
// archive may travel to (\ / : * ? " < > |).
bool validBaseName(const QString& name);

// The log file of an operation started now: $XDG_DATA_HOME/vantor/logs/<kind> MM-dd-yyyy HH-mm-ss.LOG
// (the folder is created; std::filesystem::filesystem_error when it cannot be).
QString newLogFileName(const QString& kind);

} // namespace vantor::app
