#pragma once
// The backup window under test: a fresh window per test, the selection dialog replaced by
// a queue of answers, and helpers that fill the pages and press their buttons by name.

#include "app/app_test.h"
#include "app/backup/frm_backup_burn.h"
#include "backup/test_util.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QQueue>
#include <QTest>

#include <memory>
#include <ostream>

// Readable texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace vantor::test {

class BackupWizardTest : public AppTest {
protected:
  void SetUp() override {
    AppTest::SetUp();
    w = std::make_unique<app::TfrmBackupBurn>();
    w->setChooser([this](QWidget*, int mode, const QString&) {
      chooserModes << mode;
      return choices.isEmpty() ? QString() : choices.dequeue();
    });
  }
  void TearDown() override {
    w.reset();
    AppTest::TearDown();
  }

  template <class T> T* get(const char* name) const {
    auto* c = w->findChild<T*>(QLatin1String(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  void setText(const char* edit, const QString& text) { get<QLineEdit>(edit)->setText(text); }
  void tick(const char* box, bool on) {
    auto* b = get<QAbstractButton>(box);
    if (b->isChecked() != on) {
      b->click();
    }
  }
  void next() { get<QAbstractButton>("NextButton")->click(); }
  QString page() const { return w->currentPage()->objectName(); }
  QString lastMessage() const { return dialogs.asked.isEmpty() ? QString() : dialogs.asked.last().text; }
  // Waits for a catalog read or an operation to end.
  bool waitIdle(int ms = 120000) {
    return QTest::qWaitFor([this] { return !w->busy(); }, ms);
  }

  // The backup path from the include page to the start, onto a folder.
  void backupToFolder(const QString& include, const QString& folder, const QString& password = {},
                      const QString& segsize = QStringLiteral("0")) {
    w->BackupClick();
    choices.enqueue(include);
    get<QAbstractButton>("IncludeAddButton")->click();
    next();
    next();
    tick("CompressQuick", true);
    if (!password.isEmpty()) {
      tick("BackupEncryptCheck", true);
      setText("BackupPasswordEdit", password);
    }
    next();
    tick("BackupCDCheck", false);
    setText("BackupLocationEdit", folder);
    get<QComboBox>("segsize")->setCurrentText(segsize);
    ASSERT_EQ(page(), QStringLiteral("TabSheet1"));
    next();
  }

  // A restore or verify source page filled and left: the catalog is read on the way.
  void readSource(bool restore, const QString& set, const QString& password = {}) {
    restore ? w->RestoreClick() : w->VerifyClick();
    setText(restore ? "RestoreSetEdit" : "VerifySetEdit", set);
    setText(restore ? "RestorePasswordEdit" : "VerifyPasswordEdit", password);
    next();
    ASSERT_TRUE(waitIdle());
  }

  std::unique_ptr<app::TfrmBackupBurn> w;
  QQueue<QString> choices;
  QList<int> chooserModes;
};

} // namespace vantor::test
