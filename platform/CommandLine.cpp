/*
 * Splits a command line into arguments at unquoted blanks and tabs, and quotes a single argument
 * so that such a split gives it back whole.
 */
#include "platform/CommandLine.h"

namespace bootlume {

std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
  std::vector<std::string> arguments;
  std::string current;
  bool inArgument = false;
  bool quoted = false;
  for (char c : commandLine) {
    // A quote toggles grouping and is dropped, but it still marks an argument as started, so a
    // bare "" yields one empty argument.
    if (c == '"') {
      quoted = !quoted;
      inArgument = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inArgument) arguments.push_back(std::move(current));
      current.clear();
      inArgument = false;
    } else {
      current.push_back(c);
      inArgument = true;
    }
  }
  if (inArgument) arguments.push_back(std::move(current));
  return arguments;
}

std::string QuoteArgument(std::string_view argument) {
  // For example, a b becomes "a b", and an empty argument becomes "" so that the split keeps it.
  if (!argument.empty() && argument.find_first_of(" \t") == std::string_view::npos) return std::string(argument);
  // Built in place: GCC 12 at -O3 takes "\"" + std::string(...) for an
  // overlapping copy and warns (-Wrestrict).
  std::string quoted;
  quoted.reserve(argument.size() + 2);
  quoted.push_back('"');
  quoted.append(argument);
  quoted.push_back('"');
  return quoted;
}

}  // namespace bootlume
