/*
 * Builds the Help menu's addresses from a base taken from VANTOR_WEB_BASE, or from a default.
 */
#include "app/core/web_addresses.h"

#include <QtGlobal>

namespace vantor::app {

QString webAddress(WebPage page) {
  QString base = qEnvironmentVariable("VANTOR_WEB_BASE", QStringLiteral("https://vantor.example.org"));
  while (base.endsWith(u'/')) {
    base.chop(1);
  }
  switch (page) {
  case WebPage::OnlineHelp:
    return base + QStringLiteral("/help/");
  case WebPage::SupportForum:
    return base + QStringLiteral("/forum/");
  case WebPage::HomePage:
    return base + QStringLiteral("/");
  }
  return base;
}

} // namespace vantor::app
