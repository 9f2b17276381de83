/*
 * Gives the backup tests a scratch folder that is wiped on creation and removed on destruction,
 * plus file contents that are deterministic for a given seed. A test can therefore rebuild the
 * expected bytes instead of storing them.
 */
#pragma once
// Small helpers for the backup tests: a private temporary folder and file contents.

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

namespace vantor::backup::test {

namespace fs = std::filesystem;

class TempDir {
public:
  explicit TempDir(const std::string &tag) {
    static int counter = 0;
    // The process id keeps concurrent test processes apart, and the counter keeps instances within
    // one process apart; for example, the second TempDir("x") in process 42 gets
    // vantor-backup-x-42-2.
    path_ = fs::temp_directory_path() /
            ("vantor-backup-" + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
    // Clears anything left by an earlier process that had the same pid, so a test never starts
    // with stale files.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    // Read-only files left by attribute tests must not stop the clean-up.
    for (auto it = fs::recursive_directory_iterator(path_, ec); it != fs::recursive_directory_iterator();
         ++it)
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    // The error_code overloads keep the destructor from throwing when the folder is already gone.
    fs::remove_all(path_, ec);
  }
  const fs::path &path() const { return path_; }
  std::string str() const { return path_.string(); }

private:
  fs::path path_;
};

inline void writeFile(const fs::path &p, const std::string &data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << data;
}

inline std::string readFile(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  // Each byte is the low eight bits of one 32-bit draw, so the same seed always gives the same
  // bytes.
  for (auto &c : s) c = static_cast<char>(gen());
  return s;
}

// Text that compresses well but not trivially.
inline std::string textBytes(std::size_t n, unsigned seed) {
  static const char *const words[] = {"backup ",  "archive ", "volume ", "block ",
                                      "restore ", "verify\n", "file "};
  std::mt19937 gen(seed);
  std::string s;
  while (s.size() < n) s += words[gen() % 7];
  // The loop overshoots by up to one word; resize trims the text to exactly n bytes.
  s.resize(n);
  return s;
}

} // namespace vantor::backup::test
