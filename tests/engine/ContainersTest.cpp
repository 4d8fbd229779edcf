// The containers around stills, judged by the tools that make and read them:
// mkimage and dumpimage for U-Boot images, mksquashfs and unsquashfs,
// mkfs.jffs2 and jffs2dump, ubinize, mkfs.cramfs and fsck.cramfs, and the
// compressors; Python's zlib for the CRC-32.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "engine/PackedParts.h"
#include "engine/SlotContainers.h"
#include "engine/UBootImage.h"
#include "mpeg/StartCodes.h"
#include "platform/ByteOperations.h"
#include "platform/Crc32.h"
#include "tests/support/TestSupport.h"

namespace bootlume {
namespace {

namespace fs = std::filesystem;

ByteBuffer Joined(std::initializer_list<ByteView> parts) {
  ByteBuffer joined;
  for (const ByteView part : parts) joined.Append(part);
  return joined;
}

// Bytes like code or packed data: no start code, no signature.
ByteBuffer Filler(int count, unsigned seed) {
  std::mt19937 random(seed);
  ByteBuffer bytes;
  for (int i = 0; i < count; ++i) bytes.AppendRepeated(static_cast<Byte>(random() % 253 + 2), 1);
  return bytes;
}

class Containers : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"mkimage", "dumpimage", "mksquashfs", "unsquashfs", "mkfs.jffs2", "jffs2dump", "ubinize",
                             "mkfs.cramfs", "fsck.cramfs", "gzip", "xz", "bzip2", "python3"}) {
      if (!test::HaveProgram(tool)) GTEST_SKIP() << "needs " << tool << " (scripts/packages.txt)";
    }
    const ByteBuffer demo = test::ReadFileBytes(test::DemoFirmwarePath());
    still_ = ExtractPictureStream(demo, FindPictureSlot(demo));
  }

  std::string Path(const std::string& name) const { return dir_ / name; }

  // A U-Boot image that mkimage makes of `parts` (several make a multi-file image).
  ByteBuffer MkImage(const std::string& type, const std::vector<ByteBuffer>& parts,
                     const std::string& compression = "none") {
    std::string files;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const std::string file = Path("part" + std::to_string(i));
      test::WriteFileBytes(file, parts[i]);
      files += (i == 0 ? "" : ":") + file;
    }
    EXPECT_EQ(test::RunShell("mkimage -A mips -O linux -T " + type + " -C " + compression + " -a 0 -e 0 -n 'logo " +
                             type + "' -d " + files + " " + Path("made.img") + " >/dev/null"),
              0);
    return test::ReadFileBytes(Path("made.img"));
  }

  // Whether mkimage reads `image` as a legacy image with right CRCs (it falls
  // back to other formats otherwise), and dumpimage extracts part `part`.
  std::optional<ByteBuffer> VerifiedPart(ByteView image, const std::string& type, int part) {
    test::WriteFileBytes(Path("check.img"), image);
    const test::ProcessResult listed = test::RunProgram({"mkimage", "-l", Path("check.img")});
    if (listed.out.find("Image Name:") == std::string::npos) return std::nullopt;
    fs::remove(Path("extracted"));
    if (test::RunShell("dumpimage -T " + type + " -p " + std::to_string(part) + " -o " + Path("extracted") + " " +
                       Path("check.img") + " >/dev/null 2>&1") != 0) {
      return std::nullopt;
    }
    return test::ReadFileBytes(Path("extracted"));
  }

  test::TempDirectory dir_;
  ByteBuffer still_;
};

TEST_F(Containers, Crc32IsZlibs) {
  const ByteBuffer bytes = Joined({still_, Filler(777, 3)});
  test::WriteFileBytes(Path("bytes"), bytes);
  const auto python = [&](const std::string& expression) {
    return std::stoul(
        test::RunProgram({"python3", "-c",
                          "import zlib,sys; d=open(sys.argv[1],'rb').read(); print(" + expression + ")", Path("bytes")})
            .out);
  };
  EXPECT_EQ(Crc32(bytes), python("zlib.crc32(d)"));
  EXPECT_EQ(Crc32(MiddleBytes(bytes, 1, 1)), python("zlib.crc32(d[:1])"));
  EXPECT_EQ(Crc32(ByteBuffer()), python("zlib.crc32(b'')"));
  // Continued over a second run of bytes, as zlib's crc32(previous, ...).
  EXPECT_EQ(Crc32(MiddleBytes(bytes, 1001, bytes.size()), Crc32(MiddleBytes(bytes, 1, 1000))), Crc32(bytes));
}

