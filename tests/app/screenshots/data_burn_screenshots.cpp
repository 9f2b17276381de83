#include "app/screenshots/data_burn_screenshots.h"

#include "app/datadisc/compilation_model.h"
#include "app/datadisc/frm_data_burn.h"
#include "app/dialogs/dialogs.h"
#include "app/screenshots/screenshot_wait.h"
#include "datadisc/kes_burner.h"


namespace vantor::app {

namespace {

// Answers every question with Yes, so that a burn runs without a person.
class YesDialogs final : public Dialogs {
public:
  Button message(QWidget*, Kind, const QString&, const QString&, Buttons, Button) override {
    return QMessageBox::Yes;
  }
  std::optional<QString> inputText(QWidget*, const QString&, const QString&, const QString&) override {
    return std::nullopt;
  }
  QString openFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
  QStringList openFiles(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
  QString saveFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
  QString folder(QWidget*, const QString&, const QString&) override { return {}; }
};

using shots::runUntil;

void settle() {
  shots::settle(1200); // Timer2 shows the busy or idle look once a second
}

} // namespace

bool dataBurnScreenshots(TfrmDataBurn& window, const std::function<bool(const QString& state)>& save,
                         bool withBurn) {
  const QString folder = qEnvironmentVariable("VANTOR_SCREENSHOT_COMPILATION");
  if (folder.isEmpty() || window.busy()) {
    return true;
  }
  window.btnClearClick();
  window.addPaths({folder});
  runUntil([&] { return !window.compilation().sizing(); }, 30000);
  settle();
  bool ok = save(QStringLiteral("list"));
  if (!withBurn) {
    return ok;
  }
  YesDialogs yes;
  Dialogs* before = &dialogs();
  setDialogs(&yes);
  const auto askBefore = window.askBurnOptions;
  window.askBurnOptions = [] { return true; };
  window.btnBurnClick();
  runUntil(
      [&] {
        return !window.busy() ||
               (window.work() == TfrmDataBurn::Work::Burning && window.kesb().BytesWritten() > (2u << 20));
      },
      60000);
  settle();
  ok = save(QStringLiteral("burning")) && ok;
  runUntil([&] { return !window.busy(); }, 120000);
  settle();
  ok = save(QStringLiteral("failed")) && ok;
  window.askBurnOptions = askBefore;
  setDialogs(before == &yes ? nullptr : before);
  return ok;
}

} // namespace vantor::app
