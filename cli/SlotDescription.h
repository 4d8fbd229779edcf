// What only the command line writes about a slot; the words for what a slot
// holds, which the window shares, are in engine/SlotDescription.h.
#pragma once

#include <string>

#include "engine/SlotDescription.h"

namespace bootlume::cli {

// `text` as a JSON string, quotes included.
std::string JsonString(const std::string& text);

}  // namespace bootlume::cli
