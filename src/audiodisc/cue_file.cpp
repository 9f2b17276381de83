// Parsing and writing CUE sheets, and CD-TEXT text sheets.

#include "audiodisc/cue_file.h"

#include "audiodisc/audio_text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace vantor::audiodisc {

namespace {

// The words of a line; a quoted word keeps its blanks. False for an unclosed quote.
bool words(std::string_view line, std::vector<std::string>& out) {
  // A quote opens a word only at its start; a quote inside a word is kept as a character, and ""
  // yields an empty word.
  out.clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string w;
    if (line[i] == '"') {
      const size_t end = line.find('"', i + 1);
      if (end == std::string_view::npos) return false;
      w = line.substr(i + 1, end - i - 1);
      // Scanning resumes right after the closing quote, so text touching it starts a new word:
      // "a"b gives a and b.
      i = end + 1;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') w += line[i++];
    }
    out.push_back(std::move(w));
  }
  return true;
}

// "MM:SS:FF" as frames; -1 when malformed.
int64_t frames(const std::string& t) {
  unsigned m = 0, s = 0, f = 0;
  int used = 0;
  // %n records how many characters were read, so trailing text is rejected; "01:02:03" gives (1 *
  // 60 + 2) * 75 + 3 = 4653 frames.
  if (t.size() > 9 || std::sscanf(t.c_str(), "%u:%u:%u%n", &m, &s, &f, &used) != 3 ||
      used != static_cast<int>(t.size()) || m > 99 || s > 59 || f > 74)
    return -1;
  return (int64_t{m} * 60 + s) * 75 + f;
}

std::string time(int64_t frames) {
  char t[16];
  // The inverse of frames(): 4653 gives 4653 / 4500 = 1 minute, 62 % 60 = 2 seconds and 4653 % 75
  // = 3 frames.
  std::snprintf(t, sizeof t, "%02d:%02d:%02d", static_cast<int>(frames / 4500),
                static_cast<int>(frames / 75 % 60), static_cast<int>(frames % 75));
  return t;
}

// Keys come already upper-cased; any other key yields nullptr, which the parser treats as a
// command to skip.
std::string* textField(TCdTextEntry& e, const std::string& key) {
  if (key == "TITLE") return &e.Title;
  if (key == "PERFORMER") return &e.Performer;
  if (key == "SONGWRITER") return &e.Songwriter;
  if (key == "COMPOSER") return &e.Composer;
  if (key == "ARRANGER") return &e.Arranger;
  if (key == "MESSAGE") return &e.Message;
  return nullptr;
}

std::string quote(const std::string& s) {
  std::string q = s;
  // The parser knows no escapes and reads line by line, so double quotes become apostrophes and
  // line breaks are removed.
  std::replace(q.begin(), q.end(), '"', '\'');
  q.erase(std::remove_if(q.begin(), q.end(), [](char c) { return c == '\n' || c == '\r'; }), q.end());
  return "\"" + q + "\"";
}

template <class F> void eachLine(std::string_view text, F f) {
  size_t at = 0;
  int number = 0;
  // A UTF-8 byte order mark is not part of the first line.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") at = 3;
  // The <= passes a last line without a newline, and an empty one after a final newline; lines are
  // numbered from 1, and the callback ends the walk by returning false.
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!f(++number, line)) return;
    at = end + 1;
  }
}

} // namespace

TCdText TCueFile::Text() const {
  TCdText t;
  t.Album = Album;
  // The parser keeps track numbers consecutive, so Tracks[i] is track FirstTrack + i.
  t.FirstTrack = Tracks.empty() ? 1 : Tracks.front().Number;
  for (const auto& x : Tracks) t.Tracks.push_back(x.Text);
  return t;
}

