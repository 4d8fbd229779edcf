// The texts of the window's message boxes, in Chinese like every text of the
// window: the replacement's failure box with its reason on a second line,
// and what a drop or a save that cannot be done says.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/PictureSlot.h"
#include "engine/PreviewPipeline.h"
#include "engine/ReplacementPipeline.h"
#include "engine/SlotContainers.h"
#include "platform/Text.h"

namespace bootlume {

inline constexpr std::string_view kFailureMessage = "修改开机画面失败，请重试！";
inline constexpr std::string_view kMessageTitle = "提示";
// The title the system's save dialog gives its question before replacing a file.
inline constexpr std::string_view kReplaceQuestionTitle = "确认另存为";

// The largest file a drop loads. Receiver and DVD firmware images are a few
// MiB to a few tens of MiB; whole flash dumps rarely exceed 128 MiB. The
// window holds the image, the modified copy and the copy read back at once.
inline constexpr std::int64_t kLargestImage = std::int64_t{256} << 20;

// A reason of FileFailureReason's in Chinese, without a closing full stop.
std::string ChineseFileReason(std::string_view reason);

// The failure box's second line for a replacement that failed with `error`
// on `slot` (the cause of a failed copy of `picturePath` is asked here, while
// the reason of the failed file operation is still the last one).
std::string ReplacementFailureReason(ReplacementError error, const PictureSlot& slot, const Text& picturePath);
// The same for a slot that must not be replaced, with ReasonsAgainstReplacing's
// Chinese clauses.
std::string RefusedSlotReason(const PictureSlot& slot, std::string_view reasons);

// The failure box's second line for a still that a container around it
// would not survive (kNotEditableInPlace): the compressed part it lies in,
// or the U-Boot image it runs over, named.
std::string ContainerRefusalReason(const SlotSurroundings& around);
// What a successful replacement left as it was: the U-Boot images around the
// slot whose CRCs were already wrong. Empty when there are none.
std::string ChecksumsLeftMessage(const std::vector<ChecksumUpdate>& updates);
// The compressed and flash file system parts of an image with no boot
// picture, each with the tool that unpacks it, as a line for the preview's
// failure message; empty when there are none.
std::string PackedPartsLine(const std::vector<PackedPart>& parts);

// Why nothing was loaded from a dropped file: `readFailure` is the reason of
// the failed read (FileFailureReason's words).
std::string DropFailureMessage(std::string_view readFailure);
// Several files dropped at once.
std::string SeveralFilesMessage();
// The dropped file was read but its boot picture cannot be shown.
std::string PreviewFailureMessage(PreviewError error);

// A save with nothing to save.
std::string NothingToSaveMessage(bool picture);
// The question before a save replaces an existing file of the fixed name.
std::string ReplaceQuestion(std::string_view name);
// A save that could not be written, with the reason of the failed write.
std::string SaveFailureMessage(bool picture, std::string_view name, std::string_view writeFailure);

}  // namespace bootlume
