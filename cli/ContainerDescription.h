// Words for the containers around the stills, as info shows them.
#pragma once

#include <string>

#include "engine/SlotContainers.h"

namespace bootlume::cli {

// The lines under a still in info's text: each container around it,
// innermost first, and why it cannot be replaced when it cannot.
void PrintTextSurroundings(const FirmwareContainers& containers, const PictureSlot& slot);

// Every container the image holds, under "containers:"; nothing when none.
void PrintTextContainers(const FirmwareContainers& containers);

// The still's containers as info --json gives them, without a line end:
// "\"containers\": [...], \"editable_in_place\": true, \"problem\": null".
std::string JsonSurroundings(const FirmwareContainers& containers, const PictureSlot& slot);

// Every container the image holds: "\"containers\": [...]".
std::string JsonContainers(const FirmwareContainers& containers);

}  // namespace bootlume::cli
