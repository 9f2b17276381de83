#pragma once
// The fixture of window tests: each test gets its own configuration, cache, data and home
// folders and its own virtual bus, talks to drives through the library transport, answers
// dialogs from a script and receives engine events through the Qt dispatcher.

#include "app/core/qt_dispatcher.h"
#include "app/dialogs/dialogs.h"
#include "app/language/language.h"
#include "app/scripted_dialogs.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <map>
#include <optional>
#include <string>

namespace vantor::test {

class AppTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(root_.isValid());
    for (const char* name : {"config", "cache", "data", "home/Desktop", "vbus"}) {
      ASSERT_TRUE(QDir(root_.path()).mkpath(QString::fromLatin1(name)));
    }
    setEnv("XDG_CONFIG_HOME", path("config"));
    setEnv("XDG_CACHE_HOME", path("cache"));
    setEnv("XDG_DATA_HOME", path("data"));
    setEnv("HOME", path("home"));
    setEnv("VANTOR_VBUS_DIR", path("vbus"));
    setEnv("VANTOR_TRANSPORT", "library");
    app::setDialogs(&dialogs);
    app::CurrentLanguage::instance().select(app::Language::English);
  }

  void TearDown() override {
    app::setDialogs(nullptr);
    for (const auto& [name, value] : saved_) {
      if (value) {
        qputenv(name.c_str(), *value);
      } else {
        qunsetenv(name.c_str());
      }
    }
  }

  // A folder (or file) below this test's root.
  QString path(const QString& relative) const { return root_.filePath(relative); }

  ScriptedDialogs dialogs;
  app::ScopedQtDispatcher dispatcher;

private:
  void setEnv(const char* name, const QString& value) {
    if (!saved_.count(name)) {
      saved_[name] =
          qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
    }
    qputenv(name, value.toUtf8());
  }

  QTemporaryDir root_;
  std::map<std::string, std::optional<QByteArray>> saved_;
};

} // namespace vantor::test
