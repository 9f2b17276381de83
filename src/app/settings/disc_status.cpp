/*
 * Spreads the result of a disc check across the labels and status-bar panels of the open windows.
 * Any peer window may be null, and controls are looked up by object name, so an absent window or
 * control is skipped without notice. showDiscReport also drives the data window: it picks a
 * capacity menu action from the disc type and size, sets the disc picture index, enables the erase
 * buttons only for CD-RW, and queues a refreshDisc call.
 */
#include "app/settings/disc_status.h"

#include "app/core/named_controls.h"
#include "app/language/language.h"
#include "app/launcher/form1.h"
#include "drive/disc_type.h"
#include "platform/format_number.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>

namespace vantor::app {

namespace {

constexpr uint32_t k800MbBlocks = 409623;

// Runtime texts are looked up under the settings window's section, whichever window shows them.
QString rt(const char* key) { return runtimeText(QStringLiteral("TfrmSettings"), QLatin1String(key)); }

void setPanel(QWidget* window, const char* bar, int panel, const QString& text) {
  if (!window) {
    return;
  }
  // A null panel is skipped.
  if (QLabel* label = statusPanel(window, QLatin1String(bar), panel)) {
    label->setText(text);
  }
}

QString na() { return QStringLiteral("N/A"); }

} // namespace

// The data window's status line goes through the window, which also sets its colour.
void setDataStatus(QWidget* data, const QString& text) {
  // Returns false when the window has no invokable setStatusLine. Only in that case is lblinf
  // written directly, without the window's colouring.
  if (data && !QMetaObject::invokeMethod(data, "setStatusLine", Qt::DirectConnection, Q_ARG(QString, text))) {
    if (auto* label = data->findChild<QLabel*>(QStringLiteral("lblinf"))) {
      label->setText(text);
    }
  }
}

void setLabel(QWidget* window, const char* name, const QString& text) {
  if (!window) {
    return;
  }
  if (auto* label = window->findChild<QLabel*>(QLatin1String(name))) {
    label->setText(text);
  }
}

QString labelText(QWidget* window, const char* name) {
  auto* label = window ? window->findChild<QLabel*>(QLatin1String(name)) : nullptr;
  return label ? label->text() : QString();
}

// For example, "DVD-RW" of any other size gives Dvd47, "DDCD-R" gives Cd700, and "UNKNOWN" gives
// Keep, which names no action.
CapacityChoice capacityChoice(const QString& typeName, uint32_t totalBlocks) {
  // An 800 MB disc is known by its size whatever it calls itself; other CDs hold 700 MB.
  if (totalBlocks == k800MbBlocks) {
    return CapacityChoice::Cd800;
  }
  static const QStringList dvd = {QStringLiteral("DVD-R"), QStringLiteral("DVD-RW"), QStringLiteral("DVD+R"),
                                  QStringLiteral("DVD+RW"), QStringLiteral("DVD-RAM")};
  if (dvd.contains(typeName)) {
    return CapacityChoice::Dvd47;
  }
  if (typeName == QLatin1String("DVD+R DL")) {
    return CapacityChoice::Dvd85;
  }
  if (typeName.startsWith(QLatin1String("DDCD")) || typeName.startsWith(QLatin1String("CD-"))) {
    return CapacityChoice::Cd700;
  }
  return CapacityChoice::Keep;
}

QString capacityAction(CapacityChoice choice) {
  switch (choice) {
  case CapacityChoice::Cd700:
    return QStringLiteral("CD700MB1");
  case CapacityChoice::Cd800:
    return QStringLiteral("CD800MB1");
  case CapacityChoice::Dvd47:
    return QStringLiteral("DVD47GB1");
  case CapacityChoice::Dvd85:
    return QStringLiteral("DVD85GB1");
  case CapacityChoice::Keep:
    break;
  }
  return {};
}

int discImageIndex(const QString& typeName) {
  static const QHash<QString, int> images = {
      {QStringLiteral("UNKNOWN"), 15},  {QStringLiteral("CD-R"), 14},     {QStringLiteral("CD-RW"), 17},
      {QStringLiteral("CD-ROM"), 16},   {QStringLiteral("DVD-R"), 12},    {QStringLiteral("DVD-RW"), 13},
      {QStringLiteral("DVD+R"), 12},    {QStringLiteral("DVD+RW"), 13},   {QStringLiteral("DVD-RAM"), 15},
      {QStringLiteral("DVD+R DL"), 12}, {QStringLiteral("DDCD-ROM"), 16}, {QStringLiteral("DDCD-R"), 14},
      {QStringLiteral("DDCD-RW"), 17}};
  // Unlisted types get 15, the same index as UNKNOWN and the one set when the disc is removed.
  return images.value(typeName, 15);
}

QString discStateText(int16_t status) {
  // A status of -1 means it could not be read. A status of 2 reads as closed, and any other value
  // reads as open.
  if (status == -1) {
    return rt("rt.statusUnknown");
  }
  return status == 2 ? rt("rt.discClosed") : rt("rt.discOpen");
}

QString megabytesText(uint64_t blocks) {
  return QString::fromStdString(platform::formatMegabytes(static_cast<unsigned long long>(blocks)));
}

namespace {
// The data window shows the disc's figures in its own words and measures its size bar
// against the free space: it reads them itself once this check has let go of the drive.
void refreshDataWindow(const DiscStatusPeers& peers) {
  if (peers.dataBurn) {
    // Queued, so refreshDisc runs from the event loop after the current check has returned, not
    // inside it.
    QMetaObject::invokeMethod(peers.dataBurn.data(), "refreshDisc", Qt::QueuedConnection);
  }
}
} // namespace

void showCheckBegins(const DiscStatusPeers& peers, const QString& driveName) {
  // Panel 5 of the copy window's StatusBar1 shows the drive, with a bare label when no name is
  // given.
  setPanel(peers.clone, "StatusBar1", 5,
           driveName.isEmpty() ? QStringLiteral("  Drive :") : QStringLiteral("Drive %1:").arg(driveName));
}

void showDiscReport(const DiscStatusPeers& peers, const DiscReport& report) {
  // With no disc present, the figures read N/A, but the data window is still asked to refresh.
  if (!report.present) {
    setLabel(peers.settings, "lblStatus", rt("rt.errorGettingInfo"));
    for (const char* name : {"lTotal", "lUsed", "lFree", "lType"}) {
      setLabel(peers.settings, name, na());
    }
    refreshDataWindow(peers);
    for (int panel : {3, 5, 7}) {
      setPanel(peers.backupBurn, "StatusBar3", panel, na());
    }
    return;
  }
  const drive::TDiscFigures& f = report.figures;
  const QString state = discStateText(f.Status);
  const QString type = QString::fromLatin1(drive::DiscTypeName(f.Type));
  const QString total = megabytesText(f.TotalBlocks);
  const QString used = megabytesText(f.UsedBlocks);
  const QString free = megabytesText(f.FreeBlocks);
  setLabel(peers.settings, "lblStatus", state);
  setPanel(peers.clone, "StatusBar1", 1, state);
  setLabel(peers.settings, "lFree", free);
  setLabel(peers.settings, "lType", type);
  setLabel(peers.settings, "lTotal", total);
  setLabel(peers.settings, "lUsed", used);
  setPanel(peers.backupBurn, "StatusBar3", 3, total);
  setPanel(peers.backupBurn, "StatusBar3", 5, used);
  setPanel(peers.backupBurn, "StatusBar3", 7, free);

  if (QWidget* data = peers.dataBurn) {
    const QString action = capacityAction(capacityChoice(type, f.TotalBlocks));
    // Triggering the action selects the capacity as a menu choice would. Keep gives an empty name
    // and leaves the current choice.
    if (auto* item = action.isEmpty() ? nullptr : data->findChild<QAction*>(action)) {
      item->trigger();
    }
    const int image = discImageIndex(type);
    if (auto* icon = data->findChild<QWidget*>(QStringLiteral("CDIcon"))) {
      icon->setProperty("imageIndex", image);
    }
    // The erase buttons serve CD-RW, as the window's erase path expects.
    const bool erasable = type == QLatin1String("CD-RW");
    for (const char* name : {"btnErase", "btnIsoErase"}) {
      if (auto* button = data->findChild<QAbstractButton*>(QLatin1String(name))) {
        button->setEnabled(erasable);
        button->setProperty("imageIndex", erasable ? 22 : 21);
      }
    }
    setDataStatus(data, state);
    refreshDataWindow(peers);
  }
  // This replaces the disc-state text set in panel 1 earlier. It shows the not-empty text when any
  // block is used, and the ready text otherwise.
  setPanel(peers.clone, "StatusBar1", 1, f.UsedBlocks != 0 ? rt("rt.discNotEmpty") : rt("rt.ready"));
}

void showDiscInserted(const DiscStatusPeers& peers) {
  const QString text = rt("rt.discInserted");
  setLabel(peers.audioBurn, "lblInf", text);
  setDataStatus(peers.dataBurn, text);
  setPanel(peers.backupBurn, "StatusBar3", 1, text);
  setPanel(peers.clone, "StatusBar1", 1, text);
  if (peers.launcher) {
    // With a disc inserted, the launcher's eject item is told not to load; removal sets it back.
    peers.launcher->setEjectItemLoads(false);
  }
}

void showDiscRemoved(const DiscStatusPeers& peers) {
  const QString text = rt("rt.noDisc");
  setLabel(peers.settings, "lblStatus", text);
  setDataStatus(peers.dataBurn, text);
  setLabel(peers.audioBurn, "lblInf", text);
  setPanel(peers.backupBurn, "StatusBar3", 1, text);
  setPanel(peers.clone, "StatusBar1", 1, text);
  if (peers.launcher) {
    peers.launcher->setEjectItemLoads(true);
  }
  if (peers.dataBurn) {
    if (auto* icon = peers.dataBurn->findChild<QWidget*>(QStringLiteral("CDIcon"))) {
      // Resets the disc picture to 15, the index that unknown types also use.
      icon->setProperty("imageIndex", 15);
    }
  }
}

} // namespace vantor::app
