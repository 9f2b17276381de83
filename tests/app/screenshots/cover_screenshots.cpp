/*
 * For each cover kind, puts a sample picture, shapes and a text layer on the designer's canvas and
 * saves the window. It then paints the text into the image and saves the layout preview. When the
 * cover prints to a PDF and pdftoppm is found, the page is turned into a PNG beside it and the PDF
 * is removed. Afterwards the text layer is hidden, the check box cleared, the side bar set to its
 * second page and the kind set back to CdFront. The result is false when any save failed.
 */
#include "app/screenshots/cover_screenshots.h"

#include "app/cover/cover_print.h"
#include "app/cover/frm_cover.h"
#include "app/cover/frm_qrep.h"
#include "app/screenshots/screenshot_wait.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QToolBox>

namespace vantor::app {

namespace {

void settle() { shots::settle(200); }

// A picture as if loaded from a file: a gradient sky over a dark disc.
QImage samplePicture() {
  QImage image(600, 400, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient sky(0, 0, 0, 400);
  sky.setColorAt(0, QColor(30, 60, 140));
  sky.setColorAt(1, QColor(240, 170, 90));
  p.fillRect(image.rect(), sky);
  p.setBrush(QColor(20, 20, 30));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPoint(300, 330), 220, 120);
  return image;
}

// Each shape is drawn by a press and release at fractions of the canvas size, as a mouse drag
// would be. On a 600 px wide canvas the star spans x 60 to 200. The airbrush is pressed and
// released at one point. The line shape, width 1 and black are left selected.
void drawShapes(CoverCanvas& canvas) {
  const QSize size = canvas.image().size();
  canvas.setPenWidth(4);
  canvas.setForeColor(QColor(200, 30, 30));
  canvas.setBackColor(QColor(250, 220, 60));
  canvas.setShape(Shape::Star);
  canvas.press({size.width() / 10, size.height() / 10});
  canvas.release({size.width() / 3, size.height() / 3});
  canvas.setShape(Shape::Ellipse);
  canvas.setBackColor(QColor(60, 160, 220));
  canvas.press({size.width() / 2, size.height() / 8});
  canvas.release({size.width() * 9 / 10, size.height() / 2});
  canvas.setBackColor({});
  canvas.setShape(Shape::Arrow);
  canvas.press({size.width() / 8, size.height() * 7 / 8});
  canvas.release({size.width() / 2, size.height() * 5 / 8});
  canvas.setShape(Shape::Airbrush);
  canvas.setAirbrushColor(QColor(40, 140, 40));
  canvas.setAirbrushSize(40);
  canvas.setAirbrushIntensity(400);
  canvas.press({size.width() * 3 / 4, size.height() * 3 / 4});
  canvas.release({size.width() * 3 / 4, size.height() * 3 / 4});
  canvas.setShape(Shape::Line);
  canvas.setPenWidth(1);
  canvas.setForeColor(Qt::black);
}

} // namespace

bool coverScreenshots(TfrmCover& window, TfrmQRep& layouts, const QString& folder, const QString& code,
                      const std::function<bool(QWidget*, const QString& name)>& save) {
  bool ok = true;
  const QString base = window.objectName();
  auto* sideBar = window.findChild<QToolBox*>(QStringLiteral("SideBar"));
  const QImage picture = samplePicture();
  for (const auto& info : coverKinds()) {
    window.setKind(info.kind);
    window.canvas().placePicture(picture, true);
    drawShapes(window.canvas());
    window.textLayer().visible = true;
    window.textLayer().text = QStringLiteral("Orvella");
    window.textLayer().box = QRect(info.canvas.width() / 4, info.canvas.height() / 2, 170, 48);
    window.textLayer().angle = info.kind == CoverKind::CdBack ? 15 : 0;
    if (auto* box = window.findChild<QCheckBox*>(QStringLiteral("CheckBox1"))) {
      box->setChecked(true);
    }
    // The side bar shows another page with each kind.
    if (sideBar) {
      // The kind's number modulo the page count picks the page, so kinds past the count wrap: with
      // 3 pages, kind 4 shows page 1.
      sideBar->setCurrentIndex(static_cast<int>(info.kind) % sideBar->count());
    }
    settle();
    ok = save(&window, base + u'-' + QString::fromLatin1(info.option) + u'-' + code) && ok;

    window.textLayer().color = Qt::white;
    window.paintText(); // the layer's text goes into the printed picture
    layouts.showCover(window.canvas().image(), info.kind);
    settle();
    ok = save(&layouts, layouts.objectName() + u'-' + QString::fromLatin1(info.option) + u'-' + code) && ok;
    layouts.hide();

    // The page as printed, drawn by poppler.
    const QString pdf = QDir(folder).filePath(QStringLiteral("cover-%1-%2.pdf").arg(info.option, code));
    // pdftoppm writes <pdf without .pdf>.png at 60 dpi as one file. The PDF is removed only in
    // this branch, so without pdftoppm it stays in folder.
    if (printCoverToPdf(pdf, window.canvas().image(), info.kind, nullptr) &&
        !QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty()) {
      QProcess::execute(QStringLiteral("pdftoppm"),
                        {QStringLiteral("-r"), QStringLiteral("60"), QStringLiteral("-png"),
                         QStringLiteral("-singlefile"), pdf, pdf.chopped(4)});
      QFile::remove(pdf);
    }
  }
  window.textLayer().visible = false;
  if (auto* box = window.findChild<QCheckBox*>(QStringLiteral("CheckBox1"))) {
    box->setChecked(false);
  }
  if (sideBar) {
    sideBar->setCurrentIndex(1);
  }
  window.setKind(CoverKind::CdFront);
  return ok;
}

} // namespace vantor::app
