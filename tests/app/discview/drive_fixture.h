#pragma once
// Window tests on a virtual writer: the program's windows (AppWindows) over a bus of this
// test's own, discs put in and taken out as a person would, sessions burnt with vantor-cli,
// and waits until the settings window's drive services are idle.

#include "app/app_test.h"
#include "app/drives/drive_services.h"
#include "app/settings/frm_settings.h"
#include "app/shell/app_windows.h"
#include "vbus/bus_config.h"
#include "vbus/medium_admin.h"

#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTest>

#include <filesystem>
#include <memory>
#include <ostream>

// Failure messages show texts as texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace vantor::test {

class DriveWindowsTest : public AppTest {
protected:
  void SetUp() override {
    AppTest::SetUp();
    bus_ = path(QStringLiteral("vbus")).toStdString();
  }
  void TearDown() override {
    windows.reset();
    AppTest::TearDown();
  }

  // The bus's writers (at 0:0:0, 0:1:0, ...) with quick long operations and extra options.
  void makeBus(const std::vector<std::map<std::string, std::string>>& writers = {{}}) {
    vbus::BusConfig config;
    uint8_t target = 0;
    for (const auto& options : writers) {
      vbus::DeviceConfig w = vbus::defaultWriter();
      w.address.target = target++;
      for (const char* key : {"close-ms", "blank-ms", "blank-full-ms", "format-ms"}) {
        w.set(key, "0");
      }
      for (const auto& [k, v] : options) {
        w.set(k, v);
      }
      config.devices.push_back(w);
    }
    vbus::saveBusConfig(bus_, config);
  }

  std::filesystem::path device(uint8_t target = 0) const {
    return vbus::deviceStateDir(bus_, vbus::Address{0, target, 0});
  }

  void insert(vbus::MediumKind kind, std::optional<vbus::DiscState> state = {},
              std::optional<std::filesystem::path> image = {}, bool restricted = false) {
    vbus::InsertOptions o;
    o.kind = kind;
    o.state = state;
    o.image = std::move(image);
    o.restrictedOverwrite = restricted;
    vbus::insertMedium(device(), o, vbus::Removal::Force);
  }

  // Runs vantor-cli on this test's bus; its output for a failure message.
  bool cli(const QStringList& args, QString* output = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(VANTOR_BUILD_DIR "/src/cli/vantor-cli"), args);
    const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output) {
      *output = QString::fromLocal8Bit(p.readAll());
    }
    return ok;
  }

  void writeFile(const QString& relative, const QByteArray& bytes) {
    const QString file = path(relative);
    QDir().mkpath(QFileInfo(file).path());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }

  // The windows, with the first writer selected and its disc checked.
  void openWindows() {
    windows = std::make_unique<app::AppWindows>();
    settings = windows->frmSettings.get();
    settings->cbDrivesChange();
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(label(settings, "lblStatus"), QStringLiteral("Burner selected on Drive vsr0:"));
  }

  bool waitIdle(int ms = 30000) {
    return QTest::qWaitFor([&] { return settings->drives().idle(); }, ms);
  }

  static QString label(QWidget* w, const char* name) {
    auto* l = w ? w->findChild<QLabel*>(QLatin1String(name)) : nullptr;
    return l ? l->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
  }

  std::filesystem::path bus_;
  std::unique_ptr<app::AppWindows> windows;
  app::TfrmSettings* settings = nullptr;
};

} // namespace vantor::test
