// The reasons of failed file operations in the system's words.
#pragma once

#include "platform/FileFailure.h"

namespace bootlume {

// The system's text for an errno value, starting in lower case.
void RecordFileFailure(int error);

}  // namespace bootlume