// A replacement inside U-Boot images of several kinds: the CRCs of each
// image that were right before are right after it (mkimage and dumpimage
// accept the image, and the part they extract holds the new stream); an
// image whose CRC was wrong, or whose data the file cuts short, keeps its
// CRC fields. No byte changes outside the slot but the CRC fields updated.
TEST_F(Containers, AReplacementKeepsTheCrcsOfTheImagesAroundTheStillRight) {
  const ByteBuffer before = Filler(3000, 1), after = Filler(2001, 2);
  const ByteBuffer payload = Joined({before, still_, after});
  const ByteBuffer inner = MkImage("firmware", {payload});
  const ByteBuffer wrongData = ReplaceRange(inner, 100, 1, ByteBuffer{static_cast<Byte>(inner[99] ^ 1)});
  ByteBuffer wrongHeader = inner;
  wrongHeader = ReplaceRange(wrongHeader, 44, 1, ByteBuffer{'X'});  // in the name
  const struct {
    const char* what;
    ByteBuffer image;
    std::string type;  // for dumpimage
    int part;
    std::vector<bool> updated;  // innermost first
  } cases[] = {
      {"firmware", inner, "firmware", 0, {true}},
      {"kernel", MkImage("kernel", {payload}), "kernel", 0, {true}},
      {"standalone", MkImage("standalone", {payload}), "standalone", 0, {true}},
      {"file system", MkImage("filesystem", {payload}), "filesystem", 0, {true}},
      {"multi-file, still in part 2", MkImage("multi", {Filler(4097, 5), payload, Filler(10, 6)}), "multi", 1, {true}},
      {"nested: a multi-file image's part", MkImage("multi", {Filler(333, 7), inner}), "multi", 1, {true, true}},
      {"data CRC wrong before", wrongData, "firmware", 0, {false}},
      {"header CRC wrong before", wrongHeader, "firmware", 0, {false}},
      {"data cut short by the file's end", MiddleBytes(inner, 1, inner.size() - 1000), "firmware", 0, {false}},
  };
  const ByteBuffer head = Filler(4096, 8), tail = Filler(1000, 9);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Two images one after the other: the still is in the second.
    const ByteBuffer neighbour = MkImage("firmware", {Filler(500, 10)});
    const bool cut = c.image.size() < inner.size();
    const ByteBuffer firmware = cut ? Joined({head, neighbour, c.image}) : Joined({head, neighbour, c.image, tail});
    const PictureSlot slot = FindPictureSlot(firmware);
    const FirmwareContainers containers = FindContainers(firmware);
    ASSERT_EQ(containers.ubootImages.size(), c.updated.size() + 1);
    EXPECT_EQ(containers.ubootImages[0].offset, head.size());
    EXPECT_TRUE(containers.ubootImages[0].ChecksumsRight());
    const SlotSurroundings around = SurroundingsOf(containers, slot);
    EXPECT_EQ(around.problem, "");
    ASSERT_EQ(around.ubootImages.size(), c.updated.size());

    // A new stream, shorter than the slot.
    ByteBuffer stream = MiddleBytes(still_, 1, still_.size() / 2);
    stream.Append(mpeg::kSequenceEndBytes);
    std::optional<ByteBuffer> spliced = SplicePictureStream(firmware, slot, stream);
    ASSERT_TRUE(spliced);
    const std::vector<ChecksumUpdate> updates =
        UpdateContainerChecksums(std::span<Byte>(spliced->data(), ByteView(*spliced).size()), around);
    ASSERT_EQ(updates.size(), c.updated.size());
    ByteBuffer expected = *spliced;  // but for the CRC fields updated
    for (std::size_t i = 0; i < updates.size(); ++i) {
      EXPECT_EQ(updates[i].updated, c.updated[i]) << i;
      if (updates[i].updated) {
        for (const int field : {4, 24}) {
          const std::int32_t at = static_cast<std::int32_t>(updates[i].image.offset) + field + 1;
          expected = ReplaceRange(expected, at, 4, MiddleBytes(firmware, at, 4));
        }
      }
    }
    const ByteBuffer untouched = *SplicePictureStream(firmware, slot, stream);
    EXPECT_EQ(expected, untouched) << "a byte other than an updated CRC field changed";
    const ByteBuffer image = MiddleBytes(*spliced, head.size() + neighbour.size() + 1, c.image.size());
    const std::optional<ByteBuffer> part = VerifiedPart(image, c.type, c.part);
    if (c.updated.back()) {
      ASSERT_TRUE(part) << "mkimage or dumpimage refuse the updated image";
      EXPECT_NE(FindBytes(*part, stream), -1);
    } else {
      EXPECT_EQ(MiddleBytes(image, 1, 64), MiddleBytes(c.image, 1, 64));
    }
    EXPECT_EQ(MiddleBytes(*spliced, 1, head.size() + neighbour.size()), Joined({head, neighbour}));
  }
}

