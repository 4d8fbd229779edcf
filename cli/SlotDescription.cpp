#include "cli/SlotDescription.h"

#include <cstdio>

namespace bootlume::cli {

std::string Counted(int count, const std::string& noun) {
  if (count == 0) return "no " + noun;
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string CodeName(Byte code) {
  char name[4];
  std::snprintf(name, sizeof name, "%02X", code);
  return name;
}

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

std::string NotOnePictureReasons(const SlotContents& contents) {
  std::string reasons;
  const auto add = [&](const std::string& reason) { reasons += (reasons.empty() ? "" : "; ") + reason; };
  if (contents.pictures != 1) add("it holds " + Counted(contents.pictures, "picture"));
  if (contents.bytesAfterPictures > kMaxBytesAfterPicture) {
    add(std::to_string(contents.bytesAfterPictures) + " bytes follow the end of its last picture's data");
  }
  if (!contents.foreignCodes.empty()) {
    std::string codes;
    for (const SlotContents::ForeignCode& found : contents.foreignCodes) {
      codes += (codes.empty() ? "" : ", ") + CodeName(found.code);
    }
    add("it holds start codes that no video stream has (" + codes + ")");
  }
  return reasons;
}

}  // namespace bootlume::cli
