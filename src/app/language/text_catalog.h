#pragma once
// The texts of one language, read from its UTF-8 data file. The file is grouped by window:
//
//   # comment
//   [TForm1]
//   File1=File                 a control's caption (button, label, group, menu, action)
//   ToolButton4.hint=...       its tool tip
//   SizeBar.name=...           its accessible name (a control without a visible text)
//   frmDriveinfo=...           the window's own objectName: its title
//   rt.welcome=...             a run-time text, chosen when it is shown
//
// A value runs from the first '=' to the end of the line, blanks included; "\n" is a line
// break. Keys are looked up by (section, key).

#include <QHash>
#include <QString>
#include <QStringList>

namespace vantor::app {

class TextCatalog {
public:
  // Parses the text of a file; malformed lines are skipped.
  static TextCatalog parse(const QString& text);
  // Reads a file (a Qt resource path works); empty when it cannot be read.
  static TextCatalog load(const QString& path);

  // nullptr when the entry is missing.
  const QString* find(const QString& section, const QString& key) const;
  QStringList sections() const;
  QStringList keys(const QString& section) const; // in file order

private:
  QHash<QString, QHash<QString, QString>> entries_;
  QHash<QString, QStringList> order_;
  QStringList sectionOrder_;
};

} // namespace vantor::app
