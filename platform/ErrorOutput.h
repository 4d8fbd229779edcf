// The process's error output, written without any buffer of its own.
#pragma once

#include <string_view>

namespace bootlume {

// Writes the text straight to the error output and allocates nothing, so it
// still works when memory has run out.
void WriteToErrorOutput(std::string_view text);

}  // namespace bootlume
