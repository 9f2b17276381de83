// vantor-cli: command-line front end of the Vantor engines.

#include "cli/command.h"
#include "cli/job_progress.h"

#include <algorithm>
#include <charconv>
#include <iostream>

namespace vantor::cli {

namespace {
// A function-local static is built on first call, so Registration objects in other source files
// can add commands during static initialisation whatever order those files are initialised in.
std::vector<Command>& table() {
  static std::vector<Command> t;
  return t;
}

// A lone "-" is not an option here, so next() and rest() treat it as an operand.
bool isOption(const std::string& w) { return w.size() > 1 && w[0] == '-'; }
} // namespace

// Commands are stored in registration order, which depends on static initialisation order;
// printHelp sorts them and find takes the first with a matching name.
Registration::Registration(Command command) { table().push_back(std::move(command)); }

const std::vector<Command>& commands() { return table(); }

// Removes only the first matching word, so a repeated flag leaves a copy behind, which done() then
// reports as an unknown option.
bool Args::flag(std::string_view name) {
  auto it = std::find(words_.begin(), words_.end(), name);
  if (it == words_.end()) return false;
  words_.erase(it);
  return true;
}

// Accepts both "NAME VALUE" and "NAME=VALUE" and removes the words it used, so that rest() and
// done() see only what no caller has taken. The word after NAME is taken even if it starts with
// '-': {"-o", "-x"} gives "-x". Only the first occurrence is taken.
std::optional<std::string> Args::option(std::string_view name) {
  for (size_t i = 0; i < words_.size(); ++i) {
    const std::string& w = words_[i];
    if (w == name) {
      if (i + 1 >= words_.size()) throw UsageError(std::string(name) + " needs a value");
      std::string v = words_[i + 1];
      words_.erase(words_.begin() + i, words_.begin() + i + 2);
      return v;
    }
    // The size check keeps w[name.size()] in range; "-d=0:0:0" gives "0:0:0", while "-dx" does not
    // match "-d".
    if (w.size() > name.size() && w.compare(0, name.size(), name) == 0 && w[name.size()] == '=') {
      std::string v = w.substr(name.size() + 1);
      words_.erase(words_.begin() + i);
      return v;
    }
  }
  return std::nullopt;
}

// A bare NAME returns an empty string (present, no value) unless accepts approves the next word.
// This differs from nullopt, which means NAME is absent.
std::optional<std::string> Args::optionalValue(std::string_view name,
                                               const std::function<bool(const std::string&)>& accepts) {
  for (size_t i = 0; i < words_.size(); ++i) {
    const std::string& w = words_[i];
    if (w == name) {
      std::string v;
      size_t n = 1;
      if (i + 1 < words_.size() && accepts(words_[i + 1])) {
        v = words_[i + 1];
        n = 2;
      }
      words_.erase(words_.begin() + static_cast<long>(i), words_.begin() + static_cast<long>(i + n));
      return v;
    }
    if (w.size() > name.size() && w.compare(0, name.size(), name) == 0 && w[name.size()] == '=') {
      std::string v = w.substr(name.size() + 1);
      words_.erase(words_.begin() + static_cast<long>(i));
      return v;
    }
  }
  return std::nullopt;
}

// Takes every occurrence in command-line order; a trailing NAME with no value still throws from
// option.
std::vector<std::string> Args::options(std::string_view name) {
  std::vector<std::string> out;
  while (auto v = option(name)) out.push_back(*v);
  return out;
}

// A "0x" prefix switches to base 16: "0x1F" gives 31. from_chars must consume the whole text, and
// its out-of-range error is reported like a bound violation. "-0x1" has no prefix at its start, so
// base 10 stops at 'x' and is rejected.
std::optional<long long> Args::integer(std::string_view name, long long min, long long max) {
  auto v = option(name);
  if (!v) return std::nullopt;
  long long n = 0;
  const bool hex = v->rfind("0x", 0) == 0;
  const char* first = v->data() + (hex ? 2 : 0);
  auto [end, ec] = std::from_chars(first, v->data() + v->size(), n, hex ? 16 : 10);
  if (ec != std::errc() || end != v->data() + v->size() || n < min || n > max)
    throw UsageError(std::string(name) + ": expected a number from " + std::to_string(min) + " to " +
                     std::to_string(max) + ", got \"" + *v + "\"");
  return n;
}

// Option words are skipped, not removed, but a value whose option has not been taken yet counts as
// an operand. After "--", the following word is returned even if it looks like an option, and "--"
// stays in place for the next call.
std::optional<std::string> Args::next() {
  for (size_t i = 0; i < words_.size(); ++i) {
    if (words_[i] == "--") {
      if (i + 1 >= words_.size()) return std::nullopt;
      std::string v = words_[i + 1];
      words_.erase(words_.begin() + i + 1);
      return v;
    }
    if (!isOption(words_[i])) {
      std::string v = words_[i];
      words_.erase(words_.begin() + i);
      return v;
    }
  }
  return std::nullopt;
}

// Option-looking words before "--" throw; the "--" itself is dropped; afterwards no words remain.
std::vector<std::string> Args::rest() {
  std::vector<std::string> out;
  bool operandsOnly = false;
  for (const std::string& w : words_) {
    if (!operandsOnly && w == "--") {
      operandsOnly = true;
      continue;
    }
    if (!operandsOnly && isOption(w)) throw UsageError("unknown option " + w);
    out.push_back(w);
  }
  words_.clear();
  return out;
}

// rest() reports leftover options first, so this message is only about a stray operand.
void Args::done() {
  auto left = rest();
  if (!left.empty()) throw UsageError("unexpected argument \"" + left.front() + "\"");
}

} // namespace vantor::cli

