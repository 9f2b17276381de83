/*
 * Shows a fixed-size, always-on-top, application-modal dialog with one check box for each
 * capability bit of a drive snapshot: reading abilities in the left column, writing abilities in
 * the right, plus a bold title and two maximum-speed lines. The constructor creates every widget
 * under an object name. applyLanguage then fills texts by those names, once at construction and
 * again on each language change, so the names here must match the language section. The snapshot
 * is held by value, so the dialog shows the drive as it was when opened.
 */
#include "app/discview/frm_driveinfo.h"

#include "app/language/language.h"
#include "drive/capabilities.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantor::app {

namespace {

const QString kSection = QStringLiteral("TfrmDriveinfo");

// Pairs a check box's object name with the capability bit it displays.
struct Box {
  const char* name;
  uint32_t bit;
};

// Two columns: what the drive reads, what it writes.
constexpr Box kReadBoxes[] = {{"ReadCDR", drive::capReadCDR},
                              {"ReadCDRW", drive::capReadCDRW},
                              {"ReadDVDR", drive::capReadDVDR},
                              {"ReadDVDRW", drive::capReadDVDRW},
                              {"ReadDVDRAM", drive::capReadDVDRAM},
                              {"ReadDVDPR", drive::capReadDVDPR},
                              {"ReadDVDPRW", drive::capReadDVDPRW},
                              {"ReadDVD", drive::capReadDVD},
                              {"UnderrunProtection", drive::capUnderrunProtection}};
// The write column has one row fewer than the read column; each column numbers its rows from 0.
constexpr Box kWriteBoxes[] = {{"WriteCDR", drive::capWriteCDR},       {"WriteCDRW", drive::capWriteCDRW},
                               {"WriteDVDR", drive::capWriteDVDR},     {"WriteDVDRW", drive::capWriteDVDRW},
                               {"WriteDVDRAM", drive::capWriteDVDRAM}, {"WriteDVDPR", drive::capWriteDVDPR},
                               {"WriteDVDPRW", drive::capWriteDVDPRW}, {"WriteTest", drive::capWriteTest}};

// A box is checked when its bit is set in the mask. For example, a mask holding only
// drive::capWriteCDR checks only "WriteCDR".
QCheckBox* displayBox(QWidget* parent, const Box& box, uint32_t capabilities) {
  auto* check = new QCheckBox(parent);
  check->setObjectName(QLatin1String(box.name));
  check->setChecked((capabilities & box.bit) != 0);
  // Shows, never takes input, and keeps the normal look.
  check->setAttribute(Qt::WA_TransparentForMouseEvents);
  check->setFocusPolicy(Qt::NoFocus);
  return check;
}

} // namespace

TfrmDriveinfo::TfrmDriveinfo(const DriveSnapshot& drive, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint),
      drive_(drive) {
  setObjectName(QStringLiteral("frmDriveinfo"));
  // WA_DeleteOnClose frees the dialog when it closes, so each opening builds a new one.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowModality(Qt::ApplicationModal);

  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel(this);
  title->setObjectName(QStringLiteral("Label13"));
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  title->setAlignment(Qt::AlignCenter);
  title->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(title);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(24);
  int row = 0;
  for (const Box& box : kReadBoxes) {
    grid->addWidget(displayBox(this, box, drive.capabilities), row++, 0);
  }
  row = 0;
  for (const Box& box : kWriteBoxes) {
    grid->addWidget(displayBox(this, box, drive.capabilities), row++, 1);
  }
  layout->addLayout(grid);

  for (const char* name : {"Label14", "Label15"}) {
    auto* speed = new QLabel(this);
    speed->setObjectName(QLatin1String(name));
    layout->addWidget(speed);
  }
  auto* ok = new QPushButton(this);
  ok->setObjectName(QStringLiteral("BitBtn1"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::close);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addStretch();
  layout->addLayout(buttons);

  applyLanguage();
  connect(&CurrentLanguage::instance(), &CurrentLanguage::changed, this, &TfrmDriveinfo::applyLanguage);
  // SetFixedSize holds the dialog at its layout's size hint, so it cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Runs after every label exists; the labels are dereferenced without a check. A speed of 7056
// shows as "7056 KB/s" after the rt.maxWrite text.
void TfrmDriveinfo::applyLanguage() {
  applyTexts(this, kSection);
  findChild<QLabel*>(QStringLiteral("Label13"))
      ->setText(runtimeText(kSection, QStringLiteral("rt.drive")) + drive_.name + QStringLiteral(":  ") +
                drive_.deviceLine);
  findChild<QLabel*>(QStringLiteral("Label14"))
      ->setText(runtimeText(kSection, QStringLiteral("rt.maxWrite")) +
                QStringLiteral("%1 KB/s").arg(drive_.maxWriteSpeed));
  findChild<QLabel*>(QStringLiteral("Label15"))
      ->setText(runtimeText(kSection, QStringLiteral("rt.maxRead")) +
                QStringLiteral("%1 KB/s").arg(drive_.maxReadSpeed));
}

} // namespace vantor::app
