#pragma once
// Connects the settings window with the windows it works with: the controls of other windows that the store
// keeps, the windows "Close settings" returns to, the other windows' buttons to it, and the store's loads
// for the launcher.

namespace vantor::app {

class AppWindows;
struct LauncherPeers;

void wireSettingsWindow(AppWindows &windows, LauncherPeers &peers);

} // namespace vantor::app
