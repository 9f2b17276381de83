#pragma once
// The session list: the disc in the selected writer, its sizes and one line per session,
// and "Show Files", which reads a session into a contents viewer. A new one opens for each
// press of "Disc Layout" and frees itself on close.

#include "app/drives/drive_services.h"
#include "app/drives/drive_task.h"

#include <QDialog>

class QListWidget;
class QPushButton;

namespace vantor::app {

// "  001           0    650 MB": number, first block, megabytes (blocks / 512, rounded).
QString sessionLine(const drive::TSessionExtent& session);

class TfrmSessions : public QDialog {
  Q_OBJECT
public:
  TfrmSessions(const DriveSnapshot& drive, const SessionReport& report, QWidget* parent = nullptr);

  void done(int result) override;

public slots:
  void ShowFilesClick();

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void applyLanguage();
  QString rt(const char* key) const;
  // False while a session is being read: the window closes when that is done.
  bool mayClose();

  DriveSnapshot drive_;
  SessionReport report_;
  QListWidget* lb_ = nullptr;
  QPushButton* showFiles_ = nullptr;
  bool closeWhenIdle_ = false;
  DriveTaskRunner runner_;
};

} // namespace vantor::app
