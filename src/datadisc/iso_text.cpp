/*
 * Converts names and dates into the forms the volume records. The UTF-8 decoder underlies toUtf16,
 * cutUtf8 and madeShortName, and each of them takes a byte the decoder rejects as a one-byte
 * character, so any byte string gets a result. Dates go through localTime in the process's time
 * zone, and gmtOffsetQuarters reads that zone's offset at the moment of the call, not at the date
 * being written.
 */
#include "datadisc/iso_text.h"

#include <cstdio>
#include <ctime>

namespace vantor::datadisc {

std::string upperAZ(std::string_view s) {
  std::string out(s);
  // Only ASCII letters change; the bytes of a multibyte UTF-8 sequence are all 0x80 or above and
  // stay intact.
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string lowerAZ(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

namespace {
// Decodes one UTF-8 character at s[i]; returns its length, 0 when the bytes are not a
// valid shortest-form sequence.
size_t decodeUtf8(std::string_view s, size_t i, char32_t& cp) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[i + k]); };
  const uint8_t c = b(0);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  size_t n = 0;
  char32_t min = 0;
  if ((c & 0xE0) == 0xC0) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  // Rejects overlong forms, values above U+10FFFF and surrogates: C0 80 decodes to 0, which is
  // below the two-byte minimum 0x80, so it returns 0.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}
} // namespace

std::u16string toUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    size_t n = decodeUtf8(s, i, cp);
    if (n == 0) {
      cp = static_cast<uint8_t>(s[i]);
      n = 1;
    }
    if (cp >= 0x10000) {
      // A supplementary character becomes a surrogate pair: U+1F600 minus 0x10000 is 0xF600, which
      // gives 0xD83D and 0xDE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += n;
  }
  return out;
}

size_t utf16Length(std::string_view s) { return toUtf16(s).size(); }

std::string utf16BE(std::string_view s) {
  std::u16string u = toUtf16(s);
  std::string out(u.size() * 2, '\0');
  for (size_t i = 0; i < u.size(); ++i) {
    out[2 * i] = static_cast<char>(u[i] >> 8);
    out[2 * i + 1] = static_cast<char>(u[i] & 0xFF);
  }
  return out;
}

std::string cutUtf8(std::string_view s, size_t maxBytes) {
  if (s.size() <= maxBytes) return std::string(s);
  size_t end = 0;
  for (size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    size_t n = decodeUtf8(s, i, cp);
    if (n == 0) n = 1;
    // A character that would cross the limit is dropped whole: "a" followed by é (bytes 61 C3 A9),
    // cut to 2 bytes, gives "a".
    if (i + n > maxBytes) break;
    i += n;
    end = i;
  }
  return std::string(s.substr(0, end));
}

std::string isoFileName(std::string_view longName) {
  std::string out = upperAZ(longName);
  if (out.find('.') == std::string::npos) out += '.';
  return out;
}

std::string madeShortName(std::string_view name) {
  std::string out;
  size_t chars = 0;
  // The limit counts characters, not bytes, and each character becomes one byte, so the result is
  // at most 13 bytes; "my dir" gives "MY_DIR".
  for (size_t i = 0; i < name.size() && chars < 13; ++chars) {
    char32_t cp = 0;
    size_t n = decodeUtf8(name, i, cp);
    if (n == 0) {
      cp = static_cast<uint8_t>(name[i]);
      n = 1;
    }
    char c = (cp < '!' || cp > 'z') ? '_' : static_cast<char>(cp);
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    out.push_back(c);
    i += n;
  }
  return out;
}

TLocalTime localTime(TDateTime t) {
  const auto since = t.time_since_epoch();
  // Using floor rather than truncation keeps the milliseconds in 0 to 999 for dates before 1970.
  auto secs = std::chrono::floor<std::chrono::seconds>(since);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since - secs).count();
  std::time_t tt = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  localtime_r(&tt, &tm);
  TLocalTime r;
  r.year = tm.tm_year + 1900;
  r.month = tm.tm_mon + 1;
  r.day = tm.tm_mday;
  r.hour = tm.tm_hour;
  r.minute = tm.tm_min;
  r.second = tm.tm_sec;
  r.millisecond = static_cast<int>(ms);
  return r;
}

std::string dateText(TDateTime t) {
  TLocalTime l = localTime(t);
  char buf[48];
  // The output has at least 16 characters (4 + 5 × 2 + at least 2 for the milliseconds), so the
  // cut always yields exactly 16, and year % 10000 keeps the year to four digits.
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d%02d", l.year % 10000, l.month, l.day, l.hour,
                l.minute, l.second, l.millisecond);
  return std::string(buf).substr(0, 16);
}

int8_t gmtOffsetQuarters() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // Integer division truncates toward zero: UTC+5:30 gives 19800 s, then 330 minutes, then 22, and
  // UTC-7 gives -28.
  return static_cast<int8_t>(tm.tm_gmtoff / 60 / 15);
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // U+00E9 takes the two-byte branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

} // namespace vantor::datadisc
