#pragma once
// File selection by include and exclude entries ("folder/mask").

#include <string>
#include <string_view>

namespace vantor::backup {

enum class TRecurse { No, Yes };

// Folder part of a path with its trailing "/" ("" when there is none) and the name after it.
std::string folderPart(std::string_view path);
std::string namePart(std::string_view path);

// Ordinary wildcard match, ignoring ASCII case: "*" is any run of characters (also
// none), "?" one character, anything else itself; the whole name must be matched.
// A name without "." also matches as if it ended in ".", so "*.*" takes every name.
bool MatchMask(std::string_view mask, std::string_view name);

// The mask of the entry must match the file's name; an entry with a folder part must
// name the file's folder (equal, ignoring case) or, recursive, occur within it.
bool MatchEntry(std::string_view entry, std::string_view fileName, TRecurse recursive);

// Takes the recursive switch " /S" (any case, after a blank) off an entry, with the
// blanks around the rest; true when it was there.
bool takeRecursiveSuffix(std::string &entry);

} // namespace vantor::backup
