/*
 * Gives every program, for --version, the text that BOOTLUME_VERSION expands to.
 */
#include "platform/Version.h"

namespace bootlume {

const char* BootlumeVersion() { return BOOTLUME_VERSION; }

}  // namespace bootlume
