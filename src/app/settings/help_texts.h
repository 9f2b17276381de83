#pragma once
// The right-click help of the burn options, by control name. English only: these have no translations.

#include <string_view>

namespace vantor::app {

// The help text of a control, empty when it has none.
std::string_view settingsHelpText(std::string_view control);

} // namespace vantor::app
