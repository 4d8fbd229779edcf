/*
 * Turns a slot's survey into reasons, in English or Chinese, why the slot is not one picture or
 * must not be replaced. NotOnePictureReasons tests the same three conditions as
 * SlotContents::IsOnePicture and adds a clause for each one that fails, so its result is empty
 * exactly when IsOnePicture holds. ReasonsAgainstReplacing surveys the slot itself and may put one
 * more clause in front of those reasons.
 */
#include "engine/SlotDescription.h"

#include <cstdio>

namespace bootlume {

// Only a count of 1 keeps the noun bare: 0 gives "no picture" and 2 gives "2 pictures". The plural
// is always a plain "s".
std::string Counted(int count, const std::string& noun) {
  if (count == 0) return "no " + noun;
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string CodeName(Byte code) {
  char name[4];
  std::snprintf(name, sizeof name, "%02X", code);
  return name;
}

std::string NotOnePictureReasons(const SlotContents& contents, Wording wording) {
  const bool english = wording == Wording::kEnglish;
  std::string reasons;
  // The separator goes only between clauses, so the first clause stands alone.
  const auto add = [&](const std::string& reason) {
    reasons += (reasons.empty() ? "" : english ? "; " : "；") + reason;
  };
  if (contents.pictures != 1) {
    if (english) {
      add("it holds " + Counted(contents.pictures, "picture"));
    } else {
      add(contents.pictures == 0 ? "其中没有图片" : "其中有 " + std::to_string(contents.pictures) + " 幅图片");
    }
  }
  if (contents.bytesAfterPictures > kMaxBytesAfterPicture) {
    const std::string count = std::to_string(contents.bytesAfterPictures);
    add(english ? count + " bytes follow the end of its last picture's data"
                : "图片数据之后还有 " + count + " 字节其他数据");
  }
  if (!contents.foreignCodes.empty()) {
    std::string codes;
    for (const SlotContents::ForeignCode& found : contents.foreignCodes) {
      codes += (codes.empty() ? "" : ", ") + CodeName(found.code);
    }
    add(english ? "it holds start codes that no video stream has (" + codes + ")"
                : "其中有视频流不会有的起始码（" + codes + "）");
  }
  return reasons;
}

std::string ReasonsAgainstReplacing(ByteView image, const PictureSlot& slot, Wording wording) {
  const SlotContents contents = SurveySlot(image, slot);
  std::string reasons = NotOnePictureReasons(contents, wording);
  // This clause comes first and is given even for a slot that is one picture, so such a slot
  // always has a reason against replacing.
  if (slot.endsWith == SlotEnd::kPictureData) {
    const std::string end = std::to_string(OffsetOf(contents.dataEnd));
    const std::string clause =
        wording == Wording::kEnglish
            ? "it has no end code and lies inside a larger image: its picture's data ends at offset " + end +
                  ", and the bytes after it belong to the image"
            : "它没有结束码，又在更大的文件里：图片数据在偏移 " + end + " 处结束，之后的字节属于固件";
    reasons = clause + (reasons.empty() ? "" : wording == Wording::kEnglish ? "; " : "；") + reasons;
  }
  return reasons;
}

}  // namespace bootlume
