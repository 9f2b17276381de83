#pragma once
// RIFF WAVE files: the format chunk and where the sample data lies.

#include <array>
#include <cstdint>
#include <string>

namespace vantor::audiodisc {

class TWAVfile {
public:
  TWAVfile() { ResetData(); }
  void ResetData();
  // False when the file cannot be opened.
  bool ReadFromFile(const std::string& path);

  bool Valid() const { return valid_; }
  uint16_t FormatTag() const { return formatTag_; }
  uint16_t Channels() const { return channels_; }
  uint32_t SampleRate() const { return sampleRate_; }
  uint32_t BytesPerSecond() const { return bytesPerSecond_; }
  uint16_t BlockAlign() const { return blockAlign_; }
  uint16_t BitsPerSample() const { return bitsPerSample_; }
  uint32_t SampleCount() const { return sampleCount_; } // from a "fact" chunk; 0 without one
  uint32_t HeaderSize() const { return headerSize_; }   // where the sample data starts
  uint64_t DataSize() const { return dataSize_; }       // bytes of sample data
  uint64_t FileSize() const { return fileSize_; }       // RIFF size + 8

  uint64_t DurationMs() const;
  uint32_t DurationFrames() const;
  // Samples per channel in the data chunk for PCM and floating-point samples (whole blocks);
  // 0 for other encodings and for a file without a data chunk.
  uint64_t ExactSamples() const;

private:
  bool valid_;
  bool dataFound_;
  uint16_t subFormat_; // of an extensible format chunk
  uint16_t formatTag_, channels_;
  uint32_t sampleRate_, bytesPerSecond_;
  uint16_t blockAlign_, bitsPerSample_;
  uint32_t sampleCount_, headerSize_;
  uint64_t dataSize_, fileSize_;
};

// The 44-byte header of a CD audio WAVE file (PCM, 44,100 Hz, 16-bit, stereo) that holds
// dataBytes of samples.
std::array<uint8_t, 44> CdWaveHeader(uint32_t dataBytes);

} // namespace vantor::audiodisc
