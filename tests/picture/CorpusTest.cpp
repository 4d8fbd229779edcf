// The corpus of photos and wallpapers that scripts/fetch-corpus.sh downloads
// from Debian (skipped, with the reason, only when it cannot be fetched): each
// picture reads as ImageMagick reads it and goes through the encoder's whole
// picture pipeline; the cut-off JPEG is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "picture/ReadPicture.h"
#include "picture/ResizeRgb.h"
#include "picture/ToPlanes420.h"
#include "tests/picture/Corpus.h"
#include "tests/picture/PictureFixtures.h"
#include "tests/support/TestSupport.h"

namespace bootlume::picture::test {
namespace {

using bootlume::test::HaveProgram;

class CorpusPicture : public testing::TestWithParam<const char*> {};

// Photos are compared whole with ImageMagick's decoding; the large
// wallpapers (ImageMagick takes seconds on them) only go through the
// pipeline, their decoding being the same code as the photos'.
TEST_P(CorpusPicture, ReadsAsImageMagickReadsItAndGoesThroughThePipeline) {
  const Corpus& corpus = FetchedCorpus();
  if (corpus.folder.empty()) GTEST_SKIP() << corpus.whyNot;
  const std::string path = corpus.folder + "/" + GetParam();
  const ReadResult ours = ReadPicture(path);
  ASSERT_EQ(ours.status, ReadStatus::kOk) << ours.detail;
  constexpr std::size_t kComparedPixels = 2'500'000;
  if (HaveProgram("convert") && ours.image.pixels.size() / 3 <= kComparedPixels) {
    const auto oracle = DecodeWithImageMagick(path);
    ASSERT_TRUE(oracle.has_value());
    EXPECT_GE(Psnr(ours.image, *oracle), 50.0);
  }
  const ReadResult reduced = ReadPicture(path, 720, 576);
  ASSERT_EQ(reduced.status, ReadStatus::kOk) << reduced.detail;
  EXPECT_GE(reduced.image.width, std::min(ours.image.width, 1440));
  EXPECT_GE(reduced.image.height, std::min(ours.image.height, 1152));
  const Planes420 planes = ToPlanes420(ResizeRgb(reduced.image, 720, 576));
  EXPECT_EQ(planes.y.size(), 720u * 576u);
  EXPECT_EQ(planes.cb.size(), 360u * 288u);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusPicture, testing::ValuesIn(kCorpusPictures),
                         [](const auto& info) { return CorpusTestName(info.param); });

TEST(Corpus, CutOffJpegIsRefused) {
  const Corpus& corpus = FetchedCorpus();
  if (corpus.folder.empty()) GTEST_SKIP() << corpus.whyNot;
  const std::string path = corpus.folder + "/truncated.jpg.bad";
  ASSERT_TRUE(std::filesystem::exists(path)) << path;
  const ReadResult result = ReadPicture(path, 720, 576);
  EXPECT_EQ(result.status, ReadStatus::kCannotOpen);
  EXPECT_FALSE(result.detail.empty());
}

}  // namespace
}  // namespace bootlume::picture::test
