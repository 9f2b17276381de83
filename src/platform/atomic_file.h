#pragma once
// Replacing a file so that a crash leaves either the old or the new content, never a mix:
// write a temporary file beside it, flush it to disk, rename it over the old one.

#include <filesystem>
#include <string_view>

namespace vantor::platform {

enum class FileAccess {
  KeepOrUmask, // keep an existing file's permissions; a new file follows the umask
  OwnerOnly    // keep an existing file's permissions; a new file is readable by its owner only
};

// std::system_error on failure; the old file is then left as it was.
void writeFileAtomically(const std::filesystem::path& path, std::string_view data,
                         FileAccess access = FileAccess::KeepOrUmask);

} // namespace vantor::platform
