// Words for what a slot holds, shared by info, replace and the window; and
// the one judgement of whether a slot may be replaced, which the command
// line and the window both ask.
#pragma once

#include <string>

#include "engine/PictureSlot.h"
#include "engine/SlotContents.h"
#include "platform/ByteBuffer.h"

namespace bootlume {

// The command line speaks English, the window Chinese; both give the same
// reasons.
enum class Wording { kEnglish, kChinese };

// "no picture", "1 picture", "2 pictures".
std::string Counted(int count, const std::string& noun);

// A start code's value as info shows it: "B9".
std::string CodeName(Byte code);

// Why the slot is not one picture, as clauses joined by "; " ("it holds 2
// pictures; ..."; in Chinese by "；"); empty when it is.
std::string NotOnePictureReasons(const SlotContents& contents, Wording wording = Wording::kEnglish);

// Why the slot of `image` must not be overwritten by a new picture; empty
// when it may. A slot that is not one picture is most often a still that lost
// its end code, so that the slot runs on over whatever follows (code, a
// second still) to some later end code: replacing it would fill all of that
// with FF. A still without an end code inside a larger image ends with its
// picture's data, and what its reader expects after it is unknown.
std::string ReasonsAgainstReplacing(ByteView image, const PictureSlot& slot, Wording wording = Wording::kEnglish);

}  // namespace bootlume
