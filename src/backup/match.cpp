/*
 * Decides whether a file path is selected by an entry of the form folder/mask. The name after the
 * last "/" is matched against the mask by an iterative, case-insensitive wildcard matcher, and the
 * folder parts are compared in lower case, exactly or as a substring when recursive.
 * takeRecursiveSuffix strips the " /S" switch from an entry before it is used for matching.
 */
#include "backup/match.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace vantor::backup {

namespace {
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::string lowered(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

bool wildcard(std::string_view mask, std::string_view name) {
  // Iterative matcher with one backtracking point per "*": linear in practice and
  // never recursive, so long crafted names cannot exhaust the stack.
  std::size_t m = 0, n = 0, starM = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || (mask[m] != '*' && lower(mask[m]) == lower(name[n])))) {
      ++m;
      ++n;
    } else if (m < mask.size() && mask[m] == '*') {
      starM = m++;
      starN = n;
    } else if (starM != std::string_view::npos) {
      // On a mismatch after a "*", the star absorbs one more name character and matching resumes
      // after it: mask "a*c" against "abbc" retries at n=2, then at n=3, where "c" matches.
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}
} // namespace

std::string folderPart(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string namePart(std::string_view path) {
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool MatchMask(std::string_view mask, std::string_view name) {
  if (wildcard(mask, name)) return true;
  // Example: mask "*.*" fails on "README", which has no dot to match, but matches "README.".
  if (name.find('.') == std::string_view::npos) return wildcard(mask, std::string(name) + ".");
  return false;
}

bool MatchEntry(std::string_view entry, std::string_view fileName, TRecurse recursive) {
  if (!MatchMask(namePart(entry), namePart(fileName))) return false;
  std::string entryFolder = lowered(folderPart(entry));
  if (entryFolder.empty()) return true;
  std::string fileFolder = lowered(folderPart(fileName));
  // A substring test: entry folder "docs/" also matches the folder "home/docs/old/".
  if (recursive == TRecurse::Yes) return fileFolder.find(entryFolder) != std::string::npos;
  return fileFolder == entryFolder;
}

bool takeRecursiveSuffix(std::string &entry) {
  // "/" separates folders here, so the switch needs a blank before it: "dir/*.* /S".
  std::string low = lowered(entry);
  for (std::size_t p = low.find(" /s"); p != std::string::npos; p = low.find(" /s", p + 1)) {
    // Only a switch at the end or followed by a blank counts, so " /sub" is passed over;
    // everything from the switch on is cut.
    if (p + 3 != low.size() && low[p + 3] != ' ') continue;
    entry.erase(p);
    while (!entry.empty() && entry.back() == ' ') entry.pop_back();
    while (!entry.empty() && entry.front() == ' ') entry.erase(0, 1);
    return true;
  }
  return false;
}

} // namespace vantor::backup
