/*
 * Shows one log file read-only in a no-wrap monospace view with Delete Log and Close buttons.
 * showLog builds a viewer on the stack, load fills it and records the file name, and
 * DeleteLogClick removes that same file. The delete button is enabled only after a successful load
 * and until a delete succeeds.
 */
#include "app/backup/view_log_form.h"

#include "app/dialogs/dialogs.h"
#include "app/language/language.h"

#include <QFile>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantor::app {

namespace {

// A log is shown whole up to this size; a bigger one shows its end, which says how it ended.
constexpr qint64 kShownBytes = 16 * 1024 * 1024;

} // namespace

TViewLogForm::TViewLogForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ViewLogForm"));
  setWindowTitle(QStringLiteral("View Log"));
  auto* layout = new QVBoxLayout(this);
  text_ = new QPlainTextEdit(this);
  text_->setObjectName(QStringLiteral("RichEdit"));
  text_->setReadOnly(true);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  text_->setFont(QFont(QStringLiteral("Monospace")));
  layout->addWidget(text_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  delete_ = new QPushButton(QStringLiteral("Delete Log"), this);
  delete_->setObjectName(QStringLiteral("DeleteLogButton"));
  // Not auto-default, so Enter in the dialog goes to Close rather than deleting the log.
  delete_->setAutoDefault(false);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setObjectName(QStringLiteral("CloseButton"));
  close->setDefault(true);
  buttons->addWidget(delete_);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  connect(delete_, &QPushButton::clicked, this, &TViewLogForm::DeleteLogClick);
  connect(close, &QPushButton::clicked, this, &QDialog::reject); // Escape closes it as well
  resize(640, 420);
  applyLanguage();
  connect(&CurrentLanguage::instance(), &CurrentLanguage::changed, this, &TViewLogForm::applyLanguage);
}

void TViewLogForm::applyLanguage() { applyTexts(this, QStringLiteral("TViewLogForm")); }

bool TViewLogForm::load(const QString& fileName) {
  fileName_ = fileName;
  QFile file(fileName);
  // On failure the name is still kept, the view is emptied and deleting is disabled.
  if (!file.open(QIODevice::ReadOnly)) {
    text_->clear();
    delete_->setEnabled(false);
    return false;
  }
  // A 20 MiB log is read from byte 4 MiB on, so its last 16 MiB are shown; a smaller log is read
  // from its start.
  if (file.size() > kShownBytes) {
    file.seek(file.size() - kShownBytes);
  }
  text_->setPlainText(QString::fromUtf8(file.readAll()));
  delete_->setEnabled(true);
  return true;
}

void TViewLogForm::DeleteLogClick() {
  // A failed remove counts as success when the file is gone anyway; only a file that is still
  // there reports an error and keeps the button enabled.
  if (!QFile::remove(fileName_) && QFile::exists(fileName_)) {
    dialogs().error(this, windowTitle(), QFile(fileName_).errorString());
    return;
  }
  delete_->setEnabled(false);
}

void TViewLogForm::showLog(QWidget* parent, const QString& fileName) {
  if (!QFile::exists(fileName)) {
    return;
  }
  TViewLogForm viewer(parent);
  viewer.load(fileName);
  viewer.exec();
}

} // namespace vantor::app
