/*
 * Turns one table of CommandOption entries into both parsing and help text. The factories in
 * namespace option build entries whose store closures check a value and write it to the caller's
 * variable. The constructor adds --help to the table. parse matches each argument by name through
 * find, or to the next positional in table order, then checks required options and the whenParsed
 * hook. usage and help render the same table, and handle maps the outcome to an exit status.
 */
#include "command_line.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

namespace {

constexpr size_t kHelpColumn = 27;  // where the help texts begin, unless a name is longer

// A positional is a Value entry whose name does not begin with '-'. Headings and flags never are.
// rfind("-", 0) only tests the prefix.
bool isPositional(const CommandOption& entry) {
  return entry.kind == CommandOption::Value && entry.name.rfind("-", 0) != 0;
}

// %g gives the shortest plain form, so 0.5 shows as "0.5", 32 as "32" and 1e6 as "1e+06".
std::string shown(double value) {
  char text[32];
  snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string got(const std::string& text) { return ", got '" + text + "'"; }

}  // namespace

namespace option {

bool parseWhole(const std::string& text, long long low, long long high, long long* value,
                std::string* error) {
  // The sign is split off first so strtoull never sees '-'. Checking the first digit with isxdigit
  // also refuses leading spaces and '+', which strtoull would skip.
  bool negative = !text.empty() && text[0] == '-';
  std::string digits = negative ? text.substr(1) : text;
  bool hex = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
  if (hex) digits = digits.substr(2);
  bool ok = !digits.empty() && isxdigit(static_cast<unsigned char>(digits[0]));
  errno = 0;
  char* end = nullptr;
  unsigned long long magnitude = ok ? strtoull(digits.c_str(), &end, hex ? 16 : 10) : 0;
  // errno catches overflow past unsigned long long. The 2^62 cap keeps the cast and the negation
  // inside long long. For example, "-0x10" gives magnitude 16 and parsed -16, while "0x" alone is
  // read as decimal and stops at 'x'.
  ok = ok && errno == 0 && *end == '\0' && magnitude <= (1ull << 62);
  long long parsed =
      negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
  if (!ok || parsed < low || parsed > high) {
    *error = "expected a whole number from " + wholeRange(low, high) + got(text);
    return false;
  }
  *value = parsed;
  return true;
}

bool parseNumber(const std::string& text, double low, double high, bool aboveLow, double* value,
                 std::string* error) {
  // Leading whitespace is refused because strtod would skip it. "nan" parses but fails both
  // comparisons below, so it is refused.
  bool ok = !text.empty() && !isspace(static_cast<unsigned char>(text[0]));
  errno = 0;
  char* end = nullptr;
  double parsed = ok ? strtod(text.c_str(), &end) : 0;
  ok = ok && errno == 0 && *end == '\0' && parsed <= high &&
       (aboveLow ? parsed > low : parsed >= low);
  if (!ok) {
    *error = std::string("expected a number ") + (aboveLow ? "" : "from ") +
             numberRange(low, high, aboveLow) + got(text);
    return false;
  }
  *value = parsed;
  return true;
}

bool parseChoice(const std::string& text, const std::vector<std::string>& words, size_t* index,
                 std::string* error) {
  // The match is exact and case-sensitive, and the index is that of the first equal word.
  auto at = std::find(words.begin(), words.end(), text);
  if (at == words.end()) {
    *error = "expected " + wordList(words, ", ", " or ") + got(text);
    return false;
  }
  *index = static_cast<size_t>(at - words.begin());
  return true;
}

std::string wholeRange(long long low, long long high) {
  return std::to_string(low) + " to " + std::to_string(high);
}

std::string numberRange(double low, double high, bool aboveLow) {
  return aboveLow ? "above " + shown(low) + ", up to " + shown(high)
                  : shown(low) + " to " + shown(high);
}

std::string wordList(const std::vector<std::string>& words, const char* between, const char* last) {
  // {"a","b","c"} with ", " and " or " gives "a, b or c". With "|" and "|" it gives "a|b|c". One
  // word stands alone, and no words give "".
  std::string list;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) list += i + 1 == words.size() ? last : between;
    list += words[i];
  }
  return list;
}

