#pragma once
// Windows Media Audio files: the ASF header objects that carry the stream parameters and
// the tags. Texts stay UTF-16 as stored.

#include <cstdint>
#include <string>

namespace vantor::audiodisc {

class TWMAfile {
public:
  TWMAfile() { ResetData(); }
  void ResetData();
  // False when the file cannot be opened.
  bool ReadFromFile(const std::string& path);

  bool Valid() const { return valid_; }
  uint64_t FileSize() const { return fileSize_; }
  uint16_t Channels() const { return channels_; }
  uint32_t SampleRate() const { return sampleRate_; }
  uint32_t DurationFrames() const { return duration_; }
  // The play time in milliseconds: the File Properties play duration less the preroll, or
  // when the file gives none, the estimate from its size and peak bit rate.
  uint64_t DurationMs() const { return durationMs_; }
  // The play duration less the preroll, in 100-ns units; 0 when the file gives none (a
  // broadcast stream, or a duration no longer than its preroll).
  // It is the nominal length, not the decoder's: whole frames are decoded, and writers
  // round the duration up, so the two differ by up to a frame (2,048 samples at 44.1 kHz).
  uint64_t PlayDuration() const { return playDuration_; }
  uint32_t BitRate() const { return bitRate_; } // kbit/s
  uint32_t MaxBitRate() const { return maxBitRate_; }
  uint32_t BytesPerSecond() const { return bytesPerSecond_; }
  const std::u16string& Title() const { return title_; }
  const std::u16string& Artist() const { return artist_; }
  const std::u16string& Album() const { return album_; }
  int Track() const { return track_; }
  const std::u16string& Year() const { return year_; }
  const std::u16string& Genre() const { return genre_; }
  const std::u16string& Comment() const { return comment_; }

private:
  void readContentDescription(const class BinaryFile& file, uint64_t pos, uint64_t end);
  void readExtendedContent(const class BinaryFile& file, uint64_t pos, uint64_t end);

  bool valid_;
  uint64_t fileSize_;
  uint16_t channels_;
  uint32_t sampleRate_;
  uint32_t duration_;
  uint64_t durationMs_;
  uint64_t playDuration_;
  uint32_t bitRate_;
  uint32_t maxBitRate_;
  uint32_t bytesPerSecond_;
  std::u16string title_, artist_, album_, trackText_, year_, genre_, comment_;
  int track_;
};

} // namespace vantor::audiodisc
