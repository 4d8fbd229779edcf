// Bootlume: shows and replaces the boot picture of a receiver's firmware.
//   bootlume.exe [FIRMWARE]   FIRMWARE is loaded as if dropped on the window.
#include <ole2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/MessageBox.h"
#include "platform/ProgramArguments.h"
#include "platform/ProgramFolder.h"
#include "platform/win32/Utf16.h"
#include "ui/Handlers.h"
#include "ui/win32/MainWindow.h"
#include "workarea/InterruptHandler.h"

namespace {

using bootlume::Text;
using bootlume::WideText;

// OLE for the user-interface thread, from before the window until the end.
class OleSession {
 public:
  OleSession() : initialised_(SUCCEEDED(::OleInitialize(nullptr))) {}
  ~OleSession() {
    if (initialised_) ::OleUninitialize();
  }
  OleSession(const OleSession&) = delete;
  OleSession& operator=(const OleSession&) = delete;

 private:
  bool initialised_;
};

// Relative file names of the program resolve in its own folder.
void MoveToProgramFolder() {
  const Text folder = bootlume::ProgramFolder();
  if (!folder.empty()) ::SetCurrentDirectoryW(bootlume::ToUtf16(folder.View()).c_str());
}

// The full path of a name given relative to the folder the program was
// started in.
Text FullPath(const std::string& name) {
  const WideText wide = bootlume::ToUtf16(name);
  if (wide.empty()) return Text(name);
  const DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return Text(name);
  WideText full(needed, L'\0');
  const DWORD length = ::GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return Text(name);
  full.resize(length);
  return bootlume::ToUtf8(full);
}

}  // namespace

int main(int argc, char** argv) {
  // A console's Ctrl+C, or the session ending the program while a tool runs,
  // ends the tool and removes the work area.
  const bootlume::InterruptHandler interrupts("bootlume");
  const std::vector<std::string> arguments = bootlume::ProgramArguments(argc, argv);
  const Text firmware = arguments.empty() ? Text() : FullPath(arguments.front());

  // 1. Platform set-up.
  const OleSession ole;
  MoveToProgramFolder();
  // 2. The end handler: ReleaseGlobals, run once after the event loop.
  void (*const endHandler)() = bootlume::ReleaseGlobals;
  {
    // 3. The window, hidden with its controls; then the created event; then shown.
    bootlume::MainWindow window;
    if (!window.Created()) {
      bootlume::NotifyFatalError("bootlume: the main window cannot be created");
      return -1;
    }
    bootlume::OnWindowCreated(window.Form());
    window.ShowCentred();
    if (!firmware.empty()) window.DropFileLater(firmware);
    // 4. The event loop ends when the window has gone.
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (window.TakeKeyboardMessage(message)) continue;
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }
  // 5. End.
  endHandler();
  return 0;
}
