#pragma once
// The 128-byte ID3v1 tag at the end of a file.

#include <cstdint>
#include <string>
#include <string_view>

namespace vantor::audiodisc {

class TID3v1 {
public:
  static constexpr uint8_t kVersion10 = 1;
  static constexpr uint8_t kVersion11 = 2;
  static constexpr uint8_t kNoGenre = 255;

  TID3v1() { ResetData(); }
  void ResetData();
  // False when the file cannot be opened; true otherwise, tag or not.
  bool ReadFromFile(const std::string& path);

  bool Exists() const { return exists_; }
  uint8_t VersionID() const { return version_; }
  const std::string& Title() const { return title_; }
  const std::string& Artist() const { return artist_; }
  const std::string& Album() const { return album_; }
  const std::string& Year() const { return year_; }
  const std::string& Comment() const { return comment_; }
  uint8_t Track() const { return track_; }
  uint8_t GenreID() const { return genreId_; }
  std::string_view Genre() const;

private:
  bool exists_;
  uint8_t version_;
  std::string title_, artist_, album_, year_, comment_;
  uint8_t track_;
  uint8_t genreId_;
};

} // namespace vantor::audiodisc
