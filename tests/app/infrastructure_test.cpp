#include "app/app_test.h"
#include "app/core/exception_barrier.h"
#include "app/core/mnemonic_label.h"
#include "app/dialogs/message_dialog.h"
#include "app/widgets/ex_drag_drop.h"

#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <QUrl>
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

// A buddy label is as wide as its text drawn with the underlined letter, which Qt draws in
// three runs; "&&" is a plain ampersand, not a mnemonic.
TEST_F(Infrastructure, MnemonicLabelsAskForTheirTextAsDrawn) {
  QWidget field;
  MnemonicLabel label(QString::fromUtf8("Größte &Teilgröße (KByte)"));
  label.setBuddy(&field);
  const QFontMetrics fm = label.fontMetrics();
  const int runs = fm.horizontalAdvance(QString::fromUtf8("Größte ")) +
                   fm.horizontalAdvance(QStringLiteral("T")) +
                   fm.horizontalAdvance(QString::fromUtf8("eilgröße (KByte)"));
  EXPECT_GE(label.sizeHint().width(), runs);
  EXPECT_GE(label.minimumSizeHint().width(), runs);
  EXPECT_EQ(mnemonicTextWidth(fm, QStringLiteral("Fish && Chips")),
            fm.horizontalAdvance(QStringLiteral("Fish & Chips")));
  EXPECT_EQ(mnemonicTextWidth(fm, QStringLiteral("&&Go &On")), fm.horizontalAdvance(QStringLiteral("&Go ")) +
                                                                   fm.horizontalAdvance(QStringLiteral("O")) +
                                                                   fm.horizontalAdvance(QStringLiteral("n")));
}

// Dropped files arrive whole and in order: a small drop before the drop event returns, a large
// one from the event loop, with a drop made meanwhile joining it; other URLs are left out.
TEST_F(Infrastructure, DroppedFilesArriveWholeAndInOrder) {
  QWidget target;
  TExDragDrop edd;
  edd.setControl(&target);
  target.show();
  QStringList got;
  int deliveries = 0;
  edd.OnDropped = [&](TExDragDrop* sender, int count) {
    EXPECT_EQ(count, sender->Items.size());
    got += sender->Items;
    ++deliveries;
  };
  const auto drop = [&](const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    QDropEvent event(QPointF(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &event);
    EXPECT_TRUE(event.isAccepted());
  };

  drop({QUrl::fromLocalFile("/home/a/Folder/"), QUrl("https://example.org/x"), QUrl::fromLocalFile("/b c")});
  EXPECT_EQ(deliveries, 1) << "a small drop is in at once";
  EXPECT_EQ(got, QStringList({"/home/a/Folder", "/b c"}));

  got.clear();
  deliveries = 0;
  QList<QUrl> many;
  QStringList expected;
  for (int i = 0; i < 200000; ++i) {
    expected << QStringLiteral("/data/file %1").arg(i);
    many << QUrl::fromLocalFile(expected.last());
  }
  drop(many);
  drop({QUrl::fromLocalFile("/late")});
  expected << "/late";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !edd.converting(); }, 60000));
  EXPECT_GE(deliveries, 1);
  EXPECT_EQ(got, expected);
}

} // namespace
