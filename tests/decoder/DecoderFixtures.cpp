/*
 * Helpers for the decoder tests. They call ffmpeg to make MPEG test streams and reference
 * pictures, and mpeg2dec planes to make a grey luma reference. The built bootlume-decode is copied
 * into a work directory under another name and run with given arguments. Streams are rewritten one
 * start-code segment at a time, which ComposeFieldPair uses to join two encoded fields into one
 * interlaced frame. Every ffmpeg call goes through RunFfmpeg, which reports only whether ffmpeg
 * exited with status 0.
 */
#include "tests/decoder/DecoderFixtures.h"

#include <algorithm>
#include <filesystem>
#include <functional>

#include "mpeg/BitReader.h"
#include "mpeg/BitWriter.h"
#include "mpeg/PictureHeaders.h"
#include "mpeg/SequenceHeaders.h"
#include "mpeg/StartCodes.h"
#include "tests/decoder/Oracles.h"

namespace bootlume::decoder::test {
namespace {

using bootlume::test::BinaryDir;
using bootlume::test::RunShell;

// Single quotes keep paths with spaces as one shell word in the command strings below.
std::string Quote(const std::string& text) { return "'" + text + "'"; }

// A one-picture stream rewritten header by header (each start code up to
// the next one), the end code and anything after it left out: `rewrite`
// gives a header's new bytes, or nothing to keep it as it is.
using HeaderRewrite = std::function<std::optional<std::vector<std::uint8_t>>(std::uint8_t code, mpeg::BitReader&)>;

// Each segment runs from one start code to the next, or to the end of the input. The reader covers
// only the bytes after the 4-byte start code.
ByteBuffer Rewritten(ByteView bytes, const HeaderRewrite& rewrite) {
  ByteBuffer out;
  // The loop stops at the sequence end code or after the last start code. Neither the end code nor
  // anything after it is copied.
  for (auto code = mpeg::NextStartCode(bytes, 0); code && code->code != mpeg::kSequenceEndCode;) {
    // Searching from offset + 3 skips the current start code's own prefix.
    const auto next = mpeg::NextStartCode(bytes, code->offset + 3);
    const std::size_t end = next ? next->offset : bytes.size();
    mpeg::BitReader in(bytes.subspan(code->offset + 4, end - code->offset - 4));
    const std::optional<std::vector<std::uint8_t>> header = rewrite(code->code, in);
    // Returned bytes replace the whole segment, start code included, and an empty vector drops it.
    // With no bytes returned, the original segment is copied unchanged.
    out.Append(header ? ByteView(header->data(), header->size()) : bytes.subspan(code->offset, end - code->offset));
    code = next;
  }
  return out;
}

template <typename Header>
std::vector<std::uint8_t> Written(void (*write)(mpeg::BitWriter&, const Header&), const Header& header) {
  mpeg::BitWriter out;
  write(out, header);
  return out.Finish();
}

// The picture coding extension read by `in` turned into one of a field of an
// interlaced frame: top_field_first, frame_pred_frame_dct, repeat_first_field,
// chroma_420_type and progressive_frame are 0 in a field picture, and an
// intra field codes no dct_type either, so its macroblocks stay as they are.
std::optional<std::vector<std::uint8_t>> AsField(mpeg::BitReader& in, int structure) {
  // When the extension is not a picture coding extension, nullopt is returned and Rewritten keeps
  // the segment as it was.
  std::optional<mpeg::PictureCodingExtension> coding = mpeg::ReadPictureCodingExtension(in);
  if (!coding) return std::nullopt;
  coding->pictureStructure = structure;
  coding->topFieldFirst = coding->framePredFrameDct = coding->repeatFirstField = false;
  coding->chroma420Type = coding->progressiveFrame = false;
  return Written(mpeg::WritePictureCodingExtension, *coding);
}

}  // namespace

bool HaveFfmpeg() { return bootlume::test::HaveProgram("ffmpeg"); }

// With -y, existing outputs are replaced. Stdin comes from /dev/null so ffmpeg never waits for
// input.
bool RunFfmpeg(const std::string& arguments) {
  return RunShell("ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments + " </dev/null") == 0;
}

bool MakeTestStream(const std::string& path, int width, int height, const std::string& codecArguments) {
  // One frame of lavfi's testsrc2 at the given size is encoded with the caller's codec arguments
  // and written as a raw MPEG video elementary stream.
  return RunFfmpeg("-f lavfi -i testsrc2=s=" + std::to_string(width) + "x" + std::to_string(height) +
                   ":r=25 -frames:v 1 " + codecArguments + " -f mpeg2video " + Quote(path));
}

std::string InstallTool(const TempDirectory& workDirectory) {
  // The tool is copied into the work directory under this name; overwrite_existing lets a
  // directory be set up again.
  const std::string tool = workDirectory / "ffmpge.exe";
  std::filesystem::copy_file(BinaryDir() + "/bootlume-decode", tool, std::filesystem::copy_options::overwrite_existing);
  return tool;
}

ProcessResult RunTool(const std::string& tool, const std::vector<std::string>& arguments) {
  std::vector<std::string> line{tool};
  line.insert(line.end(), arguments.begin(), arguments.end());
  return bootlume::test::RunProgram(line);
}

std::vector<std::string> SystemLine(const std::string& input, const std::string& output) {
  // The same option set TheSystemsLine parses, with the paths filled in.
  return {"-i", input, "-y", "-f", "image2", "-t", "0.001", "-s", "720x480", output};
}

std::optional<Pixels> FfmpegJpegReference(const std::string& stream, const std::string& scratch) {
  const std::string output = scratch + "/ffmpeg-reference.jpg";
  // The demuxer is forced to mpegvideo, and ffmpeg's own 720x480 JPEG at -q:v 2 is returned;
  // nullopt when ffmpeg fails.
  if (!RunFfmpeg("-f mpegvideo -i " + Quote(stream) + " -f image2 -frames:v 1 -s 720x480 -q:v 2 " + Quote(output))) {
    return std::nullopt;
  }
  return ReadJpeg(output);
}

std::optional<Pixels> FfmpegAccurateReference(const std::string& stream, const std::string& scratch,
                                              const Rendering& rendering) {
  const std::string output = scratch + "/accurate-reference.ppm";
  // Bicubic scaling to 720x480 with accurate rounding and full chroma interpolation. It uses the
  // rendering's chroma sample position and colour matrix, and maps limited range to full range in
  // rgb24.
  const std::string filter = "scale=720:480:flags=bicubic+accurate_rnd+full_chroma_int+full_chroma_inp:in_h_chr_pos=" +
                             std::to_string(rendering.chromaX) + ":in_v_chr_pos=" + std::to_string(rendering.chromaY) +
                             ":in_color_matrix=" + rendering.matrix + ":in_range=tv:out_range=pc,format=rgb24";
  if (!RunFfmpeg("-f mpegvideo -i " + Quote(stream) + " -frames:v 1 -vf " + Quote(filter) + " " + Quote(output))) {
    return std::nullopt;
  }
  return ReadPpm(output);
}

std::optional<Pixels> Mpeg2decLuma(const std::string& stream, const TempDirectory& scratch, int width, int height) {
  const std::optional<YCbCrPicture> picture =
      Mpeg2decPlanes(stream, scratch.Path().string(), width, height, kChroma420);
  if (!picture) return std::nullopt;
  // Three bytes per pixel, all equal, so the grey picture compares with RGB references.
  Pixels grey{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Limited-range luma is expanded to full range. Y=16 gives 0, Y=235 gives 255, and Y=126
      // gives 110 × 255 / 219 ≈ 128.1, which rounds to 128; the clamp holds values outside 16 to
      // 235.
      const double full = (picture->y.Row(y)[x] - 16) * 255.0 / 219.0;
      const auto value = static_cast<std::uint8_t>(std::clamp(full + 0.5, 0.0, 255.0));
      for (std::size_t c = 0; c < 3; ++c) grey.rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c] = value;
    }
  }
  return grey;
}

