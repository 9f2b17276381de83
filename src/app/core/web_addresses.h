#pragma once
// The pages the Help menu opens. The base address can be changed with VANTOR_WEB_BASE (tests
// point it at a local server).

#include <QString>

namespace vantor::app {

enum class WebPage { OnlineHelp, SupportForum, HomePage };

QString webAddress(WebPage page);

} // namespace vantor::app
