// bootlume-cli on firmware whose stills lie in containers: U-Boot images
// that mkimage makes (and mkimage and dumpimage check after a replacement),
// SquashFS and JFFS2 images holding a boot picture file.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/PictureSlot.h"
#include "platform/ByteOperations.h"
#include "tests/encoder/EncoderTestSupport.h"
#include "tests/support/TestSupport.h"

namespace bootlume {
namespace {

namespace fs = std::filesystem;

// Concatenates the views in the order given; the tests use it to lay out payloads and whole
// firmware files byte by byte.
ByteBuffer Joined(std::initializer_list<ByteView> parts) {
  ByteBuffer joined;
  for (const ByteView part : parts) joined.Append(part);
  return joined;
}

// Builds `count` copies of one byte; with 0xFF it stands for erased flash before and between
// containers.
ByteBuffer Repeated(Byte value, int count) {
  ByteBuffer bytes;
  bytes.AppendRepeated(value, count);
  return bytes;
}

// Code-like bytes without start codes or signatures.
ByteBuffer Filler(int count) {
  ByteBuffer bytes;
  // Each byte is (i * 37) % 251 + 3, so it lies in 3..253 (i = 0 gives 3, i = 1 gives 40, i = 7
  // gives 11); it is never 0x00 or 0x01, so no 00 00 01 start-code prefix can form, and never
  // 0xFF.
  for (int i = 0; i < count; ++i) bytes.AppendRepeated(static_cast<Byte>((i * 37) % 251 + 3), 1);
  return bytes;
}

// 0x40000 is 262144, the offset the JSON report is expected to give for the U-Boot container.
constexpr int kImageOffset = 0x40000;

class ContainerCli : public testing::Test {
 protected:
  void SetUp() override {
    // If any tool is missing, GTEST_SKIP in SetUp skips the whole test body.
    for (const char* tool : {"mkimage", "dumpimage", "mksquashfs", "mkfs.jffs2", "ffmpeg", "python3"}) {
      if (!test::HaveProgram(tool)) GTEST_SKIP() << "needs " << tool << " (scripts/packages.txt)";
    }
    // The still is the picture stream cut out of the demo firmware; every test embeds these bytes
    // in a container of its own.
    const ByteBuffer demo = test::ReadFileBytes(test::DemoFirmwarePath());
    still_ = ExtractPictureStream(demo, FindPictureSlot(demo));
  }
  test::ProcessResult Run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), test::BinaryDir() + "/bootlume-cli");
    // Each fixture has its own temporary runtime directory, so CLI runs in one test do not share
    // that directory with other runs.
    return test::RunProgram(arguments, {"XDG_RUNTIME_DIR=" + runtime_.Path().string()});
  }
  // Every file a test writes lives under the fixture's temporary output directory.
  std::string Path(const std::string& name) const { return out_ / name; }

  // Writes each part to partN and joins the paths with ':', which is how mkimage takes several
  // data files for a multi-file image. Each call overwrites the part files and made.img, which is
  // why the result is read back into memory. The name goes through the shell unquoted by this
  // code, so callers pass it already quoted.
  ByteBuffer MkImage(const std::string& type, const std::vector<ByteBuffer>& parts,
                     const std::string& name = "'boot logo'") {
    std::string files;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const std::string part = Path("part" + std::to_string(i));
      test::WriteFileBytes(part, parts[i]);
      if (i > 0) files += ':';
      files += part;
    }
    // EXPECT rather than ASSERT because the function returns a value; a failed mkimage is recorded
    // and the test goes on with whatever made.img holds.
    EXPECT_EQ(test::RunShell("mkimage -A arm -O linux -T " + type + " -C none -a 0 -e 0 -n " + name + " -d " + files +
                             " " + Path("made.img") + " >/dev/null"),
              0);
    return test::ReadFileBytes(Path("made.img"));
  }
  // Erased flash, the image at 0x40000, more code after it.
  std::string FirmwareWith(const ByteBuffer& image, const std::string& name = "fw.bin") {
    // Layout: 0x40000 bytes of 0xFF, the image, then 5000 filler bytes, so the image is neither at
    // the file's start nor at its end.
    test::WriteFileBytes(Path(name), Joined({Repeated(0xFF, kImageOffset), image, Filler(5000)}));
    return Path(name);
  }
  bool ValidJson(const std::string& text) {
    test::WriteFileBytes(Path("info.json"), ByteBuffer::FromString(text));
    // json.tool exits with 0 only if the text parses as JSON.
    return test::RunShell("python3 -m json.tool " + Path("info.json") + " >/dev/null") == 0;
  }

  test::TempDirectory runtime_;
  test::TempDirectory out_;
  ByteBuffer still_;
};