// Both inputs are one-field streams. The result is the top field's headers and picture, then the
// bottom field's picture, then one end code.
ByteBuffer ComposeFieldPair(ByteView topField, ByteView bottomField) {
  // The sequence declares the whole frame: twice the field's height, interlaced.
  ByteBuffer stream = Rewritten(topField, [](std::uint8_t code, mpeg::BitReader& in) {
    std::optional<std::vector<std::uint8_t>> header;
    if (code == mpeg::kSequenceHeaderCode) {
      if (auto sequence = mpeg::ReadSequenceHeader(in)) {
        sequence->height *= 2;
        header = Written(mpeg::WriteSequenceHeader, *sequence);
      }
    } else if (code == mpeg::kExtensionStartCode) {
      // A copy is tried as a sequence extension, so that on failure `in` still starts at the
      // extension for AsField.
      mpeg::BitReader peek = in;
      if (auto extension = mpeg::ReadSequenceExtension(peek)) {
        extension->progressiveSequence = false;
        header = Written(mpeg::WriteSequenceExtension, *extension);
      } else {
        // The only other extension handled is the picture coding extension, which becomes the top
        // field's.
        header = AsField(in, mpeg::kTopField);
      }
    }
    return header;
  });
  // The bottom field's picture follows, its headers before the picture left out.
  bool picture = false;
  // `picture` latches on the first picture start code. Every segment before it returns an empty
  // vector and is dropped.
  stream.Append(Rewritten(bottomField, [&](std::uint8_t code, mpeg::BitReader& in) {
    picture = picture || code == mpeg::kPictureStartCode;
    if (!picture) return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>());
    // Extensions from the picture on are rewritten as bottom-field coding extensions; slices and
    // other segments are copied as they are.
    return code == mpeg::kExtensionStartCode ? AsField(in, mpeg::kBottomField) : std::nullopt;
  }));
  // Rewritten left out each input's end code, so one is appended to close the combined stream.
  stream.Append(ByteView(mpeg::kSequenceEndBytes));
  return stream;
}

}  // namespace bootlume::decoder::test
