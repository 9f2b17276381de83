/*
 * The cover designer window builds the menus, a tool bar of cover kinds and file actions, a
 * four-page side bar and a scrolling canvas view, then routes user actions to the canvas and text
 * state held in canvas_ and text_. Downloads go through two helpers that share one network
 * manager: fetch_ for the cover database file and single covers, and lookup_ for front covers by
 * artist and album. Because fetch_ serves two purposes, pending_ records what the current fetch is
 * for, and the finished handler dispatches on it. Canvas changes come back through followCanvas,
 * language changes through retranslate, and printing uses one printer kept for the whole run.
 */
#include "app/cover/frm_cover.h"

#include "app/core/web_addresses.h"
#include "app/core/working_files.h"
#include "app/cover/canvas_view.h"
#include "app/cover/cover_dialogs.h"
#include "app/cover/cover_fetch.h"
#include "app/cover/cover_lookup.h"
#include "app/cover/cover_print.h"
#include "app/cover/cover_sources.h"
#include "app/cover/frm_qrep.h"
#include "app/dialogs/dialogs.h"
#include "app/language/language.h"
#include "app/widgets/file_browser.h"
#include "app/widgets/tool_button.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QToolBox>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <utility>

namespace vantor::app {

namespace {

const QString kSection = QStringLiteral("TfrmCover");

QString text(const char* key) {
  return runtimeText(kSection, QString::fromLatin1(key), PolishRule::Translated);
}
// The status line's texts exist in Polish too.
QString statusWord(const char* key) {
  return runtimeText(kSection, QString::fromLatin1(key), PolishRule::Translated);
}

QPrinter& sharedPrinter() {
  // One printer for the run, so "Printer Setup" carries over to Print.
  static QPrinter printer(QPrinter::HighResolution);
  return printer;
}

// Creates a widget owned by parent and sets its object name; retranslate and followCanvas later
// find widgets by these names with findChild.
template <typename T> T* named(QWidget* parent, const char* name) {
  auto* w = new T(parent);
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

// The buddy lets the label's shortcut letter move focus to the control it names.
QLabel* buddyLabel(QWidget* parent, const char* name, QWidget* buddy) {
  auto* l = named<QLabel>(parent, name);
  l->setBuddy(buddy);
  return l;
}

} // namespace

TfrmCover::TfrmCover(QWidget* parent)
    : QWidget(parent), network_(new QNetworkAccessManager(this)), fetch_(new CoverFetch(network_, this)),
      lookup_(new CoverLookup(network_, this)) {
  setObjectName(QStringLiteral("frmCover"));
  setWindowTitle(QStringLiteral("Orvella Vantor (Cover Designer)"));
  resize(1000, 680);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  buildMenus(layout);

  // Tool bar.
  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(4, 4, 4, 4);
  kinds_ = new QActionGroup(this);
  // One checkable, auto-exclusive button per cover kind, so checking one unchecks the others. A
  // click only asks the canvas for the kind; followCanvas checks the button found by the same name
  // string the button was created with.
  for (const auto& info : coverKinds()) {
    QToolButton* b = toolButton(bar, info.button, {}, QStyle::SP_FileIcon);
    b->setCheckable(true);
    b->setAutoExclusive(true);
    const CoverKind kind = info.kind;
    connect(b, &QToolButton::clicked, this, [this, kind] { setKind(kind); });
  }
  bar->addSpacing(12);
  connect(toolButton(bar, "ToolButton4", {}, QStyle::SP_DialogOpenButton), &QToolButton::clicked, this,
          &TfrmCover::openCover);
  connect(toolButton(bar, "ToolButton2", {}, QStyle::SP_DialogSaveButton), &QToolButton::clicked, this,
          &TfrmCover::saveCover);
  connect(toolButton(bar, "ToolButton5", {}, QStyle::SP_FileDialogContentsView), &QToolButton::clicked, this,
          &TfrmCover::previewCover);
  connect(toolButton(bar, "ToolButton1", {}, QStyle::SP_DialogApplyButton), &QToolButton::clicked, this,
          &TfrmCover::printCover);
  bar->addStretch(1);
  connect(toolButton(bar, "btnClose", {}, QStyle::SP_DialogCloseButton), &QToolButton::clicked, this,
          &QWidget::close);
  layout->addLayout(bar);

  // Side bar and canvas.
  auto* split = new QSplitter(this);
  split->addWidget(buildSideBar());
  // The canvas sits centred in a scroll area painted black, so the cover shows against black when
  // it is smaller than the view.
  scroll_ = named<QScrollArea>(split, "ScrollBox1");
  scroll_->setBackgroundRole(QPalette::Dark);
  QPalette black = scroll_->palette();
  black.setColor(QPalette::Window, Qt::black);
  black.setColor(QPalette::Dark, Qt::black);
  scroll_->setPalette(black);
  scroll_->setAutoFillBackground(true);
  scroll_->setAlignment(Qt::AlignCenter);
  // The view holds pointers to canvas_ and text_, so both must outlive it; edits to text_ need
  // only view_->update() to show.
  view_ = new CanvasView(&canvas_, &text_, scroll_);
  scroll_->setWidget(view_);
  split->addWidget(scroll_);
  split->setStretchFactor(1, 1);
  // The side bar starts at 330 px, which is also its minimum width, and only the canvas grows with
  // the window.
  split->setSizes({330, 670});
  layout->addWidget(split, 1);
  connect(view_, &CanvasView::textMenuRequested, this, &TfrmCover::textMenu);

  // Status bar: the status and whether the network is there (no address is asked for).
  auto* statusBar = named<QStatusBar>(this, "StatusBar1");
  statusBar->addWidget(named<QLabel>(statusBar, "lblStatusCaption"));
  status_ = named<QLabel>(statusBar, "lblStatus");
  statusBar->addWidget(status_, 1);
  statusBar->addPermanentWidget(named<QLabel>(statusBar, "lblNetworkCaption"));
  network_label_ = named<QLabel>(statusBar, "lblNetwork");
  statusBar->addPermanentWidget(network_label_);
  layout->addWidget(statusBar);

  connect(&canvas_, &CoverCanvas::changed, this, &TfrmCover::followCanvas);
  connect(fetch_, &CoverFetch::finished, this, [this](const CoverFetchResult& r) {
    // pending_ goes back to None before dispatching, so each result is handled once and a result
    // arriving with nothing pending is dropped. Database results go to databaseFetched; Front and
    // Back results go to coverFetched.
    const Pending pending = std::exchange(pending_, Pending::None);
    if (pending == Pending::Database) {
      databaseFetched(r);
    } else if (pending != Pending::None) {
      coverFetched(r);
    }
  });
  connect(lookup_, &CoverLookup::finished, this,
          [this](const QImage& picture, const QString&, const QString& error) {
            // Turns the busy indicator started by findCoverClick back into an empty bar. A null
            // picture means the lookup failed, and its error text is shown instead.
            progress_->setRange(0, 100);
            progress_->setValue(0);
            if (picture.isNull()) {
              setStatusText(error);
              return;
            }
            canvas_.placePicture(picture, true);
            setStatus("rt.frontDone");
          });
  // Reachability updates arrive only when a network information backend loads; without one,
  // showNetwork reports offline every time.
  if (QNetworkInformation::loadDefaultBackend() && QNetworkInformation::instance()) {
    connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
            &TfrmCover::showNetwork);
  }
  connect(&CurrentLanguage::instance(), &CurrentLanguage::changed, this, &TfrmCover::retranslate);
  // Runs after the side bar and status bar exist, since retranslate writes into cbopw_ and
  // network_label_. followCanvas then checks the current kind's button and sets Undo's enabled
  // state.
  retranslate();
  followCanvas();
  setStatus("rt.ready");
}

TfrmCover::~TfrmCover() = default;

void TfrmCover::buildMenus(QVBoxLayout* layout) {
  auto* menus = named<QMenuBar>(this, "MainMenu1");
  layout->setMenuBar(menus);
  // The slot can be a member pointer or a lambda; returning the action lets Undo be kept in undo_
  // for followCanvas to enable.
  const auto action = [this](QMenu* menu, const char* name, const QKeySequence& keys, auto slot) {
    auto* a = new QAction(menu);
    a->setObjectName(QString::fromLatin1(name));
    a->setShortcut(keys);
    menu->addAction(a);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  QMenu* file = menus->addMenu(QString());
  file->setObjectName(QStringLiteral("File1"));
  action(file, "New1", QKeySequence::New, &TfrmCover::New1Click);
  action(file, "LoadCover1", QKeySequence(Qt::CTRL | Qt::Key_O), &TfrmCover::openCover);
  action(file, "SaveCover1", QKeySequence(Qt::CTRL | Qt::Key_S), &TfrmCover::saveCover);
  file->addSeparator();
  action(file, "PronterSetup1", {}, &TfrmCover::printerSetup);
  action(file, "Preview1", {}, &TfrmCover::previewCover);
  action(file, "Print1", QKeySequence(Qt::CTRL | Qt::Key_P), &TfrmCover::printCover);
  action(file, "PrintPdf1", {}, &TfrmCover::printToPdf);
  file->addSeparator();
  // Ctrl+X is the cut key everywhere else; the window closes with Ctrl+W.
  action(file, "Exit1", QKeySequence(Qt::CTRL | Qt::Key_W), &QWidget::close);

  QMenu* edit = menus->addMenu(QString());
  edit->setObjectName(QStringLiteral("EditMenu1"));
  undo_ = action(edit, "Undo1", QKeySequence::Undo, [this] { canvas_.undo(); });

  QMenu* filters = menus->addMenu(QString());
  filters->setObjectName(QStringLiteral("Filters1"));
  action(filters, "Anti1", {}, [this] { canvas_.filter(antiAlias); });
  action(filters, "Grayscale1", {}, [this] { canvas_.filter(grayscale); });

  QMenu* help = menus->addMenu(QString());
  help->setObjectName(QStringLiteral("Help1"));
  action(help, "OnlineHelp1", {}, [] { QDesktopServices::openUrl(QUrl(webAddress(WebPage::OnlineHelp))); });
  action(help, "SupportForum1", {},
         [] { QDesktopServices::openUrl(QUrl(webAddress(WebPage::SupportForum))); });
}

QWidget* TfrmCover::buildSideBar() {
  auto* box = named<QToolBox>(this, "SideBar");
  box->setMinimumWidth(330);
  box->addItem(textPage(), QString());
  box->addItem(toolsPage(), QString());
  box->addItem(imagesPage(), QString());
  box->addItem(downloadPage(), QString());
  // The side bar opens on the Tools page (index 1).
  box->setCurrentIndex(1);
  // The pages' own scroll areas take no focus: Tab goes straight to the controls on them.
  for (auto* area : box->findChildren<QScrollArea*>()) {
    area->setFocusPolicy(Qt::NoFocus);
  }
  return box;
}

QWidget* TfrmCover::textPage() {
  auto* page = named<QWidget>(nullptr, "pageText");
  auto* v = new QVBoxLayout(page);
  CheckBox1_ = named<QCheckBox>(page, "CheckBox1");
  // The checkbox only shows or hides the text overlay on the view; the image itself changes only
  // when paintText runs.
  connect(CheckBox1_, &QCheckBox::toggled, this, [this](bool on) {
    text_.visible = on;
    view_->update();
  });
  auto* help = named<QLabel>(page, "lblTextHelp");
  help->setWordWrap(true);
  auto* paint = named<QPushButton>(page, "btnPaintText");
  connect(paint, &QPushButton::clicked, this, &TfrmCover::paintText);
  auto* menu = named<QPushButton>(page, "btnTextMenu");
  // Pops the text menu at the button's bottom-left corner, in screen coordinates.
  connect(menu, &QPushButton::clicked, this,
          [this, menu] { textMenu(menu->mapToGlobal(QPoint(0, menu->height()))); });
  v->addWidget(CheckBox1_);
  v->addWidget(help);
  v->addWidget(menu);
  v->addWidget(paint);
  v->addStretch(1);
  return page;
}

QWidget* TfrmCover::toolsPage() {
  auto* page = named<QWidget>(nullptr, "pageTools");
  auto* v = new QVBoxLayout(page);
  auto* fx = named<QPushButton>(page, "SpeedButton7");
  auto* bg = named<QPushButton>(page, "SpeedButton1");
  // Dialogs open without blocking through open(). The effect or background is applied through
  // canvas_.filter only when the dialog is accepted, and WA_DeleteOnClose frees the dialog
  // afterwards.
  connect(fx, &QPushButton::clicked, this, [this] {
    auto* d = new EffectsDialog(this);
    d->setAttribute(Qt::WA_DeleteOnClose);
    connect(d, &QDialog::accepted, this, [this, d] {
      const Effect e = d->effect();
      canvas_.filter([e](QImage& image) { applyEffect(image, e); });
    });
    d->open();
  });
  connect(bg, &QPushButton::clicked, this, [this] {
    auto* d = new BackgroundDialog(this);
    d->setAttribute(Qt::WA_DeleteOnClose);
    // With no fill the back color is invalid, so the dialog starts from white.
    d->setColors(canvas_.foreColor(),
                 canvas_.backColor().isValid() ? canvas_.backColor() : QColor(Qt::white));
    connect(d, &QDialog::accepted, this, [this, d] {
      const Background b = d->background();
      canvas_.filter([b](QImage& image) { fillBackground(image, b); });
    });
    d->open();
  });
  auto* row = new QHBoxLayout;
  row->addWidget(fx);
  row->addWidget(bg);
  v->addLayout(row);

  v->addWidget(named<QLabel>(page, "lblElements"));
  auto* shapes = new QGridLayout;
  const struct {
    const char* name;
    Shape shape;
  } buttons[] = {{"SpeedButton2", Shape::FreeHand},
                 {"SpeedButton3", Shape::Line},
                 {"SpeedButton4", Shape::Ellipse},
                 {"SpeedButton5", Shape::Rectangle},
                 {"SpeedButton6", Shape::Airbrush}};
  int i = 0;
  // Five shape buttons fill a grid three wide: i 0..2 on row 0, and 3 and 4 on row 1. Each button
  // only selects its shape in cboShapes_, whose index change then sets the canvas shape.
  for (const auto& b : buttons) {
    auto* button = named<QPushButton>(page, b.name);
    const Shape shape = b.shape;
    connect(button, &QPushButton::clicked, this,
            [this, shape] { cboShapes_->setCurrentIndex(static_cast<int>(shape)); });
    shapes->addWidget(button, i / 3, i % 3);
    ++i;
  }
  v->addLayout(shapes);

  auto* form = new QFormLayout;
  cboShapes_ = named<QComboBox>(page, "cboShapes");
  cboShapes_->addItems(shapeNames());
  cboShapes_->setCurrentIndex(static_cast<int>(Shape::Line));
  connect(cboShapes_, &QComboBox::currentIndexChanged, this,
          [this](int index) { canvas_.setShape(static_cast<Shape>(std::max(0, index))); });
  form->addRow(buddyLabel(page, "lblShapes", cboShapes_), cboShapes_);

  colors_ = named<QToolButton>(page, "pxlColorDropDown1");
  colors_->setPopupMode(QToolButton::InstantPopup);
  auto* colorMenu = new QMenu(colors_);
  const auto colorAction = [&](const char* name, int which) {
    auto* a = colorMenu->addAction(QString());
    a->setObjectName(QString::fromLatin1(name));
    connect(a, &QAction::triggered, this, [this, which] { pickColor(which); });
  };
  colorAction("ForeColor1", 0);
  colorAction("BackColor1", 1);
  colorAction("AirBrushColor1", 2);
  auto* noFill = colorMenu->addAction(QString());
  noFill->setObjectName(QStringLiteral("NoFill1"));
  // No fill sets the back color to an invalid QColor, and followCanvas is then run by hand.
  connect(noFill, &QAction::triggered, this, [this] {
    canvas_.setBackColor({});
    followCanvas();
  });
  colors_->setMenu(colorMenu);
  form->addRow(buddyLabel(page, "lblColor", colors_), colors_);

  cbopw_ = named<QComboBox>(page, "cbopw");
  // Index 0 is the blank item meaning pen width 0, and retranslate gives it its text. The other
  // items are widths written in the item text.
  cbopw_->addItems({QString(), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                    QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("10"), QStringLiteral("15"),
                    QStringLiteral("20"), QStringLiteral("25")});
  cbopw_->setCurrentIndex(1);
  connect(cbopw_, &QComboBox::currentIndexChanged, this,
          [this](int index) { canvas_.setPenWidth(index <= 0 ? 0 : cbopw_->itemText(index).toInt()); });
  form->addRow(buddyLabel(page, "lblSize", cbopw_), cbopw_);
  v->addLayout(form);

  auto* air = named<QGroupBox>(page, "GroupBox1");
  auto* airForm = new QFormLayout(air);
  intensity_ = named<QSlider>(air, "pxlTracker1");
  intensity_->setOrientation(Qt::Horizontal);
  intensity_->setRange(1, 100);
  // Intensity runs 1..100 and size runs 5..100; both sliders start from the canvas's current
  // values.
  intensity_->setValue(canvas_.airbrushIntensity());
  connect(intensity_, &QSlider::valueChanged, this, [this](int v) { canvas_.setAirbrushIntensity(v); });
  airSize_ = named<QSlider>(air, "pxlTracker2");
  airSize_->setOrientation(Qt::Horizontal);
  airSize_->setRange(5, 100);
  airSize_->setValue(canvas_.airbrushSize());
  connect(airSize_, &QSlider::valueChanged, this, [this](int v) { canvas_.setAirbrushSize(v); });
  airForm->addRow(buddyLabel(air, "lblIntensity", intensity_), intensity_);
  airForm->addRow(buddyLabel(air, "lblAirSize", airSize_), airSize_);
  v->addWidget(air);
  v->addStretch(1);
  return page;
}

QWidget* TfrmCover::imagesPage() {
  auto* page = named<QWidget>(nullptr, "pageImages");
  auto* v = new QVBoxLayout(page);
  browser_ = named<FileBrowser>(page, "FileListBox");
  browser_->setNameFilters({QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"), QStringLiteral("*.JPG"),
                            QStringLiteral("*.JPEG"), QStringLiteral("*.bmp"), QStringLiteral("*.BMP"),
                            QStringLiteral("*.png"), QStringLiteral("*.PNG")});
  // Starts in the user's pictures folder, or in the home folder when the platform gives none.
  browser_->showFolder(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation).isEmpty()
                           ? QDir::homePath()
                           : QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
  QTreeView* files = browser_->fileList();
  const auto loadCurrent = [this] {
    if (const QString path = browser_->selectedFile(); !path.isEmpty()) {
      loadListedFile(path);
    }
  };
  // clicked covers the mouse and activated covers Enter or double-click, so both load the selected
  // file. An empty selection does nothing.
  connect(files, &QTreeView::clicked, this, loadCurrent);
  connect(files, &QTreeView::activated, this, loadCurrent);
  auto* del = new QAction(files);
  del->setObjectName(QStringLiteral("Deletefile1"));
  del->setShortcut(QKeySequence::Delete);
  // As widget shortcuts, Delete and Refresh act only while the file list has focus.
  // ActionsContextMenu shows the same two actions on right-click.
  del->setShortcutContext(Qt::WidgetShortcut);
  connect(del, &QAction::triggered, this, &TfrmCover::deleteFileClick);
  auto* refresh = new QAction(files);
  refresh->setObjectName(QStringLiteral("RefreshUpdatefilelist1"));
  refresh->setShortcut(QKeySequence::Refresh);
  refresh->setShortcutContext(Qt::WidgetShortcut);
  connect(refresh, &QAction::triggered, this, [this] { browser_->showFolder(browser_->currentFolder()); });
  files->addAction(del);
  files->addAction(refresh);
  files->setContextMenuPolicy(Qt::ActionsContextMenu);
  CheckBox2_ = named<QCheckBox>(page, "CheckBox2");
  v->addWidget(browser_, 1);
  v->addWidget(CheckBox2_);
  return page;
}

QWidget* TfrmCover::downloadPage() {
  auto* page = named<QWidget>(nullptr, "pageDownload");
  auto* v = new QVBoxLayout(page);
  auto* form = new QFormLayout;
  database_ = named<QLineEdit>(page, "edtDatabase");
  database_->setText(coverDatabaseBase());
  database_->setPlaceholderText(QStringLiteral("https://"));
  // The address is saved when editing finishes; retrieveDatabase saves it again in case the field
  // still has focus.
  connect(database_, &QLineEdit::editingFinished, this, [this] { setCoverDatabaseBase(database_->text()); });
  form->addRow(buddyLabel(page, "lblDatabase", database_), database_);
  v->addLayout(form);
  auto* row = new QHBoxLayout;
  auto* retrieve = named<QPushButton>(page, "SpeedButton8");
  connect(retrieve, &QPushButton::clicked, this, &TfrmCover::retrieveDatabase);
  auto* download = named<QPushButton>(page, "SpeedButton9");
  connect(download, &QPushButton::clicked, this, &TfrmCover::downloadSelected);
  row->addWidget(retrieve);
  row->addWidget(download);
  v->addLayout(row);
  auto* search = new QHBoxLayout;
  Edit1_ = named<QLineEdit>(page, "Edit1");
  connect(Edit1_, &QLineEdit::returnPressed, this, &TfrmCover::searchClick);
  auto* go = named<QPushButton>(page, "SpeedButton10");
  connect(go, &QPushButton::clicked, this, &TfrmCover::searchClick);
  search->addWidget(buddyLabel(page, "lblSearch", Edit1_));
  search->addWidget(Edit1_, 1);
  search->addWidget(go);
  v->addLayout(search);
  ListBox2_ = named<QListWidget>(page, "ListBox2");
  ListBox1_ = named<QListWidget>(page, "ListBox1");
  v->addWidget(buddyLabel(page, "lblResult", ListBox2_));
  v->addWidget(ListBox2_, 1);
  v->addWidget(buddyLabel(page, "lblComplete", ListBox1_));
  v->addWidget(ListBox1_, 2);
  // ListBox1 lists every record in records_ order, so its row is the record index. ListBox2 lists
  // search hits, so its row is mapped through hits_. A cleared list reports row -1, which is
  // ignored.
  connect(ListBox1_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row >= 0) {
      selectRecord(row);
    }
  });
  connect(ListBox2_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row >= 0 && row < hits_.size()) {
      selectRecord(hits_[row]);
    }
  });
  // Activating an item downloads the record held in selected_.
  connect(ListBox1_, &QListWidget::itemActivated, this, &TfrmCover::downloadSelected);
  connect(ListBox2_, &QListWidget::itemActivated, this, &TfrmCover::downloadSelected);

  // Front covers by artist and album from the public music services.
  auto* found = named<QGroupBox>(page, "GroupBox2");
  auto* foundForm = new QFormLayout(found);
  artist_ = named<QLineEdit>(found, "edtArtist");
  album_ = named<QLineEdit>(found, "edtAlbum");
  foundForm->addRow(buddyLabel(found, "lblArtist", artist_), artist_);
  foundForm->addRow(buddyLabel(found, "lblAlbum", album_), album_);
  auto* find = named<QPushButton>(found, "btnFindCover");
  connect(find, &QPushButton::clicked, this, &TfrmCover::findCoverClick);
  connect(album_, &QLineEdit::returnPressed, this, &TfrmCover::findCoverClick);
  foundForm->addRow(find);
  v->addWidget(found);

  progress_ = named<QProgressBar>(page, "ProgressBar1");
  progress_->setValue(0);
  v->addWidget(progress_);
  return page;
}

