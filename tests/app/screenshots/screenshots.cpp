#include "app/screenshots/screenshots.h"

#include "app/audiodisc/frm_audio_burn.h"
#include "app/backup/frm_backup_burn.h"
#include "app/core/mnemonic_label.h"
#include "app/cover/frm_cover.h"
#include "app/cover/frm_qrep.h"
#include "app/datadisc/frm_data_burn.h"
#include "app/discview/frm_clone.h"
#include "app/discview/frm_sessions.h"
#include "app/discview/frm_view.h"
#include "app/drives/drive_services.h"
#include "app/language/language.h"
#include "app/launcher/form1.h"
#include "app/screenshots/audio_burn_screenshots.h"
#include "app/screenshots/backup_screenshots.h"
#include "app/screenshots/cover_screenshots.h"
#include "app/screenshots/data_burn_screenshots.h"
#include "app/screenshots/screenshot_wait.h"
#include "app/settings/frm_settings.h"
#include "app/shell/app_windows.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace vantor::app {

namespace {
using shots::runUntil;
using shots::settle;
// The windows the settings window makes at each use: the drive information, the session list
// of the disc in the first writer and the contents viewer of its last session.
void openDiscWindows(AppWindows& windows) {
  TfrmSettings* settings = windows.frmSettings.get();
  settings->cbDrivesChange();
  if (!runUntil([&] { return !settings->drives().drive().name.isEmpty() && settings->drives().idle(); },
                30000)) {
    std::fprintf(stderr, "no drive for the disc windows\n");
    return;
  }
  settings->ToolButton3Click();
  settings->ToolButton4Click();
  TfrmSessions* list = nullptr;
  runUntil([&] { return (list = settings->findChild<TfrmSessions*>()) != nullptr; }, 30000);
  auto* lines = list ? list->findChild<QListWidget*>(QStringLiteral("lb")) : nullptr;
  if (!lines || lines->count() == 0) {
    return;
  }
  lines->setCurrentRow(lines->count() - 1);
  list->ShowFilesClick();
  runUntil([&] { return list->findChild<TfrmView*>() != nullptr; }, 30000);
}

// Names each shown label narrower than its text (a translation longer than the layout gave
// room for), so that a clipped text is found without looking at every picture. Labels that
// give their width up on purpose (an elided status line) are left out.
void reportClippedLabels(QWidget* w, const QString& name) {
  for (QLabel* label : w->findChildren<QLabel*>()) {
    if (!label->isVisibleTo(w) || label->wordWrap() || label->text().isEmpty() ||
        label->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored) {
      continue;
    }
    const int needed = std::max(label->sizeHint().width(), drawnLabelWidth(*label));
    // A pixel short is the right margin of a final ":" or ")", not a cut letter.
    if (label->width() < needed - 1) {
      std::fprintf(stderr, "clipped in %s: %s \"%s\" is %d px of %d\n", qPrintable(name),
                   qPrintable(label->objectName()), qPrintable(label->text()), label->width(), needed);
    }
  }
}

bool save(QWidget* w, const QString& folder, const QString& name) {
  reportClippedLabels(w, name);
  const QString file = QDir(folder).filePath(name + QStringLiteral(".png"));
  const bool ok = w->grab().save(file);
  std::fprintf(ok ? stdout : stderr, "%s %s\n", ok ? "saved" : "cannot save", qPrintable(file));
  return ok;
}
} // namespace

int takeScreenshots(AppWindows& windows, const QString& folder, const QString& languages) {
  if (!QDir().mkpath(folder)) {
    std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
    return 1;
  }
  QStringList codes = languages.split(u',', Qt::SkipEmptyParts);
  if (codes.isEmpty()) {
    for (int i = 0; i < kLanguageCount; ++i) {
      codes << QString::fromLatin1(languageInfo(*languageFromIndex(i)).code);
    }
  }
  openDiscWindows(windows);
  bool ok = true;
  for (const QString& code : codes) {
    std::optional<Language> language;
    for (int i = 0; i < kLanguageCount; ++i) {
      if (code == QLatin1String(languageInfo(*languageFromIndex(i)).code)) {
        language = languageFromIndex(i);
      }
    }
    if (!language) {
      std::fprintf(stderr, "unknown language %s\n", qPrintable(code));
      ok = false;
      continue;
    }
    CurrentLanguage::instance().select(*language);
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName().isEmpty() || w->inherits("QMenu")) {
        continue;
      }
      w->show();
      // The launcher loads the stored settings, and with them the stored language, each time
      // it shows: the pictures keep the language asked for.
      if (CurrentLanguage::instance().language() != *language) {
        CurrentLanguage::instance().select(*language);
      }
      settle();
      ok = save(w, folder, w->objectName() + u'-' + code) && ok;
      if (w == windows.form1.get()) {
        windows.form1->showDescription(1);
        settle();
        ok = save(w, folder, QStringLiteral("Form1-hover-") + code) && ok;
        windows.form1->showWelcome();
      }
      if (w == windows.frmDataBurn.get()) {
        const auto state = [&](const QString& name) {
          return save(w, folder, w->objectName() + u'-' + name + u'-' + code);
        };
        ok = dataBurnScreenshots(*windows.frmDataBurn, state, code == codes.first()) && ok;
      }
      if (w == windows.frmAudioBurn.get() && code == codes.first()) {
        // Its states in every language at once: the burn empties the drive for the rest.
        const auto saveAs = [&](const QString& name) { return save(w, folder, name); };
        ok = audioBurnScreenshots(*windows.frmAudioBurn, saveAs, codes) && ok;
      }
      if (w == windows.frmCover.get()) {
        const auto saveAs = [&](QWidget* shown, const QString& name) { return save(shown, folder, name); };
        ok = coverScreenshots(*windows.frmCover, *windows.frmQRep, folder, code, saveAs) && ok;
      }
      if (w == windows.frmClone.get()) {
        // Idle with the two writers (above), then as a copy looks while it writes and after it.
        windows.frmClone->showScreenshotState(true);
        settle();
        ok = save(w, folder, w->objectName() + QStringLiteral("-copying-") + code) && ok;
        windows.frmClone->showScreenshotState(false);
        settle();
        ok = save(w, folder, w->objectName() + QStringLiteral("-done-") + code) && ok;
      }
      if (w == windows.frmBackupBurn.get()) {
        const auto saveAs = [&](QWidget* shown, const QString& name) { return save(shown, folder, name); };
        ok = backupScreenshots(*windows.frmBackupBurn, saveAs, code) && ok;
      }
      if (w != windows.form1.get()) {
        w->hide();
      }
    }
    // A question with Qt's standard buttons: they follow the language too.
    QMessageBox question(
        QMessageBox::Question, windows.form1->windowTitle(),
        runtimeText(QStringLiteral("TForm1"), QStringLiteral("rt.quitWhileBusy")).arg(u"vsr0: Burn"),
        QMessageBox::Yes | QMessageBox::No, windows.form1.get());
    question.setObjectName(QStringLiteral("question"));
    question.show();
    settle();
    ok = save(&question, folder, QStringLiteral("question-") + code) && ok;
  }
  return ok ? 0 : 1;
}

} // namespace vantor::app
