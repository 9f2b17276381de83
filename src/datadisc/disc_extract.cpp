/*
 * Copies entries of an imported session into local folders. Extractor walks the tree depth-first:
 * entry checks the name, announces it, then either descends through folder or removes any file in
 * the way and hands the copy to TKesBurner::ExtractFile; folder makes or enters the directory,
 * recurses through contents, and sets its mode and times afterwards. Each failure adds one line to
 * the report and the walk goes on with the next sibling.
 */
#include "datadisc/disc_extract.h"

#include "datadisc/kes_burner.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor::datadisc {

namespace {

// Splits nanoseconds since the epoch into whole seconds and the remainder, e.g. 1,500,000,000 ns
// gives {1, 500000000}.
timespec stampOf(TDateTime t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

// Avoids a doubled slash: ("out/", "a") and ("out", "a") both give "out/a", and ("", "a") gives
// "a".
std::string join(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

class Extractor {
public:
  Extractor(TKesBurner& burner, const TExtractOptions& options, TExtractReport& report)
      : burner_(burner), options_(options), report_(report) {}

  void entry(const TFEntry& e, const std::string& into, const std::string& discPath) {
    const std::string& name = e.LongName;
    // The disc path used in messages and onEntry: "sub" and "a.txt" give "sub/a.txt", and a
    // top-level entry is its bare name.
    const std::string shown = discPath.empty() ? name : discPath + "/" + name;
    if (!IsPlainFileName(name)) return fail(shown, "unsafe name on the disc, not extracted");
    if (options_.onEntry) options_.onEntry(shown);
    const std::string target = join(into, name);
    if (e.SubDir) return folder(e, target, shown);
    struct stat st {};
    // lstat, so a link at the target is judged itself and not by what it points to.
    if (::lstat(target.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return fail(shown, target + " is a folder");
      if (!options_.overwrite) return fail(shown, target + " exists (--force replaces it)");
      // Removed rather than truncated, so a link in its place is never written through.
      if (::unlink(target.c_str()) != 0) return fail(shown, target + ": " + std::strerror(errno));
    }
    if (!burner_.ExtractFile(&e, target)) return fail(shown, "cannot copy it to " + target);
    ++report_.files;
    // Links count as files but add no bytes.
    if (!e.IsLink()) report_.bytes += e.EntrySize;
  }

  void contents(const TDEntry& dir, const std::string& into, const std::string& discPath) {
    for (const TFEntry* c = dir.FirstChild; c; c = c->NextEntry) entry(*c, into, discPath);
  }

private:
  void folder(const TFEntry& e, const std::string& target, const std::string& shown) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) {
      // Only a real folder is entered: a link there could lead anywhere.
      if (!S_ISDIR(st.st_mode)) return fail(shown, target + " exists and is not a folder");
    } else if (::mkdir(target.c_str(), 0700) != 0) {
      return fail(shown, "cannot make the folder " + target + ": " + std::strerror(errno));
    }
    ++report_.folders;
    contents(*e.SubDir, target, shown);
    // Mode and times last: a folder recorded read-only must still take its contents,
    // and each file made inside it changed its time.
    const mode_t mode = e.Mode != 0 ? static_cast<mode_t>(e.Mode & 0777) : 0755;
    ::chmod(target.c_str(), mode);
    // An unset access date (the default TDateTime) takes the entry date.
    const TDateTime accessed = e.AccessDate == TDateTime{} ? e.EntryDate : e.AccessDate;
    const timespec times[2] = {stampOf(accessed), stampOf(e.EntryDate)};
    ::utimensat(AT_FDCWD, target.c_str(), times, AT_SYMLINK_NOFOLLOW);
  }

  void fail(const std::string& shown, const std::string& why) {
    report_.errors.push_back(shown + ": " + why);
  }

  TKesBurner& burner_;
  const TExtractOptions& options_;
  TExtractReport& report_;
};

} // namespace

bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

void ExtractEntry(TKesBurner& burner, const TFEntry& entry, const std::string& into,
                  const TExtractOptions& options, TExtractReport& report) {
  // The Extractor lives for this one call; counts and errors stay in the caller's report.
  Extractor(burner, options, report).entry(entry, into, {});
}

void ExtractFolderContents(TKesBurner& burner, const TDEntry& folder, const std::string& into,
                           const TExtractOptions& options, TExtractReport& report) {
  Extractor(burner, options, report).contents(folder, into, {});
}

} // namespace vantor::datadisc
