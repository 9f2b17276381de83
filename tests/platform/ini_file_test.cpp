/*
 * Tests IniFile against files written byte for byte and compares the saved bytes exactly. It
 * checks CRLF line ends, kept comments and blank lines, case-insensitive names, trimmed and
 * unquoted values, integers read from a prefix, and the private file mode.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using vantor::platform::IniFile;

namespace {
// Each file sits in a folder named after the process ID, and each test removes the whole folder
// when done.
fs::path tempFile(const char *name) {
  fs::path d = fs::temp_directory_path() / ("vantor-ini-" + std::to_string(getpid()));
  fs::create_directories(d);
  return d / name;
}
std::string contents(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
} // namespace

TEST(IniFile, KeepsOtherSectionsAndAddsKeysAtTheEndOfTheirSection) {
  fs::path f = tempFile("keep.ini");
  std::ofstream(f, std::ios::binary)
      << "; note\r\n[Other]\r\nx=1\r\n\r\n[Set]\r\nA=old\r\n\r\n[Tail]\r\ny=2\r\n";
  IniFile ini(f);
  ini.write("set", "a", "new"); // names ignore case; the line takes the new spelling
  ini.write("SET", "B", "two"); // after the section's last line, before the blank line
  ini.write("Fresh", "K", "v"); // a new section goes at the end
  ini.save();
  // The new section comes directly after y=2, the last line, with no blank line before it.
  EXPECT_EQ(contents(f), "; note\r\n[Other]\r\nx=1\r\n\r\n[Set]\r\na=new\r\nB=two\r\n\r\n[Tail]\r\ny=2\r\n"
                         "[Fresh]\r\nK=v\r\n");
  IniFile back(f);
  EXPECT_EQ(back.readString("set", "A", "-"), "new");
  EXPECT_EQ(back.readString("Set", "missing", "-"), "-");
  EXPECT_EQ(back.readString("Nope", "a", "-"), "-");
  fs::remove_all(f.parent_path());
}

TEST(IniFile, ValuesLoseBlanksAndMatchingQuotes) {
  fs::path f = tempFile("values.ini");
  // These lines end in LF only, and the q line has blanks around both its key and its value.
  std::ofstream(f) << "[S]\n q = 'quoted' \nd=\"dq\"\nhalf='x\nn=42abc\nneg=-7\nbad=x1\n";
  IniFile ini(f);
  EXPECT_EQ(ini.readString("S", "q", ""), "quoted");
  EXPECT_EQ(ini.readString("S", "d", ""), "dq");
  // Only a matching pair of quotes is stripped, so a lone opening quote stays in the value.
  EXPECT_EQ(ini.readString("S", "half", ""), "'x");
  // readInteger takes the leading digits of 42abc, but x1 starts with a letter and gives the
  // default.
  EXPECT_EQ(ini.readInteger("S", "n", 5), 42);
  EXPECT_EQ(ini.readInteger("S", "neg", 5), -7);
  EXPECT_EQ(ini.readInteger("S", "bad", 5), 5);
  EXPECT_EQ(ini.readInteger("S", "none", 21), 21);
  fs::remove_all(f.parent_path());
}

TEST(IniFile, PrivateModeAndOneCallForms) {
  fs::path f = tempFile("private.ini");
  IniFile ini(f);
  ini.write("S", "secret", "x");
  ini.save(vantor::platform::IniFileMode::Private);
  struct stat st {};
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  // Private mode leaves the file readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  vantor::platform::writeProfileString(f, "S", "k", "v");
  EXPECT_EQ(vantor::platform::readProfileString(f, "s", "K", ""), "v");
  // writeProfileString adds its key to the existing [S] section, and both save and
  // writeProfileString write CRLF lines.
  EXPECT_EQ(contents(f), "[S]\r\nsecret=x\r\nk=v\r\n");
  fs::remove_all(f.parent_path());
}
