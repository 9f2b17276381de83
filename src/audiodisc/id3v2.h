#pragma once
// The ID3v2 tag at the start of a file (major versions 2, 3 and 4).

#include <array>
#include <cstdint>
#include <string>

namespace vantor::audiodisc {

// Four 7-bit groups, most significant first (ID3v2 tag sizes, v2.4 frame sizes).
inline uint32_t syncsafe32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0] & 0x7F) << 21) | (static_cast<uint32_t>(p[1] & 0x7F) << 14) |
         (static_cast<uint32_t>(p[2] & 0x7F) << 7) | (p[3] & 0x7F);
}

class TID3v2 {
public:
  TID3v2() { ResetData(); }
  void ResetData();
  // False when the file cannot be opened or holds fewer than 10 bytes.
  bool ReadFromFile(const std::string& path);

  bool Exists() const { return exists_; }
  uint8_t VersionID() const { return version_; }
  // The whole tag in bytes (header and footer included); 0 when there is none or when
  // the declared size exceeds the file.
  uint32_t Size() const { return size_; }
  const std::string& Title() const { return title_; }
  const std::string& Artist() const { return artist_; }
  const std::string& Album() const { return album_; }
  int Track() const { return track_; }
  const std::string& TrackString() const { return trackString_; }
  const std::string& Year() const { return year_; }
  const std::string& Genre() const { return genre_; }
  const std::string& Comment() const { return comment_; }
  const std::string& Composer() const { return composer_; }
  const std::string& Encoder() const { return encoder_; }
  const std::string& Copyright() const { return copyright_; }
  const std::string& Language() const { return language_; }
  const std::string& Link() const { return link_; }

  // The tag size that a 10-byte header declares (header, footer), 0 when it is no ID3v2
  // header. Shared with the Ogg reader, which skips such a tag.
  static uint32_t DeclaredSize(const uint8_t* header10);

private:
  static constexpr int kSlots = 16;
  void readFrames(const class BinaryFile& file);
  void deriveFields(const std::array<std::string, kSlots>& frames);

  bool exists_;
  uint8_t version_;
  uint32_t size_;
  std::string title_, artist_, album_;
  int track_;
  std::string trackString_, year_, genre_, comment_, composer_, encoder_, copyright_, language_, link_;
};

} // namespace vantor::audiodisc