void TfrmCover::retranslate() {
  applyTexts(this, kSection);
  if (auto* box = findChild<QToolBox*>(QStringLiteral("SideBar"))) {
    // The page titles follow the order in which buildSideBar added the pages.
    const char* pages[] = {"rt.pageText", "rt.pageTools", "rt.pageImages", "rt.pageDownload"};
    for (int i = 0; i < box->count(); ++i) {
      box->setItemText(i, text(pages[i]));
    }
  }
  // Gives the pen combo's blank first item its translated "none" text.
  cbopw_->setItemText(0, text("rt.penNone"));
  showNetwork();
}

QString TfrmCover::statusText() const { return status_->text(); }

void TfrmCover::setStatus(const char* key, const QString& arg) {
  const QString t = statusWord(key);
  // A null arg leaves the text as it is; otherwise the arg fills %1, as with the hit count in
  // searchClick.
  setStatusText(arg.isNull() ? t : t.arg(arg));
}

void TfrmCover::setStatusText(const QString& t) { status_->setText(t); }

void TfrmCover::showNetwork() {
  // Whether the network is there, as the system knows it; "N/A" when it is not (or unknown).
  auto* info = QNetworkInformation::instance();
  const bool online = info && info->reachability() == QNetworkInformation::Reachability::Online;
  network_label_->setText(online ? text("rt.online") : text("rt.offline"));
}

