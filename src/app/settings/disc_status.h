#pragma once
// What the disc check, a disc's arrival and its removal write into the windows: the settings
// window's own labels, and the controls of the data, music, copy and backup windows and the
// launcher's tray, reached by objectName. A window that is missing, or a control that is
// not (yet) there, is skipped.

#include "app/settings/drive_services.h"

#include <QPointer>
#include <QString>
#include <QWidget>

namespace vantor::app {

class TForm1;

struct DiscStatusPeers {
  QPointer<QWidget> settings;
  QPointer<QWidget> dataBurn;
  QPointer<QWidget> audioBurn;
  QPointer<QWidget> clone;
  QPointer<QWidget> backupBurn;
  QPointer<TForm1> launcher;
};

// The data window's capacity choice after a disc check (its size bar's pop-up items).
enum class CapacityChoice { Keep, Cd700, Cd800, Dvd47, Dvd85 };
CapacityChoice capacityChoice(const QString& typeName, uint32_t totalBlocks);
// The name of the data window's action for a choice ("CD700MB1"); empty for Keep.
QString capacityAction(CapacityChoice choice);
// The picture of a disc type name in the data window (and on the copy window's disc button).
int discImageIndex(const QString& typeName);
// "Disc Status unknown", "Disc Closed/Finalized" or "Disc is Open".
QString discStateText(int16_t status);
// Blocks of 2,048 bytes as "#,##0.00 MB".
QString megabytesText(uint64_t blocks);

// The check begins: the copy window's target panel names the drive.
void showCheckBegins(const DiscStatusPeers& peers, const QString& driveName);
// The check's answer (steps 4 to 14 of the disc check), written everywhere. The disc's used
// bytes stay out of the data window's compilation: its total counts the files alone.
void showDiscReport(const DiscStatusPeers& peers, const DiscReport& report);
// A disc came ("Disc inserted, please wait") or went ("No disc in drive").
void showDiscInserted(const DiscStatusPeers& peers);
void showDiscRemoved(const DiscStatusPeers& peers);
// A text set on a label; the settings window's own labels go through here too.
void setLabel(QWidget* window, const char* name, const QString& text);
QString labelText(QWidget* window, const char* name);

} // namespace vantor::app
