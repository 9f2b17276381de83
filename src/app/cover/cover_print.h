#pragma once
// The print layouts of the covers: one page per cover, laid out in millimetres from the
// paper's corner (the whole page, not the printable area, so a printer's margins move
// nothing). Each layout has a title line with the date, the picture in its frame at the
// cover's real size, dotted crop marks outside the frame and the program's line.

#include "app/cover/cover_kind.h"

#include <QPageLayout>
#include <QRectF>
#include <QString>

class QImage;
class QPainter;
class QPrinter;

namespace vantor::app {

struct CoverLayout {
  const char* name; // QuickRep1 ... QuickRep4
  QPageLayout::Orientation orientation;
  QRectF frame;    // millimetres from the paper's top-left corner
  double hole = 0; // the disc label's centre hole (diameter, mm); 0 for the rectangular covers
  bool footer;     // the contact line at the page's foot
};

// The crop marks start this far outside the frame and are this long (mm).
constexpr double kCropGap = 2.0;
constexpr double kCropLength = 4.0;
// The CD back inlay's spine strips, folded into the case's sides (mm from each end).
constexpr double kSpineWidth = 6.5;

const CoverLayout& coverLayout(CoverKind kind);
// The layout's title in the current language.
QString layoutTitle(CoverKind kind);

// Sets the printer to A4 in the layout's orientation (full page) and paints the page.
// False when the printer cannot start (its error is the printer's).
bool printCover(QPrinter& printer, const QImage& picture, CoverKind kind);
// Paints the page on a painter already set up on a printer in millimetres.
void paintCoverPage(QPainter& painter, const QImage& picture, CoverKind kind);
// Writes the cover's page as a PDF file.
bool printCoverToPdf(const QString& path, const QImage& picture, CoverKind kind, QString* error);

} // namespace vantor::app
