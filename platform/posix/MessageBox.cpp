#include <cstdio>

#include "platform/HostMessageBox.h"
#include "platform/MessageBox.h"

namespace bootlume {

// No window system of its own here: the line goes to stderr, and OK it is.
std::int32_t ShowHostMessageBox(const Text& message, std::int32_t, const Text& title) {
  std::fprintf(stderr, "%s %s\n", title.CStr(), message.CStr());
  return kButtonOk;
}

// stderr has been told, and there is nothing more to show it with.
void ShowHostFatalError(const char*) {}

}  // namespace bootlume
