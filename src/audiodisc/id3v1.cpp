/*
 * Reads the ID3v1 tag from the last 128 bytes of a file into TID3v1's fields, converting each
 * Latin-1 field to UTF-8. ReadFromFile() resets everything first, so a file without a tag leaves
 * Exists() false and every field empty.
 */
#include "audiodisc/id3v1.h"

#include "audiodisc/audio_text.h"
#include "audiodisc/binary_file.h"
#include "audiodisc/genres.h"

#include <array>
#include <cstring>

namespace vantor::audiodisc {

namespace {
// A fixed-width field: up to its first zero byte, trailing blanks and controls removed.
std::string field(const uint8_t* p, size_t width) {
  size_t len = 0;
  while (len < width && p[len] != 0) ++len;
  return Latin1ToUtf8(TrimRight(std::string_view(reinterpret_cast<const char*>(p), len)));
}
} // namespace

void TID3v1::ResetData() {
  exists_ = false;
  version_ = 0;
  title_.clear();
  artist_.clear();
  album_.clear();
  year_.clear();
  comment_.clear();
  track_ = 0;
  genreId_ = kNoGenre;
}

std::string_view TID3v1::Genre() const { return GenreName(genreId_); }

bool TID3v1::ReadFromFile(const std::string& path) {
  ResetData();
  BinaryFile file;
  if (!file.Open(path)) return false;
  // A file shorter than a tag simply has none, which is not a failure.
  if (file.Size() < 128) return true;
  std::array<uint8_t, 128> tag{};
  if (file.ReadAt(file.Size() - 128, tag.data(), tag.size()) != tag.size()) return false;
  if (std::memcmp(tag.data(), "TAG", 3) != 0) return true;

  exists_ = true;
  // ID3v1.1 keeps the track number in byte 126 after a zero or blank byte 125, which cuts the
  // comment to 28 bytes; bytes 00h 07h give track 7.
  const bool v11 = (tag[125] == 0 && tag[126] != 0) || (tag[125] == ' ' && tag[126] != ' ');
  version_ = v11 ? kVersion11 : kVersion10;
  title_ = field(&tag[3], 30);
  artist_ = field(&tag[33], 30);
  album_ = field(&tag[63], 30);
  year_ = field(&tag[93], 4);
  comment_ = field(&tag[97], v11 ? 28 : 30);
  track_ = v11 ? tag[126] : 0;
  genreId_ = tag[127];
  return true;
}

} // namespace vantor::audiodisc
