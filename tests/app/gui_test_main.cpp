// The main of every window test: one QApplication per executable. The offscreen platform is
// chosen here, not only in the test environment, because the build runs each test binary to
// list its tests.

#include <QApplication>
#include <QByteArray>

#include <gtest/gtest.h>

// One-time allocations of fontconfig and of Qt's plugins live until exit by design.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n"
         "leak:libQt6Gui\n"
         "leak:libdbus\n"
         "leak:libglib\n";
}

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
  }
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
