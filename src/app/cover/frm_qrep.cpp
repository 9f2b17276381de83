/*
 * Shows one cover page as it will print, in a preview that shares a single high-resolution printer
 * with the Print and Page Setup buttons. showCover stores the picture and kind, sets the printer's
 * orientation from the kind's layout and refreshes the preview. Every repaint of the preview goes
 * through paintRequested to printCover with those stored values, so the preview and the printed
 * page are drawn by the same call. Texts follow the current language through retranslate, which
 * also redraws the page.
 */
#include "app/cover/frm_qrep.h"

#include "app/cover/cover_print.h"
#include "app/dialogs/dialogs.h"
#include "app/language/language.h"
#include "app/widgets/tool_button.h"

#include <QAbstractScrollArea>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantor::app {

namespace {
const QString kSection = QStringLiteral("TfrmQRep");
}

TfrmQRep::TfrmQRep(QWidget* parent)
    : QWidget(parent), printer_(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
  setObjectName(QStringLiteral("frmQRep"));
  setWindowTitle(QStringLiteral("Cover Printing"));
  resize(720, 860);
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  connect(toolButton(bar, "btnPrint", {}, QStyle::SP_DialogApplyButton), &QToolButton::clicked, this,
          &TfrmQRep::printNow);
  connect(toolButton(bar, "btnPageSetup", {}, QStyle::SP_FileDialogDetailedView), &QToolButton::clicked, this,
          [this] {
            // Page Setup edits the shared printer directly; the preview is redrawn only when the
            // dialog is accepted, since only then can the page size or margins have changed.
            QPageSetupDialog d(printer_.get(), this);
            if (d.exec() == QDialog::Accepted) {
              preview_->updatePreview();
            }
          });
  connect(toolButton(bar, "btnPdf", {}, QStyle::SP_DialogSaveButton), &QToolButton::clicked, this, [this] {
    QString path =
        dialogs().saveFile(this, windowTitle(), {},
                           runtimeText(QStringLiteral("TfrmCover"), QStringLiteral("rt.filterPdf")));
    if (path.isEmpty()) {
      return;
    }
    // A name typed without a suffix gets ".pdf"; a name with any other suffix is kept as given.
    if (QFileInfo(path).suffix().isEmpty()) {
      path += QStringLiteral(".pdf");
    }
    QString why;
    // The PDF is written from the stored picture and kind alone; printer_ is not handed over, so
    // its page setup plays no part here.
    if (!printCoverToPdf(path, picture_, kind_, &why)) {
      dialogs().error(this, windowTitle(), why);
    }
  });
  bar->addStretch(1);
  connect(toolButton(bar, "btnClose", {}, QStyle::SP_DialogCloseButton), &QToolButton::clicked, this,
          &QWidget::close);
  layout->addLayout(bar);
  preview_ = new QPrintPreviewWidget(printer_.get(), this);
  preview_->setObjectName(QStringLiteral("QuickRep"));
  // Runs on every preview refresh with the preview's printer and draws whatever picture_ and kind_
  // hold at that moment.
  connect(preview_, &QPrintPreviewWidget::paintRequested, this,
          [this](QPrinter* printer) { printCover(*printer, picture_, kind_); });
  layout->addWidget(preview_, 1);
  connect(&CurrentLanguage::instance(), &CurrentLanguage::changed, this, &TfrmQRep::retranslate);
  retranslate();
}

TfrmQRep::~TfrmQRep() = default;

void TfrmQRep::retranslate() {
  applyTexts(this, kSection);
  preview_->setAccessibleName(layoutTitle(kind_));
  // The preview's page view is named after the window for screen readers.
  for (auto* view : preview_->findChildren<QAbstractScrollArea*>()) {
    view->setAccessibleName(windowTitle());
    if (view->viewport()) {
      view->viewport()->setAccessibleName(windowTitle());
    }
  }

  preview_->updatePreview();
}

void TfrmQRep::showCover(const QImage& picture, CoverKind kind) {
  picture_ = picture;
  kind_ = kind;
  const CoverLayout& layout = coverLayout(kind);
  // The orientation is set before updatePreview so the page is laid out with it; Page Setup may
  // change it again afterwards.
  printer_->setPageOrientation(layout.orientation);
  preview_->setAccessibleName(layoutTitle(kind));
  // Fitting keeps the whole page visible, whichever orientation the kind uses.
  preview_->fitInView();
  preview_->updatePreview();
  show();
  raise();
  activateWindow();
}

void TfrmQRep::printNow() {
  QPrintDialog d(printer_.get(), this);
  if (d.exec() != QDialog::Accepted) {
    return;
  }
  // The print dialog has already configured printer_; printCover gives no reason text, so a fixed
  // translated message is shown on failure.
  if (!printCover(*printer_, picture_, kind_)) {
    dialogs().error(this, windowTitle(),
                    runtimeText(QStringLiteral("TfrmCover"), QStringLiteral("rt.printFailed")));
  }
}

} // namespace vantor::app
