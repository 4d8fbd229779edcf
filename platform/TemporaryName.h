// The names of the temporary files that whole-file writes put beside their
// target: "." + the target's name + kTemporaryMarker + six letters or digits.
#pragma once

#include <string>
#include <string_view>

namespace bootlume {

// What marks the name of a temporary file of a whole-file write.
inline constexpr const char* kTemporaryMarker = ".bootlume-";

// The six characters that make the name unique.
inline constexpr std::size_t kTemporarySuffixLength = 6;

// What comes before the six characters for a target called `name` (UTF-8).
// A long name is cut, at the start of a character, to leave room for the
// rest within the systems' limit of 255 units a name.
std::string TemporaryNamePrefix(std::string_view name);

// Whether `name` is the name of such a temporary file.
bool IsTemporaryName(std::string_view name);

}  // namespace bootlume
