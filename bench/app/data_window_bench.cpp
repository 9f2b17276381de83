// Adding a folder of many small files (default 100,000 in 1,000 folders) through the data
// window - the drop, the sizes counted off the window thread, the compilation filled on a
// worker - and building its image, against the engine adding the same folder and building
// the same image without a window. Prints both times and their ratio (best of RUNS).
//
// Usage: app_data_window_bench [FILES] [RUNS]

#include "app/core/qt_dispatcher.h"
#include "app/datadisc/frm_data_burn.h"
#include "app/dialogs/dialogs.h"
#include "datadisc/kes_burner.h"
#include "platform/dispatcher.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QToolButton>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace vantor;

namespace {

// Answers the image name, and Yes to every question.
class BenchDialogs final : public app::Dialogs {
public:
  QString image;
  Button message(QWidget*, Kind, const QString&, const QString&, Buttons, Button) override {
    return QMessageBox::Yes;
  }
  std::optional<QString> inputText(QWidget*, const QString&, const QString&, const QString&) override {
    return image;
  }
  QString openFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
  QStringList openFiles(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
  QString saveFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
  QString folder(QWidget*, const QString&, const QString&) override { return {}; }
};

void makeTree(const fs::path& root, int files) {
  const int perFolder = 100;
  for (int i = 0; i < files; ++i) {
    const fs::path dir = root / ("d" + std::to_string(i / perFolder));
    if (i % perFolder == 0) {
      fs::create_directories(dir);
    }
    std::ofstream(dir / ("f" + std::to_string(i) + ".txt")) << "file " << i << "\n";
  }
}

double engineRun(const fs::path& tree, const fs::path& image) {
  const auto t0 = std::chrono::steady_clock::now();
  datadisc::TKesBurner b;
  b.ClearCompilation(600000, 20000);
  b.AddFolder("\\", tree.string(), false, false, true);
  b.BuildImageFile(image.string());
  b.WaitForWrite();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double windowRun(app::TfrmDataBurn& w, const fs::path& tree) {
  QElapsedTimer t;
  t.start();
  w.addPaths({QString::fromStdString(tree.string())});
  w.findChild<QToolButton*>(QStringLiteral("btnISOBuild"))->click();
  while (w.busy()) {
    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return static_cast<double>(t.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  const int files = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  const fs::path root = fs::temp_directory_path() / ("vantor-window-bench-" + std::to_string(::getpid()));
  fs::create_directories(root);
  std::printf("making %d files...\n", files);
  makeTree(root / "tree", files);

  app::ScopedQtDispatcher dispatcher;
  BenchDialogs dialogs;
  app::setDialogs(&dialogs);
  double engine = 1e9, window = 1e9;
  {
    app::TfrmDataBurn w;
    w.findChild<QLineEdit*>(QStringLiteral("EditType"))->setText(QStringLiteral("ISO"));
    w.show();
    for (int r = 0; r < runs; ++r) {
      engine = std::min(engine, engineRun(root / "tree", root / "engine.iso"));
      dialogs.image = QString::fromStdString((root / "window.iso").string());
      w.btnClearClick();
      window = std::min(window, windowRun(w, root / "tree"));
    }
  }
  app::setDialogs(nullptr);
  // The window keeps the folder's own name on the disc (one directory more than the engine's run).
  std::printf("files %d  engine %.2f s  window %.2f s  window/engine %.2f  images %ju / %ju bytes\n", files,
              engine, window, window / engine, static_cast<uintmax_t>(fs::file_size(root / "engine.iso")),
              static_cast<uintmax_t>(fs::file_size(root / "window.iso")));
  fs::remove_all(root);
  return 0;
}