TCueFile ParseCueFile(std::string_view text) {
  TCueFile cue;
  std::string file, fileType;
  std::vector<std::string> w;
  eachLine(text, [&](int number, std::string_view line) {
    auto fail = [&](const std::string& why) {
      cue.Error = "line " + std::to_string(number) + ": " + why;
      return false;
    };
    if (!words(line, w)) return fail("a quote is not closed");
    if (w.empty()) return true;
    const std::string key = UpperAscii(w[0]);
    // Commands apply to the last track read; before any TRACK, texts go to the album.
    TCueFileTrack* track = cue.Tracks.empty() ? nullptr : &cue.Tracks.back();
    auto need = [&](size_t n) { return w.size() >= n; };
    if (key == "REM") return true;
    if (key == "CATALOG") {
      if (!need(2) || w[1].size() != 13 || !std::all_of(w[1].begin(), w[1].end(), ::isdigit))
        return fail("CATALOG takes 13 digits");
      cue.Catalog = w[1];
    } else if (key == "CDTEXTFILE") {
      if (!need(2)) return fail("CDTEXTFILE names a file");
      cue.CdTextFile = w[1];
    } else if (key == "FILE") {
      if (!need(3)) return fail("FILE takes a name and a type");
      file = w[1];
      fileType = UpperAscii(w[2]);
    } else if (key == "TRACK") {
      if (!need(3)) return fail("TRACK takes a number and a mode");
      if (file.empty()) return fail("TRACK before any FILE");
      const int n = TextToInt(w[1]);
      // The first track may have any number from 1 to 99; each later one must be one higher than
      // the one before.
      if (n < 1 || n > 99 || (track && n != track->Number + 1))
        return fail("track numbers go from 1 to 99, one after another");
      TCueFileTrack t;
      t.Number = n;
      t.File = file;
      t.FileType = fileType;
      t.Mode = UpperAscii(w[2]);
      // -1 marks a track without INDEX 01; this is checked when the next TRACK comes and, for the
      // last track, after the walk.
      t.Index1 = -1;
      if (t.Mode == "AUDIO" || t.Mode == "MODE1/2352")
        t.SectorSize = 2352;
      else if (t.Mode == "MODE1/2048")
        t.SectorSize = 2048;
      else
        return fail("track mode " + w[2] + " is not supported (AUDIO, MODE1/2048, MODE1/2352)");
      if (track && track->Index1 < 0)
        return fail("track " + std::to_string(track->Number) + " has no INDEX 01");
      cue.Tracks.push_back(t);
    } else if (key == "INDEX") {
      if (!track) return fail("INDEX before any TRACK");
      if (!need(3)) return fail("INDEX takes a number and a time");
      const bool digits =
          !w[1].empty() && w[1].size() <= 2 && std::all_of(w[1].begin(), w[1].end(), ::isdigit);
      // A non-numeric index gets -1 and so lands in the error branch below.
      const int n = digits ? TextToInt(w[1]) : -1;
      const int64_t at = frames(w[2]);
      if (at < 0) return fail("\"" + w[2] + "\" is not a time MM:SS:FF");
      if (n == 0) {
        if (track->Index1 >= 0) return fail("INDEX 00 comes before INDEX 01");
        track->Index0 = at;
      } else if (n == 1) {
        // Index0 is -1 without INDEX 00, so INDEX 01 is then accepted at any time.
        if (track->Index0 > at) return fail("INDEX 01 lies before INDEX 00");
        track->Index1 = at;
      } else if (n < 2 || n > 99 || track->Index1 < 0) {
        return fail("index numbers go from 0 to 99, index 01 before the others");
      }
    } else if (key == "PREGAP" || key == "POSTGAP") {
      if (!track || !need(2) || frames(w[1]) < 0) return fail(key + " takes a time MM:SS:FF after TRACK");
      (key == "PREGAP" ? track->PreGap : track->PostGap) = static_cast<uint32_t>(frames(w[1]));
    } else if (key == "FLAGS") {
      if (!track) return fail("FLAGS before any TRACK");
      for (size_t i = 1; i < w.size(); ++i) {
        const std::string f = UpperAscii(w[i]);
        // The flag bits of the Flags field; SCMS and DATA are accepted and leave no trace.
        if (f == "DCP")
          track->Flags |= 0x02;
        else if (f == "PRE")
          track->Flags |= 0x01;
        else if (f == "4CH")
          track->Flags |= 0x08;
        else if (f != "SCMS" && f != "DATA")
          return fail("unknown flag " + w[i]);
      }
    } else if (key == "ISRC") {
      // Only the length of the ISRC is checked, not its characters.
      if (!track || !need(2) || w[1].size() != 12) return fail("ISRC takes 12 characters after TRACK");
      track->Isrc = w[1];
    } else if (std::string* field = textField(track ? track->Text : cue.Album, key)) {
      if (!need(2)) return fail(key + " takes a text");
      // Texts are ISO 8859-1 as on the disc, or UTF-8 where a sheet was written so.
      *field = CheckedUtf8(w[1]) == w[1] ? w[1] : Latin1ToUtf8(w[1]);
    }
    // Other commands (SONGWRITER's relatives, DISC_ID, UPC_EAN ...) carry nothing we write.
    return true;
  });
  // The last track's INDEX 01 has no following TRACK to check it, hence the check here.
  if (cue.Ok() && cue.Tracks.empty()) cue.Error = "the sheet has no TRACK";
  if (cue.Ok() && cue.Tracks.back().Index1 < 0)
    cue.Error = "track " + std::to_string(cue.Tracks.back().Number) + " has no INDEX 01";
  return cue;
}

