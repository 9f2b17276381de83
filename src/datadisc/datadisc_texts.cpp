/*
 * Formats printf-style texts into a std::string whose size comes from a measuring pass.
 */
#include "datadisc/datadisc_texts.h"

#include <cstdarg>
#include <cstdio>

namespace vantor::datadisc::texts {

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list copy;
  // The measuring pass consumes its own copy, so args stays fresh for the writing pass.
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, args);
  va_end(args);
  return out;
}

} // namespace vantor::datadisc::texts
