#pragma once
// The one table of the program's windows: what the launcher, the tray and the window set know
// of each. The shell fills it (it alone includes the windows); the launcher finds the window
// of a code, and a shown window tells which code is active, without including any window.
//
// A window code is the launcher's `Part` value: 1 launcher, 2 settings, 3 data, 4 ISO (the
// data window in its ISO mode), 5 music, 6 copy, 7 backup, 8 covers. Windows without a code
// (dialogs, the about window) are listed too, in creation order.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace vantor::app {

enum class WindowCode { None = 0, Launcher, Settings, Data, Iso, Music, Copy, Backup, Covers };

QString partText(WindowCode code); // "1".."8"; empty for None
WindowCode codeOfPart(const QString& part);

struct WindowEntry {
  WindowCode code = WindowCode::None;
  QString objectName; // the window's objectName, also its title's key in its language section
  QString section;    // its language section ("TfrmDataBurn")
  QString captionKey; // the title's key when it is not objectName ("rt.captionIso")
  // Makes the window (its owner keeps it); empty for a second code of a window that another
  // entry of the same objectName makes (ISO).
  std::function<QWidget*()> factory;
  // Runs before the window is shown under this code (the data window's mode, for example).
  std::function<void(QWidget*)> prepare;
  // Whether a shown window stands for this code; empty: always (one code per window).
  std::function<bool(const QWidget*)> showsCode;
};

class WindowRegistry {
public:
  void add(WindowEntry entry);

  // Runs the factories in the order added.
  void createWindows();
  const std::vector<WindowEntry>& entries() const { return entries_; }

  QWidget* window(WindowCode code) const;
  QWidget* window(const QString& objectName) const;
  const WindowEntry* entry(WindowCode code) const;
  // The code a shown window stands for; None for a window without one.
  WindowCode codeOf(const QWidget* window) const;
  // The window's title in the current language.
  QString caption(WindowCode code) const;

private:
  std::vector<WindowEntry> entries_;
  std::vector<std::pair<QString, QPointer<QWidget>>> windows_;
};

} // namespace vantor::app