std::string WriteCueFile(const TCueFile& cue) {
  std::string out;
  auto texts = [&](const TCdTextEntry& e, const char* indent) {
    for (const char* key : {"TITLE", "PERFORMER", "SONGWRITER", "COMPOSER", "ARRANGER", "MESSAGE"}) {
      // textField takes a non-const entry, hence the copy.
      TCdTextEntry copy = e;
      const std::string* v = textField(copy, key);
      // In ISO 8859-1, the character set of CD-TEXT, as players and other readers expect.
      if (v && !v->empty()) out += std::string(indent) + key + " " + quote(Utf8ToLatin1(*v)) + "\n";
    }
  };
  if (!cue.Catalog.empty()) out += "CATALOG " + cue.Catalog + "\n";
  if (!cue.CdTextFile.empty()) out += "CDTEXTFILE " + quote(cue.CdTextFile) + "\n";
  texts(cue.Album, "");
  std::string file;
  for (const auto& t : cue.Tracks) {
    // A FILE line only where the file changes from the track before; an empty type is written as
    // BINARY.
    if (t.File != file) {
      file = t.File;
      out += "FILE " + quote(file) + " " + (t.FileType.empty() ? "BINARY" : t.FileType) + "\n";
    }
    char line[32];
    std::snprintf(line, sizeof line, "  TRACK %02d ", t.Number);
    out += line + t.Mode + "\n";
    std::string flags;
    if (t.Flags & 0x02) flags += " DCP";
    if (t.Flags & 0x01) flags += " PRE";
    if (t.Flags & 0x08) flags += " 4CH";
    if (!flags.empty()) out += "    FLAGS" + flags + "\n";
    if (!t.Isrc.empty()) out += "    ISRC " + t.Isrc + "\n";
    texts(t.Text, "    ");
    // PREGAP before the index lines and POSTGAP after them; an Index0 of -1 writes no INDEX 00.
    if (t.PreGap) out += "    PREGAP " + time(t.PreGap) + "\n";
    if (t.Index0 >= 0) out += "    INDEX 00 " + time(t.Index0) + "\n";
    out += "    INDEX 01 " + time(t.Index1) + "\n";
    if (t.PostGap) out += "    POSTGAP " + time(t.PostGap) + "\n";
  }
  return out;
}

