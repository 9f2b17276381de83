#pragma once
// The backup selection dialog: picks a backup set (its first volume, ".001"), a file or a
// name mask to include or exclude (optionally with sub-folders, " /S"), or a folder to
// restore into, from the mounted volumes. FolderReady is the folder check the backup
// window uses as well.

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeView;

namespace vantor::app {

class TSelectionForm : public QDialog {
  Q_OBJECT
public:
  enum Mode { BackupSet = 0, Files = 1, Folder = 2, RestoreFolder = 3 };

  explicit TSelectionForm(QWidget* parent = nullptr, int mode = Files);

  // Shows the dialog modally: the chosen text, or empty when the user cancels. In the
  // files mode " /S" follows the text when "Include subdirectories" applies.
  static QString Choose(QWidget* parent, int mode, const QString& initialPath);
  // Whether a folder can take files: an existing folder, or a missing one the user agrees
  // to create (with its parents). Names keep their case.
  static bool FolderReady(QWidget* parent, const QString& folder);

  int mode() const { return mode_; }
  // Shows a path's folder and file name (or the current folder when empty).
  void showPath(const QString& path);
  // The answer once the dialog was accepted.
  QString answer() const;

  // What a click in the folder list or the file list does.
  void directoryChosen(const QString& folder);
  void fileChosen(const QString& path);
  void OKButtonClick();

private:
  void driveChosen(int index);
  void fillVolumes();
  void fillFiles(const QString& folder);
  bool masksMatch(const QString& folder, const QString& mask, bool recursive) const;
  void applyLanguage();

  int mode_;
  QString folder_; // the folder the lists show
  QString mask_ = QStringLiteral("*.*");
  int lastDrive_ = -1;
  QLineEdit* edit_ = nullptr;
  QTreeView* dirs_ = nullptr;
  QFileSystemModel* dirModel_ = nullptr;
  QListWidget* files_ = nullptr;
  QComboBox* drives_ = nullptr;
  QCheckBox* include_ = nullptr;
  QPushButton* ok_ = nullptr;
};

} // namespace vantor::app
