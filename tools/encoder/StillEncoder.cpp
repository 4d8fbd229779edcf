// How a still is encoded; each step has its own file:
//  1. CostModel: every block is transformed once (luminance as frame and as
//     field blocks); DC and AC are then handled apart. Per macroblock and
//     quantiser, the trellis gives each block's AC bits and distortion
//     (cached per quantiser); DC levels follow a Viterbi search along each
//     prediction chain; frame or field DCT is chosen per macroblock by cost.
//     Distortion is squared error weighted by how much each component weighs
//     in R'G'B'.
//  2. RateSearch: sampled estimates locate the uniform quantiser that fits
//     for each intra VLC table and pick the table; a bisection on the
//     Lagrangian lambda then lets every macroblock choose among neighbouring
//     quantisers (a Viterbi search per row, quantiser changes paying their
//     bits); a second pass re-runs the trellis with the lambda found; a last
//     fill takes over macroblock choices of the plan just above the limit.
//  3. PictureWriter: the Plan is written exactly as counted, with a
//     decoder's reconstruction alongside.
//  4. Here: a final check falls back to the smallest stream should the
//     written stream ever be longer than allowed.
#include "tools/encoder/StillEncoder.h"

#include <algorithm>

#include "platform/WorkerPool.h"
#include "tools/encoder/CostModel.h"
#include "tools/encoder/PictureWriter.h"
#include "tools/encoder/Plan.h"
#include "tools/encoder/RateSearch.h"

namespace bootlume::encoder {

namespace {

// The format overrules the tuning where it leaves no choice.
EncoderTuning Allowed(EncoderTuning tuning, const SequenceFormat& format) {
  if (format.IsMpeg1()) {
    tuning.intraVlcFormat = 0;
    tuning.intraDcPrecision = 0;
    tuning.nonLinearScale = false;
    tuning.alternateScan = false;
  }
  if (format.IsProgressive()) tuning.dct = EncoderTuning::Dct::kFrame;
  return tuning;
}

bool IsPlane(const std::vector<std::uint8_t>& plane, int width, int height) {
  return plane.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// `plane` (width x height) in a plane of codedWidth x codedHeight, its last
// column and row repeated.
std::vector<std::uint8_t> PadPlane(const std::vector<std::uint8_t>& plane, int width, int height, int codedWidth,
                                   int codedHeight) {
  std::vector<std::uint8_t> padded(static_cast<std::size_t>(codedWidth) * static_cast<std::size_t>(codedHeight));
  for (int y = 0; y < codedHeight; ++y) {
    const std::uint8_t* in =
        plane.data() + static_cast<std::size_t>(std::min(y, height - 1)) * static_cast<std::size_t>(width);
    std::uint8_t* out = padded.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(codedWidth);
    std::copy(in, in + width, out);
    std::fill(out + width, out + codedWidth, in[width - 1]);
  }
  return padded;
}

std::vector<std::uint8_t> CropPlane(const std::vector<std::uint8_t>& plane, int codedWidth, int width, int height) {
  std::vector<std::uint8_t> cropped(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = plane.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(codedWidth);
    std::copy(in, in + width, cropped.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width));
  }
  return cropped;
}

picture::Planes420 Pad(const picture::Planes420& frame, int codedWidth, int codedHeight) {
  picture::Planes420 padded;
  padded.width = codedWidth;
  padded.height = codedHeight;
  padded.y = PadPlane(frame.y, frame.width, frame.height, codedWidth, codedHeight);
  padded.cb = PadPlane(frame.cb, frame.width / 2, frame.height / 2, codedWidth / 2, codedHeight / 2);
  padded.cr = PadPlane(frame.cr, frame.width / 2, frame.height / 2, codedWidth / 2, codedHeight / 2);
  return padded;
}

void Crop(picture::Planes420& picture, int width, int height) {
  if (picture.y.empty() || (picture.width == width && picture.height == height)) return;
  picture.y = CropPlane(picture.y, picture.width, width, height);
  picture.cb = CropPlane(picture.cb, picture.width / 2, width / 2, height / 2);
  picture.cr = CropPlane(picture.cr, picture.width / 2, width / 2, height / 2);
  picture.width = width;
  picture.height = height;
}

}  // namespace

SequenceFormat FormatOf(TvSystem system) {
  SequenceFormat format;
  if (system == TvSystem::kNtsc) {
    format.height = 480;
    format.frameRateCode = 5;  // 30 Hz
    format.videoFormat = 2;
    format.colourPrimaries = 6;  // SMPTE 170M; BT.601 matrix
    format.transferCharacteristics = 6;
    format.matrixCoefficients = 6;
  }
  return format;
}

EncodeResult EncodeStill(const picture::Planes420& frame, TvSystem system, std::int64_t budgetBytes,
                         const EncoderTuning& tuning) {
  return EncodeStill(frame, FormatOf(system), budgetBytes, tuning);
}

EncodeResult EncodeStill(const picture::Planes420& frame, const SequenceFormat& format, std::int64_t budgetBytes,
                         const EncoderTuning& requested) {
  EncodeResult result;
  if (*FormatProblem(format) != '\0') {
    result.status = EncodeStatus::kBadFormat;
    return result;
  }
  const int width = (format.width + 1) / 2 * 2, height = (format.height + 1) / 2 * 2;
  if (frame.width != width || frame.height != height || !IsPlane(frame.y, width, height) ||
      !IsPlane(frame.cb, width / 2, height / 2) || !IsPlane(frame.cr, width / 2, height / 2)) {
    result.status = EncodeStatus::kBadFrameSize;
    return result;
  }
  const EncoderTuning tuning = Allowed(requested, format);
  const int codedWidth = format.CodedWidth(), codedHeight = format.CodedHeight();
  picture::Planes420 padded;
  if (codedWidth != width || codedHeight != height) padded = Pad(frame, codedWidth, codedHeight);
  WorkerPool workers;  // every loop of this encode, on threads started once
  CostModel model(padded.y.empty() ? frame : padded, format, tuning, workers);
  RateSearch search(model, tuning);
  const Plan smallest = search.Smallest();
  if (smallest.bytes > budgetBytes) {
    result.status = EncodeStatus::kDoesNotFit;
  } else {
    const std::int64_t limit = std::min(budgetBytes, VbvBufferBytes(format));
    result = WritePicture(model, search.Best(limit), tuning.reconstruct);
    // The written stream must be what the plan counted; should it ever be
    // longer than allowed (or a fixed quantiser in the tuning not fit), the
    // smallest stream is delivered instead, with frame DCT as it was counted.
    if (static_cast<std::int64_t>(result.stream.size()) > limit) {
      model.UseFrameDct();
      result = WritePicture(model, smallest, tuning.reconstruct);
    }
    Crop(result.reconstruction, width, height);
  }
  result.smallestBytes = smallest.bytes;
  result.attempts = search.Attempts();
  return result;
}

}  // namespace bootlume::encoder
