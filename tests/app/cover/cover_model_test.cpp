// The cover designer's drawing model, apart from the window: kinds, saving by extension, the
// cover database, undo, the text layer's drags and the filters.

#include "app/cover/cover_canvas.h"
#include "app/cover/cover_database.h"
#include "app/cover/text_layer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

namespace vantor::app {
namespace {

// qRgb sets full alpha, so only opaque white pixels count as white.
bool allWhite(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) != qRgb(255, 255, 255)) {
        return false;
      }
    }
  }
  return true;
}

// Draws a rectangle outline from (10,10) to (100,100) with a 5-pixel pen, leaving the canvas
// visibly changed.
void scribble(CoverCanvas& canvas) {
  canvas.setShape(Shape::Rectangle);
  canvas.setPenWidth(5);
  canvas.press({10, 10});
  canvas.release({100, 100});
}

TEST(CoverKinds, EachKindSizesAndClearsTheCanvas) {
  const struct {
    CoverKind kind;
    QSize size;
  } cases[] = {{CoverKind::DvdFront, {768, 516}},
               {CoverKind::CdFront, {340, 340}},
               {CoverKind::CdBack, {425, 333}},
               {CoverKind::CdDvd, {340, 340}}};
  CoverCanvas canvas;
  for (const auto& c : cases) {
    // Drawing before each setKind proves that the kind change clears the picture, not just resizes
    // it.
    scribble(canvas);
    ASSERT_FALSE(allWhite(canvas.image()));
    canvas.setKind(c.kind);
    EXPECT_EQ(canvas.image().size(), c.size) << kindInfo(c.kind).key;
    EXPECT_TRUE(allWhite(canvas.image())) << kindInfo(c.kind).key;
  }
  EXPECT_EQ(kindFromOption("disc-label"), CoverKind::CdDvd);
  // Option names are matched case-sensitively, so the upper-case spelling is rejected.
  EXPECT_EQ(kindFromOption("CD-FRONT"), std::nullopt);
}

TEST(CoverSave, TheExtensionChoosesTheFormatAndAnUnknownOneGetsTheFilters) {
  QTemporaryDir dir;
  CoverCanvas canvas;
  scribble(canvas);
  const QString jpeg = QStringLiteral("JPEG pictures (*.jpg *.jpeg)");
  const struct {
    const char* name;
    QString filter;
    const char* written;
    const char* format;
  } cases[] = {
      {"a.jpg", jpeg, "a.jpg", "jpeg"},
      {"b.jpeg", jpeg, "b.jpeg", "jpeg"},
      {"c.JPG", jpeg, "c.JPG", "jpeg"},
      {"d.bmp", jpeg, "d.bmp", "bmp"},
      {"e.png", jpeg, "e.png", "png"},
      {"f", jpeg, "f.jpg", "jpeg"},
      {"g", QStringLiteral("BMP pictures (*.bmp)"), "g.bmp", "bmp"},
      {"h.gif", QStringLiteral("PNG pictures (*.png)"), "h.gif.png", "png"},
  };
  // When the extension is missing or is not a supported format, the filter's first extension is
  // appended: "f" with the JPEG filter becomes f.jpg, and "h.gif" with the PNG filter becomes
  // h.gif.png.
  for (const auto& c : cases) {
    QString written, error;
    ASSERT_TRUE(canvas.save(dir.filePath(c.name), c.filter, &written, &error))
        << c.name << error.toStdString();
    EXPECT_EQ(written, dir.filePath(c.written)) << c.name;
    // The format is read back from the written file, so a file with a picture name but the wrong
    // content would fail.
    EXPECT_EQ(QImageReader(written).format(), c.format) << c.name;
  }
  // A JPEG is written at full quality: the saved picture reads back nearly as drawn.
  const QImage back(dir.filePath("a.jpg"));
  EXPECT_EQ(back.size(), QSize(340, 340));
  // Point (10,50) lies on the rectangle's 5-pixel outline and must stay dark, while (50,50) lies
  // inside it and must stay nearly white despite JPEG loss.
  EXPECT_LT(qRed(back.pixel(10, 50)), 40);
  EXPECT_GT(qRed(back.pixel(50, 50)), 215);
}

