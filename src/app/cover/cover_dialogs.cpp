/*
 * Builds the cover designer's background and effect dialogs from translated TfrmCover texts.
 * BackgroundDialog keeps both colours in its own fields. Each colour button replaces one colour
 * through a colour picker, and showColors() copies the colours into the buttons' text and
 * accessible names. background() packs the combo index and both colours into a Background.
 * EffectsDialog lists the effects in the order of Effect, so its current row converts straight to
 * an effect. Both dialogs share one Ok/Cancel box wired to accept and reject.
 */
#include "app/cover/cover_dialogs.h"

#include "app/language/language.h"

#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantor::app {

namespace {
// Looks the key up in the TfrmCover section with translation applied.
QString text(const char* key) {
  return runtimeText(QStringLiteral("TfrmCover"), QString::fromLatin1(key), PolishRule::Translated);
}

// The box is parented to the dialog, so the dialog owns it; Ok closes with accept and Cancel with
// reject.
QDialogButtonBox* okCancel(QDialog* dialog) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}
} // namespace

BackgroundDialog::BackgroundDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("BackgroundDialog"));
  setWindowTitle(text("rt.background"));
  auto* form = new QFormLayout(this);
  style_ = new QComboBox(this);
  style_->setObjectName(QStringLiteral("cboBackground"));
  // The item order must follow BackgroundStyle (Solid, Vertical, Horizontal, Radial), because
  // background() casts the index directly.
  style_->addItems({text("rt.bgSolid"), text("rt.bgVertical"), text("rt.bgHorizontal"), text("rt.bgRadial")});
  first_ = new QPushButton(this);
  first_->setObjectName(QStringLiteral("btnFirstColor"));
  second_ = new QPushButton(this);
  second_->setObjectName(QStringLiteral("btnSecondColor"));
  auto* styleLabel = new QLabel(text("rt.bgStyle"), this);
  styleLabel->setBuddy(style_);
  form->addRow(styleLabel, style_);
  form->addRow(text("rt.bgFirst"), first_);
  form->addRow(text("rt.bgSecond"), second_);
  form->addRow(okCancel(this));
  // The picker opens on the current colour; cancelling it yields an invalid colour, which leaves
  // the stored colour and the buttons unchanged.
  const auto pick = [this](QColor* color) {
    const QColor chosen = QColorDialog::getColor(*color, this);
    if (chosen.isValid()) {
      *color = chosen;
      showColors();
    }
  };
  connect(first_, &QPushButton::clicked, this, [=, this] { pick(&firstColor_); });
  connect(second_, &QPushButton::clicked, this, [=, this] { pick(&secondColor_); });
  // Only the gradients use a second colour, and index 0 is Solid.
  connect(style_, &QComboBox::currentIndexChanged, this,
          [this] { second_->setEnabled(style_->currentIndex() > 0); });
  // The connection is made after addItems() has already set index 0, so no signal disables the
  // button; it must be disabled here by hand.
  second_->setEnabled(false);
  showColors();
}

// The style combo keeps its current choice; only the colours and their buttons change.
void BackgroundDialog::setColors(const QColor& first, const QColor& second) {
  firstColor_ = first;
  secondColor_ = second;
  showColors();
}

void BackgroundDialog::showColors() {
  first_->setText(firstColor_.name());
  // The accessible name carries the colour's hex name, so the value is read out and not only the
  // label.
  first_->setAccessibleName(text("rt.bgFirst") + u' ' + firstColor_.name());
  second_->setText(secondColor_.name());
  second_->setAccessibleName(text("rt.bgSecond") + u' ' + secondColor_.name());
}

Background BackgroundDialog::background() const {
  // A combo with no current item would give index -1, so this relies on the items added in the
  // constructor.
  return {static_cast<BackgroundStyle>(style_->currentIndex()), firstColor_, secondColor_};
}

EffectsDialog::EffectsDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("EffectsDialog"));
  setWindowTitle(text("rt.effects"));
  auto* layout = new QVBoxLayout(this);
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("lstEffects"));
  list_->setAccessibleName(text("rt.effects"));
  // The keys follow the order of Effect, because effect() turns the row number into the enum.
  for (const char* key : {"rt.fxInvert", "rt.fxSepia", "rt.fxBrighten", "rt.fxDarken", "rt.fxBlur",
                          "rt.fxMirror", "rt.fxFlip"}) {
    list_->addItem(text(key));
  }
  // Row 0 is selected up front, so accepting without a click gives Invert.
  list_->setCurrentRow(0);
  // Activating a row, by double-click or Enter, accepts the dialog at once.
  connect(list_, &QListWidget::itemActivated, this, &QDialog::accept);
  layout->addWidget(list_);
  layout->addWidget(okCancel(this));
}

// std::max turns the -1 of "no current row" into 0, which is Invert.
Effect EffectsDialog::effect() const { return static_cast<Effect>(std::max(0, list_->currentRow())); }

} // namespace vantor::app
