#pragma once
// Where the write thread sends the stream: an image file now, a drive later. A target is
// opened once, receives every buffer in order, and is closed with the outcome.

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantor::datadisc {

enum class TWriteOutcome { Success, Failed };

class TWriteTarget {
public:
  virtual ~TWriteTarget() = default;
  // Each call returns an error text, empty when all is well.
  virtual std::string Open() = 0;
  virtual std::string Write(const uint8_t* data, size_t size) = 0;
  virtual std::string Close(TWriteOutcome outcome) = 0;
};

} // namespace vantor::datadisc
