#pragma once
// The data window on a virtual writer of its own: the window with the settings window, the
// burn options and the statistics as its peers, media put in through the bus's admin code,
// synthetic drops, and the disc read back by xorriso.

#include "app/app_test.h"
#include "app/datadisc/compilation_model.h"
#include "app/datadisc/form4.h"
#include "app/datadisc/frm_data_burn.h"
#include "app/datadisc/frm_select.h"
#include "app/drives/drive_use.h"
#include "app/settings/frm_settings.h"
#include "datadisc/test_support.h"
#include "peer_tools.h"
#include "vbus/bus_config.h"
#include "vbus/medium_admin.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <map>
#include <memory>

namespace vantor::test {

namespace fs = std::filesystem;
using datadisc::test::randomBytes;
using datadisc::test::readFile;
using datadisc::test::writeFile;

class DataBurnTest : public AppTest {
protected:
  // The bus with one writer at 0:0:0; extra options after the fast defaults.
  void makeBus(const std::map<std::string, std::string>& extra = {}) {
    vbus::BusConfig config;
    vbus::DeviceConfig w = vbus::defaultWriter();
    for (const auto& [k, v] : std::map<std::string, std::string>{
             {"close-ms", "0"}, {"format-ms", "0"}, {"blank-ms", "0"}, {"blank-full-ms", "0"}}) {
      w.set(k, v);
    }
    for (const auto& [k, v] : extra) {
      w.set(k, v);
    }
    config.devices.push_back(w);
    vbus::saveBusConfig(busDir(), config);
  }
  fs::path busDir() const { return path("vbus").toStdString(); }
  fs::path device() const { return vbus::deviceStateDir(busDir(), vbus::Address{}); }

  void insert(vbus::MediumKind kind, std::optional<fs::path> image = {}) {
    try {
      vbus::ejectMedium(device(), vbus::Removal::Force);
    } catch (const std::exception&) {
    }
    vbus::InsertOptions o;
    o.kind = kind;
    o.image = std::move(image);
    vbus::insertMedium(device(), o);
  }
  std::string medium() const { return vbus::describeMedium(device()); }

  // The windows, made after the bus so that the burner finds the writer.
  void makeWindow() {
    settings = std::make_unique<app::TfrmSettings>();
    select = std::make_unique<app::TfrmSelect>();
    stats = std::make_unique<app::TForm4>();
    window = std::make_unique<app::TfrmDataBurn>();
    app::DataBurnPeers peers;
    peers.select = select.get();
    peers.statistics = stats.get();
    peers.values = [s = settings.get()] { return s->values(); };
    peers.sessionToImport = [s = settings.get()] { return s->SessionToImport(); };
    window->setPeers(peers);
    window->askBurnOptions = [] { return true; };
    setOptions([](app::SettingsValues& v) { v.cArchiveOnly = false; });
    window->show();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window->findChild<QComboBox*>("cdDrives")->count() > 0; }, 5000));
    waitIdle();
  }
  void TearDown() override {
    window.reset();
    stats.reset();
    select.reset();
    settings.reset();
    AppTest::TearDown();
  }

  void setOptions(const std::function<void(app::SettingsValues&)>& change) {
    app::SettingsValues v = settings->values();
    change(v);
    settings->applyValues(v);
  }

  // A drop of local files, as a file manager sends it.
  void drop(const QStringList& paths) {
    auto* list = window->findChild<QAbstractItemView*>("clBox");
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& p : paths) {
      urls << QUrl::fromLocalFile(p);
    }
    data.setUrls(urls);
    QWidget* target = list->viewport();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent dropEvent(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropEvent);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->compilation().sizing(); }, 20000));
  }

  void click(const char* name) {
    auto* b = window->findChild<QToolButton*>(name);
    ASSERT_NE(b, nullptr) << name;
    b->click();
  }

  bool waitIdle(int ms = 60000) {
    return QTest::qWaitFor([&] { return !window->busy(); }, ms);
  }

  // Clicks Burn and waits for the window to be idle again.
  void burn() {
    click("btnBurn");
    ASSERT_TRUE(waitIdle());
    QTest::qWait(50); // the disc refresh after the write
  }

  bool saw(const QString& line) const { return window->statusLines().contains(line); }
  bool sawStart(const QString& start) const {
    for (const QString& l : window->statusLines()) {
      if (l.startsWith(start)) {
        return true;
      }
    }
    return false;
  }

  // The disc as an image file.
  fs::path exportDisc() {
    const fs::path image = path("disc.iso").toStdString();
    vbus::exportImage(device(), std::nullopt, image);
    return image;
  }

  // Every file below src is on the image under `under` with the same bytes (xorriso reads it).
  void expectOnDisc(const fs::path& src, const std::string& under) {
    ASSERT_TRUE(peer("xorriso"));
    const fs::path image = exportDisc();
    const fs::path out = path("extracted").toStdString();
    fs::remove_all(out);
    std::string log;
    ASSERT_EQ(datadisc::test::run("xorriso -indev " + datadisc::test::quote(image) +
                                      " -osirrox on -extract / " + datadisc::test::quote(out) + " 2>&1",
                                  &log),
              0)
        << log;
    for (const auto& e : fs::recursive_directory_iterator(src)) {
      if (!e.is_regular_file()) {
        continue;
      }
      const fs::path onDisc = out / under / fs::relative(e.path(), src);
      ASSERT_TRUE(fs::exists(onDisc)) << onDisc << " missing on the disc";
      EXPECT_TRUE(readFile(onDisc) == readFile(e.path())) << onDisc << " differs";
    }
  }

  // A folder of sample files with awkward names.
  fs::path makeSource(const std::string& name) {
    const fs::path root = path(QString::fromStdString(name)).toStdString();
    writeFile(root / "a file.txt", "small file\n");
    writeFile(root / "big.bin", randomBytes(300 * 1024 + 77, 3));
    writeFile(root / "Grüße" / "ü.txt", "non-ASCII names\n");
    writeFile(root / "sub" / "deep" / "x.bin", randomBytes(70 * 1024, 4));
    return root;
  }

  std::unique_ptr<app::TfrmSettings> settings;
  std::unique_ptr<app::TfrmSelect> select;
  std::unique_ptr<app::TForm4> stats;
  std::unique_ptr<app::TfrmDataBurn> window;
};

} // namespace vantor::test
