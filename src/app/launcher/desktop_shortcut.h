#pragma once
// The desktop shortcut: a freedesktop.org ".desktop" launcher in the user's desktop folder.

#include <QString>

namespace vantor::app {

inline const QString kShortcutFileName = QStringLiteral("Vantor CD-DVD-ISO Burner.desktop");

// The file's text for a program; Exec quotes the path as the Desktop Entry rules require.
QString desktopEntryText(const QString& program, const QString& workingFolder);

// Writes the shortcut into desktopFolder and makes it executable. Returns an empty string on
// success, else the reason.
QString createDesktopShortcut(const QString& desktopFolder, const QString& program,
                              const QString& workingFolder);

} // namespace vantor::app
