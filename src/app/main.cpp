// vantor: the desktop program.

#include "app/core/working_files.h"
#include "app/cover/print_command.h"
#include "app/launcher/form1.h"
#include "app/launcher/frm_splash.h"
#include "app/shell/app_environment.h"
#include "app/shell/app_windows.h"
#include "drive/drive_choice.h"
#include "drive/scsi_device.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>

namespace {

const char* kHelp =
    "Usage: vantor [--list-drives [--debug]] [--help] [--version]\n"
    "       vantor --print-cover IMAGE --kind KIND -o FILE.pdf\n"
    "\n"
    "Vantor burns data and audio discs, builds and burns ISO images, copies and erases discs\n"
    "and backs files up. Without an option it opens its window; vantor-cli does the same\n"
    "work from a terminal.\n"
    "\n"
    "Options:\n"
    "  --list-drives  lists the CD and DVD drives the program reaches and exits\n"
    "  --debug        with --list-drives: also names the transport and the library loaded\n"
    "  --help         this text\n"
    "  --version      the program version\n"
    "  --print-cover IMAGE --kind KIND -o FILE.pdf\n"
    "                 prints a cover picture at its real size to a PDF file, without a\n"
    "                 window; KIND is cd-front, cd-back, dvd-front or disc-label (a round\n"
    "                 118 mm label)\n"
    "\n"
    "Environment:\n"
    "  VANTOR_TRANSPORT     library: the virtual SCSI bus even where a real drive is present\n"
    "  VANTOR_ASPI_LIBRARY  the absolute path of the virtual bus's library to load\n"
    "  VANTOR_VBUS_DIR      the virtual bus's devices and media (default\n"
    "                       ~/.local/share/vantor/vbus)\n";

// The drives as the windows will see them, found on this thread before any window exists:
// a quick way to check which transport and which library an installation uses.
int listDrives(bool debug) {
  vantor::drive::TSCSIDevice device;
  device.DoDebug = debug;
  device.OnDebugMessage = [](vantor::drive::TSCSIDevice*, const std::string& text, uint8_t type) {
    (type == vantor::drive::kDebugError ? std::cerr : std::cout) << text << "\n";
  };
  std::string error;
  if (!vantor::drive::StartTransport(device, error)) {
    std::cerr << "vantor: " << error << "\n";
    return 1;
  }
  for (const auto& line : device.DeviceList) std::cout << line << "\n";
  if (device.DeviceList.empty()) std::cerr << "no CD or DVD drive found\n";
  return 0;
}

// The program's own options, answered without a window (and without a display). Anything
// else is left to Qt, which takes its own options (-platform, -style, ...).
std::optional<int> runOption(int argc, char** argv) {
  bool list = false, debug = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::cout << kHelp;
      return 0;
    }
    if (!std::strcmp(argv[i], "--version")) {
      std::cout << "vantor " << VANTOR_VERSION << "\n";
      return 0;
    }
    list = list || !std::strcmp(argv[i], "--list-drives");
    debug = debug || !std::strcmp(argv[i], "--debug");
  }
  if (list) return listDrives(debug);
  if (debug) {
    std::cerr << "vantor: --debug goes with --list-drives\n\n" << kHelp;
    return 2;
  }
  return std::nullopt;
}

// Runs then() from the main loop once w has been painted, or after half a second on a platform
// that never paints it.
void afterFirstPaint(QWidget* w, std::function<void()> then) {
  class Watch final : public QObject {
  public:
    explicit Watch(std::function<void()> then) : then_(std::move(then)) {}
    void fire() {
      if (then_) {
        auto run = std::move(then_);
        then_ = nullptr;
        QTimer::singleShot(0, qApp, std::move(run));
      }
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) {
        fire();
      }
      return false;
    }

  private:
    std::function<void()> then_;
  };
  auto* watch = new Watch(std::move(then));
  watch->setParent(w);
  w->installEventFilter(watch);
  QTimer::singleShot(500, watch, [watch] { watch->fire(); });
}

} // namespace

int main(int argc, char** argv) {
  if (auto code = vantor::app::printCoverOption(argc, argv)) return *code;
  if (auto code = runOption(argc, argv)) return *code;
  QApplication app(argc, argv);
  // The application title is the tray's tool tip; it is not set as Qt's display name, which the
  // window system would append to every window title.
  QApplication::setApplicationName(QStringLiteral("vantor"));
  // Windows are hidden and shown for the whole run; only closing the launcher ends it.
  QApplication::setQuitOnLastWindowClosed(false);

  vantor::app::AppEnvironment environment;
  auto splash = std::make_unique<vantor::app::TfrmSplash>();
  std::unique_ptr<vantor::app::AppWindows> windows;
  // Making the windows takes a moment: they are made from the main loop once the splash has
  // been drawn, so that it shows meanwhile.
  splash->show();
  afterFirstPaint(splash.get(), [&] {
    windows = std::make_unique<vantor::app::AppWindows>(splash.get());
    windows->form1->show();
  });
  const int code = QApplication::exec();
  windows.reset();
  splash.reset();
  vantor::app::removeWorkingFiles(vantor::app::workingFolder(), vantor::app::kQuitWorkingFiles);
  return code;
}
