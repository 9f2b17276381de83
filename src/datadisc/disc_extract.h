#pragma once
// Copying files and whole folders of an imported session to local folders: each file's
// data through TKesBurner::ExtractFile (which also restores the recorded mode, times and
// links), folders made as they are met and given their recorded mode and times once
// their contents are in. Names that could leave the target folder are refused, and
// nothing that exists is replaced unless asked.

#include "datadisc/compilation_tree.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantor::datadisc {

class TKesBurner;

// A name that can be made inside a folder as it stands: not empty, not "." or "..",
// and without "/", "\" or NUL (a disc may record any of these).
bool IsPlainFileName(std::string_view name);

struct TExtractOptions {
  // Replace existing files and links (a folder in the way is never removed).
  bool overwrite = false;
  // Told each disc path before it is copied ("sub/a.txt").
  std::function<void(const std::string& discPath)> onEntry;
};

struct TExtractReport {
  int files = 0;   // files and links made
  int folders = 0; // folders made or entered
  uint64_t bytes = 0;
  std::vector<std::string> errors; // one line per entry not extracted, with the reason
  bool ok() const { return errors.empty(); }
};

// Extracts `entry` (a file, a link or a folder with everything below it) into the local
// folder `into`, under its own name; a failed entry is reported and the rest goes on.
void ExtractEntry(TKesBurner& burner, const TFEntry& entry, const std::string& into,
                  const TExtractOptions& options, TExtractReport& report);

// Extracts every entry of `folder` (the root for a whole session) into `into`.
void ExtractFolderContents(TKesBurner& burner, const TDEntry& folder, const std::string& into,
                           const TExtractOptions& options, TExtractReport& report);

} // namespace vantor::datadisc
