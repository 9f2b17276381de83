#pragma once
// The backup window's states for the screenshot tool: each page of the backup path with a
// few entries, the restore tree with ticks, the selection dialog and the log viewer.

#include <QString>

#include <functional>

class QWidget;

namespace vantor::app {

class TfrmBackupBurn;

// save(widget, name) saves a picture "<name>.png"; false when one could not be saved. The
// window is left on its first page with its trees emptied.
bool backupScreenshots(TfrmBackupBurn& window, const std::function<bool(QWidget*, const QString&)>& save,
                       const QString& code);

} // namespace vantor::app
