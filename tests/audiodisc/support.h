/*
 * Test helpers for the audio tests. TempDir makes a folder with a random name under the system
 * temporary directory and removes it, with everything inside, when it goes out of scope. The file
 * functions write and read whole files as bytes, and the append functions build byte strings in
 * fixed byte orders. ffmpeg runs the external program through the shell once peer reports it
 * present.
 */
#pragma once
// Temporary folders, byte builders and ffmpeg calls for the audio tests.

#include "peer_tools.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace vantor::audiodisc::test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

class TempDir {
public:
  TempDir() {
    std::random_device rd;
    // Two random_device draws are joined to give separate runs distinct folders;
    // create_directories throws if the folder cannot be made.
    path_ = fs::temp_directory_path() / ("vantor-audio-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of the destructor.
    fs::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
  fs::path path_;
};

inline void writeFile(const std::string& path, const Bytes& data) {
  // trunc replaces any earlier content, so a test can write the same path many times.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads up to end of file; if the file cannot be opened, the vector is empty.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void append(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
inline void append(Bytes& b, const Bytes& s) { b.insert(b.end(), s.begin(), s.end()); }
inline void appendLe16(Bytes& b, uint16_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
inline void appendLe32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// The most significant byte comes first: 0x01020304 becomes 01 02 03 04, the order the Xing and
// VBRI counts use.
inline void appendBe32(Bytes& b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void appendLe64(Bytes& b, uint64_t v) { appendLe32(b, uint32_t(v)), appendLe32(b, uint32_t(v >> 32)); }
inline Bytes utf16le(const std::u16string& s, bool terminate = true) {
  Bytes b;
  for (char16_t c : s) appendLe16(b, uint16_t(c));
  // The terminator adds two zero bytes.
  if (terminate) appendLe16(b, 0);
  return b;
}

// Runs ffmpeg quietly with the given arguments (paths come from TempDir, without quotes);
// a missing ffmpeg is a failure of its own that names the package.
inline bool ffmpeg(const std::string& arguments) {
  if (!vantor::test::peer("ffmpeg")) {
    ADD_FAILURE() << vantor::test::peer("ffmpeg").message();
    return false;
  }
  // The arguments are pasted into the command as they stand and all output is thrown away; only a
  // zero exit status counts as success.
  const std::string command = "ffmpeg -nostdin -v error -y " + arguments + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

} // namespace vantor::audiodisc::test
