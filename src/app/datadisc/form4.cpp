/*
 * Builds the statistics dialog shown after a burn: a grid of caption and value labels, one row per
 * entry of kFields, two read-only lists of skipped files, and an OK button. Callers write and read
 * values through setField and field by a value label's objectName. Both look the label up among
 * the dialog's children on each call, so an unknown name is ignored on write and reads back empty.
 * addUnreadable and addLongName each append one line per path. Button1Click empties both lists
 * before closing, so a reused dialog starts without old entries.
 */
#include "app/datadisc/form4.h"

#include "app/language/language.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantor::app {

namespace {
// Caption label, value label.
constexpr const char* kFields[][3] = {
    {"Label1", "LFiles", "Number of files in compilation:"},
    {"Label2", "LDirs", "Number of directories in compilation:"},
    {"Label3", "LSize", "Size of compilation:"},
    {"Label4", "LLabel", "Media label:"},
    {"Label5", "LType", "Media type:"},
    {"Label6", "LMsize", "Media size:"},
    {"Label7", "LMaxWrite", "Media write speed:"},
    {"Label8", "LBootable", "Is media bootable:"},
    {"Label9", "LClosed", "Is media closed:"},
    {"Label10", "LUsed", "Used space:"},
    {"Label11", "LFree", "Free space:"},
    {"Label12", "LStarted", "Started writing at:"},
    {"Label13", "LStopped", "Finished writing at:"},
    {"Label14", "LResult", "Result:"},
};
} // namespace

TForm4::TForm4(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Form4"));
  setWindowTitle(QStringLiteral("Burning done, here is the Statistics:"));
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  int row = 0;
  // Row i holds the caption text f[2] in column 0 and the value label named f[1] in column 1, so
  // the array's order is the dialog's order from top to bottom.
  for (const auto& f : kFields) {
    auto* caption = new QLabel(QString::fromLatin1(f[2]), this);
    caption->setObjectName(QString::fromLatin1(f[0]));
    auto* value = new QLabel(this);
    value->setObjectName(QString::fromLatin1(f[1]));
    // Value labels are selectable so their text can be copied. They wrap inside the one stretched
    // column instead of widening the captions.
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value->setWordWrap(true);
    grid->addWidget(caption, row, 0, Qt::AlignTop);
    grid->addWidget(value, row, 1);
    ++row;
  }
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);

  auto* skipped = new QGroupBox(QStringLiteral("SKIPED FILES:"), this);
  skipped->setObjectName(QStringLiteral("GroupBox1"));
  auto* lists = new QGridLayout(skipped);
  auto* used = new QLabel(QStringLiteral("Files In Use:"), skipped);
  used->setObjectName(QStringLiteral("Label15"));
  auto* names = new QLabel(QStringLiteral("Filenames To Long (> 107):"), skipped);
  names->setObjectName(QStringLiteral("Label16"));
  mUsed_ = new QPlainTextEdit(skipped);
  mUsed_->setObjectName(QStringLiteral("MUsed"));
  mNames_ = new QPlainTextEdit(skipped);
  mNames_->setObjectName(QStringLiteral("MNames"));
  // NoWrap keeps each appended path on one visual line and scrolls sideways for a long one.
  for (auto* memo : {mUsed_, mNames_}) {
    memo->setReadOnly(true);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  }
  lists->addWidget(used, 0, 0);
  lists->addWidget(names, 0, 1);
  lists->addWidget(mUsed_, 1, 0);
  lists->addWidget(mNames_, 1, 1);
  layout->addWidget(skipped, 1);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("Button1"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &TForm4::Button1Click);
  layout->addWidget(ok, 0, Qt::AlignRight);
  resize(560, 520);
  // Applied once so the dialog opens in the current language, then again on every change.
  applyLanguage();
  connect(&CurrentLanguage::instance(), &CurrentLanguage::changed, this, &TForm4::applyLanguage);
}

void TForm4::applyLanguage() { applyTexts(this, QStringLiteral("TForm4")); }

void TForm4::setField(const QString& name, const QString& text) {
  // findChild searches recursively, so a caption name such as Label1 also matches. A name that
  // matches no label is skipped silently.
  if (auto* label = findChild<QLabel*>(name)) {
    label->setText(text);
  }
}

QString TForm4::field(const QString& name) const {
  const auto* label = findChild<QLabel*>(name);
  return label ? label->text() : QString();
}

void TForm4::addUnreadable(const QString& path) {
  mUsed_->appendPlainText(QStringLiteral("- SKIPING; FILE IS IN USE ") + path);
}

void TForm4::addLongName(const QString& path) {
  mNames_->appendPlainText(QStringLiteral("- SKIPING; FILE NAME LENGTH > 107 ") + path);
}

void TForm4::Button1Click() {
  mUsed_->clear();
  mNames_->clear();
  close();
}

} // namespace vantor::app
