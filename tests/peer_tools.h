#pragma once
// The peer programs the tests check our output with. scripts/setup.sh installs them; a test
// whose peer is missing fails and names the Debian package, so a peer check never passes
// silently on a machine that lacks it. Use: ASSERT_TRUE(vantor::test::peer("xorriso")).

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vantor::test {

// The Debian package of each peer (scripts/packages/*.txt).
inline const char* peerPackage(const std::string& tool) {
  static const struct {
    const char* tool;
    const char* package;
  } packages[] = {
      {"xorriso", "xorriso"},       {"isoinfo", "genisoimage"}, {"bsdtar", "libarchive-tools"},
      {"7z", "p7zip-full"},         {"ffmpeg", "ffmpeg"},       {"udfinfo", "udftools"},
      {"cd-info", "libcdio-utils"},
  };
  for (const auto& p : packages)
    if (tool == p.tool) return p.package;
  return nullptr;
}

inline ::testing::AssertionResult peer(const std::string& tool) {
  if (std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0)
    return ::testing::AssertionSuccess();
  const char* package = peerPackage(tool);
  return ::testing::AssertionFailure() << tool << " is not installed: install the Debian package "
                                       << (package ? package : tool.c_str()) << " (scripts/setup.sh)";
}

} // namespace vantor::test
