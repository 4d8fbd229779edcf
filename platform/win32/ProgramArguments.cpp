#include "platform/ProgramArguments.h"

// <windows.h> first: the others need what it declares.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "platform/win32/Utf16.h"

namespace bootlume {

std::vector<std::string> ProgramArguments(int, char**) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 1; wide != nullptr && i < count; ++i) arguments.push_back(ToUtf8(wide[i]).String());
  ::LocalFree(wide);
  return arguments;
}

}  // namespace bootlume