// A still that the images around it would not survive being replaced.
TEST_F(Containers, AStillThatAContainerWouldNotSurviveIsRefused) {
  const ByteBuffer before = Filler(3000, 1);
  const ByteBuffer image = MkImage("firmware", {Joined({before, still_})});
  // The image's data ends 1000 bytes before the still's end code.
  const ByteBuffer shortImage = MkImage("firmware", {Joined({before, MiddleBytes(still_, 1, still_.size() - 1000)})});
  const ByteBuffer straddling = Joined({Filler(64, 2), shortImage, MiddleBytes(still_, still_.size() - 999, 1000)});
  const ByteBuffer multi =
      MkImage("multi", {Joined({before, MiddleBytes(still_, 1, 3000)}), MiddleBytes(still_, 3001, still_.size())});
  const struct {
    const char* what;
    ByteBuffer firmware;
    const char* problem;
  } cases[] = {
      {"runs past the image's end", straddling, "the still runs past the end of the U-Boot image at 0x40"},
      {"runs over a header", Joined({MiddleBytes(still_, 1, 5000), image, Filler(100, 3)}),
       "the still runs over the header of the U-Boot image at 0x1388"},
      {"across a multi-file image's parts", multi, "is not inside one part of the U-Boot multi-file image at 0x0"},
      {"in a gzip-compressed image", MkImage("firmware", {Joined({before, still_})}, "gzip"),
       "whose data is gzip-compressed"},
  };
  for (const auto& c : cases) {
    const SlotSurroundings around = SurroundingsOf(FindContainers(c.firmware), FindPictureSlot(c.firmware));
    EXPECT_NE(around.problem.find(c.problem), std::string::npos) << c.what << ": " << around.problem;
  }
}

// Magic numbers that chance puts into other bytes make no image; a header
// cut short by the file's end is told apart.
TEST_F(Containers, AMagicNumberAloneIsNoImage) {
  const ByteBuffer magic{0x27, 0x05, 0x19, 0x56};
  // In a still's slot, in the stream's user data, with 64 bytes after it.
  ByteBuffer userData{0x00, 0x00, 0x01, 0xB2};
  userData.Append(magic);
  userData.Append(Filler(64, 4));
  const ByteBuffer still = ReplaceRange(still_, FindBytes(still_, ByteBuffer{0, 0, 1, 0}), 0, userData);
  const ByteBuffer firmware = Joined({Filler(1000, 5), still, Filler(1000, 6), magic, Filler(40, 7)});
  const FirmwareContainers containers = FindContainers(firmware);
  EXPECT_TRUE(containers.ubootImages.empty());
  EXPECT_EQ(containers.cutUBootHeaders, std::vector<std::int64_t>{firmware.size() - 44});
  const SlotSurroundings around = SurroundingsOf(containers, FindPictureSlot(firmware));
  EXPECT_TRUE(around.ubootImages.empty());
  EXPECT_EQ(around.problem, "");
}

