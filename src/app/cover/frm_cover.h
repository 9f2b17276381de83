#pragma once
// The cover designer: the kind buttons, the canvas in a black scroll area, the side bar (text
// layer, drawing tools, the picture browser, cover downloads), filters, undo, open and save,
// print and preview at real size. The drawing itself lives in CoverCanvas and TextLayer;
// downloads in CoverFetch and CoverLookup; page layouts in cover_print.

#include "app/cover/cover_canvas.h"
#include "app/cover/cover_database.h"
#include "app/cover/text_layer.h"

#include <QWidget>

#include <vector>

class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QNetworkAccessManager;
class QProgressBar;
class QScrollArea;
class QSlider;
class QToolButton;
class QVBoxLayout;

namespace vantor::app {

class CanvasView;
class CoverFetch;
struct CoverFetchResult;
class CoverLookup;
class FileBrowser;
class TfrmQRep;

class TfrmCover : public QWidget {
  Q_OBJECT
public:
  explicit TfrmCover(QWidget* parent = nullptr);
  ~TfrmCover() override;

  void setLauncher(QWidget* launcher) { launcher_ = launcher; }
  void setPrintLayouts(TfrmQRep* layouts) { layouts_ = layouts; }

  CoverCanvas& canvas() { return canvas_; }
  TextLayer& textLayer() { return text_; }
  const std::vector<CoverRecord>& records() const { return records_; }
  QString statusText() const;
  CoverFetch& fetcher() { return *fetch_; }
  CoverLookup& lookup() { return *lookup_; }

  // The commands, as the buttons and menus run them.
  void setKind(CoverKind kind);
  void New1Click();
  void openCover();
  void saveCover();
  void previewCover();
  void printCover();
  void printerSetup();
  void printToPdf();
  void retrieveDatabase();
  void searchClick();
  void downloadSelected();
  void findCoverClick();
  void deleteFileClick();
  void loadListedFile(const QString& path);
  void paintText();

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  QWidget* buildSideBar();
  QWidget* textPage();
  QWidget* toolsPage();
  QWidget* imagesPage();
  QWidget* downloadPage();
  void buildMenus(QVBoxLayout* layout);
  void retranslate();
  void setStatus(const char* key, const QString& arg = {});
  void setStatusText(const QString& text);
  void followCanvas();
  void showNetwork();
  void textMenu(const QPoint& globalPos);
  void pickColor(int which); // 0 fore, 1 back, 2 airbrush
  void databaseFetched(const CoverFetchResult& result);
  void coverFetched(const CoverFetchResult& result);
  void selectRecord(int index);
  bool busyDownloading() const;
  // True when `path` is free or the user agrees to replace it.
  bool mayWrite(const QString& path);

  CoverCanvas canvas_;
  TextLayer text_;
  QWidget* launcher_ = nullptr;
  TfrmQRep* layouts_ = nullptr;
  QNetworkAccessManager* network_;
  CoverFetch* fetch_;
  CoverLookup* lookup_;
  enum class Pending { None, Database, Front, Back } pending_ = Pending::None;
  std::vector<CoverRecord> records_;
  QList<int> hits_;
  int selected_ = -1;
  bool databaseLoaded_ = false;
  QString lastFolder_;

  CanvasView* view_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QActionGroup* kinds_ = nullptr;
  QCheckBox* CheckBox1_ = nullptr; // show text layer
  QCheckBox* CheckBox2_ = nullptr; // stretch to fit
  QComboBox* cboShapes_ = nullptr;
  QComboBox* cbopw_ = nullptr;
  QToolButton* colors_ = nullptr;
  QSlider* intensity_ = nullptr;
  QSlider* airSize_ = nullptr;
  FileBrowser* browser_ = nullptr;
  QLineEdit* database_ = nullptr;
  QLineEdit* Edit1_ = nullptr;
  QLineEdit* artist_ = nullptr;
  QLineEdit* album_ = nullptr;
  QListWidget* ListBox1_ = nullptr;
  QListWidget* ListBox2_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* network_label_ = nullptr;
  QAction* undo_ = nullptr;
};

} // namespace vantor::app
