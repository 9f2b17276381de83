#pragma once
// Runs vantor-cli as a user would and captures what it prints.

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace vantor::testing {

struct CliResult {
  int exitCode = -1;
  std::string out; // standard output and standard error together
};

// Runs "vantor-cli ARGS" through the shell with the given environment prefix
// ("VAR=value ..."); arguments are passed as written.
inline CliResult runCli(const std::string& args, const std::string& env = "") {
  std::string command = env + " " VANTOR_BUILD_DIR "/src/cli/vantor-cli " + args + " 2>&1";
  CliResult r;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  int status = pclose(p);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

} // namespace vantor::testing
