/*
 * Builds the text of a desktop entry and writes it to a file in the given desktop folder.
 * desktopEntryText puts the program path into Exec as one quoted argument and the working folder
 * into Path. createDesktopShortcut saves that text through QSaveFile and then marks the file
 * executable. Errors come back as a message; success is an empty string.
 */
#include "app/launcher/desktop_shortcut.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace vantor::app {

namespace {
// A string value of a desktop entry: backslashes and control characters escaped.
QString escapeValue(const QString& s) {
  QString out;
  for (QChar c : s) {
    // Each character is handled once, so the backslashes added for line breaks, tabs and carriage
    // returns are never escaped again.
    if (c == u'\\') {
      out += QStringLiteral("\\\\");
    } else if (c == u'\n') {
      out += QStringLiteral("\\n");
    } else if (c == u'\t') {
      out += QStringLiteral("\\t");
    } else if (c == u'\r') {
      out += QStringLiteral("\\r");
    } else {
      out += c;
    }
  }
  return out;
}

// One Exec argument: double-quoted, with '"', '`', '$' and '\' escaped inside the quotes and
// '%' doubled (field codes); the whole then escaped as a string value.
QString execArgument(const QString& arg) {
  QString quoted = QStringLiteral("\"");
  for (QChar c : arg) {
    if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') {
      quoted += u'\\';
    }
    quoted += c;
    // A percent sign would start a field code such as %f; doubling it gives a literal percent
    // sign.
    if (c == u'%') {
      quoted += u'%';
    }
  }
  quoted += u'"';
  // Quoting rules apply first, then string-value rules, so a path a\b is written into the file as
  // "a\\\\b".
  return escapeValue(quoted);
}
} // namespace

QString desktopEntryText(const QString& program, const QString& workingFolder) {
  return QStringLiteral("[Desktop Entry]\n"
                        "Type=Application\n"
                        "Version=1.0\n"
                        "Name=Vantor CD-DVD-ISO Burner\n"
                        "Comment=Burn data, music and ISO discs and make backups\n"
                        "Exec=%1\n"
                        "Path=%2\n"
                        "Icon=media-optical\n"
                        "Terminal=false\n"
                        "Categories=AudioVideo;DiscBurning;\n")
      .arg(execArgument(program), escapeValue(workingFolder));
}

QString createDesktopShortcut(const QString& desktopFolder, const QString& program,
                              const QString& workingFolder) {
  // An empty folder name is rejected before QDir could resolve it to the current directory.
  if (desktopFolder.isEmpty() || !QDir(desktopFolder).exists()) {
    return QStringLiteral("The desktop folder \"%1\" does not exist.").arg(desktopFolder);
  }
  QSaveFile file(QDir(desktopFolder).filePath(kShortcutFileName));
  if (!file.open(QIODevice::WriteOnly)) {
    return file.errorString();
  }
  file.write(desktopEntryText(program, workingFolder).toUtf8());
  // commit() replaces the target only when every write succeeded, so a failed write leaves any
  // earlier shortcut in place.
  if (!file.commit()) {
    return file.errorString();
  }
  // Sets mode 0755: everyone may read and run the launcher, and only the owner may change it.
  QFile::setPermissions(file.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                             QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                             QFileDevice::ExeOther);
  return {};
}

} // namespace vantor::app
