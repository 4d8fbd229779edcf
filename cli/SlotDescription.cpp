/*
 * Wraps text in JSON string quotes, escaping quotes, backslashes and control bytes; bytes from
 * 0x80 up are copied unchanged.
 */
#include "cli/SlotDescription.h"

#include <cstdio>

namespace bootlume::cli {

std::string JsonString(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      quoted += escaped;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

}  // namespace bootlume::cli
