/*
 * Turns backup engine figures and the backup page's field texts into display strings and plain
 * values. The functions share no state. Only the result text uses the interface language, under
 * the TfrmBackupBurn section, and only the log file name depends on the clock and the log folder.
 */
#include "app/backup/backup_figures.h"

#include "app/language/language.h"
#include "backup/text_format.h"
#include "platform/app_paths.h"

#include <QDateTime>

namespace vantor::app {

namespace {

// Drops any white space around the engine's size text.
QString sizeText(double bytes) { return QString::fromStdString(backup::SizeText(bytes)).trimmed(); }

} // namespace

QString backupResultText(int code) {
  // Codes 1–15, 98 and 99 each have their own text, keyed rt.result<code>; any other code, say 42,
  // gets rt.resultOther with 42 in its %1.
  if ((code >= 1 && code <= 15) || code == 98 || code == 99) {
    return runtimeText(QStringLiteral("TfrmBackupBurn"), QStringLiteral("rt.result%1").arg(code));
  }
  return runtimeText(QStringLiteral("TfrmBackupBurn"), QStringLiteral("rt.resultOther")).arg(code);
}

QString clockText(std::int64_t ms) {
  // A negative duration shows as 00:00:00. Example: 3,725,000 ms is 3,725 s, which gives 01:02:05;
  // the field width is a minimum, so 100 hours shows as 100.
  const std::int64_t s = ms < 0 ? 0 : ms / 1000;
  return QStringLiteral("%1:%2:%3")
      .arg(s / 3600, 2, 10, QLatin1Char('0'))
      .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(s % 60, 2, 10, QLatin1Char('0'));
}

StatusFigures statusFigures(const backup::TExtBackupStatistic& s, bool restore, std::int64_t elapsedMs) {
  StatusFigures f;
  const std::int64_t processed = restore ? s.BytesWritten : s.BytesRead;
  std::int64_t remaining = s.TotalBytes - processed;
  // At 100 percent the remaining bytes show 0 even if the totals disagree.
  if (remaining < 0 || s.Percent >= 100) {
    remaining = 0;
  }
  f.processedBytes = sizeText(static_cast<double>(processed));
  f.remainingBytes = sizeText(static_cast<double>(remaining));
  f.elapsed = clockText(elapsedMs);
  // Before any progress the remaining time is unknown: one hour, as a first guess.
  f.remaining = s.Percent > 0 ? clockText((100 - s.Percent) * elapsedMs / s.Percent) : clockText(3600 * 1000);
  const double minutes = static_cast<double>(elapsedMs) / 60000.0;
  // Bytes per minute: 30 MB after 120,000 ms (2 minutes) is 15 MB/min; with no elapsed time there
  // is nothing to divide by, so the text is 0/min.
  f.speed = elapsedMs > 0 ? sizeText(static_cast<double>(processed) / minutes) + QStringLiteral("/min")
                          : QStringLiteral("0/min");
  // Read bytes over written bytes, shown after "1:"; until anything is written there is no ratio
  // and the text is 0.
  f.compression = s.BytesWritten > 0
                      ? QStringLiteral("1:") +
                            QString::fromStdString(
                                backup::formatFixed(static_cast<double>(s.BytesRead) / s.BytesWritten, 3, 1))
                      : QStringLiteral("0");
  f.percent = s.Percent;
  return f;
}

std::int64_t maxSplitSize(const QString& segsize) {
  bool ok = false;
  const qint64 kb = segsize.trimmed().toLongLong(&ok);
  // Example: "650" gives 665,600 bytes; zero, negative or non-numeric text gives 0.
  return ok && kb > 0 ? static_cast<std::int64_t>(kb) * 1024 : 0;
}

int ftpPort(const QString& text) {
  bool ok = false;
  const qint64 port = text.trimmed().toLongLong(&ok);
  if (!ok) {
    return 21;
  }
  // Examples: "" or "abc" gives 21, "0" or "70000" gives -1, "2121" gives 2121.
  return port >= 1 && port <= 65535 ? static_cast<int>(port) : -1;
}

bool validBaseName(const QString& name) {
  static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
  // Checks every character; an empty name passes.
  for (const QChar c : name) {
    if (forbidden.contains(c)) {
      return false;
    }
  }
  return true;
}

QString newLogFileName(const QString& kind) {
  const QString folder = QString::fromStdString(platform::logFolder().string());
  // The timestamp is taken when the name is built, to the second.
  return folder + QLatin1Char('/') + kind + QLatin1Char(' ') +
         QDateTime::currentDateTime().toString(QStringLiteral("MM-dd-yyyy HH-mm-ss")) +
         QStringLiteral(".LOG");
}

} // namespace vantor::app
