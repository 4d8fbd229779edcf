#include "platform/posix/FileFailure.h"

#include <cctype>
#include <cstring>
#include <string>

#include "platform/SystemServices.h"

namespace bootlume {
namespace {

thread_local std::string lastFailure;

}  // namespace

void RecordFileFailure(int error) {
  char text[256] = "";
  // The GNU strerror_r may return a static text instead of filling ours.
  const char* message = ::strerror_r(error, text, sizeof text);
  lastFailure = message;
  if (!lastFailure.empty()) lastFailure[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lastFailure[0])));
}

void RecordFileFailure(const char* reason) { lastFailure = reason; }

Text FileFailureReason() { return Text(lastFailure); }

}  // namespace bootlume
