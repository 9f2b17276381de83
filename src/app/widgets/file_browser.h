#pragma once
// The local file browser of the data and music windows: `Drivecb` lists the mounted volumes, `lbDir`
// their folders and `lbFiles` the files of the chosen folder. Folders and files are dragged
// from here into the compilation list as local file URLs, as a file manager drags them, or
// added with the compilation's Add command (Enter on either list, or their context menus).

#include <QWidget>

class QAction;
class QComboBox;
class QFileSystemModel;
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
  QTreeView* fileList() const { return files_; }

  // What Add takes: the selection of the file list, or the current folder when the folder
  // tree was used last; empty when nothing is chosen.
  QStringList selectedPaths() const;
  // The compilation's Add: on both lists' context menus, and run by Enter on either list.
  void setAddAction(QAction* add);
  void setAccessibleNames(const QString& folders, const QString& files);

signals:
  // A file (not a folder) of the file list was double-clicked.
  void fileDoubleClicked(const QString& path);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void DrivecbChange(int index);
  void folderChosen(const QModelIndex& index);
  QComboBox* drives_ = nullptr;
  QTreeView* dirs_ = nullptr;
  QTreeView* files_ = nullptr; // a flat tree: accessibility tools see each of its rows
  QFileSystemModel* dirModel_ = nullptr;
  QFileSystemModel* fileModel_ = nullptr;
  QWidget* lastList_ = nullptr; // the list that had the focus last
  QAction* add_ = nullptr;
};

} // namespace vantor::app
