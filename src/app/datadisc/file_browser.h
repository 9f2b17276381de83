#pragma once
// The local file browser of the data window: `Drivecb` lists the mounted volumes, `lbDir`
// their folders and `lbFiles` the files of the chosen folder. Folders and files are dragged
// from here into the compilation list as local file URLs, as a file manager drags them.

#include <QWidget>

class QComboBox;
class QFileSystemModel;
class QListView;
class QTreeView;

namespace vantor::app {

class FileBrowser final : public QWidget {
  Q_OBJECT
public:
  explicit FileBrowser(QWidget* parent = nullptr);

  // Shows a folder (and selects the volume holding it).
  void showFolder(const QString& path);
  QString currentFolder() const;
  void refreshVolumes();
  // Lists only the files whose names match (folders are always listed): "*.mp3", "*.MP3".
  void setNameFilters(const QStringList& filters);
  // The full path of the file list's current file; empty when it is none or a folder.
  QString selectedFile() const;
  QListView* fileList() const { return files_; }

signals:
  // A file (not a folder) of the file list was double-clicked.
  void fileDoubleClicked(const QString& path);

private:
  void DrivecbChange(int index);
  void folderChosen(const QModelIndex& index);
  QComboBox* drives_ = nullptr;
  QTreeView* dirs_ = nullptr;
  QListView* files_ = nullptr;
  QFileSystemModel* dirModel_ = nullptr;
  QFileSystemModel* fileModel_ = nullptr;
};

} // namespace vantor::app
