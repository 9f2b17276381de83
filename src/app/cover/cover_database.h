#pragma once
// The cover database: a text file whose first line is unused, then records of four lines
// (title, front picture address, back picture address, an unused line). Only whole records
// count: a file that ends inside a record drops that record.

#include <QByteArray>
#include <QList>
#include <QString>

#include <vector>

namespace vantor::app {

struct CoverRecord {
  QString title;
  QString front;
  QString back;
};

std::vector<CoverRecord> parseCoverDatabase(const QByteArray& text);
// The indexes of the titles that contain `text`, case-sensitively, in order.
QList<int> searchCovers(const std::vector<CoverRecord>& records, const QString& text);

} // namespace vantor::app
