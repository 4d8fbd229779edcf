#include "ui/Handlers.h"

#include <optional>
#include <string>

#include "engine/PacketedVideo.h"
#include "engine/PreviewPipeline.h"
#include "engine/ReplacementPipeline.h"
#include "engine/SlotContainers.h"
#include "engine/SlotDescription.h"
#include "platform/ByteOperations.h"
#include "platform/FileFailure.h"
#include "platform/FileStates.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "ui/WindowMessages.h"
#include "workarea/WorkArea.h"

namespace bootlume {

ByteBuffer LoadedImage;

namespace {

constexpr std::string_view kSavedPictureName = "图片.jpg";
constexpr std::int32_t kMessageStyle = kMessageIconExclamation | kMessageOk;

// The window's own replacements since the image was loaded: the slot as first
// found, the image before the first of them, and the bytes the window last
// wrote into the slot (its new stream, then FF). A search for the slot now
// ends at the new stream's own end code, but the FF after it is the old
// slot's room: while the slot holds exactly what the window wrote, the next
// replacement starts again from the image as it was before (the slot as
// first found, and the CRCs of the containers around it as they were).
struct OwnReplacement {
  PictureSlot slot;
  ByteBuffer original;
  ByteBuffer written;
};
std::optional<OwnReplacement> ownReplacement;

// Shows the busy indicator while a conversion tool runs.
class BusyScope {
 public:
  explicit BusyScope(MainForm& form) : busy_(form.busy) {
    if (busy_ != nullptr) busy_->Begin();
  }
  ~BusyScope() {
    if (busy_ != nullptr) busy_->End();
  }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  BusyIndicator* busy_;
};

void ShowMessage(const std::string& message) { ShowMessageBox(Text(message), kMessageStyle, kMessageTitle); }

// The same once the event is over: for a message about a drop.
void ShowMessageLater(MainForm& form, const std::string& message) {
  if (form.later == nullptr) {
    ShowMessage(message);
  } else {
    form.later->Post([message] { ShowMessage(message); });
  }
}

// The bytes of `slot` in `image`, or in its video when it is MPEG packets.
ByteBuffer SlotBytes(ByteView image, const PictureSlot& slot) {
  return MiddleBytes(VideoOf(image, ReadPacketedVideo(image)), slot.start, slot.length);
}

// The image a replacement works on: the loaded one, or the one before the
// window's own earlier replacements while their picture is still there.
const ByteBuffer& ImageToReplaceIn() {
  if (ownReplacement && SlotBytes(LoadedImage, ownReplacement->slot) == ownReplacement->written) {
    return ownReplacement->original;
  }
  return LoadedImage;
}

// What a replacement gives the user to read: the reason for the failure box,
// or, after a success, what it left as it was.
struct ReplacementOutcome {
  std::string failure;  // empty on success
  std::string notice;   // CRCs that were wrong before and are left so
};

// Puts the picture at `path` into the loaded image and writes "已修改.BIN";
// the loaded image changes only when all of that succeeded.
ReplacementOutcome ReplaceLoadedPicture(const Text& path) {
  const ByteBuffer& before = ImageToReplaceIn();
  ByteBuffer image = before;  // a copy: the loaded image changes only on success
  const std::optional<PacketedVideo> packets = ReadPacketedVideo(image);
  const PictureSlot slot = FindPictureSlot(VideoOf(image, packets));
  // The command line's judgement: a slot that is not one picture, or a still
  // without an end code inside an image, is never overwritten.
  if (slot.IsValid()) {
    if (const std::string reasons = ReasonsAgainstReplacing(VideoOf(image, packets), slot, Wording::kChinese);
        !reasons.empty()) {
      return {RefusedSlotReason(slot, reasons), {}};
    }
  }
  const ReplacementResult result = ReplaceSlotPicture(image, slot, path, ReplacementOptions());
  if (result.error == ReplacementError::kNotEditableInPlace) {
    return {ContainerRefusalReason(SurroundingsOf(FindContainers(image), slot)), {}};
  }
  if (result.error != ReplacementError::kNone) return {ReplacementFailureReason(result.error, slot, path), {}};
  ByteBuffer original = &before == &LoadedImage ? std::move(LoadedImage) : std::move(ownReplacement->original);
  ownReplacement = OwnReplacement{slot, std::move(original), SlotBytes(image, slot)};
  LoadedImage = std::move(image);
  return {{}, ChecksumsLeftMessage(result.checksums)};
}

// Writes `bytes` under the fixed `name` into the folder the dialog has just
// chosen (the current directory). The dialog asked before replacing the name
// chosen in it, not this one: unless that was this very file, ask here.
void SaveUnderFixedName(const FileDialog& dialog, std::string_view name, ByteView bytes, bool picture) {
  const Text target(name);
  const std::optional<FileIdentity> existing = IdentifyFile(target);
  if (existing && IdentifyFile(dialog.FileName()) != existing &&
      ShowMessageBox(Text(ReplaceQuestion(name)), kMessageYesNo | kMessageIconExclamation | kMessageDefaultSecond,
                     kReplaceQuestionTitle) != kButtonYes - 1) {
    return;
  }
  if (!WriteWholeFile(target, bytes)) ShowMessage(SaveFailureMessage(picture, name, FileFailureReason().View()));
}

}  // namespace

void OnWindowCreated(MainForm& form) {
  form.dropTarget.Register(form.window);
  form.dropTarget.acceptFiles = true;
  PrepareWorkArea();
}

void OnWindowDestroying(MainForm&) { RemoveWorkArea(); }

void OnGotFile(MainForm& form, const Text& path) {
  // The old image goes even when the new one cannot be read.
  ownReplacement.reset();
  LoadedImage = ByteBuffer();
  std::string problem;
  if (path.View().find("\r\n") != std::string_view::npos) {
    problem = SeveralFilesMessage();
  } else {
    LoadedImage = ReadWholeFile(path, kLargestImage);
    if (LoadedImage.empty()) problem = DropFailureMessage(FileFailureReason().View());
  }
  Preview preview;
  if (problem.empty()) {
    BusyScope busy(form);
    preview = PreviewBootPictureOf(LoadedImage);
  }
  form.pictureBox.SetPicture(preview.jpeg);
  if (!problem.empty()) {
    ShowMessageLater(form, problem);
  } else if (preview.error == PreviewError::kNoPicture) {
    // A still in a compressed part is there, but cannot be reached.
    const std::string packed = PackedPartsLine(FindContainers(LoadedImage).packedParts);
    ShowMessageLater(form, PreviewFailureMessage(preview.error) + (packed.empty() ? "" : "\n" + packed));
  } else if (preview.error != PreviewError::kNone) {
    ShowMessageLater(form, PreviewFailureMessage(preview.error));
  }
}

void OnOpenPictureClicked(MainForm& form) {
  form.fileDialog.SetKind(kOpenDialog);
  form.fileDialog.SetFilter("jpg| *.jpg");
  if (!form.fileDialog.Open()) return;
  const Text path = form.fileDialog.FileName();
  ReplacementOutcome outcome;
  ByteBuffer picture;
  {
    BusyScope busy(form);
    outcome = ReplaceLoadedPicture(path);
    // The picture shown comes from the file as written and read back.
    if (outcome.failure.empty()) picture = PreviewBootPicture(ReadWholeFile(kModifiedImageName));
  }
  if (!outcome.failure.empty()) {
    ShowMessage(std::string(kFailureMessage) + "\n" + outcome.failure);
    return;
  }
  form.pictureBox.SetPicture(picture);
  if (!outcome.notice.empty()) ShowMessage(outcome.notice);
}

void OnSavePictureClicked(MainForm& form) {
  const ByteBuffer bytes = form.pictureBox.Picture();
  if (bytes.empty()) {
    ShowMessage(NothingToSaveMessage(true));
    return;
  }
  form.fileDialog.SetKind(kSaveDialog);
  form.fileDialog.SetFilter("图片|.*jpg");
  if (!form.fileDialog.Open()) return;
  // The chosen name is not used: the dialog has moved the current directory
  // to the chosen folder, and the picture goes there under its fixed name.
  SaveUnderFixedName(form.fileDialog, kSavedPictureName, bytes, true);
}

void OnSaveImageClicked(MainForm& form) {
  if (LoadedImage.empty()) {
    ShowMessage(NothingToSaveMessage(false));
    return;
  }
  form.fileDialog.SetKind(kSaveDialog);
  form.fileDialog.SetFilter("数据|*.bin");
  if (!form.fileDialog.Open()) return;
  SaveUnderFixedName(form.fileDialog, kModifiedImageName, LoadedImage, false);
}

void ReleaseGlobals() {
  LoadedImage = ByteBuffer();
  ownReplacement.reset();
  ReleaseWorkDirectory();
}

}  // namespace bootlume
