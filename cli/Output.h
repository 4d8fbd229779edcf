// Where a command's result goes: a file, or standard output for "-". An
// output that is one of the command's inputs is refused, except the firmware
// of a replacement, which is then edited in place.
#pragma once

#include <cstdio>
#include <string>

#include "cli/CliOptions.h"
#include "platform/ByteBuffer.h"
#include "platform/Files.h"

namespace bootlume::cli {

inline constexpr const char* kStandardOutput = "-";

// How messages name the output: "standard output" for "-".
std::string OutputName(const std::string& output);

// Why the command must not write `output` (empty when it may): it is one of
// the inputs, or a read-only file (which replace --force writes).
std::string OutputConflict(const CliOptions& options, const std::string& output);

// Whether `output` is the firmware itself: replace edits it in place.
bool IsFirmware(const CliOptions& options, const std::string& output);

// Writes the whole output unless an interrupt came first; `why` says what
// went wrong otherwise. `replacing` as for WriteWholeFile.
bool WriteOutput(const std::string& output, ByteView bytes, std::string& why, const Replacing& replacing = {});

// Where the line that reports the result goes: stderr when the output itself
// goes to standard output, stdout otherwise.
std::FILE* ReportStream(const std::string& output);

}  // namespace bootlume::cli
