/*
 * Turns a Windows error code into the lower-case words that the shared RecordFileFailure takes.
 * Common codes map to fixed phrases matching the POSIX backend's; any other code gets the system's
 * own message, trimmed and lower-cased, or a numbered fallback.
 */
#include "platform/win32/FileFailure.h"

#include <cctype>
#include <string>

#include "platform/win32/Utf16.h"

namespace bootlume {
namespace {

// Codes that mean the same thing to a user share one phrase; nullptr sends the caller on to the
// system's own text.
const char* KnownReason(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return "no such file or directory";
    case ERROR_ACCESS_DENIED:
      return "permission denied";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
      return "is in use by another program";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "no space left on device";
    case ERROR_WRITE_PROTECT:
      return "read-only file system";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return "file exists";
    case ERROR_INVALID_NAME:
      return "is not a valid name";
    case ERROR_FILENAME_EXCED_RANGE:
      return "file name too long";
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return "broken pipe";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return "cannot allocate memory";
    default:
      return nullptr;
  }
}

}  // namespace

void RecordFileFailure(DWORD error) {
  if (const char* known = KnownReason(error)) {
    RecordFileFailure(known);
    return;
  }
  // Anything else in the system's own words, without its closing full stop.
  wchar_t* text = nullptr;
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address in
  // `text`, so it is freed with LocalFree once the conversion is done.
  std::string message = length > 0 ? ToUtf8(std::wstring_view(text, length)).String() : std::string();
  if (text != nullptr) ::LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
    message.pop_back();
  }
  // A code with no system message still yields words: error 12345 gives "system error 12345".
  if (message.empty()) message = "system error " + std::to_string(error);
  message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
  RecordFileFailure(message.c_str());
}

}  // namespace bootlume
