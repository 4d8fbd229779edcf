#include "platform/ProgramFolder.h"

#include <windows.h>

#include "platform/win32/Utf16.h"

namespace bootlume {

Text ProgramFolder() {
  // The buffer grows until the whole name fits (names may be longer than
  // MAX_PATH).
  WideText program(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
    if (length == 0) return {};
    if (length < program.size()) {
      program.resize(length);
      break;
    }
    program.resize(program.size() * 2);
  }
  const std::size_t separator = program.find_last_of(L"\\/");
  return separator == WideText::npos ? Text() : ToUtf8(std::wstring_view(program).substr(0, separator));
}

}  // namespace bootlume
