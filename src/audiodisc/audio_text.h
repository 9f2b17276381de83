#pragma once
// Play-time units and the small text conversions the readers share. Texts of the
// readers are UTF-8 strings (the code page of this platform); the WMA reader keeps
// UTF-16 strings as they stand in the file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantor::audiodisc {

// A play time in milliseconds as CD frames of 1/75 second. The divisor is the literal
// 13.333, so 1 ms gives 1 frame and 999 ms gives 75 frames; every reader uses this rule.
uint32_t CDFrames(uint64_t milliseconds);

// "%2.2d:%2.2d:%2.2d" of minutes, seconds and frames.
std::string FramesToTime(uint64_t frames);

// Blanks and control characters (everything up to the space) removed at both ends / the end.
std::string Trim(std::string_view text);
std::string TrimRight(std::string_view text);
std::u16string Trim(std::u16string_view text);

// ISO 8859-1 bytes (ID3v1, ID3v2 encoding 0) as UTF-8.
std::string Latin1ToUtf8(std::string_view text);
// UTF-16 units as UTF-8; unpaired surrogates become "?".
std::string Utf16ToUtf8(std::u16string_view text);
// UTF-16 read from bytes, little- or big-endian, up to the first zero unit.
enum class ByteOrder { Little, Big };
std::u16string Utf16FromBytes(const uint8_t* data, size_t size, ByteOrder order);
// Keeps the leading well-formed UTF-8 of text (sequences of one to three bytes); stops at
// the first malformed sequence.
std::string CheckedUtf8(std::string_view text);

std::string UpperAscii(std::string_view text);
// The trimmed text as a decimal integer; 0 when it is not one.
int TextToInt(std::string_view text);

} // namespace vantor::audiodisc
