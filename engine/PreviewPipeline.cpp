/*
 * Makes a preview by writing a slot's stream to a work file, running the decoder tool on it and
 * reading back the JPEG it writes. PreviewBootPictureOf first unwraps a file of MPEG packets, so
 * that the slot is found in the video they carry, and PreviewBootPicture keeps only the bytes.
 * Each failure returns at once with its own error and no picture.
 */
#include "engine/PreviewPipeline.h"

#include "engine/PacketedVideo.h"
#include "platform/CommandLine.h"
#include "platform/Files.h"
#include "platform/Processes.h"
#include "workarea/WorkArea.h"

namespace bootlume {

Text DecoderCommandLine() {
  // Asks for one image of the stream's first instant, scaled to 720x480, and overwrites any file
  // already there (-y).
  return ConcatText({QuoteArgument(WorkFile(kDecoderToolName)), " -i ", QuoteArgument(WorkFile(kPreviewStreamName)),
                     " -y -f image2 -t 0.001 -s 720x480 ", QuoteArgument(WorkFile(kPreviewPictureName))});
}

ByteBuffer PreviewBootPicture(ByteView image) { return PreviewBootPictureOf(image).jpeg; }

Preview PreviewBootPictureOf(ByteView image) {
  const std::optional<PacketedVideo> packets = ReadPacketedVideo(image);
  const ByteView video = VideoOf(image, packets);
  return PreviewSlotPicture(video, FindPictureSlot(video));
}

Preview PreviewSlotPicture(ByteView image, const PictureSlot& slot) {
  if (!slot.IsValid()) return {{}, PreviewError::kNoPicture};
  if (!WorkAreaIsUsable()) return {{}, PreviewError::kWorkAreaUnusable};
  const WorkAreaOperation operation;
  // A picture left by an earlier preview must never stand in for this one.
  RemoveFile(WorkFile(kPreviewPictureName));
  // The stream handed over gets an end code even when the slot has none (see
  // ExtractPictureStream).
  if (!WriteWholeFile(WorkFile(kPreviewStreamName), ExtractPictureStream(image, slot))) {
    return {{}, PreviewError::kWorkAreaUnusable};
  }
  ProgramExit decoder;
  if (!RunCommandLine(DecoderCommandLine(), true, kShowHidden, decoder)) return {{}, PreviewError::kDecoderDidNotRun};
  // A failed decoder's output is never shown, whatever it left.
  if (!decoder.Succeeded()) return {{}, PreviewError::kDecoderGaveNoPicture};
  ByteBuffer jpeg = ReadWholeFile(WorkFile(kPreviewPictureName));
  // A decoder that exits well but writes nothing still gives no picture.
  if (jpeg.empty()) return {{}, PreviewError::kDecoderGaveNoPicture};
  return {std::move(jpeg), PreviewError::kNone};
}

}  // namespace bootlume
