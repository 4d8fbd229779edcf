/*
 * Joins UTF-8 arguments into one UTF-16 command line. Each argument is converted, then quoted and
 * escaped only when it needs it. If any argument fails to convert, the whole result is empty.
 */
#include "platform/win32/WindowsCommandLine.h"

namespace bootlume {
namespace {

void AppendArgument(WideText& line, const WideText& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == WideText::npos) {
    line += argument;
    return;
  }
  line.push_back(L'"');
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and one more escapes the quote itself. For example,
    // a\"b becomes "a\\\"b".
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line.push_back(c);
  }
  // Trailing backslashes sit just before the closing quote, so they are doubled as well.
  line.append(backslashes * 2, L'\\');
  line.push_back(L'"');
}

}  // namespace

WideText JoinWindowsArguments(const std::vector<std::string>& arguments) {
  WideText line;
  for (const std::string& argument : arguments) {
    const WideText wide = ToUtf16(argument);
    if (wide.empty() && !argument.empty()) return {};
    if (!line.empty()) line.push_back(L' ');
    AppendArgument(line, wide);
  }
  return line;
}

}  // namespace bootlume