TCdTextSheet ParseCdTextSheet(std::string_view text) {
  TCdTextSheet sheet;
  // A CUE sheet: its texts, catalogue number and ISRC codes.
  bool cueLike = false;
  // The scan stops at the first line without "=" that begins with TRACK or FILE; such a line makes
  // the whole text a CUE sheet.
  eachLine(text, [&](int, std::string_view line) {
    std::vector<std::string> w;
    if (line.find('=') == std::string_view::npos && words(line, w) && !w.empty() &&
        (UpperAscii(w[0]) == "TRACK" || UpperAscii(w[0]) == "FILE"))
      cueLike = true;
    return !cueLike;
  });
  if (cueLike) {
    const TCueFile cue = ParseCueFile(text);
    if (!cue.Ok()) {
      sheet.Error = cue.Error;
      return sheet;
    }
    sheet.Text = cue.Text();
    sheet.Catalog = cue.Catalog;
    for (const auto& t : cue.Tracks) sheet.Isrc.push_back(t.Isrc);
    return sheet;
  }
  sheet.Text.FirstTrack = 1;
  // Track n goes to Tracks[n - 1]; tracks without lines in between get empty entries.
  auto entry = [&](int track) -> TCdTextEntry& {
    const auto i = static_cast<size_t>(track - 1);
    if (sheet.Text.Tracks.size() <= i) sheet.Text.Tracks.resize(i + 1);
    return sheet.Text.Tracks[i];
  };
  eachLine(text, [&](int number, std::string_view line) {
    const size_t eq = line.find('=');
    if (Trim(line).empty() || Trim(line)[0] == '#') return true;
    if (eq == std::string_view::npos) {
      sheet.Error = "line " + std::to_string(number) + ": expected \"Key = Value\"";
      return false;
    }
    const std::string key = UpperAscii(Trim(line.substr(0, eq)));
    // The value is kept as written; unlike the CUE path, no character set is converted here.
    const std::string value = Trim(line.substr(eq + 1));
    static const std::pair<const char*, std::string TCdTextEntry::*> album[] = {
        {"ALBUM TITLE", &TCdTextEntry::Title},     {"ARTIST NAME", &TCdTextEntry::Performer},
        {"SONGWRITER", &TCdTextEntry::Songwriter}, {"COMPOSER", &TCdTextEntry::Composer},
        {"ARRANGER", &TCdTextEntry::Arranger},     {"ALBUM MESSAGE", &TCdTextEntry::Message}};
    for (const auto& [name, member] : album)
      if (key == name) sheet.Text.Album.*member = value;
    if (key == "UPC / EAN" && !value.empty()) sheet.Catalog = value;
    unsigned n = 0;
    char rest[32] = {};
    // "TRACK 01 TITLE" gives n = 1 and rest "TITLE"; the entry is made even for a field not known
    // below, which is then ignored.
    if (std::sscanf(key.c_str(), "TRACK %2u %31[A-Z ]", &n, rest) == 2 && n >= 1 && n <= 99) {
      const std::string field = rest;
      TCdTextEntry& e = entry(static_cast<int>(n));
      if (field == "TITLE")
        e.Title = value;
      else if (field == "ARTIST")
        e.Performer = value;
      else if (field == "SONGWRITER")
        e.Songwriter = value;
      else if (field == "COMPOSER")
        e.Composer = value;
      else if (field == "ARRANGER")
        e.Arranger = value;
      else if (field == "MESSAGE")
        e.Message = value;
    } else if (std::sscanf(key.c_str(), "ISRC %2u", &n) == 1 && n >= 1 && n <= 99) {
      // ISRC n goes to Isrc[n - 1], growing the list with empty codes as needed.
      if (sheet.Isrc.size() < n) sheet.Isrc.resize(n);
      sheet.Isrc[n - 1] = value;
    }
    return true;
  });
  return sheet;
}

} // namespace vantor::audiodisc