std::string withRange(std::string help, const std::string& range) {
  // Every "{range}" is replaced, and 7 is that placeholder's length.
  for (size_t at; (at = help.find("{range}")) != std::string::npos;) help.replace(at, 7, range);
  return help;
}

CommandOption heading(const std::string& text) {
  CommandOption entry;
  entry.kind = CommandOption::Heading;
  entry.name = text;
  return entry;
}

// A Flag whose store ignores the text it gets and runs act.
CommandOption action(const std::string& name, std::function<void()> act, const std::string& help) {
  CommandOption entry;
  entry.kind = CommandOption::Flag;
  entry.name = name;
  entry.help = help;
  entry.store = [act](const std::string&, std::string*) {
    act();
    return true;
  };
  return entry;
}

// Any Value entry is built here, so a name without a leading '-' makes it a positional.
CommandOption custom(const std::string& name, const std::string& value,
                     std::function<bool(const std::string&, std::string*)> check,
                     const std::string& help) {
  CommandOption entry;
  entry.kind = CommandOption::Value;
  entry.name = name;
  entry.value = value;
  entry.help = help;
  entry.store = std::move(check);
  return entry;
}

CommandOption text(const std::string& name, const std::string& value, std::string* target,
                   const std::string& help) {
  return custom(
      name, value,
      [target](const std::string& text, std::string*) {
        *target = text;
        return true;
      },
      help);
}

CommandOption number(const std::string& name, const std::string& value, double low, double high,
                     double* target, const std::string& help, bool aboveLow) {
  return custom(
      name, value,
      [=](const std::string& text, std::string* error) {
        return parseNumber(text, low, high, aboveLow, target, error);
      },
      withRange(help, numberRange(low, high, aboveLow)));
}

CommandOption choice(const std::string& name, const std::vector<std::string>& words,
                     std::string* target, const std::string& help) {
  return custom(
      name, wordList(words, "|", "|"),
      [words, target](const std::string& text, std::string* error) {
        size_t index = 0;
        if (!parseChoice(text, words, &index, error)) return false;
        *target = words[index];
        return true;
      },
      help);
}

}  // namespace option

CommandLine::CommandLine(std::string program, std::string summary,
                         std::vector<CommandOption> options, std::string epilogue)
    : program_(std::move(program)),
      summary_(std::move(summary)),
      epilogue_(std::move(epilogue)),
      options_(std::move(options)) {
  // --help ends the first group of options.
  auto end = std::find_if(options_.begin(), options_.end(), [](const CommandOption& e) {
    // --help goes after the first ordinary option's group and before the next heading. With
    // [heading A, --size, heading B], it lands just before B. With no such option or heading, both
    // searches end at end() and it is appended.
    return e.kind != CommandOption::Heading && !isPositional(e);
  });
  end = std::find_if(end, options_.end(),
                     [](const CommandOption& e) { return e.kind == CommandOption::Heading; });
  CommandOption help = option::action("--help", [] {}, "this text");
  // alias sets the letter on the local copy, and insert copies it into the table.
  options_.insert(end, help.alias('h'));
}

const CommandOption* CommandLine::find(const std::string& name) const {
  for (const CommandOption& entry : options_) {
    // Skipping positionals keeps a bare word from matching one by name. The first entry with the
    // long name or "-letter" wins.
    if (entry.kind == CommandOption::Heading || isPositional(entry)) continue;
    if (entry.name == name || (entry.shortName && name == std::string("-") + entry.shortName))
      return &entry;
  }
  return nullptr;
}

CommandLine::Outcome CommandLine::fail(const std::string& message) {
  error_ = program_ + ": " + message;
  return Error;
}

