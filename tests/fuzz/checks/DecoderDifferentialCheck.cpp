// The decoder core against libavcodec on an arbitrary stream, at native size.
// Properties: the core either refuses with a reason or gives a picture of
// the size the sequence announces, every plane of the chroma format's size;
// and where libavcodec decodes the same input without reporting any error,
// the two pictures have one size and agree within 40 dB in every plane.
#include <cmath>
#include <string>

#include "tests/decoder/LibavcodecDecoder.h"
#include "tests/decoder/PictureCompare.h"
#include "tests/fuzz/checks/FuzzChecks.h"
#include "tools/decoder/PictureDecoder.h"
#include "tools/decoder/StreamSurvey.h"

namespace bootlume::fuzz {
namespace {

constexpr double kMinimumPsnr = 40;

bool PlaneHasSize(const decoder::Plane& plane, int width, int height) {
  return plane.width == width && plane.height == height && plane.stride >= width && plane.rows >= height;
}

}  // namespace

CheckResult CheckDecoderDifferential(ByteView input) {
  const decoder::StreamBytes stream(input.data(), input.size());
  const decoder::StreamSurvey survey = decoder::SurveyStream(stream);
  if (!survey.sequenceHeader || !decoder::IsSupportedPictureSize(survey.width, survey.height) ||
      !survey.hasPicture) {
    return CheckResult::Pass();  // refused before decoding, as the tool does
  }
  const decoder::DecodedPicture ours = decoder::DecodeFirstPicture(stream, survey);
  if (!ours.picture && ours.failure.empty()) return CheckResult::Fail("no picture and no reason");
  if (ours.picture) {
    const decoder::YCbCrPicture& picture = *ours.picture;
    const int shiftX = picture.chromaFormat == decoder::kChroma444 ? 0 : 1;
    const int shiftY = picture.chromaFormat == decoder::kChroma420 ? 1 : 0;
    const int chromaWidth = (survey.width + shiftX) >> shiftX;
    const int chromaHeight = (survey.height + shiftY) >> shiftY;
    if (!PlaneHasSize(picture.y, survey.width, survey.height) ||
        !PlaneHasSize(picture.cb, chromaWidth, chromaHeight) || !PlaneHasSize(picture.cr, chromaWidth, chromaHeight)) {
      return CheckResult::Fail("the picture's planes are not of the announced size");
    }
  }

  const std::optional<decoder::test::LibavcodecPicture> theirs = decoder::test::DecodeWithLibavcodec(stream);
  if (!theirs || !theirs->clean) return CheckResult::Pass();
  if (!ours.picture) return CheckResult::Fail("refused what libavcodec decodes cleanly: " + ours.failure);
  const decoder::YCbCrPicture& picture = *ours.picture;
  if (picture.chromaFormat != theirs->picture.chromaFormat || picture.y.width != theirs->picture.y.width ||
      picture.y.height != theirs->picture.y.height) {
    return CheckResult::Fail("libavcodec's picture has another size or chroma format");
  }
  for (int plane = 0; plane < 3; ++plane) {
    const double psnr = decoder::test::PlanePsnr(picture, theirs->picture, plane);
    if (!(psnr >= kMinimumPsnr)) {
      return CheckResult::Fail("plane " + std::to_string(plane) + " differs from libavcodec's: " +
                               std::to_string(psnr) + " dB");
    }
  }
  return CheckResult::Pass();
}

}  // namespace bootlume::fuzz
