// The version every program names for --version.
#pragma once

namespace bootlume {

// "1.0"
const char* BootlumeVersion();

}  // namespace bootlume
