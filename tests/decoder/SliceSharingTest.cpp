// A large picture's slices are decoded in runs on several threads. However
// many runs there are, the picture is the one its slices make decoded one
// after another, as libmpeg2 decodes them, also where damage makes slices
// overlap, run on into other rows or come out of order in their row.
// (libavcodec reports such slices as errors and conceals some of what they
// overlap.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/WorkerPool.h"
#include "tests/decoder/DecoderFixtures.h"
#include "tests/decoder/Oracles.h"
#include "tests/decoder/PictureCompare.h"
#include "tests/decoder/SyntheticStream.h"
#include "tools/decoder/PictureDecoder.h"

namespace bootlume::decoder::test {
namespace {

constexpr double kLikeLibmpeg2 = 40.0;

struct OddSlices {
  const char* name;
  std::function<std::vector<std::uint8_t>()> make;
};

void PrintTo(const OddSlices& slices, std::ostream* out) { *out << slices.name; }

// A still of width x height whose slices `layout` places, given the
// picture's width and height in macroblocks.
std::vector<std::uint8_t> Still(int width, int height, bool mpeg1,
                                const std::function<std::vector<MacroblockSpan>(int, int)>& layout) {
  SyntheticStill still;
  still.width = width;
  still.height = height;
  still.mpeg1 = mpeg1;
  still.slices = layout((width + 15) / 16, (height + 15) / 16);
  return MakeSyntheticStill(still);
}

// Each row but the first starts with a slice of one macroblock; the rest of
// its first half only comes from the row above, whose second slice runs on
// over it.
std::vector<MacroblockSpan> RunningOn(int mbWidth, int mbHeight) {
  std::vector<MacroblockSpan> slices;
  for (int row = 0; row < mbHeight; ++row) {
    const int start = row * mbWidth;
    slices.push_back({start, start + (row == 0 ? mbWidth / 2 : 1)});
    slices.push_back({start + mbWidth / 2, std::min(start + mbWidth + mbWidth / 2, mbWidth * mbHeight)});
  }
  return slices;
}

// Each row's second half comes before its first half.
std::vector<MacroblockSpan> HalvesSwapped(int mbWidth, int mbHeight) {
  std::vector<MacroblockSpan> slices;
  for (int row = 0; row < mbHeight; ++row) {
    const int start = row * mbWidth;
    slices.push_back({start + mbWidth / 2, start + mbWidth});
    slices.push_back({start, start + mbWidth / 2});
  }
  return slices;
}

class SliceSharing : public testing::TestWithParam<OddSlices> {};

TEST_P(SliceSharing, PictureDoesNotDependOnHowManyRunsItsSlicesAreSharedInto) {
  const std::vector<std::uint8_t> bytes = GetParam().make();
  const StreamSurvey survey = SurveyStream(bytes);
  WorkerPool oneRun(1);
  const DecodedPicture serial = DecodeFirstPicture(bytes, survey, oneRun);
  ASSERT_TRUE(serial.picture) << serial.failure;
  const YCbCrPicture& picture = *serial.picture;
  if (bootlume::test::HaveProgram("mpeg2dec")) {
    bootlume::test::TempDirectory work;
    const std::string path = work / "still.m2v";
    bootlume::test::WriteFileBytes(path, ByteView(bytes.data(), bytes.size()));
    const std::optional<YCbCrPicture> libmpeg2 =
        Mpeg2decPlanes(path, work.Path().string(), picture.y.width, picture.y.height, picture.chromaFormat);
    ASSERT_TRUE(libmpeg2) << "mpeg2dec did not decode it";
    for (int p = 0; p < 3; ++p) EXPECT_GE(PlanePsnr(picture, *libmpeg2, p), kLikeLibmpeg2) << "plane " << p;
  }
  for (std::size_t runs = 2; runs <= 4; ++runs) {
    WorkerPool workers(runs);
    const DecodedPicture shared = DecodeFirstPicture(bytes, survey, workers);
    ASSERT_TRUE(shared.picture) << shared.failure;
    for (int p = 0; p < 3; ++p) {
      const double psnr = PlanePsnr(*shared.picture, picture, p);
      EXPECT_TRUE(std::isinf(psnr)) << runs << " runs, plane " << p << ": " << psnr << " dB";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, SliceSharing,
    testing::Values(OddSlices{"Mpeg1SlicesRunningOnIntoTheNextRow", [] { return Still(1280, 720, true, RunningOn); }},
                    OddSlices{"Mpeg2SlicesRunningOnIntoTheNextRow", [] { return Still(1280, 720, false, RunningOn); }},
                    OddSlices{"Mpeg2RowsWithTheirHalvesSwapped", [] { return Still(1280, 720, false, HalvesSwapped); }},
                    OddSlices{"FieldPairWithTheirRowsHalvesSwapped",
                              [] {
                                const std::vector<std::uint8_t> field = Still(1920, 544, false, HalvesSwapped);
                                const ByteView bytes(field.data(), field.size());
                                const ByteBuffer pair = ComposeFieldPair(bytes, bytes);
                                return std::vector<std::uint8_t>(pair.begin(), pair.end());
                              }}),
    [](const testing::TestParamInfo<OddSlices>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bootlume::decoder::test
