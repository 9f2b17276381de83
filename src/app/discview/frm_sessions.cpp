/*
 * Shows a modal dialog with a disc's figures and one line per session, taken from a report made
 * earlier, and lets the user open one session's files in a viewer. The constructor fills the list
 * once and keeps each session's number in its item. applyLanguage fills the figures only when the
 * report has a disc. Show Files reads the chosen session on a DriveTaskRunner into its own burner
 * and opens a TfrmView when the read ends. While that read runs, every close is put off through
 * mayClose until the runner reports idleAgain.
 */
#include "app/discview/frm_sessions.h"

#include "app/dialogs/dialogs.h"
#include "app/discview/frm_view.h"
#include "app/drives/burner_work.h"
#include "app/drives/disc_texts.h"
#include "app/drives/drive_use.h"
#include "app/language/language.h"
#include "drive/disc_type.h"
#include "drive/drive_choice.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantor::app {

namespace {

const QString kSection = QStringLiteral("TfrmSessions");

QLabel* named(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));
  return label;
}

} // namespace

// Formats a session as number, start and size: the number is zero-padded to 3 digits, the start
// right-aligned in 8 columns, and the megabytes in 4.
QString sessionLine(const drive::TSessionExtent& session) {
  // Counts 512 blocks as one MB, rounded to the nearest: 767 blocks give 1023 / 512 = 1, and 768
  // give 1024 / 512 = 2.
  const uint64_t megabytes = (static_cast<uint64_t>(session.Blocks) + 256) / 512;
  return QStringLiteral("  %1    %2   %3 MB")
      .arg(session.Number, 3, 10, QLatin1Char('0'))
      .arg(session.Start, 8)
      .arg(megabytes, 4);
}

