#include <windows.h>

#include "platform/HostMessageBox.h"
#include "platform/MessageBox.h"
#include "platform/win32/Utf16.h"

namespace bootlume {
namespace {

// Whether this program is a window program: it has no console that would
// show stderr.
bool IsWindowProgram() {
  const auto* image = reinterpret_cast<const BYTE*>(::GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
  return nt->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI;
}

}  // namespace

// Without an owner window: task-modal disables all of the program's windows.
std::int32_t ShowHostMessageBox(const Text& message, std::int32_t style, const Text& title) {
  const WideText wideMessage = ToUtf16(message.View());
  const WideText wideTitle = ToUtf16(title.View());
  return ::MessageBoxW(nullptr, wideMessage.c_str(), wideTitle.c_str(), static_cast<UINT>(style));
}

// A window program has no stderr to read; a console program's line is enough.
void ShowHostFatalError(const char* message) {
  if (!IsWindowProgram()) return;
  wchar_t wide[256] = {};  // on the stack: the heap may be what ran out
  if (::MultiByteToWideChar(CP_UTF8, 0, message, -1, wide, 255) == 0) return;
  ::MessageBoxW(nullptr, wide, L"Bootlume", MB_ICONERROR | MB_TASKMODAL);
}

}  // namespace bootlume
