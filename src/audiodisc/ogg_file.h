#pragma once
// Ogg Vorbis files: the identification and comment headers and the granule position of the
// last page.

#include <cstdint>
#include <string>

namespace vantor::audiodisc {

class TOGGFile {
public:
  TOGGFile() { ResetData(); }
  void ResetData();
  // True when the Vorbis identification header was found; false otherwise (also when the
  // file cannot be opened).
  bool ReadFromFile(const std::string& path);

  uint64_t FileSize() const { return fileSize_; }
  uint8_t Channels() const { return channels_; }
  uint32_t SampleRate() const { return sampleRate_; }
  uint32_t BitRateNominal() const { return bitRateNominal_; } // kbit/s
  uint32_t Samples() const { return samples_; }
  uint32_t HeaderOffset() const { return headerOffset_; }
  const std::string& Title() const { return title_; }
  const std::string& Artist() const { return artist_; }
  const std::string& Album() const { return album_; }
  uint8_t Track() const { return track_; }
  const std::string& Date() const { return date_; }
  const std::string& Genre() const { return genre_; }
  const std::string& Comment() const { return comment_; }
  const std::string& Vendor() const { return vendor_; }

  double DurationSeconds() const;
  uint32_t DurationFrames() const;
  uint32_t BitRate() const; // average, kbit/s
  bool Valid() const;
  // Samples per channel of the stream: the granule position of its last page, when that
  // page is whole (checksum), ends the file, closes the stream (end-of-stream flag) and
  // belongs to the stream the file starts with, and the stream's positions start at 0
  // (it is no piece cut from a longer one); 0 otherwise.
  uint64_t ExactSamples() const { return endGranule_; }

private:
  void readComments(const class BinaryFile& file, uint64_t pos);
  void readLastGranule(const class BinaryFile& file);
  bool startsAtZero(const class BinaryFile& file, uint32_t serial, uint32_t longBlock) const;
  void readEndOfStream(const class BinaryFile& file, uint32_t serial);

  uint64_t fileSize_;
  uint8_t channels_;
  uint32_t sampleRate_;
  uint32_t bitRateNominal_;
  uint32_t samples_;
  uint32_t headerOffset_;
  uint64_t endGranule_;
  std::string title_, artist_, album_, date_, genre_, comment_, vendor_;
  uint8_t track_;
};

} // namespace vantor::audiodisc