// The replacement rewrites the CRCs; mkimage and dumpimage accept the image
// and extract the part, whose still FFmpeg decodes to the chosen picture.
TEST_F(ContainerCli, ReplaceInsideAUBootImageUpdatesItsCrcs) {
  // Filler on both sides keeps the still away from the start and the end of the image's data.
  const ByteBuffer payload = Joined({Filler(700), still_, Filler(300)});
  // `part` is the index given to dumpimage -p; in the multi case the payload is the second file,
  // so it is part 1.
  const struct {
    std::string type;
    ByteBuffer image;
    int part;
    const char* report;
  } cases[] = {
      {"firmware", MkImage("firmware", {payload}), 0, "  U-Boot image at 0x40000: data and header CRC updated\n"},
      {"kernel", MkImage("kernel", {payload}), 0, "  U-Boot image at 0x40000: data and header CRC updated\n"},
      {"multi", MkImage("multi", {Filler(1001), payload}), 1,
       "  U-Boot multi-file image at 0x40000: data and header CRC updated\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // fw.bin is rewritten for each case.
    const std::string firmware = FirmwareWith(c.image);
    const test::ProcessResult info = Run({"info", firmware, "--json"});
    EXPECT_TRUE(ValidJson(info.out)) << info.out;
    // The length must equal the whole mkimage output, header included.
    EXPECT_NE(info.out.find("\"containers\": [{\"kind\": \"uboot\", \"offset\": 262144, \"length\": " +
                            std::to_string(c.image.size()) + ", "),
              std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("\"checksums_right\": true}], \"editable_in_place\": true"), std::string::npos) << info.out;

    const test::ProcessResult replaced =
        Run({"replace", firmware, test::DemoPicturePath("skyline.bmp"), "-o", Path("new.bin")});
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_NE(replaced.out.find(c.report), std::string::npos) << replaced.out;
    EXPECT_EQ(replaced.err, "");
    const ByteBuffer written = test::ReadFileBytes(Path("new.bin"));
    // Equal sizes show the replacement was made in place.
    ASSERT_EQ(written.size(), test::ReadFileBytes(firmware).size());
    // MiddleBytes counts positions from one here, as the later calls also show, so position
    // kImageOffset + 1 is the image's first byte.
    test::WriteFileBytes(Path("image.img"), MiddleBytes(written, kImageOffset + 1, c.image.size()));
    EXPECT_NE(test::RunProgram({"mkimage", "-l", Path("image.img")}).out.find("Image Name:   boot logo"),
              std::string::npos);
    // Removing the previous case's output keeps a stale part.out from satisfying the checks below.
    fs::remove(Path("part.out"));
    ASSERT_EQ(test::RunShell("dumpimage -T " + c.type + " -p " + std::to_string(c.part) + " -o " + Path("part.out") +
                             " " + Path("image.img") + " >/dev/null"),
              0);
    const ByteBuffer part = test::ReadFileBytes(Path("part.out"));
    // The still is found again inside the extracted part and decoded at PAL size to prove it is a
    // valid picture.
    test::WriteFileBytes(Path("new.m2v"), ExtractPictureStream(part, FindPictureSlot(part)));
    const test::Decoded decoded = test::DecodeWithFfmpeg(Path("new.m2v"), 720, 576);
    ASSERT_TRUE(decoded.ok) << decoded.messages;
    // A fresh info run on the written firmware must find both CRCs right.
    EXPECT_EQ(Run({"info", Path("new.bin")}).out.find("CRC wrong"), std::string::npos);
  }
}

// A CRC already wrong is left as it was and said so, by info and replace;
// a still that runs past an image's end is refused and nothing is written.
TEST_F(ContainerCli, ACrcWrongBeforeIsLeftAndAStillAcrossAnImagesEndIsRefused) {
  const ByteBuffer image = MkImage("firmware", {Joined({Filler(700), still_, Filler(300)})});
  // Position 201 is index 200, past the 64-byte legacy U-Boot header and inside the 700 filler
  // bytes. Flipping bit 0x40 there spoils the data CRC but not the header CRC.
  const ByteBuffer wrong = ReplaceRange(image, 201, 1, ByteBuffer{static_cast<Byte>(image[200] ^ 0x40)});
  const std::string firmware = FirmwareWith(wrong);
  // Kept so the written file can be compared with the input outside the picture slot.
  const ByteBuffer original = test::ReadFileBytes(firmware);
  const test::ProcessResult info = Run({"info", firmware});
  EXPECT_NE(info.out.find("  in the U-Boot image \"boot logo\" at 0x40000: " + std::to_string(image.size()) +
                          " bytes, firmware, not compressed; header CRC right, data CRC wrong\n"),
            std::string::npos)
      << info.out;
  const test::ProcessResult replaced =
      Run({"replace", firmware, test::DemoPicturePath("skyline.bmp"), "-o", Path("new.bin")});
  ASSERT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(replaced.err,
            "bootlume-cli: warning: U-Boot image at 0x40000: not updated, header CRC right, data CRC wrong before the "
            "replacement; its CRCs are left as they were\n");
  const PictureSlot slot = FindPictureSlot(original);
  const ByteBuffer written = test::ReadFileBytes(Path("new.bin"));
  // With the slot's bytes cut from both files, everything else, the stale CRCs included, must
  // match byte for byte.
  EXPECT_EQ(ReplaceRange(written, slot.start, slot.length), ReplaceRange(original, slot.start, slot.length));

  // The image's data ends 1000 bytes before the still's end code.
  const ByteBuffer cut = MkImage("firmware", {Joined({Filler(700), MiddleBytes(still_, 1, still_.size() - 1000)})});
  // Those last 1000 bytes follow the image directly, so the still starts inside the container and
  // ends outside it.
  const std::string straddling = FirmwareWith(Joined({cut, MiddleBytes(still_, still_.size() - 999, 1000)}), "cut.bin");
  EXPECT_NE(Run({"info", straddling})
                .out.find("  cannot be replaced in place: the still runs past the end of the "
                          "U-Boot image at 0x40000"),
            std::string::npos);
  const test::ProcessResult refused =
      Run({"replace", straddling, test::DemoPicturePath("skyline.bmp"), "-o", Path("refused.bin")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("bootlume-cli: the still runs past the end of the U-Boot image at 0x40000 (its data "
                             "ends at 0x"),
            std::string::npos)
      << refused.err;
  // A refused replacement must not leave a partial output file.
  EXPECT_FALSE(fs::exists(Path("refused.bin")));
}

// An image named in a legacy code page, or with control characters, is
// shown with '?' for what is not UTF-8 text, in well-formed JSON.
TEST_F(ContainerCli, ImageNamesThatAreNotTextAreShownWithQuestionMarks) {
  // printf yields "logo", two bytes that are not valid UTF-8 and two control characters. Each of
  // those four bytes should come out as one '?'.
  const std::string firmware =
      FirmwareWith(MkImage("firmware", {Joined({Filler(700), still_})}, "\"$(printf 'logo\\271\\314\\001\\033')\""));
  const test::ProcessResult text = Run({"info", firmware});
  EXPECT_NE(text.out.find("  in the U-Boot image \"logo????\" at 0x40000: "), std::string::npos) << text.out;
  const test::ProcessResult json = Run({"info", firmware, "--json"});
  EXPECT_TRUE(ValidJson(json.out)) << json.out;
  EXPECT_NE(json.out.find("\"name\": \"logo????\""), std::string::npos) << json.out;
}

// SquashFS and JFFS2 images holding a boot picture file are named, with the
// tool that unpacks them, where no still can be found; one that keeps the
// file's bytes as they are shows the still, which is not replaced.
TEST_F(ContainerCli, FileSystemsHoldingABootPictureAreNamed) {
  // The picture file goes into a directory from which both file systems are built.
  fs::create_directory(Path("root"));
  test::WriteFileBytes(Path("root/bootlogo.mvi"), still_);
  ASSERT_EQ(test::RunShell("mksquashfs " + Path("root") + " " + Path("sq.img") + " -noappend -quiet >/dev/null"), 0);
  // -e sets the JFFS2 erase block size to 64 KiB.
  ASSERT_EQ(test::RunShell("mkfs.jffs2 -r " + Path("root") + " -o " + Path("jffs2.img") + " -e 0x10000"), 0);
  const ByteBuffer squashfs = test::ReadFileBytes(Path("sq.img")), jffs2 = test::ReadFileBytes(Path("jffs2.img"));
  const std::string firmware = Path("packed.bin");
  // 0x1000 filler bytes put SquashFS at 0x1000 (4096), and the 0xFF padding brings JFFS2 to
  // 0x20000 (131072).
  test::WriteFileBytes(firmware, Joined({Filler(0x1000), squashfs, Repeated(0xFF, 0x20000 - 0x1000 - squashfs.size()),
                                         jffs2, Filler(100)}));
  const test::ProcessResult info = Run({"info", firmware});
  // With default compression neither image holds the still's bytes, so no still is found and only
  // the containers are named.
  EXPECT_NE(info.out.find("no boot picture: no sequence header (00 00 01 B3) followed by a sequence end code (00 00 01 "
                          "B7)\n  it holds a SquashFS file system at 0x1000 (unpack it with unsquashfs) and a JFFS2 "
                          "file system at 0x20000 (unpack it with jefferson"),
            std::string::npos)
      << info.out;
  const test::ProcessResult json = Run({"info", firmware, "--json"});
  EXPECT_TRUE(ValidJson(json.out)) << json.out;
  EXPECT_NE(json.out.find("{\"kind\": \"squashfs\", \"offset\": 4096, \"length\": "), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("{\"kind\": \"jffs2\", \"offset\": 131072, \"length\": "), std::string::npos) << json.out;
  // Extraction fails with status 1 and names the containers instead.
  const test::ProcessResult extract = Run({"extract", firmware, "-o", Path("x.jpg")});
  EXPECT_EQ(extract.status, 1);
  EXPECT_NE(extract.err.find("holds no boot picture (no sequence header followed by a sequence end code); it holds a "
                             "SquashFS file system at 0x1000"),
            std::string::npos)
      << extract.err;

  // Data blocks and fragments kept uncompressed: the still is there, in the
  // file system's blocks.
  ASSERT_EQ(
      test::RunShell("mksquashfs " + Path("root") + " " + Path("raw.img") + " -noappend -quiet -noD -noF >/dev/null"),
      0);
  const std::string raw = Path("raw.bin");
  // The SquashFS image sits at 0x1000 again, with no JFFS2 this time.
  test::WriteFileBytes(raw, Joined({Filler(0x1000), test::ReadFileBytes(Path("raw.img")), Filler(100)}));
  // The still is found inside the file system, but replace refuses to edit it in place.
  const test::ProcessResult refused = Run({"replace", raw, test::DemoPicturePath("skyline.bmp"), "-o", Path("y.bin")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("the still lies inside the SquashFS file system at 0x1000: pictures inside it are "
                             "compressed or cut into its own blocks and cannot be edited in place (unpack it with "
                             "unsquashfs)"),
            std::string::npos)
      << refused.err;
  // As before, a refusal writes nothing.
  EXPECT_FALSE(fs::exists(Path("y.bin")));
}

}  // namespace
}  // namespace bootlume
