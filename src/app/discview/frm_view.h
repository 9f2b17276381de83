#pragma once
// The contents viewer: a folder tree and a file grid of a compilation tree, either a session
// read from a disc (its files can be copied out) or the data window's compilation before a
// burn (preview: "Continue to Burn" or "Cancel"). Names read from a disc are not trusted: a
// name that is not a plain file name is never used to build a path.

#include "app/drives/drive_task.h"
#include "datadisc/kes_burner.h"

#include <QDialog>
#include <QString>

#include <memory>

class QPushButton;
class QTableView;
class QTreeView;

namespace vantor::app {

class FolderEntriesModel;
class FolderTreeModel;

// A session read from a disc: the burner that read it holds the tree and copies files out.
struct DiscFiles {
  std::unique_ptr<datadisc::TKesBurner> burner;
  QString drive;
};

// True when a name read from a disc can be a file name in a local folder: not empty, not
// "." or "..", no separator and no NUL.
bool plainFileName(const QString& name);

class TfrmView : public QDialog {
  Q_OBJECT
public:
  // A session of a disc; the viewer frees itself on close.
  explicit TfrmView(std::shared_ptr<DiscFiles> files, QWidget* parent = nullptr);
  // The compilation before a burn, modal: true for "Continue to Burn", false for "Cancel" or
  // a close without either.
  static bool preview(QWidget* parent, const datadisc::TDEntry& root);

  bool extracting() const { return !runner_.idle(); }

public slots:
  void tvDirClick();
  void flDblClick(int row);
  void MsgClick(); // every file of the grid into a chosen folder

  void done(int result) override;

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  TfrmView(const datadisc::TDEntry* root, std::shared_ptr<DiscFiles> files, QWidget* parent);
  void build();
  void applyLanguage();
  void fillTree();
  void fillGrid(const datadisc::TDEntry* dir);
  void extractOne(const datadisc::TFEntry* entry);
  // Queues the copies; every target was checked before.
  void extract(const std::vector<std::pair<const datadisc::TFEntry*, QString>>& targets);
  QString rt(const char* key) const;
  // False while a copy runs: the window then closes when it is done.
  bool mayClose();

  const datadisc::TDEntry* root_ = nullptr;
  std::shared_ptr<DiscFiles> files_; // before the runner: the runner's thread ends first
  FolderTreeModel* folders_ = nullptr;
  FolderEntriesModel* entries_ = nullptr;
  QTreeView* tvDir_ = nullptr;
  QTableView* fl_ = nullptr;
  QPushButton* msg_ = nullptr;
  QPushButton* continue_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QStringList failures_;
  int extractTotal_ = 0;
  int extractDone_ = 0;
  bool closeWhenIdle_ = false;
  DriveTaskRunner runner_;
};

} // namespace vantor::app
