// The data window's compilation and the contents viewer with many files, against the engine
// doing the same work without a window, in the same run:
//  - drop: FILES file paths (default 100,000, all in one folder) dropped on the compilation
//    list, from the drop until every row is in, against the engine adding the same files to a
//    compilation of its own (AddFile); and the longest the window thread went without turning
//    its event loop during the drop, as a watchdog timer on that thread sees it;
//  - viewer: a session of the same files on a virtual writer, read and shown in the viewer
//    (import, folder tree, file grid, first paint), against the engine reading the session.
// Prints the best of RUNS for each and the ratios.
//
// Usage: app_compilation_bench [FILES] [RUNS]

#include "app/core/qt_dispatcher.h"
#include "app/datadisc/compilation_model.h"
#include "app/datadisc/frm_data_burn.h"
#include "app/dialogs/dialogs.h"
#include "app/discview/frm_view.h"
#include "datadisc/kes_burner.h"
#include "drive/drive_choice.h"
#include "vbus/bus_config.h"
#include "vbus/medium_admin.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace vantor;

namespace {

double since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The longest time between two turns of the event loop while it runs.
class Watchdog {
public:
  Watchdog() {
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] { longest_ = std::max(longest_, clock_.restart()); });
  }
  void start() {
    longest_ = 0;
    clock_.start();
    timer_.start();
  }
  qint64 stop() {
    timer_.stop();
    return std::max(longest_, clock_.elapsed());
  }

private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 longest_ = 0;
};

double engineAdd(const std::vector<std::string>& files) {
  const auto t0 = std::chrono::steady_clock::now();
  datadisc::TKesBurner b;
  b.ClearCompilation(600000, 20000);
  for (const std::string& f : files) {
    b.AddFile("\\", f, false);
  }
  return since(t0);
}

double windowDrop(app::TfrmDataBurn& w, const QList<QUrl>& urls, qint64& longestGap) {
  w.btnClearClick();
  QApplication::processEvents();
  QWidget* target = w.findChild<QAbstractItemView*>(QStringLiteral("clBox"))->viewport();
  QMimeData data;
  data.setUrls(urls);
  Watchdog dog;
  dog.start();
  QElapsedTimer t;
  t.start();
  // Delivered by the event loop, as a drop from a file manager is.
  QTimer::singleShot(0, [&] {
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
  });
  QApplication::processEvents();
  while (w.compilation().sizing() || w.compilation().rowCount() == 0) {
    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  QApplication::processEvents(); // the list and the size bar drawn with every row
  const double seconds = static_cast<double>(t.nsecsElapsed()) / 1e9;
  longestGap = dog.stop();
  if (w.compilation().rowCount() != urls.size()) {
    std::fprintf(stderr, "the window listed %d of %lld files\n", w.compilation().rowCount(),
                 static_cast<long long>(urls.size()));
  }
  return seconds;
}

std::unique_ptr<datadisc::TKesBurner> readSession() {
  auto b = std::make_unique<datadisc::TKesBurner>();
  std::string error;
  if (!drive::StartTransport(*b, error) ||
      !drive::SelectDriveLine(*b, drive::FindDriveLine(b->DeviceList, ""), error)) {
    std::fprintf(stderr, "no virtual writer: %s\n", error.c_str());
    std::exit(1);
  }
  b->ClearCompilation(600000, 20000); // as the session list's Show Files reads a session
  if (!b->ImportSession(1, nullptr)) {
    std::fprintf(stderr, "the session could not be read\n");
    std::exit(1);
  }
  return b;
}

double engineRead() {
  const auto t0 = std::chrono::steady_clock::now();
  auto b = readSession();
  return since(t0);
}

double viewerRead(int files) {
  QElapsedTimer t;
  t.start();
  auto disc = std::make_shared<app::DiscFiles>();
  disc->burner = readSession();
  disc->drive = QStringLiteral("vsr0");
  QPointer<app::TfrmView> view = new app::TfrmView(disc);
  view->show();
  QApplication::processEvents();
  const double seconds = static_cast<double>(t.nsecsElapsed()) / 1e9;
  const auto* grid = view->findChild<QAbstractItemView*>(QStringLiteral("fl"));
  if (grid->model()->rowCount() != files) {
    std::fprintf(stderr, "the viewer listed %d of %d files\n", grid->model()->rowCount(), files);
  }
  view->close();
  while (view) {
    QApplication::processEvents();
  }
  return seconds;
}

} // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  const fs::path root =
      fs::temp_directory_path() / ("vantor-compilation-bench-" + std::to_string(::getpid()));
  fs::create_directories(root / "bus");
  qputenv("VANTOR_VBUS_DIR", QByteArray::fromStdString((root / "bus").string()));
  qputenv("VANTOR_TRANSPORT", "library");
  QApplication app(argc, argv);
  const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

  std::printf("making %d files...\n", files);
  const fs::path folder = root / "many";
  fs::create_directories(folder);
  std::vector<std::string> paths;
  QList<QUrl> urls;
  for (int i = 0; i < files; ++i) {
    const fs::path f = folder / ("file" + std::to_string(i) + ".txt");
    std::ofstream{f};
    paths.push_back(f.string());
    urls << QUrl::fromLocalFile(QString::fromStdString(f.string()));
  }

  app::ScopedQtDispatcher dispatcher;
  double engine = 1e9, window = 1e9;
  qint64 gap = 0;
  {
    app::TfrmDataBurn w;
    w.show();
    QApplication::processEvents();
    for (int r = 0; r < runs; ++r) {
      engine = std::min(engine, engineAdd(paths));
      qint64 runGap = 0;
      window = std::min(window, windowDrop(w, urls, runGap));
      gap = std::max(gap, runGap);
    }
    w.btnClearClick();
  }
  std::printf(
      "drop    files %d  engine %.3f s  window %.3f s  window/engine %.2f  longest event-loop gap %lld ms\n",
      files, engine, window, window / engine, static_cast<long long>(gap));

  // The same files as the one session of a CD-R in a virtual writer.
  std::printf("writing the session...\n");
  {
    datadisc::TKesBurner b;
    b.ClearCompilation(600000, 20000);
    b.AddFolder("\\", folder.string(), false, false, true);
    b.BuildImageFile((root / "session.iso").string());
    b.WaitForWrite();
  }
  vbus::BusConfig config;
  config.devices.push_back(vbus::defaultWriter());
  vbus::saveBusConfig(root / "bus", config);
  vbus::InsertOptions medium;
  medium.kind = vbus::MediumKind::CdR80;
  medium.state = vbus::DiscState::Open;
  medium.image = root / "session.iso";
  vbus::insertMedium(vbus::deviceStateDir(root / "bus", vbus::Address{}), medium, vbus::Removal::Force);
  double engineList = 1e9, viewer = 1e9;
  for (int r = 0; r < runs; ++r) {
    engineList = std::min(engineList, engineRead());
    viewer = std::min(viewer, viewerRead(files));
  }
  std::printf("viewer  files %d  engine %.3f s  viewer %.3f s  viewer/engine %.2f\n", files, engineList,
              viewer, viewer / engineList);
  fs::remove_all(root);
  return 0;
}
