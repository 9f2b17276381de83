/*
 * Tests TLogFile, a line log that can hold back the lines written after InsertAt(n) and place them
 * in front of the run at line n. Append() and the object's end then write the held lines after the
 * inserted ones, while CreateNew() drops them and empties the file. Lines end in CR LF.
 * LineCount() reads what is already on disk. The tests also check that the log throws EInOutError
 * when it cannot be created and writes nothing before it is opened.
 */
#include "backup/log_file.h"

#include <gtest/gtest.h>

#include "backup/test_util.h"

using namespace vantor::backup;

TEST(LogFile, InsertAtPutsLinesInFrontOfTheRun) {
  test::TempDir dir("log");
  const auto name = (dir.path() / "x.log").string();
  {
    TLogFile log(name);
    log.CreateNew();
    log.WriteLine("run 1 file");
    log.InsertAt(0);
    log.WriteLine("run 1 summary");
  }
  EXPECT_EQ(test::readFile(name), "run 1 summary\r\nrun 1 file\r\n");
  {
    TLogFile log(name);
    // The count comes from the file written by the first block, so two lines.
    const int before = log.LineCount();
    EXPECT_EQ(before, 2);
    log.Append();
    log.WriteLine("run 2 file a");
    log.WriteLine("run 2 file b");
    // With before = 2, the summary becomes the third line, ahead of the two file lines of run 2
    // and behind the two lines of run 1.
    log.InsertAt(before);
    log.WriteLine("run 2 summary");
    log.Append(); // the waiting lines follow the inserted ones
    log.WriteLine("after");
  }
  EXPECT_EQ(test::readFile(name),
            "run 1 summary\r\nrun 1 file\r\nrun 2 summary\r\nrun 2 file a\r\nrun 2 file b\r\nafter\r\n");
  {
    TLogFile log(name);
    log.InsertAt(1);
    log.CreateNew(); // drops what waits
    log.WriteLine("fresh");
  }
  EXPECT_EQ(test::readFile(name), "fresh\r\n");
  // A last line without CR LF still counts as one line, and a file that does not exist counts as
  // zero.
  test::writeFile(name, "no line end");
  EXPECT_EQ(TLogFile(name).LineCount(), 1);
  EXPECT_EQ(TLogFile((dir.path() / "none").string()).LineCount(), 0);
  // No side copy is left behind in the current folder.
  EXPECT_FALSE(std::filesystem::exists("COPYTMP.TMP"));
}

TEST(LogFile, UnwritableLogRaises) {
  test::TempDir dir("log");
  TLogFile log((dir.path() / "missing" / "x.log").string());
  // The folder "missing" is never made, so creating the log in it throws.
  EXPECT_THROW(log.CreateNew(), EInOutError);
  TLogFile closed((dir.path() / "y.log").string());
  // The log was neither created nor appended to, so the line is dropped and no file appears.
  closed.WriteLine("nothing happens in state 0");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "y.log"));
}
