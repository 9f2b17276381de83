/*
 * Parses a cover database text into records and searches their titles.
 */
#include "app/cover/cover_database.h"

#include <QStringList>

namespace vantor::app {

std::vector<CoverRecord> parseCoverDatabase(const QByteArray& text) {
  QStringList lines = QString::fromUtf8(text).split(u'\n');
  // A final line break ends the last line; it does not start another.
  if (!lines.isEmpty() && lines.last().isEmpty()) {
    lines.removeLast();
  }
  for (QString& line : lines) {
    if (line.endsWith(u'\r')) {
      line.chop(1);
    }
  }
  std::vector<CoverRecord> records;
  for (qsizetype i = 1; i + 3 < lines.size(); i += 4) {
    records.push_back({lines[i], lines[i + 1].trimmed(), lines[i + 2].trimmed()});
  }
  return records;
}

QList<int> searchCovers(const std::vector<CoverRecord>& records, const QString& text) {
  QList<int> hits;
  for (size_t i = 0; i < records.size(); ++i) {
    // Matching is case-sensitive, and an empty text matches every record.
    if (records[i].title.contains(text, Qt::CaseSensitive)) {
      hits << static_cast<int>(i);
    }
  }
  return hits;
}

} // namespace vantor::app