namespace {

using vantor::cli::commands;

// The name column is padded to at least 12 characters, with at least two spaces after the name:
// "vbus" becomes 12 characters and an 11-character name becomes 13.
void printHelp(std::ostream& out) {
  out << "Usage: vantor-cli COMMAND [OPTIONS] [ARGUMENTS]\n\n"
         "Vantor burns data and audio discs, builds ISO images and backs files up.\n"
         "Without a real optical drive it works on the virtual SCSI bus.\n\nCommands:\n";
  std::vector<const vantor::cli::Command*> sorted;
  for (const auto& c : commands()) sorted.push_back(&c);
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->name < b->name; });
  for (auto* c : sorted) {
    std::string name = c->name;
    name.resize(std::max<size_t>(name.size() + 2, 12), ' ');
    out << "  " << name << c->summary << "\n";
  }
  out << "\n  help COMMAND  shows the options of a command\n"
         "\nOptions:\n  --help     this text\n  --version  the program version\n"
         "  --progress json  (after a command that runs long work: burn, burn-image,\n"
         "             iso build, erase, audio burn and extract, backup, restore, verify ...)\n"
         "             its progress, messages and result as one JSON object per line on\n"
         "             standard output; other output goes to standard error\n";
}

const vantor::cli::Command* find(const std::string& name) {
  for (const auto& c : commands())
    if (c.name == name) return &c;
  return nullptr;
}

} // namespace

// Exit codes: 0 on success, 2 for usage errors and no arguments (help then goes to standard
// error), 1 for other failures.
int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  if (words.empty() || words[0] == "--help" || words[0] == "-h") {
    printHelp(words.empty() ? std::cerr : std::cout);
    return words.empty() ? 2 : 0;
  }
  if (words[0] == "--version") {
    std::cout << "vantor-cli " << VANTOR_VERSION << "\n";
    return 0;
  }
  if (words[0] == "help") {
    if (words.size() < 2) {
      printHelp(std::cout);
      return 0;
    }
    const auto* c = find(words[1]);
    if (!c) {
      std::cerr << "vantor-cli: unknown command \"" << words[1] << "\"\n";
      return 2;
    }
    std::cout << c->usage;
    return 0;
  }
  const auto* command = find(words[0]);
  if (!command) {
    std::cerr << "vantor-cli: unknown command \"" << words[0] << "\" (see vantor-cli --help)\n";
    return 2;
  }
  // The command name is left out, so the command's first operand is its first word.
  vantor::cli::Args args(std::vector<std::string>(words.begin() + 1, words.end()));
  // Checked anywhere in the command's words, even after "--", and before any other option is
  // parsed.
  if (args.flag("--help") || args.flag("-h")) {
    std::cout << command->usage;
    return 0;
  }
  // The progress option is taken inside the try, so anything it throws is reported like the
  // command's own errors.
  try {
    vantor::cli::takeProgressOption(args);
    const int code = command->run(args);
    // Every path after the command starts calls reportExit, including both error paths, so in JSON
    // mode the result line is always the last.
    vantor::cli::reportExit(code, {});
    return code;
  } catch (const vantor::cli::UsageError& e) {
    // A usage error repeats the command's usage after a blank line; errors not derived from
    // std::exception are not caught here.
    std::cerr << "vantor-cli " << command->name << ": " << e.what() << "\n\n" << command->usage;
    vantor::cli::reportExit(2, e.what());
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "vantor-cli " << command->name << ": " << e.what() << "\n";
    vantor::cli::reportExit(1, e.what());
    return 1;
  }
}
