// The music window's CD-TEXT and write mode: the album boxes filled from the tags, the check
// for characters CD-TEXT cannot hold, the choice between disc at once and track at once (and
// what it allows), and the import of a text sheet.

#include "app/audiodisc/frm_audio_burn.h"

#include "app/audiodisc/track_list.h"
#include "app/dialogs/dialogs.h"
#include "app/language/language.h"
#include "app/widgets/file_browser.h"
#include "audiodisc/cd_text.h"
#include "audiodisc/cue_file.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>

namespace vantor::app {

namespace {
// A text sheet is a few kilobytes; anything far larger is no sheet.
constexpr qint64 kMaxSheetBytes = 4 * 1024 * 1024;
} // namespace

TfrmAudioBurn::WriteMode TfrmAudioBurn::writeMode() const {
  return cbWriteMode_->currentIndex() == 1 ? WriteMode::TrackAtOnce : WriteMode::DiscAtOnce;
}

// Boxes the user has not typed in follow the first track's tags each time files have been
// measured; what was typed (or imported) stays.
void TfrmAudioBurn::fillAlbumFromTags() {
  if (list_->count() == 0) {
    return;
  }
  if (!edtAlbumTitle_->isModified()) {
    edtAlbumTitle_->setText(list_->album(0));
  }
  if (!edtAlbumPerformer_->isModified()) {
    edtAlbumPerformer_->setText(list_->performer(0));
  }
}

// The engine writes characters outside ISO 8859-1 as "?": its own conversion tells which
// texts have any, so the window says so before the burn rather than after it.
void TfrmAudioBurn::textsChanged() {
  bool replaced = false;
  if (writeMode() == WriteMode::DiscAtOnce) {
    const auto check = [&replaced](const QString& text) {
      if (!replaced && !text.isEmpty()) {
        audiodisc::Utf8ToLatin1(text.toStdString(), &replaced);
      }
    };
    check(edtAlbumTitle_->text());
    check(edtAlbumPerformer_->text());
    for (int row = 0; row < list_->count() && !replaced; ++row) {
      check(list_->title(row));
      check(list_->performer(row));
    }
  }
  if (replaced && !latinWarned_) {
    setStatus(rt("rt.notLatin1"));
  } else if (!replaced && latinWarned_ && lblInf_->text() == rt("rt.notLatin1")) {
    setStatus(QStringLiteral("N/A"));
  }
  latinWarned_ = replaced;
}

void TfrmAudioBurn::writeModeChosen() {
  userChoseTao_ = writeMode() == WriteMode::TrackAtOnce;
  applyWriteModeLook();
  textsChanged();
}

void TfrmAudioBurn::applyWriteModeLook() {
  const bool dao = writeMode() == WriteMode::DiscAtOnce;
  // Texts go in the lead-in, which only a disc written at once has.
  const QString why = dao ? QString() : rt("rt.textsNeedDao");
  list_->setColumnTitles(rt("rt.columnType"), rt("rt.columnName"), rt("rt.columnTitle"),
                         rt("rt.columnPerformer"), rt("rt.columnDuration"));
  list_->setTextsEditable(dao, why);
  for (QWidget* w : std::initializer_list<QWidget*>{edtAlbumTitle_, edtAlbumPerformer_, btnImportText_}) {
    w->setToolTip(why);
  }
  enableTextControls();
  if (auto* items = qobject_cast<QStandardItemModel*>(cbWriteMode_->model())) {
    items->item(0)->setEnabled(daoOffered_);
  }
  const QString fallBack = daoOffered_ ? QString() : rt("rt.noDiscAtOnce");
  cbWriteMode_->setToolTip(fallBack);
  lblWriteMode_->setText(fallBack);
  lblWriteMode_->setVisible(!fallBack.isEmpty());
}

// The texts are edited only for a disc written at once, and nothing while a burn or an erase runs.
void TfrmAudioBurn::enableTextControls() {
  const bool working = busy();
  const bool texts = !working && writeMode() == WriteMode::DiscAtOnce;
  for (QWidget* w : std::initializer_list<QWidget*>{edtAlbumTitle_, edtAlbumPerformer_, btnImportText_}) {
    w->setEnabled(texts);
  }
  cbWriteMode_->setEnabled(!working);
}

void TfrmAudioBurn::discAtOnceAnswered(bool offered) {
  daoAsking_ = false;
  const bool wasOffered = daoOffered_;
  daoOffered_ = offered;
  if (!offered) {
    cbWriteMode_->setCurrentIndex(1);
    if (wasOffered && !busy() && !resultShown_) {
      setStatus(rt("rt.noDiscAtOnce"));
    }
  } else if (!userChoseTao_) {
    cbWriteMode_->setCurrentIndex(0);
  }
  applyWriteModeLook();
  textsChanged();
}

void TfrmAudioBurn::ImportTextClick() {
  if (busy() || writeMode() != WriteMode::DiscAtOnce) {
    return;
  }
  const QString file = dialogs().openFile(this, rt("rt.importCaption"), browser_->currentFolder(),
                                          rt("rt.importFilter") + QStringLiteral(" (*.cue *.txt);;*"));
  if (!file.isEmpty()) {
    importText(file);
  }
}

// A CUE sheet or "Key = Value" sheet: the album and the tracks from the first row on take the
// texts it gives; what it leaves out stays as it is.
void TfrmAudioBurn::importText(const QString& path) {
  QFile f(path);
  const QString name = QFileInfo(path).fileName();
  if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxSheetBytes) {
    message(rt("rt.importFailed")
                .arg(name, f.size() > kMaxSheetBytes ? rt("rt.importTooLarge") : f.errorString()));
    return;
  }
  const QByteArray body = f.readAll();
  const audiodisc::TCdTextSheet sheet =
      audiodisc::ParseCdTextSheet(std::string_view(body.constData(), static_cast<size_t>(body.size())));
  if (!sheet.Error.empty()) {
    message(rt("rt.importFailed").arg(name, QString::fromStdString(sheet.Error)));
    return;
  }
  const auto take = [](QLineEdit* box, const std::string& text) {
    if (!text.empty()) {
      box->setText(QString::fromStdString(text));
      box->setModified(true); // the tags no longer replace it
    }
  };
  take(edtAlbumTitle_, sheet.Text.Album.Title);
  take(edtAlbumPerformer_, sheet.Text.Album.Performer);
  int named = 0;
  for (int row = 0; row < list_->count() && static_cast<size_t>(row) < sheet.Text.Tracks.size(); ++row) {
    const audiodisc::TCdTextEntry& e = sheet.Text.Tracks[static_cast<size_t>(row)];
    if (e.Title.empty() && e.Performer.empty()) {
      continue;
    }
    list_->setTexts(row, e.Title.empty() ? list_->title(row) : QString::fromStdString(e.Title),
                    e.Performer.empty() ? list_->performer(row) : QString::fromStdString(e.Performer));
    ++named;
  }
  latinWarned_ = false; // the line below takes the status; a warning is said again after it
  setStatus(rt("rt.imported").arg(name).arg(named));
  textsChanged();
}

} // namespace vantor::app
