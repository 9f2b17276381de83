#pragma once
// Names and texts as the volume stores them: upper-casing of a to z only, UTF-16 for the
// Joliet tree, the short-name rule for made and imported directories, and date texts.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantor::datadisc {

using TDateTime = std::chrono::system_clock::time_point;

// Upper-cases the letters a to z; every other byte stays as it is.
std::string upperAZ(std::string_view s);
// Lower-cases A to Z only (the key of case-blind name lookups).
std::string lowerAZ(std::string_view s);

// UTF-8 to UTF-16 code units. A byte that does not start a valid sequence is taken as
// the Latin-1 character of that value, so distinct names stay distinct.
std::u16string toUtf16(std::string_view utf8);
// Number of UTF-16 code units of a name: its length in a Joliet record, in characters.
size_t utf16Length(std::string_view utf8);
// The Joliet form of a name: UTF-16, big-endian, 2 bytes per unit.
std::string utf16BE(std::string_view utf8);

// Appends one code point (below U+110000) as UTF-8.
void appendUtf8(std::string& out, char32_t c);
// The first maxBytes bytes of s, cut back to a UTF-8 character boundary.
std::string cutUtf8(std::string_view s, size_t maxBytes);

// The ISO name of a file by the short-name rule: the long name with a to z upper-cased
// and a "." appended when it holds none.
std::string isoFileName(std::string_view longName);

// Short name of a made or imported directory: its first 13 characters upper-cased, each
// character below "!" or above "z" replaced by "_".
std::string madeShortName(std::string_view name);

// Broken-down local time of a date, with its milliseconds.
struct TLocalTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
};
TLocalTime localTime(TDateTime t);

// Descriptor date text: YYYYMMDDHHMMSS followed by the milliseconds written with at least
// two digits, the whole cut to 16 characters (123 ms give "12", 5 ms give "05").
std::string dateText(TDateTime t);

// Offset of local time from GMT now, in 15-minute units (as directory records store it).
int8_t gmtOffsetQuarters();

} // namespace vantor::datadisc