void TfrmCover::followCanvas() {
  const CoverKind kind = canvas_.kind();
  if (auto* b = findChild<QToolButton*>(QString::fromLatin1(kindInfo(kind).button))) {
    b->setChecked(true);
  }
  undo_->setEnabled(canvas_.canUndo());
}

void TfrmCover::setKind(CoverKind kind) { canvas_.setKind(kind); }

void TfrmCover::New1Click() {
  canvas_.clear();
  // Keeps the chosen pen width, except that "none" (index 0) becomes width 1 (index 1).
  cbopw_->setCurrentIndex(std::max(1, cbopw_->currentIndex()));
}

void TfrmCover::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous show events come from the window system, such as restoring a minimised window.
  // Only a show() call from the program resets the window.
  if (event->spontaneous()) {
    return;
  }
  // Each showing starts from a white CD front and an empty database.
  canvas_.setKind(CoverKind::CdFront);
  records_.clear();
  hits_.clear();
  selected_ = -1;
  databaseLoaded_ = false;
  ListBox1_->clear();
  ListBox2_->clear();
  showNetwork();
  setStatus("rt.ready");
}

void TfrmCover::closeEvent(QCloseEvent* event) {
  // Stops any download in flight so that no result arrives for a closed window. The launcher, when
  // one is set, is shown again.
  fetch_->abort();
  lookup_->abort();
  QWidget::closeEvent(event);
  if (launcher_) {
    launcher_->show();
  }
}

