/*
 * Loads the compilation folder into the cleared data window, waits for sizing and saves the list.
 * With withBurn it also burns, with questions answered Yes and the options step accepted. It saves
 * at the first progress and again when the burn has ended, then restores askBurnOptions. An unset
 * folder or a busy window returns true.
 */
#include "app/screenshots/data_burn_screenshots.h"

#include "app/datadisc/compilation_model.h"
#include "app/datadisc/frm_data_burn.h"
#include "app/screenshots/screenshot_dialogs.h"
#include "app/screenshots/screenshot_wait.h"
#include "datadisc/kes_burner.h"


namespace vantor::app {

namespace {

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
  shots::AnswerYes yes;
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
  return ok;
}

} // namespace vantor::app
