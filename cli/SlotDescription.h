// Words for what a slot holds, shared by info and replace.
#pragma once

#include <string>

#include "engine/SlotContents.h"

namespace bootlume::cli {

// "no picture", "1 picture", "2 pictures".
std::string Counted(int count, const std::string& noun);

// A start code's value as info shows it: "B9".
std::string CodeName(Byte code);

// `text` as a JSON string, quotes included.
std::string JsonString(const std::string& text);

// Why the slot is not one picture, as clauses joined by "; " ("it holds 2
// pictures; ..."); empty when it is.
std::string NotOnePictureReasons(const SlotContents& contents);

}  // namespace bootlume::cli