void TfrmCover::openCover() {
  const QString path = dialogs().openFile(this, text("rt.openTitle"), lastFolder_, text("rt.filterOpen"));
  if (path.isEmpty()) {
    return;
  }
  // The folder is remembered for the next open, save or PDF dialog.
  lastFolder_ = QFileInfo(path).absolutePath();
  QString why;
  // Passes false as the second argument here, while loadListedFile passes CheckBox2's state.
  if (!canvas_.load(path, false, &why)) {
    dialogs().error(this, windowTitle(), text("rt.cannotOpen").arg(QDir::toNativeSeparators(path), why));
  }
}

void TfrmCover::loadListedFile(const QString& path) {
  QString why;
  if (!canvas_.load(path, CheckBox2_->isChecked(), &why)) {
    // Failures from the file list go only to the status line, with no dialog.
    setStatusText(text("rt.cannotOpen").arg(QDir::toNativeSeparators(path), why));
  }
}

bool TfrmCover::mayWrite(const QString& path) {
  // Returns true at once when no file is there. An existing file is overwritten only after a yes,
  // and the question text comes from the TfrmView section.
  return !QFile::exists(path) ||
         dialogs().askYesNo(this, windowTitle(),
                            runtimeText(QStringLiteral("TfrmView"), QStringLiteral("rt.overwrite"),
                                        PolishRule::Translated)
                                .arg(QDir::toNativeSeparators(path)));
}

