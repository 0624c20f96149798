// The command line of every program: one table of options drives both the parsing and --help,
// so that each limit is written once and every program words its errors and exits alike
// (0 after --help, 2 for a command line that cannot be used).
//
//   CommandLine line("meterprobe", "Meters the card's two meter channels.", {
//       option::integer("--clip-bits", "N", 1, 32, &options.clipBits, "judged at N bits, {range}"),
//       option::flag("--brief", &options.brief, "skip the listing")});
//   if (int exit = line.handle(argc, argv); exit >= 0) return exit;
//
// An option takes its value as "--name VALUE" or "--name=VALUE"; a value may begin with '-'.
// An entry named without a leading '-' is a positional argument, required, in table order.
// In the help text of a number "{range}" stands for its limits ("1 to 32").
#pragma once

#include <functional>
#include <limits>
#include <string>
#include <vector>

struct CommandOption {
  enum Kind { Flag, Value, Heading };
  Kind kind = Flag;
  std::string name;    // "--size", or a positional's metavariable, or a heading's text
  char shortName = 0;  // 'b' for -b
  std::string value;   // what the help calls the value: "FRAMES"
  std::string help;
  bool required = false;
  // Checks and stores a value (a flag gets ""); false with *error set, as "expected ...".
  std::function<bool(const std::string& text, std::string* error)> store;

  CommandOption& alias(char letter) {
    shortName = letter;
    return *this;
  }
  CommandOption& mandatory() {
    required = true;
    return *this;
  }
};

namespace option {

// The checks behind the factories below; each yields the "expected ..." message on failure.
bool parseWhole(const std::string& text, long long low, long long high, long long* value,
                std::string* error);
bool parseNumber(const std::string& text, double low, double high, bool aboveLow, double* value,
                 std::string* error);
bool parseChoice(const std::string& text, const std::vector<std::string>& words, size_t* index,
                 std::string* error);
std::string wholeRange(long long low, long long high);
std::string numberRange(double low, double high, bool aboveLow);
std::string wordList(const std::vector<std::string>& words, const char* between, const char* last);
// Replaces "{range}" in a help text.
std::string withRange(std::string help, const std::string& range);

CommandOption heading(const std::string& text);
CommandOption action(const std::string& name, std::function<void()> act, const std::string& help);

template <typename T>
CommandOption flag(const std::string& name, T* target, T value, const std::string& help) {
  auto store = [target, value] { *target = value; };
  return action(name, store, help);
}
inline CommandOption flag(const std::string& name, bool* target, const std::string& help) {
  return flag(name, target, true, help);
}

// A value checked by `check`, which sets *error to say what it expected.
CommandOption custom(const std::string& name, const std::string& value,
                     std::function<bool(const std::string&, std::string*)> check,
                     const std::string& help);

CommandOption text(const std::string& name, const std::string& value, std::string* target,
                   const std::string& help);

// A whole number, decimal or hexadecimal with 0x.
template <typename T>
CommandOption integer(const std::string& name, const std::string& value, long long low,
                      long long high, T* target, const std::string& help) {
  static_assert(std::numeric_limits<T>::is_integer);
  return custom(
      name, value,
      [low, high, target](const std::string& text, std::string* error) {
        long long parsed = 0;
        if (!parseWhole(text, low, high, &parsed, error)) return false;
        *target = static_cast<T>(parsed);
        return true;
      },
      withRange(help, wholeRange(low, high)));
}

// A number; with aboveLow, `low` itself is refused.
CommandOption number(const std::string& name, const std::string& value, double low, double high,
                     double* target, const std::string& help, bool aboveLow = false);

// One of `words`: *target becomes the word, or its index for a number target.
CommandOption choice(const std::string& name, const std::vector<std::string>& words,
                     std::string* target, const std::string& help);
template <typename T>
CommandOption choice(const std::string& name, const std::vector<std::string>& words, T* target,
                     const std::string& help) {
  static_assert(std::numeric_limits<T>::is_integer);
  return custom(
      name, wordList(words, "|", "|"),
      [words, target](const std::string& text, std::string* error) {
        size_t index = 0;
        if (!parseChoice(text, words, &index, error)) return false;
        *target = static_cast<T>(index);
        return true;
      },
      help);
}

}  // namespace option

class CommandLine {
 public:
  // `summary` follows the usage line in --help, `epilogue` ends it.
  CommandLine(std::string program, std::string summary, std::vector<CommandOption> options,
              std::string epilogue = "");

  // Checks that join several options, run after a parse that found no fault; false with
  // *error set for a command line that cannot be used.
  void whenParsed(std::function<bool(std::string* error)> finish) { finish_ = std::move(finish); }

  enum Outcome { Run, Help, Error };
  Outcome parse(int argc, char** argv);
  // After Error: "program: --size: expected ..., got 'x'".
  const std::string& error() const { return error_; }
  // "Usage: program [options] POSITIONAL...\n"
  std::string usage() const;
  std::string help() const;

  // Parses; prints --help to standard output or the error and the usage line to standard
  // error. The exit status for main (0 or 2), or -1 when the program is to run.
  int handle(int argc, char** argv);

 private:
  const CommandOption* find(const std::string& name) const;
  Outcome fail(const std::string& message);

  std::string program_, summary_, epilogue_;
  std::vector<CommandOption> options_;
  std::function<bool(std::string*)> finish_;
  std::string error_;
};