// Each kind is found where its own tool put it, and only there; the tools
// read it at that offset.
TEST_F(Containers, CompressedAndFlashFileSystemsAreFoundWhereTheyLie) {
  fs::create_directory(Path("root"));
  test::WriteFileBytes(Path("root/bootlogo.mvi"), still_);
  test::WriteFileBytes(Path("still.m2v"), still_);
  const std::string root = Path("root"), still = Path("still.m2v");
  ASSERT_EQ(test::RunShell("printf '[logo]\\nmode=ubi\\nvol_id=0\\nvol_type=static\\nvol_name=logo\\nimage=" + still +
                           "\\n' >" + Path("ubi.cfg")),
            0);
  const struct {
    PackedKind kind;
    std::string make;  // writes OUT
    bool lengthKnown;
    std::string check;  // reads PART (the part alone) or FW (at OFFSET in the firmware)
  } cases[] = {
      {PackedKind::kSquashFs, "mksquashfs " + root + " OUT -noappend -quiet", true,
       "unsquashfs -o OFFSET -l FW | grep -q bootlogo.mvi"},
      {PackedKind::kSquashFs, "mksquashfs " + root + " OUT -noappend -quiet -comp xz -b 4096", true,
       "unsquashfs -o OFFSET -l FW | grep -q bootlogo.mvi"},
      {PackedKind::kJffs2, "mkfs.jffs2 -r " + root + " -o OUT -l -e 0x10000", true,
       "jffs2dump -c PART | grep -q bootlogo.mvi"},
      {PackedKind::kJffs2, "mkfs.jffs2 -r " + root + " -o OUT -b -e 0x10000 -m none", true,
       "jffs2dump -b -c PART | grep -q bootlogo.mvi"},
      {PackedKind::kUbi, "ubinize -o OUT -p 128KiB -m 2048 " + Path("ubi.cfg") + " >/dev/null 2>&1", true,
       "cmp -s PART OUT"},
      {PackedKind::kCramFs, "mkfs.cramfs " + root + " OUT >/dev/null", true, "fsck.cramfs PART"},
      {PackedKind::kGzip, "gzip -c " + still + " >OUT", false,
       "tail -c +$((OFFSET+1)) FW | gzip -dc 2>/dev/null | cmp -s - " + still},
      {PackedKind::kGzip, "gzip -n -c " + still + " >OUT", false,
       "tail -c +$((OFFSET+1)) FW | gzip -dc 2>/dev/null | cmp -s - " + still},
      {PackedKind::kXz, "xz -c " + still + " >OUT", true, "xz -dc PART | cmp -s - " + still},
      {PackedKind::kLzma, "xz --format=lzma -c " + still + " >OUT", false,
       "tail -c +$((OFFSET+1)) FW | xz --format=lzma -dc 2>/dev/null | cmp -s - " + still},
      {PackedKind::kBzip2, "bzip2 -c " + still + " >OUT", false,
       "tail -c +$((OFFSET+1)) FW | bzip2 -dc 2>/dev/null | cmp -s - " + still},
      {PackedKind::kZlib,
       "python3 -c \"import zlib,sys; sys.stdout.buffer.write(zlib.compress(open('" + still + "','rb').read()))\" >OUT",
       false,
       "tail -c +$((OFFSET+1)) FW | python3 -c \"import zlib,sys; d=zlib.decompressobj(); "
       "sys.stdout.buffer.write(d.decompress(sys.stdin.buffer.read()))\" | cmp -s - " +
           still},
  };
  const auto replaced = [](std::string text, const std::string& name, const std::string& value) {
    for (std::size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), value);
    return text;
  };
  const ByteBuffer head = Filler(4099, 11), tail = Filler(3000, 12);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.make);
    fs::remove(Path("part.out"));
    ASSERT_EQ(test::RunShell(replaced(c.make, "OUT", Path("part.out"))), 0);
    const ByteBuffer part = test::ReadFileBytes(Path("part.out"));
    const ByteBuffer firmware = Joined({head, part, tail});
    const std::vector<PackedPart> found = FindPackedParts(firmware);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].kind, c.kind);
    EXPECT_EQ(found[0].offset, head.size());
    ASSERT_EQ(found[0].length.has_value(), c.lengthKnown);
    const std::int32_t length = c.lengthKnown ? static_cast<std::int32_t>(*found[0].length) : part.size();
    EXPECT_LE(length, part.size());
    EXPECT_GE(length, part.size() - 4096);  // file systems padded to a block
    test::WriteFileBytes(Path("fw.bin"), firmware);
    test::WriteFileBytes(Path("found.part"), MiddleBytes(firmware, head.size() + 1, length));
    std::string check = replaced(c.check, "OFFSET", std::to_string(head.size()));
    check =
        replaced(replaced(replaced(check, "FW", Path("fw.bin")), "PART", Path("found.part")), "OUT", Path("part.out"));
    EXPECT_EQ(test::RunShell(check + " >/dev/null 2>&1"), 0) << check;
  }
}

// Stills, random bytes, erased and zeroed flash hold no container.
TEST_F(Containers, NoContainerInStillsOrRandomBytes) {
  ByteBuffer sample = test::ReadFileBytes(test::DemoFirmwarePath());
  for (const char* still : {"mpeg1-1280x720.mpg", "mpeg2-1920x1080.m2v"}) {
    sample.Append(test::ReadFileBytes(test::FixtureStillPath(still)));
  }
  std::mt19937 random(21);
  for (int i = 0; i < (8 << 20); ++i) sample.AppendRepeated(static_cast<Byte>(random()), 1);
  const FirmwareContainers containers = FindContainers(sample);
  EXPECT_TRUE(containers.ubootImages.empty());
  EXPECT_TRUE(containers.cutUBootHeaders.empty());
  for (const PackedPart& part : containers.packedParts) {
    ADD_FAILURE() << PackedKindName(part.kind) << " at " << part.offset;
  }
}

}  // namespace
}  // namespace bootlume
