// The decoder core against libavcodec and libmpeg2 on an arbitrary stream, at
// native size. Properties: the core either refuses with a reason or gives a
// picture of the size the sequence announces, every plane of the chroma
// format's size, and the same whether a large picture's slices are decoded in
// one run or in as many as the decoder ever shares them into (one per core,
// up to four: here on any machine); and where libavcodec decodes the same
// input without reporting any error, warning or concealment, the two pictures
// have one size and agree within 40 dB in every plane, unless libmpeg2
// (mpeg2dec's C code) agrees with the core within 40 dB instead, or the two
// of them disagree with each other there: in every 8x8 block where libavcodec
// and libmpeg2 agree (samples within 2) and neither clips (all samples within
// 1..254), the core must agree too (within 3). The decoders part ways, each
// in its own right, where arbitrary bytes give coefficients beyond what the
// inverse DCT is specified for: libavcodec does not saturate inverse-
// quantised coefficients to -2048..2047 as the standard does, both keep the
// first pass of their transforms in 16 bits and wrap round where its output
// lies far outside 0..255 (the core's transform stays exact there), and DC
// levels beyond their precision have no meaning at all (where the core finds
// one, nothing decides). Where libmpeg2 refuses the input (it is strict about
// marker bits, for one) nothing decides, and the input passes; so it does
// where slices stand where the syntax puts none (see SlicesInOrder).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "mpeg/StartCodes.h"
#include "platform/WorkerPool.h"
#include "tests/decoder/LibavcodecDecoder.h"
#include "tests/decoder/Oracles.h"
#include "tests/decoder/PictureCompare.h"
#include "tests/fuzz/checks/FuzzChecks.h"
#include "tests/support/TestSupport.h"
#include "tools/decoder/PictureDecoder.h"
#include "tools/decoder/StreamSurvey.h"

