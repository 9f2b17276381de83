/*
 * Formats the printf patterns and the lists of block addresses that the copy engine reports.
 */
#include "disccopy/copy_texts.h"

#include <cstdarg>
#include <cstdio>

namespace vantor::disccopy::texts {

std::string format(const char* pattern, ...) {
  va_list args;
  va_start(args, pattern);
  va_list copy;
  va_copy(copy, args);
  // The first call only measures. It uses a copy because it consumes its `va_list`, and `args` is
  // still needed for the second call.
  const int n = std::vsnprintf(nullptr, 0, pattern, copy);
  va_end(copy);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  // The size passed is one more than the text, so vsnprintf's terminating null lands on the
  // string's own terminator. A negative count, which means an encoding error, leaves the text
  // empty.
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, pattern, args);
  va_end(args);
  return out;
}

std::string BlockList(const std::vector<uint32_t>& blocks, size_t limit) {
  std::string out;
  size_t pieces = 0;
  for (size_t i = 0; i < blocks.size();) {
    size_t j = i;
    while (j + 1 < blocks.size() && blocks[j + 1] == blocks[j] + 1) ++j;
    // The limit is checked only when a further run exists. With limit 2, {1, 5, 6, 9} gives "1,
    // 5-6, ..."; exactly two runs get no ellipsis.
    if (pieces == limit) {
      out += ", ...";
      break;
    }
    if (!out.empty()) out += ", ";
    out += std::to_string(blocks[i]);
    if (j > i) out += "-" + std::to_string(blocks[j]);
    ++pieces;
    i = j + 1;
  }
  return out;
}

} // namespace vantor::disccopy::texts
