// The host's own message box, used when no presenter is installed; each
// backend has one.
#pragma once

#include <cstdint>

#include "platform/Text.h"

namespace bootlume {

// Shows the message with the style as given; returns the MessageButton
// pressed (0 when nothing could be shown).
std::int32_t ShowHostMessageBox(const Text& message, std::int32_t style, const Text& title);

// Tells a user who cannot see stderr about a fatal error, if the host has a
// way; must not allocate.
void ShowHostFatalError(const char* message);

}  // namespace bootlume
