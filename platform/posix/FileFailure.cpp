#include "platform/posix/FileFailure.h"

#include <cctype>
#include <cstring>
#include <string>

namespace bootlume {

void RecordFileFailure(int error) {
  char text[256] = "";
  // The GNU strerror_r may return a static text instead of filling ours.
  std::string message = ::strerror_r(error, text, sizeof text);
  if (!message.empty()) message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
  RecordFileFailure(message.c_str());
}

}  // namespace bootlume
