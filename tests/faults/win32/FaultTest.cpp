// Faults as Windows has them, through the pipelines with the real tools: an
// output that cannot be written (its folder gone, held open by another
// process, a read-only folder) and a tool killed mid-run. In every case the
// earlier file stays whole, no temporary file is left, and the loaded image
// is untouched unless the splice was done.
#include <windows.h>

#include <filesystem>
#include <string>

#include "engine/PreviewPipeline.h"
#include "engine/ReplacementPipeline.h"
#include "platform/Files.h"
#include "tests/engine/PipelineFixture.h"
#include "tests/support/win32/BackgroundProgram.h"

namespace bootlume {
namespace {

namespace fs = std::filesystem;
using test::TemporariesOf;

// Builds on PipelineTest's setup, adding the demo firmware and a bitmap test card as the picture
// to put in.
class WindowsFaults : public test::PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    demo_ = test::ReadFileBytes(test::DemoFirmwarePath());
    ASSERT_TRUE(FindPictureSlot(demo_).IsValid());
    picture_ = test::DemoPicturePath("testcard.bmp");
  }
  void TearDown() override {
    ::SetEnvironmentVariableW(L"BOOTLUME_PROBE_TOOL", nullptr);
    PipelineTest::TearDown();
  }

  // Puts the probe in place of a tool of the work area, acting as `mode`
  // says; the real tool stays beside it as "real-<name>".
  void ReplaceToolWithProbe(const char* name, const wchar_t* mode) {
    // The real tool is saved before the probe goes in and RestoreTool copies it back, so the two
    // calls must alternate, or the probe would overwrite the saved copy.
    ASSERT_TRUE(CopyFileTo(WorkFile(name), WorkFile(("real-" + std::string(name)).c_str())));
    ASSERT_TRUE(CopyFileTo(Text(test::ProbePath()), WorkFile(name)));
    ::SetEnvironmentVariableW(L"BOOTLUME_PROBE_TOOL", mode);
  }
  void RestoreTool(const char* name) {
    ASSERT_TRUE(CopyFileTo(WorkFile(("real-" + std::string(name)).c_str()), WorkFile(name)));
  }

  ByteBuffer demo_;
  std::string picture_;
};

TEST_F(WindowsFaults, AnOutputThatCannotBeWrittenKeepsTheEarlierFileAndLeavesNoTemporary) {
  const ByteBuffer earlier = ByteBuffer::FromString("the earlier image, whole");
  test::TempDirectory saves;
  const std::string held = saves / kModifiedImageName;
  test::WriteFileBytes(held, earlier);
  // A probe in the background holds the earlier file open, with saves/ready named as its ready
  // file, and Started must hold before the cases run.
  test::BackgroundProgram holder({test::ProbePath(), "hold", held, saves / "ready", "read"}, saves / "ready");
  ASSERT_TRUE(holder.Started());
  // The read-only folder comes from the environment of the test run; without it, that case fails
  // instead of being skipped.
  const char* readOnlyFolder = std::getenv("BOOTLUME_READ_ONLY_FOLDER");

  const struct {
    const char* what;
    std::string folder;
  } cases[] = {
      {"its folder missing", saves / "gone"},
      {"held open by another process", saves.Path().string()},
      {"in a read-only folder", readOnlyFolder != nullptr ? readOnlyFolder : ""},
  };
  for (const auto& c : cases) {
    if (c.folder.empty()) {
      ADD_FAILURE() << c.what << ": needs the read-only folder that the test run makes (ctest)";
      continue;
    }
    const std::string output = test::Utf8(test::FsPath(c.folder) / test::FsPath(kModifiedImageName));
    // Whether an earlier file exists decides the check: it must stay unchanged, or else the folder
    // must not have been created.
    const bool hadEarlier = fs::exists(test::FsPath(output));
    const ByteBuffer before = hadEarlier ? test::ReadFileBytes(output) : ByteBuffer();
    ByteBuffer image = demo_;
    ReplacementOptions options;
    options.outputPath = Text(output);
    options.encoderShowMode = kShowHidden;
    EXPECT_EQ(ReplaceSlotPicture(image, FindPictureSlot(image), Text(picture_), options).error,
              ReplacementError::kCannotWrite)
        << c.what;
    if (hadEarlier) {
      EXPECT_EQ(test::ReadFileBytes(output), before) << c.what;
    } else {
      EXPECT_FALSE(fs::exists(test::FsPath(c.folder))) << c.what << ": the folder was made";
    }
    // Temporaries are looked for only where the folder exists.
    if (fs::exists(test::FsPath(c.folder))) {
      EXPECT_EQ(TemporariesOf(test::FsPath(c.folder), kModifiedImageName), "") << c.what;
    }
  }
  // After all cases, the held file still has its earlier bytes.
  EXPECT_EQ(test::ReadFileBytes(held), earlier);
}

TEST_F(WindowsFaults, AToolKilledMidRunChangesNothing) {
  const ByteBuffer earlier = ByteBuffer::FromString("the earlier image, whole");
  // With no outputPath set, the image goes to Here(kModifiedImageName), so the earlier file is
  // planted there.
  test::WriteFileBytes(Here(kModifiedImageName), earlier);
  // Puts the demo's stream in the work directory as stream.m2v, beside the tools the probe
  // replaces.
  test::WriteFileBytes(Work("stream.m2v"), ExtractPictureStream(demo_, FindPictureSlot(demo_)));
  const struct {
    const char* what;
    const wchar_t* mode;
  } cases[] = {
      {"half a stream written in place, then killed", L"half"},
      {"the real encoder, killed as it runs", L"real"},
  };
  for (const auto& c : cases) {
    // The status file is removed first, so a 137 read afterwards comes from this case's kill.
    fs::remove(test::FsPath(Work("status")));
    ReplaceToolWithProbe(kEncoderToolName, c.mode);
    ByteBuffer image = demo_;
    ReplacementOptions options;
    options.encoderShowMode = kShowHidden;
    EXPECT_NE(ReplaceSlotPicture(image, FindPictureSlot(image), Text(picture_), options).error, ReplacementError::kNone)
        << c.what;
    EXPECT_EQ(image, demo_) << c.what;
    EXPECT_EQ(test::ReadFileBytes(Here(kModifiedImageName)), earlier) << c.what;
    EXPECT_EQ(TemporariesOf(cwd_.Path(), kModifiedImageName), "") << c.what;
    EXPECT_EQ(TemporariesOf(test::FsPath(WorkDirectory().String()), kReplacementStreamName), "") << c.what;
    // 137, with no newline, is the status recorded for the killed tool.
    EXPECT_EQ(test::ReadFileBytes(Work("status")), ByteBuffer::FromString("137")) << c.what << ": not killed";
    RestoreTool(kEncoderToolName);
  }

  // The same two modes against the decoder, where the preview must give no picture and an empty
  // JPEG.
  for (const auto& c : cases) {
    fs::remove(test::FsPath(Work("status")));
    ReplaceToolWithProbe(kDecoderToolName, c.mode);
    const Preview preview = PreviewSlotPicture(demo_, FindPictureSlot(demo_));
    EXPECT_EQ(preview.error, PreviewError::kDecoderGaveNoPicture) << c.what;
    EXPECT_TRUE(preview.jpeg.empty()) << c.what;
    EXPECT_EQ(test::ReadFileBytes(Work("status")), ByteBuffer::FromString("137")) << c.what << ": not killed";
    RestoreTool(kDecoderToolName);
  }
}

}  // namespace
}  // namespace bootlume
