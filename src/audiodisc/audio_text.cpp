/*
 * Converts play times between milliseconds, CD frames and "mm:ss:ff" text, and does the small text
 * work the readers share: trimming blanks and control characters, turning Latin-1 and UTF-16 into
 * UTF-8, cutting text at its first malformed UTF-8, upper-casing ASCII and parsing integers. The
 * functions keep no state; appendUtf8 encodes one code point for both UTF-8 converters, and
 * trimmedRange finds the kept span for the UTF-16 Trim.
 */
#include "audiodisc/audio_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace vantor::audiodisc {

// Whole seconds give exactly 75 frames each and only the millisecond rest is rounded up: 2,500 ms
// gives 150 + ceil(500 / 13.333) = 150 + 38 = 188 frames.
uint32_t CDFrames(uint64_t milliseconds) {
  const uint64_t whole = milliseconds / 1000 * 75;
  const auto rest = static_cast<double>(milliseconds % 1000);
  return static_cast<uint32_t>(whole + static_cast<uint64_t>(std::ceil(rest / 13.333)));
}

std::string FramesToTime(uint64_t frames) {
  char text[48];
  // Minutes are not wrapped at 60, so long times print three digits; 4,576 frames gives 4576 /
  // 4500 = 1 minute, 61 % 60 = 1 second and 4576 % 75 = 1 frame, "01:01:01".
  std::snprintf(text, sizeof text, "%2.2d:%2.2d:%2.2d", static_cast<int>(frames / (75 * 60)),
                static_cast<int>(frames / 75 % 60), static_cast<int>(frames % 75));
  return text;
}

namespace {
// Serves any indexable view; each unit is compared as an unsigned value, so only units up to the
// space are dropped.
template <typename View> std::pair<size_t, size_t> trimmedRange(View text) {
  size_t first = 0, last = text.size();
  while (first < last && static_cast<uint32_t>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<uint32_t>(text[last - 1]) <= ' ') --last;
  return {first, last};
}

// Encodes without range checks; callers pass Latin-1 bytes, single non-surrogate UTF-16 units or
// joined surrogate pairs, all below 0x110000.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}
} // namespace

std::string Trim(std::string_view text) {
  // Bytes of UTF-8 sequences are above 0x7F and never trimmed.
  size_t first = 0, last = text.size();
  while (first < last && static_cast<uint8_t>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<uint8_t>(text[last - 1]) <= ' ') --last;
  return std::string(text.substr(first, last - first));
}

std::string TrimRight(std::string_view text) {
  size_t last = text.size();
  while (last > 0 && static_cast<uint8_t>(text[last - 1]) <= ' ') --last;
  return std::string(text.substr(0, last));
}

std::u16string Trim(std::u16string_view text) {
  auto [first, last] = trimmedRange(text);
  return std::u16string(text.substr(first, last - first));
}

std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  // The reserve is a lower bound, as bytes from 0x80 take two UTF-8 bytes: 0xE9 becomes C3 A9.
  out.reserve(text.size());
  for (char c : text) appendUtf8(out, static_cast<uint8_t>(c));
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // A high and low surrogate join into one code point: D83D DE00 gives 0x10000 + (0x3D << 10)
      // + 0x200 = 0x1F600.
      appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      out += '?';
    } else {
      appendUtf8(out, unit);
    }
  }
  return out;
}

std::u16string Utf16FromBytes(const uint8_t* data, size_t size, ByteOrder order) {
  std::u16string out;
  // A trailing odd byte is ignored, and a zero unit ends the text even when more bytes follow.
  for (size_t i = 0; i + 1 < size; i += 2) {
    const auto unit = static_cast<char16_t>(order == ByteOrder::Little ? data[i] | (data[i + 1] << 8)
                                                                       : (data[i] << 8) | data[i + 1]);
    if (unit == 0) break;
    out += unit;
  }
  return out;
}

std::string CheckedUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<uint8_t>(text[i]);
    // Lead bytes of four-byte sequences and stray continuation bytes give length 0, so the text is
    // cut before them.
    size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 0;
    if (len == 0 || i + len > text.size()) break;
    bool ok = true;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<uint8_t>(text[i + k]) & 0xC0) != 0x80) ok = false;
    if (!ok) break;
    i += len;
  }
  return std::string(text.substr(0, i));
}

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

int TextToInt(std::string_view text) {
  const std::string t = Trim(text);
  if (t.empty()) return 0;
  const char* first = t.data();
  // from_chars takes no leading '+', so it is stepped over; any trailing character or overflow
  // makes the result 0, as "12a" does.
  if (*first == '+') ++first;
  int value = 0;
  auto [end, ec] = std::from_chars(first, t.data() + t.size(), value);
  if (ec != std::errc() || end != t.data() + t.size()) return 0;
  return value;
}

} // namespace vantor::audiodisc
