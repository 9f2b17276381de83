#pragma once
// Every window of the program, created once at start in a fixed order and kept until exit.

#include <memory>

namespace vantor::app {

class TForm1;
class TfrmSettings;

struct AppWindows {
  AppWindows();
  ~AppWindows();
  AppWindows(const AppWindows&) = delete;
  AppWindows& operator=(const AppWindows&) = delete;

  std::unique_ptr<TForm1> form1;
  std::unique_ptr<TfrmSettings> frmSettings;
};

} // namespace vantor::app