namespace bootlume::fuzz {
namespace {

constexpr double kMinimumPsnr = 40;
constexpr std::size_t kMostRuns = 4;

// Where two pictures of one size differ by more than kMinimumPsnr allows:
// the first such plane, or nothing.
std::string Disagreement(const decoder::YCbCrPicture& a, const decoder::YCbCrPicture& b) {
  for (int plane = 0; plane < 3; ++plane) {
    const double psnr = decoder::test::PlanePsnr(a, b, plane);
    if (!(psnr >= kMinimumPsnr))
      return "plane " + std::to_string(plane) + " differs by " + std::to_string(psnr) + " dB";
  }
  return "";
}

bool Identical(const decoder::YCbCrPicture& a, const decoder::YCbCrPicture& b) {
  for (int plane = 0; plane < 3; ++plane) {
    if (!std::isinf(decoder::test::PlanePsnr(a, b, plane))) return false;
  }
  return true;
}

// Whether the slices stand where the syntax puts them: each after a picture
// header (extensions and user data between) or another slice, and no
// extension or user data after a slice. libavcodec and libmpeg2 read on
// through a start code that cuts a slice short, where the core (rightly)
// stops, and libavcodec glues slices to the picture before.
bool SlicesInOrder(ByteView input) {
  std::uint8_t before = mpeg::kSequenceEndCode;
  for (auto code = mpeg::NextStartCode(input, 0); code; code = mpeg::NextStartCode(input, code->offset + 3)) {
    const bool extra = code->code == mpeg::kExtensionStartCode || code->code == mpeg::kUserDataCode;
    if (extra && mpeg::IsSliceCode(before)) return false;
    if (extra) continue;
    if (mpeg::IsSliceCode(code->code) && before != mpeg::kPictureStartCode && !mpeg::IsSliceCode(before)) {
      return false;
    }
    before = code->code;
  }
  return true;
}

// The first 8x8 block of a plane where `a` and `b` agree (every sample within
// 2 of each other, none of them clipped to 0 or 255) and `ours` does not
// (some sample more than 3 from a's), as "plane P block X,Y ..."; nothing
// when there is none.
std::string DisagreementWhereTheyAgree(const decoder::YCbCrPicture& ours, const decoder::YCbCrPicture& a,
                                       const decoder::YCbCrPicture& b) {
  for (int p = 0; p < 3; ++p) {
    const decoder::Plane& x = p == 0 ? ours.y : p == 1 ? ours.cb : ours.cr;
    const decoder::Plane& y = p == 0 ? a.y : p == 1 ? a.cb : a.cr;
    const decoder::Plane& z = p == 0 ? b.y : p == 1 ? b.cb : b.cr;
    for (int top = 0; top < x.height; top += 8) {
      for (int left = 0; left < x.width; left += 8) {
        int theirs = 0;
        int ours = 0;
        bool clipped = false;
        for (int row = top; row < std::min(top + 8, x.height); ++row) {
          for (int column = left; column < std::min(left + 8, x.width); ++column) {
            const int sampleA = y.Row(row)[column];
            const int sampleB = z.Row(row)[column];
            theirs = std::max(theirs, std::abs(sampleA - sampleB));
            ours = std::max(ours, std::abs(x.Row(row)[column] - sampleA));
            clipped = clipped || sampleA == 0 || sampleA == 255 || sampleB == 0 || sampleB == 255;
          }
        }
        if (theirs <= 2 && !clipped && ours > 3) {
          return "plane " + std::to_string(p) + " block " + std::to_string(left / 8) + "," + std::to_string(top / 8) +
                 " differs by " + std::to_string(ours) + " where libavcodec and libmpeg2 agree";
        }
      }
    }
  }
  return "";
}

bool PlaneHasSize(const decoder::Plane& plane, int width, int height) {
  return plane.width == width && plane.height == height && plane.stride >= width && plane.rows >= height;
}

}  // namespace

CheckResult CheckDecoderDifferential(ByteView input) {
  const decoder::StreamBytes stream(input.data(), input.size());
  const decoder::StreamSurvey survey = decoder::SurveyStream(stream);
  if (!survey.sequenceHeader || !decoder::IsSupportedPictureSize(survey.width, survey.height) || !survey.hasPicture) {
    return CheckResult::Pass();  // refused before decoding, as the tool does
  }
  WorkerPool mostRuns(kMostRuns);
  const decoder::DecodedPicture ours = decoder::DecodeFirstPicture(stream, survey, mostRuns);
  if (!ours.picture && ours.failure.empty()) return CheckResult::Fail("no picture and no reason");
  WorkerPool oneRun(1);
  const decoder::DecodedPicture serial = decoder::DecodeFirstPicture(stream, survey, oneRun);
  if (ours.picture.has_value() != serial.picture.has_value() ||
      (ours.picture && !Identical(*ours.picture, *serial.picture))) {
    return CheckResult::Fail("the picture is another one when its slices are decoded in one run");
  }
  if (ours.picture) {
    const decoder::YCbCrPicture& picture = *ours.picture;
    const int shiftX = picture.chromaFormat == decoder::kChroma444 ? 0 : 1;
    const int shiftY = picture.chromaFormat == decoder::kChroma420 ? 1 : 0;
    const int chromaWidth = (survey.width + shiftX) >> shiftX;
    const int chromaHeight = (survey.height + shiftY) >> shiftY;
    if (!PlaneHasSize(picture.y, survey.width, survey.height) || !PlaneHasSize(picture.cb, chromaWidth, chromaHeight) ||
        !PlaneHasSize(picture.cr, chromaWidth, chromaHeight)) {
      return CheckResult::Fail("the picture's planes are not of the announced size");
    }
  }

  // Blocks whose DC level lies beyond its precision show whatever each
  // decoder makes of them; the oracles' transforms may even wrap round
  // alike there, to a value in range.
  if (ours.dcBeyondRange) return CheckResult::Pass();
  const std::optional<decoder::test::LibavcodecPicture> theirs = decoder::test::DecodeWithLibavcodec(stream);
  if (!theirs || !theirs->clean || !SlicesInOrder(input)) return CheckResult::Pass();
  if (!ours.picture) return CheckResult::Fail("refused what libavcodec decodes cleanly: " + ours.failure);
  const decoder::YCbCrPicture& picture = *ours.picture;
  if (picture.chromaFormat != theirs->picture.chromaFormat || picture.y.width != theirs->picture.y.width ||
      picture.y.height != theirs->picture.y.height) {
    return CheckResult::Fail("libavcodec's picture has another size or chroma format");
  }
  const std::string libavcodec = Disagreement(picture, theirs->picture);
  if (libavcodec.empty()) return CheckResult::Pass();

  test::TempDirectory scratch;
  const std::string path = scratch / "input.m2v";
  test::WriteFileBytes(path, input);
  const std::optional<decoder::YCbCrPicture> libmpeg2 =
      decoder::test::Mpeg2decPlanes(path, scratch.Path().string(), survey.width, survey.height, picture.chromaFormat);
  if (!libmpeg2 || Disagreement(picture, *libmpeg2).empty()) return CheckResult::Pass();
  const std::string blocks = DisagreementWhereTheyAgree(picture, theirs->picture, *libmpeg2);
  if (blocks.empty()) return CheckResult::Pass();
  return CheckResult::Fail(blocks);
}

}  // namespace bootlume::fuzz
