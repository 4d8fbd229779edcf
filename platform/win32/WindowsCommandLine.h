// Command lines as Windows hands them to a program: one text, which the
// program's C runtime splits into its arguments again.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/Utf16.h"

namespace bootlume {

// The UTF-8 arguments joined so that a program's C runtime reads exactly
// them back: an argument is quoted when it is empty or holds a blank or a
// quote, and backslashes are doubled where they come before a quote. Empty
// when there are no arguments or one is not valid UTF-8.
WideText JoinWindowsArguments(const std::vector<std::string>& arguments);

}  // namespace bootlume
