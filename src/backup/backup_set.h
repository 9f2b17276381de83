#pragma once
// The value encoding of backup set files: characters outside the plain printable range
// (and the apostrophe and the backslash) are written as "\xHH".

#include <string>

namespace vantor::backup {

std::string setEscape(const std::string &s);
std::string setUnescape(const std::string &s);

} // namespace vantor::backup