CommandLine::Outcome CommandLine::parse(int argc, char** argv) {
  std::vector<const CommandOption*> positionals, given;
  // Positionals are filled strictly in table order as bare arguments arrive.
  for (const CommandOption& entry : options_)
    if (isPositional(entry)) positionals.push_back(&entry);
  size_t nextPositional = 0;
  bool help = false, optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    std::string problem;
    // After "--", every argument is positional. So are "-" and anything not starting with '-'.
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      if (nextPositional == positionals.size())
        return fail("unexpected argument '" + argument + "'");
      const CommandOption* entry = positionals[nextPositional++];
      if (!entry->store(argument, &problem)) return fail(entry->name + ": " + problem);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = argument, value;
    size_t equals = argument.find('=');
    // Only long options accept "=value". "-b=3" is looked up whole and fails as unknown.
    bool inlineValue = argument.rfind("--", 0) == 0 && equals != std::string::npos;
    if (inlineValue) {
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
    }
    const CommandOption* entry = find(name);
    if (!entry) return fail("unknown option '" + name + "'");
    // --help only sets a flag, and later arguments are still checked. Any failure among them
    // returns Error instead of Help.
    if (entry->name == "--help") {
      help = true;
      continue;
    }
    if (entry->kind == CommandOption::Flag) {
      if (inlineValue) return fail(entry->name + ": takes no value");
    } else if (!inlineValue) {
      if (i + 1 >= argc) return fail(entry->name + ": missing value " + entry->value);
      // The next argument is taken as is, so a value may begin with '-'.
      value = argv[++i];
    }
    if (!entry->store(value, &problem)) return fail(entry->name + ": " + problem);
    // Recorded for the required check. Positionals are counted by nextPositional instead.
    given.push_back(entry);
  }
  // Help skips the missing-positional, required and finish checks.
  if (help) return Help;
  if (nextPositional < positionals.size())
    return fail("missing " + positionals[nextPositional]->name);
  for (const CommandOption& entry : options_)
    if (entry.required && std::find(given.begin(), given.end(), &entry) == given.end())
      return fail(entry.name + " is required");
  std::string problem;
  // The joint check runs only after every single-option check has passed.
  if (finish_ && !finish_(&problem)) return fail(problem);
  return Run;
}

std::string CommandLine::usage() const {
  std::string line = "Usage: " + program_ + " [options]";
  for (const CommandOption& entry : options_) {
    // Required options are shown with their value name ahead of the positionals, as "Usage: prog
    // [options] --out FILE INPUT".
    if (entry.required && !isPositional(entry)) line += " " + entry.name + " " + entry.value;
  }
  for (const CommandOption& entry : options_)
    if (isPositional(entry)) line += " " + (entry.value.empty() ? entry.name : entry.value);
  return line + "\n";
}

std::string CommandLine::help() const {
  std::string text = usage();
  if (!summary_.empty()) text += summary_ + "\n\n";
  for (const CommandOption& entry : options_) {
    // Positionals appear only on the usage line, not in the listing.
    if (isPositional(entry)) continue;
    if (entry.kind == CommandOption::Heading) {
      // The text always holds at least the usage line, so this compare is in range. A heading gets
      // a blank line before it unless one is already there, as after the summary.
      if (text.compare(text.size() - 2, 2, "\n\n") != 0) text += "\n";
      text += entry.name + "\n";
      continue;
    }
    std::string left = "  ";
    if (entry.shortName) left += std::string("-") + entry.shortName + ", ";
    left += entry.name;
    if (entry.kind == CommandOption::Value) left += " " + entry.value;
    if (entry.help.empty()) {
      text += left + "\n";
      continue;
    }
    // The help text at the column, each of its lines; a long name has it on the next line.
    std::string indent(kHelpColumn, ' ');
    // "  -b, --brief" is 13 characters, and 13 + 2 <= 27, so it is padded with 14 spaces to column
    // 27. A left part of 26 characters fails the test and puts the help on the next line, indented
    // 27. The +2 keeps a gap of at least two spaces.
    text += left.size() + 2 <= kHelpColumn ? left + std::string(kHelpColumn - left.size(), ' ')
                                           : left + "\n" + indent;
    // Each newline in the help is followed by the indent, so continuation lines stay in the
    // column.
    for (char c : entry.help) text += c == '\n' ? "\n" + indent : std::string(1, c);
    text += "\n";
  }
  if (!epilogue_.empty()) text += "\n" + epilogue_ + "\n";
  return text;
}

int CommandLine::handle(int argc, char** argv) {
  switch (parse(argc, argv)) {
    case Run: return -1;
    case Help: fputs(help().c_str(), stdout); return 0;
    case Error: break;
  }
  // usage already ends in a newline, so the usage line closes the output.
  fprintf(stderr, "%s\n%s", error_.c_str(), usage().c_str());
  return 2;
}
