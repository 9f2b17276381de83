// Backup sets: the engine's settings in one section of an INI file.

#include "backup/backup_set.h"
#include "backup/file_time.h"
#include "backup/zidiz_ovu.h"
#include "platform/ini_file.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace vantor::backup {

namespace {
// Every key of a set lives in this one section, for both SaveSet and LoadSet.
constexpr const char *kSection = "ZIDIZOvu";
// SaveSet writes this as the first key; LoadSet refuses any file whose value differs.
constexpr long long kSetMagic = 2059128029; // 0x7ABBCCDD
// LoadSet uses this only when the FTP_password key is absent. A set saved without secrets still
// has the key, with an empty value, so it loads an empty password.
constexpr const char *kDefaultFtpPassword = "guest@example.com";

// Keeps bytes 32..38, 40..91 and 93..128 as they are. Every other byte, including the apostrophe
// (39), the backslash (92) and the tab (9), becomes a backslash, an 'x' and two upper-case hex
// digits, so the tabs of joined lists are stored as \x09.
std::string escape(const std::string &s) {
  static const char *const kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if ((c >= 32 && c <= 38) || (c >= 40 && c <= 91) || (c >= 93 && c <= 128)) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Reads only upper-case hex, which is what escape writes; any other character counts as 0.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

std::string unescape(const std::string &s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A backslash with fewer than three characters after it is kept as it stands.
    if (s[i] == '\\' && i + 3 < s.size()) {
      // The character after the backslash is not looked at; the next two are read as the high and
      // low digit, so \x41 gives 4*16+1 = 65.
      out += static_cast<char>(hexDigit(s[i + 2]) * 16 + hexDigit(s[i + 3]));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Every item, the last one included, is followed by a tab, so {"a",""} becomes "a\t\t" and an
// empty list becomes the empty string.
std::string joinList(const TStrings &items) {
  std::string out;
  for (const auto &item : items) out += item + '\t';
  return out;
}

// Cuts at each tab and stops once start reaches the end, so the trailing tab from joinList adds no
// empty item. "a\t\t" gives "a" and "", and "" gives no items.
TStrings splitList(const std::string &text) {
  TStrings out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t tab = text.find('\t', start);
    if (tab == std::string::npos) tab = text.size();
    out.push_back(text.substr(start, tab - start));
    start = tab + 1;
  }
  return out;
}

// Writes local time as YYYY/MM/DD HH:MM:SS, the layout parseDate reads back.
std::string dateText(double days) {
  const std::time_t t = timeFromDayCount(days);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// Fixed character positions, whatever the separators are.
double parseDate(const std::string &s) {
  // Reads len decimal digits at pos into out. It fails when the text is too short or holds a
  // non-digit there.
  auto number = [&](std::size_t pos, std::size_t len, int &out) {
    if (s.size() < pos + len) return false;
    out = 0;
    for (std::size_t i = pos; i < pos + len; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  int y, mo, d, h, mi, se;
  // Fields sit at offsets 0, 5, 8, 11, 14 and 17, where dateText puts them. A missing field or a
  // value out of range, such as month 13 or minute 60, yields the current time instead of an
  // error. Day 31 passes for every month and is left to mktime to normalise.
  if (!number(0, 4, y) || !number(5, 2, mo) || !number(8, 2, d) || !number(11, 2, h) || !number(14, 2, mi) ||
      !number(17, 2, se) || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 59)
    return dayCountFromTime(std::time(nullptr));
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = se;
  // -1 lets mktime decide whether daylight saving applied at that local time.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  std::tm back{};
  localtime_r(&t, &back);
  // Seconds kept exactly, also odd ones.
  return dayCountFromTime(t) + ((back.tm_sec & 1) ? 1.0 / 86400.0 : 0.0);
}
} // namespace

// Writes each setting to the INI file and saves the file once at the end. Text goes through
// escape, numbers and enums are written as decimal, and flags as "1" or "0". Created is stamped
// with the current time on every save.
void TZIdizOvu::SaveSet(const std::filesystem::path &fileName, TSetSecrets secrets) {
  platform::IniFile ini(fileName);
  auto str = [&](const char *key, const std::string &v) { ini.write(kSection, key, escape(v)); };
  auto num = [&](const char *key, long long v) { ini.write(kSection, key, std::to_string(v)); };
  auto flag = [&](const char *key, bool v) { ini.write(kSection, key, v ? "1" : "0"); };
  // Only TSetSecrets::InClear keeps the encryption key and FTP password, and that mode also saves
  // the file Private rather than Shared.
  const bool keepSecrets = secrets == TSetSecrets::InClear;
  num("Magicnumber", kSetMagic);
  str("Created", dateText(dayCountFromTime(std::time(nullptr))));
  num("LogFileMode", static_cast<int>(LogFileMode_));
  str("LogFileName", LogFileName_);
  flag("EncryptData", EncryptData_);
  // A key is kept only when asked for; an older one in the file is blanked.
  str("EncryptKey", keepSecrets ? EncryptKey_ : std::string());
  num("CompressData", static_cast<int>(CompressData_));
  str("Comment", Comment_);
  flag("RuninBackground", RunInBackground_);
  str("Messages", joinList(Messages_));
  str("IncludeNames", joinList(IncludeNames_));
  str("ExcludeNames", joinList(ExcludeNames_));
  flag("RecurseSubDir", RecurseSubDir_);
  flag("BackupHiddenSysFiles", BackupHiddenSysFiles_);
  flag("BackupOpenFiles", BackupOpenFiles_);
  num("BackupMode", static_cast<int>(BackupMode_));
  str("SpecialBackupDate", dateText(SpecialBackupDate_));
  flag("VerifyDuringBackup", VerifyDuringBackup_);
  num("HandleOpenErrors", static_cast<int>(HandleOpenError_));
  num("HandleFileReadError", static_cast<int>(HandleFileReadError_));
  str("BackupDestination", BackupDestination_);
  str("ArchiveBaseName", ArchiveBaseName_);
  flag("BackupToTape", BackupToTape_);
  flag("BackupToFTP", BackupToFTP_);
  str("FTP_Hostname", FTPConnection_.HostName);
  str("FTP_username", FTPConnection_.UserName);
  // Blanked the same way as EncryptKey when secrets are not kept.
  str("FTP_password", keepSecrets ? FTPConnection_.Password : std::string());
  num("FTP_port", FTPConnection_.Port);
  // Plain FTP only where the set says so: a set without the key gets TLS.
  num("FTP_TLS", FTPConnection_.Security == TFTPSecurity::ExplicitTLS ? 1 : 0);
  str("FTP_fingerprint", FTPConnection_.Fingerprint);
  str("FTP_CAFile", FTPConnection_.CAFile);
  flag("EraseTargetDir", EraseTargetDir_);
  flag("SpanDisks", SpanDisks_);
  num("MaxSplitSize", MaxSplitSize_);
  flag("KeepArchiveFlags", KeepArchiveFlags_);
  flag("AskForFirstDisk", AskForFirstDisk_);
  flag("TapeFileMarks", TapeFileMarks_);
  flag("EjectTape", EjectTape_);
  flag("RedirectRestore", RedirectRestore_);
  str("RestoreTo", RestoreTo_);
  flag("FlatRestore", FlatRestore_);
  num("RestoreMode", static_cast<int>(RestoreMode_));
  flag("RestoreAttributes", RestoreAttributes_);
  ini.save(keepSecrets ? platform::IniFileMode::Private : platform::IniFileMode::Shared);
}

// Reads every setting back under the keys SaveSet uses. A key missing from the file gives a
// default (empty text, false, 0 or the values below) instead of an error.
void TZIdizOvu::LoadSet(const std::filesystem::path &fileName) {
  const platform::IniFile ini(fileName);
  // Checked before any member is assigned, so a refused file leaves the object unchanged. A
  // missing key reads as -1 and is refused too.
  if (ini.readInteger(kSection, "Magicnumber", -1) != kSetMagic)
    throw std::runtime_error("Magic number is not correct");
  // Unescapes a value that is present; only a missing key gives fallback, so an empty stored value
  // and an absent one load differently.
  auto str = [&](const char *key, const std::string &fallback = {}) {
    auto v = ini.read(kSection, key);
    return v ? unescape(*v) : fallback;
  };
  auto num = [&](const char *key, long long fallback) { return ini.readInteger(kSection, key, fallback); };
  auto flag = [&](const char *key) { return ini.readInteger(kSection, key, 0) != 0; };
  auto list = [&](const char *key) { return splitList(str(key)); };
  // A missing date becomes the current time, as does one that parseDate cannot read.
  auto date = [&](const char *key) {
    auto v = ini.read(kSection, key);
    return v ? parseDate(unescape(*v)) : dayCountFromTime(std::time(nullptr));
  };
  // Stored integers are cast to the enums as they stand.
  LogFileMode_ = static_cast<TLogFileMode>(num("LogFileMode", 0));
  LogFileName_ = str("LogFileName");
  EncryptData_ = flag("EncryptData");
  EncryptKey_ = str("EncryptKey");
  CompressData_ = static_cast<TCompressData>(num("CompressData", 0));
  Comment_ = str("Comment");
  RunInBackground_ = flag("RuninBackground");
  Messages_ = list("Messages");
  IncludeNames_ = list("IncludeNames");
  ExcludeNames_ = list("ExcludeNames");
  RecurseSubDir_ = flag("RecurseSubDir");
  BackupHiddenSysFiles_ = flag("BackupHiddenSysFiles");
  BackupOpenFiles_ = flag("BackupOpenFiles");
  BackupMode_ = static_cast<TBackupMode>(num("BackupMode", 0));
  SpecialBackupDate_ = date("SpecialBackupDate");
  VerifyDuringBackup_ = flag("VerifyDuringBackup");
  HandleOpenError_ = static_cast<TReaction>(num("HandleOpenErrors", 0));
  HandleFileReadError_ = static_cast<TReaction>(num("HandleFileReadError", 0));
  BackupDestination_ = str("BackupDestination");
  ArchiveBaseName_ = str("ArchiveBaseName");
  BackupToTape_ = flag("BackupToTape");
  BackupToFTP_ = flag("BackupToFTP");
  FTPConnection_.HostName = str("FTP_Hostname");
  // Defaults for a set with no FTP keys: user anonymous, port 21.
  FTPConnection_.UserName = str("FTP_username", "anonymous");
  FTPConnection_.Password = str("FTP_password", kDefaultFtpPassword);
  FTPConnection_.Port = static_cast<std::int32_t>(num("FTP_port", 21));
  FTPConnection_.Security = num("FTP_TLS", 1) != 0 ? TFTPSecurity::ExplicitTLS : TFTPSecurity::Plain;
  FTPConnection_.Fingerprint = str("FTP_fingerprint");
  FTPConnection_.CAFile = str("FTP_CAFile");
  EraseTargetDir_ = flag("EraseTargetDir");
  SpanDisks_ = flag("SpanDisks");
  // Sets written before the segment size was kept leave it to the caller.
  MaxSplitSize_ = std::max<long long>(0, num("MaxSplitSize", MaxSplitSize_));
  KeepArchiveFlags_ = flag("KeepArchiveFlags");
  AskForFirstDisk_ = flag("AskForFirstDisk");
  TapeFileMarks_ = flag("TapeFileMarks");
  EjectTape_ = flag("EjectTape");
  RedirectRestore_ = flag("RedirectRestore");
  RestoreTo_ = str("RestoreTo");
  FlatRestore_ = flag("FlatRestore");
  RestoreMode_ = static_cast<TRestoreMode>(num("RestoreMode", 0));
  RestoreAttributes_ = flag("RestoreAttributes");
}

// Exposed for tests of the value encoding.
std::string setEscape(const std::string &s) { return escape(s); }
// setUnescape(setEscape(s)) returns s for any s, since escape leaves no bare backslash for
// unescape to misread.
std::string setUnescape(const std::string &s) { return unescape(s); }

} // namespace vantor::backup
