#include "platform/posix/FileFailure.h"

#include <cctype>
#include <cstring>
#include <string>

namespace bootlume {
namespace {

// The GNU strerror_r (glibc) returns its text, which may be a static one
// instead of ours; the standard one (musl, the browser's C library) fills
// ours and returns 0.
[[maybe_unused]] const char* ErrorText(const char* text, const char*) { return text; }
[[maybe_unused]] const char* ErrorText(int result, const char* filled) { return result == 0 ? filled : ""; }

}  // namespace

void RecordFileFailure(int error) {
  char text[256] = "";
  std::string message = ErrorText(::strerror_r(error, text, sizeof text), text);
  if (!message.empty()) message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
  RecordFileFailure(message.c_str());
}

}  // namespace bootlume
