#include "app/core/app_windows.h"

#include "app/launcher/form1.h"
#include "app/settings/frm_settings.h"

namespace vantor::app {

AppWindows::AppWindows() {
  form1 = std::make_unique<TForm1>();
  frmSettings = std::make_unique<TfrmSettings>();
}

// Destroyed in the reverse order of creation.
AppWindows::~AppWindows() {
  frmSettings.reset();
  form1.reset();
}

} // namespace vantor::app
