/*
 * Looks disc status texts up in the settings window's text section on each call, so they use the
 * current language.
 */
#include "app/drives/disc_texts.h"

#include "app/language/language.h"
#include "platform/format_number.h"

namespace vantor::app {

QString discText(const char* key) { return runtimeText(QStringLiteral("TfrmSettings"), QLatin1String(key)); }

QString discStateText(int16_t state) {
  // -1 (not read) has its own text; every state other than 2 counts as open.
  if (state == -1) {
    return discText("rt.statusUnknown");
  }
  return state == 2 ? discText("rt.discClosed") : discText("rt.discOpen");
}

QString megabytesText(uint64_t blocks) {
  return QString::fromStdString(platform::formatMegabytes(static_cast<unsigned long long>(blocks)));
}

} // namespace vantor::app
