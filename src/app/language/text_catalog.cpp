/*
 * Parses a catalogue file line by line into a table of section to key to text. It records the
 * order of sections, and of keys within each section, so keys() returns file order. load reads a
 * file as UTF-8 and passes it to parse; find answers lookups with a pointer into the table.
 */
#include "app/language/text_catalog.h"

#include <QFile>

namespace vantor::app {

namespace {
QString unescape(QStringView value) {
  QString out;
  out.reserve(value.size());
  for (qsizetype i = 0; i < value.size(); ++i) {
    // Only a backslash followed by n or by another backslash is an escape; any other backslash, or
    // one at the very end, is copied as written.
    if (value[i] == u'\\' && i + 1 < value.size()) {
      const QChar next = value[i + 1];
      if (next == u'n') {
        out += u'\n';
        ++i;
        continue;
      }
      if (next == u'\\') {
        out += u'\\';
        ++i;
        continue;
      }
    }
    out += value[i];
  }
  return out;
}
} // namespace

TextCatalog TextCatalog::parse(const QString& text) {
  TextCatalog catalog;
  QString section;
  const auto lines = QStringView(text).split(u'\n');
  for (QStringView line : lines) {
    // With CRLF line ends, each split line still ends in a carriage return.
    if (line.endsWith(u'\r')) {
      line.chop(1);
    }
    const QStringView trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(u'#')) {
      continue;
    }
    if (trimmed.startsWith(u'[') && trimmed.endsWith(u']')) {
      section = trimmed.mid(1, trimmed.size() - 2).trimmed().toString();
      // A section that appears again later keeps its first position, and its keys keep
      // accumulating.
      if (!catalog.order_.contains(section)) {
        catalog.sectionOrder_ << section;
        catalog.order_.insert(section, {});
      }
      continue;
    }
    // The untrimmed line is searched, so the value keeps its leading blanks. A line starting with
    // '=' has no key, and lines before any section header are dropped.
    const qsizetype eq = line.indexOf(u'=');
    if (eq <= 0 || section.isEmpty()) {
      continue;
    }
    const QString key = line.left(eq).trimmed().toString();
    if (key.isEmpty()) {
      continue;
    }
    auto& entries = catalog.entries_[section];
    // A duplicate key keeps its first position in the order but its last value, since insert
    // overwrites.
    if (!entries.contains(key)) {
      catalog.order_[section] << key;
    }
    entries.insert(key, unescape(line.mid(eq + 1)));
  }
  return catalog;
}

TextCatalog TextCatalog::load(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return {};
  }
  return parse(QString::fromUtf8(file.readAll()));
}

const QString* TextCatalog::find(const QString& section, const QString& key) const {
  const auto s = entries_.constFind(section);
  if (s == entries_.constEnd()) {
    return nullptr;
  }
  const auto e = s->constFind(key);
  // The pointer refers into the catalogue's own table and stays valid while that catalogue lives
  // unchanged.
  return e == s->constEnd() ? nullptr : &*e;
}

QStringList TextCatalog::sections() const { return sectionOrder_; }

QStringList TextCatalog::keys(const QString& section) const { return order_.value(section); }

} // namespace vantor::app