void TfrmCover::saveCover() {
  const QString filters = text("rt.filterJpeg") + QStringLiteral(";;") + text("rt.filterBmp") +
                          QStringLiteral(";;") + text("rt.filterPng");
  QString chosen;
  const QString path =
      dialogs().saveFileWithFilter(this, text("rt.saveTitle"), lastFolder_, filters, &chosen);
  if (path.isEmpty()) {
    return;
  }
  lastFolder_ = QFileInfo(path).absolutePath();
  // A name without a known extension gets the chosen filter's; the dialog asked about the name
  // as typed, so the file really written is asked about here.
  const SaveTarget target = saveTarget(path, chosen);
  if (!mayWrite(target.path)) {
    return;
  }
  // On success, written holds the path canvas_.save actually wrote, and the status line shows it.
  QString written, why;
  if (!canvas_.save(target.path, chosen, &written, &why)) {
    dialogs().error(this, windowTitle(),
                    text("rt.saveFailed").arg(QDir::toNativeSeparators(target.path), why));
    return;
  }
  setStatusText(text("rt.saved").arg(QDir::toNativeSeparators(written)));
}

void TfrmCover::previewCover() {
  // Preview does nothing when no layouts window is set.
  if (!layouts_) {
    return;
  }
  layouts_->showCover(canvas_.image(), canvas_.kind());
}

