#pragma once
// The command table of vantor-cli. Each command family lives in its own file and
// registers its commands with a static Registration, so main.cpp never changes
// when a family is added.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vantor::cli {

// Bad command-line input: printed with the command's usage, exit code 2.
class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A failure of the operation itself: printed as it stands, exit code 1.
class Failure : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The words after the command name. Options are taken out one by one by the command;
// whatever is left must be plain operands.
class Args {
public:
  explicit Args(std::vector<std::string> words) : words_(std::move(words)) {}

  // True when the flag is present (and removes it).
  bool flag(std::string_view name);
  // The value of "NAME VALUE" or "NAME=VALUE", removed; nullopt when absent.
  std::optional<std::string> option(std::string_view name);
  // An option whose value may be left out: the value of "NAME=VALUE", or of "NAME VALUE"
  // when `accepts` takes VALUE; "" for NAME alone; nullopt when absent.
  std::optional<std::string> optionalValue(std::string_view name,
                                           const std::function<bool(const std::string&)>& accepts);
  // Every value of a repeatable option, in order.
  std::vector<std::string> options(std::string_view name);
  // An integer option with range checking.
  std::optional<long long> integer(std::string_view name, long long min, long long max);
  // The next operand (a word that is not an option), removed; nullopt when none is left.
  std::optional<std::string> next();
  // The remaining operands; an unknown option left among them is a usage error.
  std::vector<std::string> rest();
  // Fails when anything is left.
  void done();

private:
  std::vector<std::string> words_;
};

struct Command {
  std::string name;    // "drives", "vbus", "iso" ...
  std::string summary; // one line for --help
  std::string usage;   // full usage text for "vantor-cli help NAME"
  std::function<int(Args&)> run;
};

const std::vector<Command>& commands();

struct Registration {
  explicit Registration(Command command);
};

} // namespace vantor::cli
