// Puts a picture of the user's choice into a firmware image as its new boot
// picture: the encoder tool makes a stream within the slot's length, the
// stream is spliced into the slot, and the whole image is written out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/PictureSlot.h"
#include "engine/SlotContainers.h"
#include "platform/ByteBuffer.h"
#include "platform/Processes.h"
#include "platform/Text.h"

namespace bootlume {

// Where the modified image goes unless told otherwise: the current directory.
inline constexpr const char* kModifiedImageName = "已修改.BIN";

enum class ReplacementError {
  kNone,
  kNoPicture,  // the image holds no boot picture slot
  kWorkAreaUnusable,
  kCannotCopyPicture,  // the chosen picture could not be copied into the work directory
  kEncoderDidNotRun,   // the encoder tool could not be started
  kEncoderFailed,      // the encoder failed (most often: it cannot read the picture), or was killed
  kNoStream,           // no stream of the picture fits the slot, or the encoder left none
  kMalformedStream,    // not one clean still: wrong start or end code, or an end code inside
  kStreamTooLong,      // longer than the slot
  kCannotWrite,        // the modified image could not be written
  // The still runs over a container's header or end, or lies in a compressed
  // part: ReplacementResult::containerProblem says which.
  kNotEditableInPlace,
};

struct ReplacementOptions {
  Text outputPath = kModifiedImageName;  // empty: the caller writes the image itself
  bool ntsc = false;
  std::int32_t encoderShowMode = kShowNormal;  // how the encoder's console is shown
  // Zero stuffing before the new stream's end code, so that it ends where the
  // old one did and a later search finds the whole slot again (instead of FF
  // after the end code).
  bool keepSlotLength = false;
  // Format options that follow the window's command line (see
  // ReplacementFormat); none for the window's own pictures.
  std::vector<std::string> formatOptions;
  bool reportQuality = false;  // have the encoder say the quality it reached
  // The new stream's byte budget; 0: the slot's length. A still file (not
  // one in packets) is then rewritten as the new still, whatever its old
  // size: nothing follows the new end code. Anywhere else the budget is at
  // most the slot's length.
  std::int32_t budget = 0;
};

struct ReplacementResult {
  ReplacementError error = ReplacementError::kNone;
  // PSNR in dB of the new picture against the chosen one (as scaled to the
  // frame), when asked for and the encoder said it.
  std::optional<double> psnrDb;
  // The U-Boot images around the slot, innermost first: CRCs updated, or
  // left as they were because they were wrong before.
  std::vector<ChecksumUpdate> checksums;
  std::string containerProblem;  // with kNotEditableInPlace: why, in a sentence
};

// The window's replacement: the first slot, PAL, written to "已修改.BIN".
// True when the modified image was written; only then does `image` become
// it. On any failure, the write included, `image` is untouched. A slot that
// ReasonsAgainstReplacing refuses (not one picture, or a still without an
// end code inside a larger image) is not replaced.
bool ReplaceBootPicture(ByteBuffer& image, const Text& picturePath);

// The same for a given slot of `image`, with options and the reason of a
// failure. A slot inside U-Boot images gets their CRCs rewritten where they
// were right before (see UpdateContainerChecksums); one that a container
// would not survive is refused before anything runs. For a file in MPEG
// packets the slot lies in their video (see PacketedVideo.h); the new stream
// then fills the slot with zero stuffing before its end code and goes back
// into the same packets. With an output path, `image` changes only once the
// file has been written; without one (the caller writes), once the new image
// is made.
ReplacementResult ReplaceSlotPicture(ByteBuffer& image, const PictureSlot& slot, const Text& picturePath,
                                     const ReplacementOptions& options);

// How a replacement of `slot` in `image` with `options` goes.
struct ReplacementPlan {
  std::int32_t budget = 0;         // the encoder's byte budget
  bool rewritesStillFile = false;  // the file becomes the new still, nothing after it
  bool inPackets = false;          // the stream goes back into the file's packets
};
ReplacementPlan PlanReplacement(ByteView image, const PictureSlot& slot, const ReplacementOptions& options);

// A still the encoder tool made in the work area.
struct EncodedStill {
  ReplacementError error = ReplacementError::kNone;
  ByteBuffer stream;             // one clean still within the budget; empty on an error
  std::optional<double> psnrDb;  // when asked for and the encoder said it
};

// Copies the picture into the work area and has the encoder tool make a
// still of it within `budget` bytes, by the options' encoder fields (ntsc,
// formatOptions, reportQuality, encoderShowMode); the stream is checked as
// CheckEncodedStream does. What an earlier run left is never taken.
EncodedStill EncodeInWorkArea(const Text& picturePath, std::int32_t budget, const ReplacementOptions& options);

// The encoder's command line: "<dir>eempge.exe -p -f <dir>2.JPG -o <dir>2.mpg
// -s <budget>" ("-n" for NTSC), paths quoted only when they hold blanks;
// then the format options, and "--report <dir>2.txt" when asked. The budget
// is the slot's length.
Text EncoderCommandLine(const PictureSlot& slot, bool ntsc, const std::vector<std::string>& formatOptions = {},
                        bool reportQuality = false);
// The same with a budget of its own.
Text EncoderCommandLine(std::int32_t budget, bool ntsc, const std::vector<std::string>& formatOptions = {},
                        bool reportQuality = false);

// Whether `stream` is one clean still that fits the slot: it begins with a
// sequence header code, its first end code is its last four bytes, and it
// is no longer than `budget`.
ReplacementError CheckEncodedStream(ByteView stream, std::int32_t budget);

}  // namespace bootlume