void TfrmCover::printCover() {
  // The printer is chosen in the platform's print dialog; the page goes out when it is accepted.
  auto* d = new QPrintDialog(&sharedPrinter(), this);
  d->setAttribute(Qt::WA_DeleteOnClose);
  // The picture and kind are copied now and captured by value. The printed page is therefore the
  // one shown when the dialog opened, even if the canvas changes while the dialog is open.
  const QImage picture = canvas_.image();
  const CoverKind kind = canvas_.kind();
  connect(d, &QDialog::accepted, this, [this, picture, kind] {
    // The name is qualified because the member printCover hides the free function of the same
    // name.
    if (!vantor::app::printCover(sharedPrinter(), picture, kind)) {
      dialogs().error(this, windowTitle(), text("rt.printFailed"));
    }
  });
  d->open();
}

void TfrmCover::printerSetup() {
  // Page setup edits the shared printer, so its settings apply at the next Print.
  auto* d = new QPageSetupDialog(&sharedPrinter(), this);
  d->setAttribute(Qt::WA_DeleteOnClose);
  d->open();
}

void TfrmCover::printToPdf() {
  const QString path =
      dialogs().saveFileWithFilter(this, text("rt.pdfTitle"), lastFolder_, text("rt.filterPdf"), nullptr);
  if (path.isEmpty()) {
    return;
  }
  // Only a name with no suffix gets .pdf: "cover" becomes "cover.pdf", while "cover.png" is kept
  // as typed.
  const QString target = QFileInfo(path).suffix().isEmpty() ? path + QStringLiteral(".pdf") : path;
  if (!mayWrite(target)) {
    return;
  }
  QString why;
  if (!printCoverToPdf(target, canvas_.image(), canvas_.kind(), &why)) {
    dialogs().error(this, windowTitle(), why);
    return;
  }
  setStatusText(text("rt.saved").arg(QDir::toNativeSeparators(target)));
}

