// Texts are UTF-8 inside the system; Windows takes and gives UTF-16 through
// its W functions, so that any name works whatever the system's code page.
#pragma once

#include <string>
#include <string_view>

#include "platform/FatalAllocator.h"
#include "platform/Text.h"

namespace bootlume {

using WideText = std::basic_string<wchar_t, std::char_traits<wchar_t>, FatalAllocator<wchar_t>>;

// The UTF-16 form of a UTF-8 text; empty when the text is empty or not valid
// UTF-8 (a name that cannot be converted names no file).
WideText ToUtf16(std::string_view utf8);

// The UTF-8 form of a UTF-16 text; unpaired surrogates become U+FFFD.
Text ToUtf8(std::wstring_view utf16);

}  // namespace bootlume