TEST(CoverLoad, StretchFitsThePictureAndAFileThatIsNoPictureIsRefused) {
  QTemporaryDir dir;
  QImage red(100, 50, QImage::Format_RGB32);
  red.fill(Qt::red);
  red.save(dir.filePath("red.bmp"));
  CoverCanvas canvas;
  QString error;
  // With stretch on, the 100x50 picture is scaled over the whole 340x340 canvas, so (330,330) is
  // red.
  ASSERT_TRUE(canvas.load(dir.filePath("red.bmp"), true, &error));
  EXPECT_EQ(canvas.image().pixel(330, 330), qRgb(255, 0, 0));
  canvas.clear();
  ASSERT_TRUE(canvas.load(dir.filePath("red.bmp"), false, &error));
  // Without stretch, the picture sits unscaled at the top left: (99,49) is its last pixel and
  // (100,50) is already outside it, while the canvas keeps its size.
  EXPECT_EQ(canvas.image().pixel(99, 49), qRgb(255, 0, 0));
  EXPECT_EQ(canvas.image().pixel(100, 50), qRgb(255, 255, 255));
  EXPECT_EQ(canvas.image().size(), QSize(340, 340));

  QFile text(dir.filePath("fake.jpg"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("<html>not a picture</html>");
  text.close();
  const QImage before = canvas.image();
  EXPECT_FALSE(canvas.load(dir.filePath("fake.jpg"), true, &error));
  EXPECT_FALSE(error.isEmpty());
  // A failed load leaves the canvas exactly as it was.
  EXPECT_EQ(canvas.image(), before);
}

// The first undo restores the CdFront kind and its 340x340 size, then the filter and the drawing
// are undone in reverse order.
TEST(CoverUndo, StepsComeBackInReverseIncludingTheKind) {
  CoverCanvas canvas;
  const QImage white = canvas.image();
  scribble(canvas);
  const QImage drawn = canvas.image();
  canvas.filter(grayscale);
  canvas.setKind(CoverKind::DvdFront);
  canvas.undo();
  EXPECT_EQ(canvas.kind(), CoverKind::CdFront);
  EXPECT_EQ(canvas.image().size(), QSize(340, 340));
  canvas.undo(); // the grayscale
  EXPECT_EQ(canvas.image(), drawn);
  canvas.undo(); // the rectangle
  EXPECT_EQ(canvas.image(), white);
  EXPECT_FALSE(canvas.canUndo());
  // Only the newest kUndoSteps steps are kept, so 5 more clears than that still allow exactly
  // kUndoSteps undos.
  for (int i = 0; i < CoverCanvas::kUndoSteps + 5; ++i) {
    canvas.clear();
  }
  int steps = 0;
  while (canvas.canUndo()) {
    canvas.undo();
    ++steps;
  }
  EXPECT_EQ(steps, CoverCanvas::kUndoSteps);
}

TEST(CoverTools, ShapesPreviewUntilReleaseAndPenNoneDrawsNoOutline) {
  CoverCanvas canvas;
  canvas.setShape(Shape::Ellipse);
  canvas.setPenWidth(3);
  canvas.press({20, 20});
  // While dragging, only shown() carries the preview; image() changes on release.
  canvas.move({200, 120});
  EXPECT_TRUE(allWhite(canvas.image())); // still a preview
  EXPECT_FALSE(allWhite(canvas.shown()));
  canvas.release({200, 120});
  EXPECT_FALSE(allWhite(canvas.image()));

  canvas.clear();
  canvas.setShape(Shape::Rectangle);
  // With pen width 0 and the default clear brush, a rectangle leaves no mark. After setBackColor,
  // the same rectangle fills blue.
  canvas.setPenWidth(0);
  canvas.press({20, 20});
  canvas.release({200, 200});
  EXPECT_TRUE(allWhite(canvas.image())); // no pen, clear brush
  canvas.setBackColor(Qt::blue);
  canvas.press({20, 20});
  canvas.release({200, 200});
  EXPECT_EQ(canvas.image().pixel(100, 100), qRgb(0, 0, 255));

  canvas.clear();
  canvas.setShape(Shape::Airbrush);
  canvas.setAirbrushSize(20);
  canvas.setAirbrushIntensity(50);
  canvas.setAirbrushColor(Qt::red);
  // Press and release at one point spray a single dab; every marked pixel must lie within 12
  // pixels of (100,100).
  canvas.press({100, 100});
  canvas.release({100, 100});
  int red = 0, outside = 0;
  for (int y = 0; y < 340; ++y) {
    for (int x = 0; x < 340; ++x) {
      if (canvas.image().pixel(x, y) != qRgb(255, 255, 255)) {
        ++red;
        outside += std::hypot(x - 100, y - 100) > 12;
      }
    }
  }
  EXPECT_GT(red, 10);
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(shapeFromName("star"), Shape::Star);
  EXPECT_EQ(shapeNames().size(), 9);
}

TEST(CoverFilters, GrayscaleAndAntiAliasKeepTheSize) {
  CoverCanvas canvas;
  canvas.setKind(CoverKind::CdBack);
  // A red-to-blue gradient followed by grayscale must leave equal red, green and blue channels.
  canvas.filter([](QImage& image) {
    fillBackground(image, {BackgroundStyle::Horizontal, Qt::red, Qt::blue});
  });
  canvas.filter(grayscale);
  const QRgb p = canvas.image().pixel(10, 10);
  EXPECT_EQ(qRed(p), qGreen(p));
  EXPECT_EQ(qGreen(p), qBlue(p));
  canvas.clear();
  canvas.setShape(Shape::Line);
  canvas.setPenWidth(1);
  canvas.press({0, 100});
  // The line runs across the whole 425-pixel width of the CdBack canvas.
  canvas.release({424, 100});
  canvas.filter(antiAlias);
  EXPECT_EQ(canvas.image().size(), QSize(425, 333));
  // The hard black line is spread over its neighbours.
  EXPECT_GT(qRed(canvas.image().pixel(200, 100)), 0);
  EXPECT_LT(qRed(canvas.image().pixel(200, 99)), 255);
  for (int e = 0; e < static_cast<int>(effectNames().size()); ++e) {
    // Each index is cast to Effect, so the loop assumes the enum counts from 0 in the order of
    // effectNames().
    canvas.filter([e](QImage& image) { applyEffect(image, static_cast<Effect>(e)); });
    EXPECT_EQ(canvas.image().size(), QSize(425, 333)) << e;
  }
}

TEST(CoverTextLayer, DragsMoveSizeAndRotate) {
  TextLayer layer;
  layer.visible = true;
  layer.box = QRect(20, 20, 160, 48);
  EXPECT_EQ(layer.hit({5, 5}, false), TextLayer::Drag::None);
  // In rotate mode, any point inside the box starts a rotation.
  EXPECT_EQ(layer.hit({30, 30}, true), TextLayer::Drag::Rotate);
  // (178,66) is the bottom-right corner of the 20..180 by 20..68 box, which starts a resize.
  EXPECT_EQ(layer.hit({178, 66}, false), TextLayer::Drag::Size);
  layer.beginDrag({30, 30}, false);
  // A move drag of (+50,+30) shifts the box from (20,20) to (70,50) and keeps its size.
  layer.dragTo({80, 60});
  layer.endDrag();
  EXPECT_EQ(layer.box, QRect(70, 50, 160, 48));
  // The box now ends at (230,98), so (228,96) grabs its corner. Dragging by (+20,-10) turns 160x48
  // into 180x38.
  layer.beginDrag({228, 96}, false);
  layer.dragTo({248, 86});
  layer.endDrag();
  EXPECT_EQ(layer.box.size(), QSize(180, 38));
  layer.beginDrag({100, 60}, true);
  // The angle follows the horizontal distance from the press point, one degree per pixel: +30
  // gives 30, and 60-100 = -40 wraps to 320.
  layer.dragTo({130, 60});
  EXPECT_EQ(layer.angle, 30);
  layer.dragTo({60, 60});
  EXPECT_EQ(layer.angle, 320);
  layer.endDrag();
  layer.visible = false;
  EXPECT_EQ(layer.hit({100, 60}, false), TextLayer::Drag::None);

  QImage image(340, 340, QImage::Format_RGB32);
  image.fill(Qt::white);
  layer.text = QStringLiteral("Orvella");
  layer.angle = 0;
  // The text is drawn inside the box at (70,50); the 60x40 top-left corner stays untouched.
  layer.paintInto(image);
  EXPECT_FALSE(allWhite(image.copy(layer.box)));
  EXPECT_TRUE(allWhite(image.copy(0, 0, 60, 40)));
}

TEST(CoverDatabase, OnlyWholeRecordsCount) {
  const auto lines = [](int n) {
    QByteArray text;
    for (int i = 0; i < n; ++i) {
      text += "line" + QByteArray::number(i) + "\n";
    }
    return text;
  };
  const struct {
    int lines;
    size_t records;
  } cases[] = {{0, 0}, {1, 0}, {4, 0}, {5, 1}, {8, 1}, {9, 2}, {12, 2}, {13, 3}};
  for (const auto& c : cases) {
    // The first line is a header and each record takes 4 lines, so n lines give (n-1)/4 whole
    // records: 4 gives 0, 8 gives 1, 13 gives 3.
    EXPECT_EQ(parseCoverDatabase(lines(c.lines)).size(), c.records) << c.lines << " lines";
  }
  // CRLF endings and the trailing space after f.jpg are removed. The blank line is the first
  // record's fourth line, and the final "unused" line, without a newline, completes the second
  // record.
  const auto records = parseCoverDatabase("header\r\nRock Album\r\nhttp://x/f.jpg \r\nhttp://x/b.jpg\r\n\r\n"
                                          "rock ballads\nhttp://x/f2.jpg\nhttp://x/b2.jpg\nunused");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].title, "Rock Album");
  EXPECT_EQ(records[0].front, "http://x/f.jpg");
  EXPECT_EQ(records[0].back, "http://x/b.jpg");
  EXPECT_EQ(records[1].title, "rock ballads");
  // Search is a case-sensitive substring match, so "Rock" finds only the first title and "ROCK"
  // finds none.
  EXPECT_EQ(searchCovers(records, "Rock"), QList<int>({0}));
  EXPECT_EQ(searchCovers(records, "rock"), QList<int>({1}));
  EXPECT_EQ(searchCovers(records, "o"), QList<int>({0, 1}));
  EXPECT_TRUE(searchCovers(records, "ROCK").isEmpty());
}

} // namespace
} // namespace vantor::app
