/*
 * Maps window codes to entries and created windows. add collects entries, createWindows runs their
 * factories in order and keeps each window under its objectName, and lookups go from code to entry
 * to objectName to window. QPointer makes a destroyed window read as null.
 */
#include "app/core/window_registry.h"

#include "app/language/language.h"

namespace vantor::app {

QString partText(WindowCode code) {
  return code == WindowCode::None ? QString() : QString::number(static_cast<int>(code));
}

WindowCode codeOfPart(const QString& part) {
  bool ok = false;
  const int n = part.toInt(&ok);
  // Anything but a number from 1 to 8 (Launcher to Covers) reads as None, for example "0", "9" or
  // "x".
  if (!ok || n < static_cast<int>(WindowCode::Launcher) || n > static_cast<int>(WindowCode::Covers)) {
    return WindowCode::None;
  }
  return static_cast<WindowCode>(n);
}

void WindowRegistry::add(WindowEntry entry) { entries_.push_back(std::move(entry)); }

void WindowRegistry::createWindows() {
  for (const WindowEntry& e : entries_) {
    if (e.factory) {
      // An entry without a factory makes no window; it finds the one another entry created under
      // the same objectName.
      windows_.emplace_back(e.objectName, e.factory());
    }
  }
}

QWidget* WindowRegistry::window(const QString& objectName) const {
  for (const auto& [name, w] : windows_) {
    if (name == objectName) {
      return w;
    }
  }
  return nullptr;
}

const WindowEntry* WindowRegistry::entry(WindowCode code) const {
  if (code == WindowCode::None) {
    return nullptr;
  }
  for (const WindowEntry& e : entries_) {
    if (e.code == code) {
      return &e;
    }
  }
  return nullptr;
}

QWidget* WindowRegistry::window(WindowCode code) const {
  const WindowEntry* e = entry(code);
  return e ? window(e->objectName) : nullptr;
}

WindowCode WindowRegistry::codeOf(const QWidget* w) const {
  if (!w) {
    return WindowCode::None;
  }
  for (const WindowEntry& e : entries_) {
    // The window has to be the very one created under that name, and where entries share a window,
    // showsCode decides; the first matching entry in add order wins.
    if (e.code != WindowCode::None && e.objectName == w->objectName() && window(e.objectName) == w &&
        (!e.showsCode || e.showsCode(w))) {
      return e.code;
    }
  }
  return WindowCode::None;
}

QString WindowRegistry::caption(WindowCode code) const {
  const WindowEntry* e = entry(code);
  if (!e) {
    return {};
  }
  return designText(e->section, e->captionKey.isEmpty() ? e->objectName : e->captionKey);
}

} // namespace vantor::app
