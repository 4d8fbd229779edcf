// Where the running program lives.
#pragma once

#include "platform/Text.h"

namespace bootlume {

// The folder that holds the running program's executable file, absolute and
// without a trailing separator; empty when the host cannot tell.
Text ProgramFolder();

}  // namespace bootlume
