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