void TfrmCover::paintText() {
  // Paints the text overlay into the image through canvas_.filter, the same route the effects and
  // filters take.
  canvas_.filter([this](QImage& image) { text_.paintInto(image); });
}

void TfrmCover::textMenu(const QPoint& globalPos) {
  // The menu is built fresh each time and run modally with exec at the given point.
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("TextMenu"));
  menu.addAction(text("rt.tText"), this, [this] {
    // A cancelled input gives an empty optional and leaves the text unchanged.
    if (auto t = dialogs().inputText(this, windowTitle(), text("rt.askText"), text_.text)) {
      text_.text = *t;
      view_->update();
    }
  });
  menu.addAction(text("rt.tFont"), this, [this] {
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, text_.font, this);
    if (ok) {
      text_.font = f;
      view_->update();
    }
  });
  menu.addAction(text("rt.tColor"), this, [this] {
    const QColor c = QColorDialog::getColor(text_.color, this);
    if (c.isValid()) {
      text_.color = c;
      view_->update();
    }
  });
  menu.addAction(text("rt.tSize"), this, [this] {
    if (auto t = dialogs().inputText(this, windowTitle(), text("rt.askSize"),
                                     QString::number(text_.font.pixelSize()))) {
      bool ok = false;
      // Non-numeric input is ignored; a number goes to setPixelSize.
      const int size = t->toInt(&ok);
      if (ok) {
        text_.setPixelSize(size);
        view_->update();
      }
    }
  });
  menu.addAction(text("rt.tAngle"), this, [this] {
    if (auto t =
            dialogs().inputText(this, windowTitle(), text("rt.askAngle"), QString::number(text_.angle))) {
      bool ok = false;
      const int angle = t->toInt(&ok);
      if (ok) {
        // Normalises any angle into 0..359: -90 gives (-90 + 360) % 360 = 270, and 450 gives 90.
        text_.angle = ((angle % 360) + 360) % 360;
        view_->update();
      }
    }
  });
  menu.addSeparator();
  menu.addAction(text("rt.tPaint"), this, &TfrmCover::paintText);
  menu.exec(globalPos);
}

void TfrmCover::pickColor(int which) {
  // which is 0 for the fore color, 1 for the back color and anything else for the airbrush,
  // matching the menu entries made in toolsPage.
  const QColor start = which == 0   ? canvas_.foreColor()
                       : which == 1 ? canvas_.backColor()
                                    : canvas_.airbrushColor();
  // An invalid start, as after No fill, opens on white. Cancelling returns an invalid color, and
  // nothing changes.
  const QColor c = QColorDialog::getColor(start.isValid() ? start : QColor(Qt::white), this);
  if (!c.isValid()) {
    return;
  }
  if (which == 0) {
    canvas_.setForeColor(c);
  } else if (which == 1) {
    canvas_.setBackColor(c);
  } else {
    canvas_.setAirbrushColor(c);
  }
}

void TfrmCover::deleteFileClick() {
  const QString path = browser_->selectedFile();
  if (path.isEmpty()) {
    return;
  }
  if (!dialogs().askYesNo(this, windowTitle(), text("rt.deleteAsk").arg(QDir::toNativeSeparators(path)))) {
    return;
  }
  // The file is moved to the system trash rather than deleted. The list is refreshed whether or
  // not the move worked.
  if (!QFile::moveToTrash(path)) {
    dialogs().error(this, windowTitle(), text("rt.deleteFailed").arg(QDir::toNativeSeparators(path)));
  }
  browser_->showFolder(browser_->currentFolder());
}

// Downloads run one at a time: each download action returns early while either helper is busy.
bool TfrmCover::busyDownloading() const { return fetch_->busy() || lookup_->busy(); }

