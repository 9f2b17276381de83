/*
 * Maps the engine's integer result codes to their texts by a linear search of a fixed table.
 */
#include "backup/errors.h"

#include <array>
#include <utility>

namespace vantor::backup {

namespace {
// Codes 0 to 15, plus 98 and 99, match the codes of the error classes; the codes in between have
// no text of their own.
constexpr std::array<std::pair<int, const char *>, 18> kResultTexts{{
    {0, "success"},
    {1, "Error due to illegal values of parameters"},
    {2, "Error due to a full disk"},
    {3, "Internal error compressing the data"},
    {4, "Error due to a file which was held open by another process"},
    {5, "Error during read of a file"},
    {6, "Error during writing data to the backup archive"},
    {7, "Error creating the backup archive"},
    {8, "Error because backup archive contained no valid header and is probably no or a damaged archive"},
    {9, "Error during read of a backup archive"},
    {10, "Error using the tape device"},
    {11, "Error during creation of a temporary file"},
    {12, "Abortion by the calling application / user"},
    {13, "Failed to detect first medium"},
    {14, "Password provided incorrect or too short"},
    {15, "Error during FTP communication occured"},
    {98, "Error during verification of files"},
    {99, "Other error with no specific reason"},
}};
} // namespace

std::string ErrorText(int code) {
  for (const auto &[c, text] : kResultTexts)
    if (c == code) return text;
  // Any other code gets a generic text with the number, e.g. 42 gives "Other error (Error code
  // 42)".
  return "Other error (Error code " + std::to_string(code) + ")";
}

} // namespace vantor::backup
