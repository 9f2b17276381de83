#pragma once
// The cover's print layouts on screen: the page of the current cover kind as it will print,
// with Print, Page Setup, Print to PDF and Close. The pages themselves come from cover_print.

#include "app/cover/cover_kind.h"

#include <QImage>
#include <QWidget>

#include <memory>

class QPrintPreviewWidget;
class QPrinter;

namespace vantor::app {

class TfrmQRep : public QWidget {
  Q_OBJECT
public:
  explicit TfrmQRep(QWidget* parent = nullptr);
  ~TfrmQRep() override;

  // Shows the page of `kind` with the picture.
  void showCover(const QImage& picture, CoverKind kind);
  CoverKind kind() const { return kind_; }
  QPrintPreviewWidget* preview() const { return preview_; }

private:
  void retranslate();
  void printNow();

  std::unique_ptr<QPrinter> printer_;
  QPrintPreviewWidget* preview_;
  QImage picture_;
  CoverKind kind_ = CoverKind::CdFront;
};

} // namespace vantor::app