void TfrmCover::retrieveDatabase() {
  if (busyDownloading()) {
    return;
  }
  // A new retrieve discards the old records, hits, selection and both lists before sending the
  // request.
  records_.clear();
  hits_.clear();
  selected_ = -1;
  databaseLoaded_ = false;
  ListBox1_->clear();
  ListBox2_->clear();
  setCoverDatabaseBase(database_->text());
  // Each cover kind has its own database file name, which coverDatabaseUrl joins to the base. An
  // empty base gives an invalid URL, and focus moves to the address field.
  const QString file = QString::fromLatin1(kindInfo(canvas_.kind()).database);
  const QUrl url = coverDatabaseUrl(file);
  if (!url.isValid() || url.isEmpty()) {
    setStatusText(text("rt.noAddress"));
    database_->setFocus();
    return;
  }
  setStatus("rt.retrieving");
  // A 0..0 range turns the bar into a busy indicator until a finished handler resets it to 0..100.
  progress_->setRange(0, 0);
  // Set before start so the finished handler routes the result to databaseFetched.
  pending_ = Pending::Database;
  fetch_->start(url, CoverFetch::Expect::Text, file);
}

void TfrmCover::databaseFetched(const CoverFetchResult& r) {
  progress_->setRange(0, 100);
  progress_->setValue(0);
  if (!r.ok()) {
    // The address in the error message is rebuilt from the current base and kind.
    const QUrl url = coverDatabaseUrl(QString::fromLatin1(kindInfo(canvas_.kind()).database));
    setStatusText(QStringLiteral("%1 (%2)").arg(statusWord("rt.downloadError").arg(url.toDisplayString()),
                                                fetchErrorText(r)));
    return;
  }
  setStatus("rt.loading");
  // The file is only read, never opened with another program.
  records_ = parseCoverDatabase(r.body);
  // Titles are added in records_ order, so row n of ListBox1 is records_[n].
  for (const CoverRecord& record : records_) {
    ListBox1_->addItem(record.title);
  }
  databaseLoaded_ = true;
  setStatus("rt.ready");
}

void TfrmCover::searchClick() {
  ListBox2_->clear();
  // hits_ holds indices into records_ in the order ListBox2 shows them, and the status reports
  // their count. With no database loaded, records_ is empty and so are the hits.
  hits_ = searchCovers(records_, Edit1_->text());
  for (int i : hits_) {
    ListBox2_->addItem(records_[static_cast<size_t>(i)].title);
  }
  setStatus("rt.found", QString::number(hits_.size()));
}

void TfrmCover::selectRecord(int index) { selected_ = index; }

void TfrmCover::downloadSelected() {
  if (busyDownloading()) {
    return;
  }
  const CoverKind kind = canvas_.kind();
  // Nothing is fetched for the CdDvd kind; the other kinds choose between the record's back and
  // front addresses.
  if (kind == CoverKind::CdDvd) {
    return;
  }
  // selected_ must index records_. The -1 set on every reset fails here with a status message.
  if (selected_ < 0 || selected_ >= static_cast<int>(records_.size())) {
    setStatusText(text("rt.noSelection"));
    return;
  }
  // Ticks CheckBox2 before fetching; this is the same box whose state loadListedFile passes to
  // canvas_.load.
  CheckBox2_->setChecked(true);
  const QString folder = workingFolder();
  // The old front.jpg and back.jpg in the working folder are removed first, so a failed fetch
  // leaves neither file from an earlier download.
  QFile::remove(QDir(folder).filePath(QStringLiteral("front.jpg")));
  QFile::remove(QDir(folder).filePath(QStringLiteral("back.jpg")));
  const CoverRecord& record = records_[static_cast<size_t>(selected_)];
  const bool back = kind == CoverKind::CdBack;
  setStatus(back ? "rt.retrievingBack" : "rt.retrievingFront");
  progress_->setRange(0, 0);
  // The CdBack kind uses the record's back address and back.jpg; every other kind reaching here
  // uses the front address and front.jpg.
  pending_ = back ? Pending::Back : Pending::Front;
  fetch_->start(QUrl(back ? record.back : record.front), CoverFetch::Expect::Picture,
                back ? QStringLiteral("back.jpg") : QStringLiteral("front.jpg"));
}

void TfrmCover::coverFetched(const CoverFetchResult& r) {
  progress_->setRange(0, 100);
  progress_->setValue(0);
  const bool back = canvas_.kind() == CoverKind::CdBack;
  if (!r.ok()) {
    setStatusText(QStringLiteral("%1 (%2)").arg(statusWord(back ? "rt.backError" : "rt.frontError"),
                                                fetchErrorText(r)));
    return;
  }
  // The picture is placed with true as the second argument, as for covers found by artist and
  // album.
  canvas_.placePicture(r.picture, true);
  setStatus(back ? "rt.backDone" : "rt.frontDone");
}

void TfrmCover::findCoverClick() {
  if (busyDownloading()) {
    return;
  }
  // Both fields must have text after trimming, but the untrimmed text is what goes to lookup_.
  if (artist_->text().trimmed().isEmpty() || album_->text().trimmed().isEmpty()) {
    setStatusText(text("rt.enterArtist"));
    return;
  }
  CheckBox2_->setChecked(true);
  setStatus("rt.retrievingFront");
  progress_->setRange(0, 0);
  // pending_ is not set here: lookup results come through lookup_'s own finished signal, not
  // fetch_'s.
  lookup_->find(artist_->text(), album_->text(), QStringLiteral("front.jpg"));
}

} // namespace vantor::app