TfrmSessions::TfrmSessions(const DriveSnapshot& drive, const SessionReport& report, QWidget* parent)
    : QDialog(parent), drive_(drive), report_(report) {
  setObjectName(QStringLiteral("frmSessions"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowModality(Qt::ApplicationModal);

  auto* layout = new QVBoxLayout(this);
  auto* figures = new QFormLayout;
  const char* captions[] = {"Label1", "Label2", "Label3", "Label4"};
  const char* values[] = {"lMedium", "lDiscSize", "lUsedSpace", "lFreeSpace"};
  for (int i = 0; i < 4; ++i) {
    figures->addRow(named(this, captions[i]), named(this, values[i]));
  }
  layout->addLayout(figures);

  auto* header = new QHBoxLayout;
  QLabel* columns = named(this, "Panel2");
  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  columns->setFont(fixed);
  header->addWidget(columns, 1);
  showFiles_ = new QPushButton(this);
  showFiles_->setObjectName(QStringLiteral("btnShowFiles"));
  header->addWidget(showFiles_);
  layout->addLayout(header);

  lb_ = new QListWidget(this);
  lb_->setObjectName(QStringLiteral("lb"));
  lb_->setFont(fixed);
  // Wide enough for 34 digits in the fixed font, so a whole session line fits.
  lb_->setMinimumSize(QFontMetrics(fixed).horizontalAdvance(QString(34, u'0')), 160);
  layout->addWidget(lb_, 1);

  auto* close = new QPushButton(this);
  close->setObjectName(QStringLiteral("btnClose"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  connect(close, &QPushButton::clicked, this, &QDialog::close);

  connect(showFiles_, &QPushButton::clicked, this, &TfrmSessions::ShowFilesClick);
  // A double click closes the dialog; it does not open the session.
  connect(lb_, &QListWidget::itemDoubleClicked, this, &QDialog::close);

  // With no disc, the list holds one indented notice. That item carries no session number, and
  // ShowFilesClick stops before using it.
  if (!report.present) {
    lb_->addItem(QStringLiteral("     ") + rt("rt.noSessions"));
  } else {
    for (const drive::TSessionExtent& s : report.sessions) {
      auto* item = new QListWidgetItem(sessionLine(s), lb_);
      item->setData(Qt::UserRole, s.Number);
    }
  }
  applyLanguage();
  connect(&CurrentLanguage::instance(), &CurrentLanguage::changed, this, &TfrmSessions::applyLanguage);
}

QString TfrmSessions::rt(const char* key) const { return runtimeText(kSection, QLatin1String(key)); }

void TfrmSessions::applyLanguage() {
  applyTexts(this, kSection);
  if (!report_.present) {
    return;
  }
  const drive::TDiscFigures& f = report_.figures;
  findChild<QLabel*>(QStringLiteral("lMedium"))->setText(QString::fromLatin1(drive::DiscTypeName(f.Type)));
  findChild<QLabel*>(QStringLiteral("lDiscSize"))->setText(megabytesText(f.TotalBlocks));
  findChild<QLabel*>(QStringLiteral("lUsedSpace"))
      ->setText(megabytesText(f.UsedBlocks) + QStringLiteral(",  ") + rt("rt.sessions").arg(f.Sessions));
  findChild<QLabel*>(QStringLiteral("lFreeSpace"))
      ->setText(megabytesText(f.FreeBlocks) + QStringLiteral(", ") + discStateText(f.Status));
}

// Does nothing without a disc, with an empty list, or while an earlier read still runs. A selected
// item is required.
void TfrmSessions::ShowFilesClick() {
  if (!report_.present || lb_->count() == 0 || !runner_.idle()) {
    return;
  }
  QListWidgetItem* item = lb_->currentItem();
  if (!item || !item->isSelected()) {
    dialogs().inform(this, windowTitle(), rt("rt.selectSession"));
    return;
  }
  // Reading the disc while a job writes, erases or reads it would mix commands with the job's.
  if (DriveUse::instance().inUse(drive_.name)) {
    dialogs().warn(this, windowTitle(),
                   rt("rt.driveBusy").arg(drive_.name, DriveUse::instance().holder(drive_.name)));
    return;
  }
  const int session = item->data(Qt::UserRole).toInt();
  // files and ok are shared between the worker lambda and the done lambda. The drive line is
  // copied to a std::string so the worker does not use the snapshot.
  auto files = std::make_shared<DiscFiles>();
  files->drive = drive_.name;
  auto ok = std::make_shared<bool>(false);
  const std::string line = drive_.line.toStdString();
  showFiles_->setEnabled(false);
  setCursor(Qt::BusyCursor);
  runner_.enqueue({drive_.name,
                   QStringLiteral("Show Files"),
                   {},
                   [files, ok, line, session] {
                     // Its own burner and tree: the data window's compilation stays as it is.
                     files->burner = std::make_unique<datadisc::TKesBurner>();
                     *ok = importSessionOf(*files->burner, line, session);
                   },
                   [this, files, ok] {
                     unsetCursor();
                     showFiles_->setEnabled(true);
                     // If a close was asked for during the read, no viewer is opened, because the
                     // dialog is about to close.
                     if (closeWhenIdle_) {
                       return;
                     }
                     if (!*ok) {
                       dialogs().warn(this, windowTitle(), rt("rt.cannotRead"));
                       return;
                     }
                     auto* viewer = new TfrmView(files, this);
                     viewer->show();
                   },
                   {}});
}

// Returns true when idle. Otherwise it records the close only the first time, connecting idleAgain
// once to close the dialog as Rejected, and refuses for now.
bool TfrmSessions::mayClose() {
  if (runner_.idle()) {
    return true;
  }
  if (!closeWhenIdle_) {
    closeWhenIdle_ = true;
    connect(&runner_, &DriveTaskRunner::idleAgain, this, [this] { done(QDialog::Rejected); });
  }
  return false;
}

// Accept, reject and Escape all pass through done, so they too wait for a running read.
void TfrmSessions::done(int result) {
  if (mayClose()) {
    QDialog::done(result);
  }
}

void TfrmSessions::closeEvent(QCloseEvent* event) {
  if (!mayClose()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

} // namespace vantor::app
