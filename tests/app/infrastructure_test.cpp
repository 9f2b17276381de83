#include "app/app_test.h"
#include "app/core/exception_barrier.h"
#include "app/dialogs/message_dialog.h"

#include <QLabel>
#include <QWidget>

#include <stdexcept>

using namespace vantor::app;

namespace {

using Infrastructure = vantor::test::AppTest;

// An engine failure inside a slot becomes a message with the window's caption; the program goes on.
TEST_F(Infrastructure, TheExceptionBarrierTurnsFailuresIntoMessages) {
  QWidget window;
  window.setWindowTitle("Orvella Vantor (Backup Burner)");
  EXPECT_FALSE(guarded(&window, [] { throw std::runtime_error("Medium error "); }));
  EXPECT_FALSE(guarded(&window, [] { throw 42; }));
  int ran = 0;
  auto slot = guardedSlot(&window, [&] { ++ran; });
  slot();
  slot(true); // also as a slot with arguments
  EXPECT_EQ(ran, 2);
  ASSERT_EQ(dialogs.asked.size(), 2);
  EXPECT_EQ(dialogs.asked[0].kind, Dialogs::Kind::Error);
  EXPECT_EQ(dialogs.asked[0].title, "Orvella Vantor (Backup Burner)");
  EXPECT_EQ(dialogs.asked[0].text, "Medium error ");
  EXPECT_EQ(dialogs.asked[1].text, "Unknown error");
}

// The program's own dialog is as large as its text needs, in either style.
TEST_F(Infrastructure, TheMessageDialogIsSizedToItsText) {
  MessageDialog small(nullptr, "Help", "Long File Name", NoticeStyle::Plain);
  MessageDialog large(nullptr, "Help", QString(60, u'x') + "\n" + QString(60, u'y') + "\nthird line",
                      NoticeStyle::Tinted);
  EXPECT_LT(small.width(), large.width());
  EXPECT_LT(small.height(), large.height());
  auto* text = large.findChild<QLabel*>("MessageText");
  ASSERT_NE(text, nullptr);
  EXPECT_GE(large.width(), text->fontMetrics().horizontalAdvance(QString(60, u'x')));
  EXPECT_TRUE(large.property("tinted").toBool());
  EXPECT_FALSE(small.property("tinted").toBool());
  EXPECT_NE(large.palette().color(QPalette::Window), small.palette().color(QPalette::Window));
}

} // namespace
