/*
 * Decides where a command's result may go, writes it there and picks the stream for the report
 * line. Files are compared by FileIdentity rather than by name, so another path to the same file,
 * or standard output redirected into it, is caught as well. Commands call OutputConflict before
 * doing any work, and WriteOutput at the end.
 */
#include "cli/Output.h"

#include <optional>

#include "platform/FileFailure.h"
#include "platform/FileStates.h"
#include "platform/Files.h"
#include "workarea/InterruptHandler.h"

namespace bootlume::cli {
namespace {

std::optional<FileIdentity> Identify(const std::string& output) {
  // "-" is identified as whatever standard output is connected to.
  return output == kStandardOutput ? IdentifyStandardOutput() : IdentifyFile(Text(output));
}

}  // namespace

std::string OutputName(const std::string& output) { return output == kStandardOutput ? "standard output" : output; }

std::string OutputConflict(const CliOptions& options, const std::string& output) {
  const std::optional<FileIdentity> target = Identify(output);
  // An output that cannot be identified (nullopt) conflicts with nothing, and read-only is not
  // checked for it either.
  if (!target) return {};
  // "replace FW PIC -o FW" edits the firmware in place: asked for by name.
  if (target == IdentifyFile(Text(options.firmware)) &&
      (options.command != Command::kReplace || output == kStandardOutput)) {
    return OutputName(output) + " is the firmware " + options.firmware +
           " itself: writing it would destroy the firmware (give another -o)";
  }
  if ((options.command == Command::kReplace || options.command == Command::kNew) &&
      target == IdentifyFile(Text(options.picture))) {
    return OutputName(output) + " is the picture " + options.picture + " itself: writing the " +
           (options.command == Command::kNew ? "still" : "image") +
           " there would destroy the picture (give another -o)";
  }
  // A read-only output stops every command but replace; replace goes ahead only with --force,
  // which WriteWholeFile's readOnlyToo then honours.
  if (output != kStandardOutput && IsReadOnlyFile(Text(output))) {
    if (options.command != Command::kReplace) return "cannot write " + output + ": is read-only";
    if (!options.force) return output + " is read-only: give --force to replace it anyway";
  }
  return {};
}

bool IsFirmware(const CliOptions& options, const std::string& output) {
  const std::optional<FileIdentity> target = Identify(output);
  // "-" never counts as editing in place, even when it is redirected into the firmware;
  // OutputConflict already refuses that case.
  return output != kStandardOutput && target && target == IdentifyFile(Text(options.firmware));
}

bool WriteOutput(const std::string& output, ByteView bytes, std::string& why, const Replacing& replacing) {
  // The write runs under the interrupt handler, which returns false when an interrupt came first.
  const bool written = InterruptHandler::WriteOutput([&] {
    return output == kStandardOutput ? WriteStandardOutput(bytes) : WriteWholeFile(Text(output), bytes, replacing);
  });
  if (!written) why = "cannot write " + OutputName(output) + ": " + FileFailureReason().String();
  return written;
}

std::FILE* ReportStream(const std::string& output) {
  const std::optional<FileIdentity> standardOutput = IdentifyStandardOutput();
  // Both "-" and a named file that standard output is redirected into send the report to stderr;
  // when standard output cannot be identified, stdout is used.
  return standardOutput && Identify(output) == standardOutput ? stderr : stdout;
}

}  // namespace bootlume::cli
