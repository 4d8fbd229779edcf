/*
 * Builds the table of format cases that the comparison tests run through ImageMagick. Each case
 * pairs ImageMagick arguments (the photo plus variant options) with an output name, a header check
 * and a PSNR floor. Join concatenates argument groups in order. PngIs, BmpIs, JpegIs and GifIs
 * return closures that read fixed header offsets, or walk GIF blocks, to confirm the written file
 * really is the variant named. A caller makes the file with MakeWithImageMagick, tests isVariant
 * on its bytes, and only then compares decodings.
 */
#include "tests/picture/FormatCases.h"

#include "tests/picture/PictureFixtures.h"

namespace bootlume::picture::test {

// The "!" makes ImageMagick take 97x61 exactly, ignoring the aspect ratio, so both sides stay odd.
const std::vector<std::string> kPhoto = {"rose:", "-resize", "97x61!"};
// -fx i/w sets alpha to the column over the width, from 0 at the left edge to just under 1 at the
// right; +channel restores the channel set for the options that follow.
const std::vector<std::string> kAlphaRamp = {"-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel"};

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Builds the value from the highest byte down, shifting left by 8 each step: bytes 28 00 00 00 at
// `at` give 40. The caller must keep at + length within the view, and length at most 4.
std::uint32_t LittleEndian(ByteView bytes, std::size_t at, int length) {
  std::uint32_t value = 0;
  for (int i = length - 1; i >= 0; --i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

Check PngIs(int bitDepth, int colourType, bool interlaced, bool transparencyChunk) {
  return [=](ByteView file) {
    // 33 bytes hold the 8-byte signature, the IHDR length and type (8), its 13 data bytes and its
    // CRC; IHDR data starts at 16, so 24 is bit depth, 25 colour type and 28 the interlace method.
    if (file.size() < 33) return false;
    // The whole file is searched for "tRNS", so the chunk counts wherever it sits.
    const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
    return file[24] == bitDepth && file[25] == colourType && file[28] == (interlaced ? 1 : 0) &&
           (text.find("tRNS") != std::string_view::npos) == transparencyChunk;
  };
}

Check BmpIs(int bitsPerPixel, int compression, int headerSize) {
  // 54 bytes are the 14-byte file header plus a 40-byte info header: 14 holds that header's size,
  // 22 the height, 28 the bits per pixel and 30 the compression. A positive signed height means
  // rows stored bottom-up.
  return [=](ByteView file) {
    return file.size() >= 54 && LittleEndian(file, 14, 4) == static_cast<std::uint32_t>(headerSize) &&
           LittleEndian(file, 28, 2) == static_cast<std::uint32_t>(bitsPerPixel) &&
           LittleEndian(file, 30, 4) == static_cast<std::uint32_t>(compression) &&
           static_cast<std::int32_t>(LittleEndian(file, 22, 4)) > 0;
  };
}

Check JpegIs(int frameMarker, int components, int adobeTransform) {
  return [=](ByteView file) {
    // Frame marker 0xC0 is baseline and 0xC2 progressive in the cases below.
    const auto layout = ReadJpegLayout(file);
    return layout && layout->frameMarker == frameMarker && layout->components == components &&
           layout->adobeTransform == adobeTransform;
  };
}

// GIF: whether the first frame is interlaced and has a transparent index.
Check GifIs(bool interlaced, bool transparent) {
  return [=](ByteView file) {
    // Past the 6-byte signature and 7-byte screen descriptor; bit 0x80 of byte 10 flags a global
    // colour table of 3 << (n + 1) bytes, so n = 7 skips 768.
    if (file.size() < 13) return false;
    std::size_t at = 13;
    if (file[10] & 0x80) at += 3u << ((file[10] & 7) + 1);
    bool sawTransparency = false;
    while (at < file.size()) {
      // An extension (0x21); for a graphic control one (0xF9), bit 0 of its packed byte flags
      // transparency, and a later one replaces an earlier value.
      if (file[at] == 0x21 && at + 2 < file.size()) {
        if (file[at + 1] == 0xF9 && at + 3 < file.size()) sawTransparency = (file[at + 3] & 1) != 0;
        // Skips introducer and label, then each sub-block by its length byte, until the zero
        // terminator, which ++at passes.
        at += 2;
        while (at < file.size() && file[at] != 0) at += 1u + file[at];
        ++at;
      } else if (file[at] == 0x2C && at + 9 < file.size()) {
        // The first image descriptor (0x2C) decides the result: its packed byte at offset 9
        // carries the interlace bit 0x40, so later frames, as in GifAnimated, are never looked at.
        return ((file[at + 9] & 0x40) != 0) == interlaced && sawTransparency == transparent;
      } else {
        // Any other byte, such as the trailer, ends the walk with no frame found.
        return false;
      }
    }
    return false;
  };
}

// Lets gtest print a case by its name.
std::ostream& operator<<(std::ostream& out, const FormatCase& c) { return out << c.name; }

std::string MakeWithImageMagick(const bootlume::test::TempDirectory& folder, std::vector<std::string> arguments,
                                const std::string& output) {
  // For "PNG8:p.png", colon is 4: the file is folder/p.png and ImageMagick is passed "PNG8:"
  // before that path; without a colon the bare path goes in.
  const std::size_t colon = output.find(':');
  const std::string path = folder / (colon == std::string::npos ? output : output.substr(colon + 1));
  arguments.push_back(colon == std::string::npos ? path : output.substr(0, colon + 1) + path);
  return Convert(arguments) ? path : std::string();
}

namespace {

const std::vector<std::string> kGrey = {"-colorspace", "gray"};

}  // namespace

// PNG cases set depth and colour type by -define or by a PNG8, PNG24, PNG32 or PNG64 prefix. BMP3:
// yields the 40-byte header; without it the checks expect 124.
std::vector<FormatCase> FormatCases() {
  auto png = [](int depth, int type) {
    return std::vector<std::string>{"-define", "png:bit-depth=" + std::to_string(depth), "-define",
                                    "png:color-type=" + std::to_string(type)};
  };
  auto depth = [](int bits) { return std::vector<std::string>{"-depth", std::to_string(bits)}; };
  // The fuzz makes colours within 25% of this red transparent as well as the exact value.
  const std::vector<std::string> transparentRed = {"-fuzz", "25%", "-transparent", "rgb(200,40,40)"};
  return {
      {"JpegBaseline420", Join({kPhoto, {"-quality", "92", "-sampling-factor", "2x2"}}), "p.jpg", JpegIs(0xC0, 3),
       kJpeg},
      {"JpegBaseline444", Join({kPhoto, {"-quality", "92", "-sampling-factor", "1x1"}}), "p.jpg", JpegIs(0xC0, 3),
       kJpeg},
      {"JpegBaseline422", Join({kPhoto, {"-quality", "92", "-sampling-factor", "2x1"}}), "p.jpg", JpegIs(0xC0, 3),
       kJpeg},
      {"JpegProgressive", Join({kPhoto, {"-quality", "92", "-interlace", "JPEG"}}), "p.jpg", JpegIs(0xC2, 3), kJpeg},
      {"JpegGrey", Join({kPhoto, kGrey, {"-quality", "92"}}), "p.jpg", JpegIs(0xC0, 1), kJpeg},
      {"JpegGreyProgressive", Join({kPhoto, kGrey, {"-interlace", "JPEG"}}), "p.jpg", JpegIs(0xC2, 1), kJpeg},
      {"JpegYcck", Join({kPhoto, {"-colorspace", "CMYK", "-quality", "95"}}), "p.jpg", JpegIs(0xC0, 4, 2), kJpeg},
      {"JpegYcckProgressive", Join({kPhoto, {"-colorspace", "CMYK", "-interlace", "JPEG"}}), "p.jpg",
       JpegIs(0xC2, 4, 2), kJpeg},
      {"PngGrey1", Join({kPhoto, kGrey, depth(1), png(1, 0)}), "p.png", PngIs(1, 0), kLossless},
      {"PngGrey2", Join({kPhoto, kGrey, depth(2), png(2, 0)}), "p.png", PngIs(2, 0), kLossless},
      {"PngGrey4", Join({kPhoto, kGrey, depth(4), png(4, 0)}), "p.png", PngIs(4, 0), kLossless},
      {"PngGrey8", Join({kPhoto, kGrey, png(8, 0)}), "p.png", PngIs(8, 0), kLossless},
      {"PngGrey16", Join({kPhoto, kGrey, depth(16), png(16, 0)}), "p.png", PngIs(16, 0), kLossless},
      {"PngGrey8Transparent", Join({kPhoto, kGrey, {"-fuzz", "10%", "-transparent", "gray(40%)"}, png(8, 0)}), "p.png",
       PngIs(8, 0, false, true), kLossless},
      {"PngGreyAlpha8", Join({kPhoto, kGrey, kAlphaRamp, png(8, 4)}), "p.png", PngIs(8, 4), kLossless},
      {"PngGreyAlpha16", Join({kPhoto, kGrey, kAlphaRamp, depth(16), png(16, 4)}), "p.png", PngIs(16, 4), kLossless},
      {"PngRgb8", Join({kPhoto, png(8, 2)}), "p.png", PngIs(8, 2), kLossless},
      {"PngRgb16", Join({kPhoto, depth(16), png(16, 2)}), "p.png", PngIs(16, 2), kLossless},
      {"PngRgb8Transparent", Join({kPhoto, transparentRed}), "PNG24:p.png", PngIs(8, 2, false, true), kLossless},
      {"PngRgba8", Join({kPhoto, kAlphaRamp}), "PNG32:p.png", PngIs(8, 6), kLossless},
      {"PngRgba16", Join({kPhoto, kAlphaRamp, depth(16)}), "PNG64:p.png", PngIs(16, 6), kLossless},
      {"PngPalette8", Join({kPhoto, {"+dither", "-colors", "200"}}), "PNG8:p.png", PngIs(8, 3), kLossless},
      {"PngPalette4", Join({kPhoto, {"+dither", "-colors", "16"}, png(4, 3)}), "p.png", PngIs(4, 3), kLossless},
      {"PngPalette2", Join({kPhoto, {"+dither", "-colors", "3"}, png(2, 3)}), "p.png", PngIs(2, 3), kLossless},
      {"PngPaletteTransparent", Join({kPhoto, transparentRed}), "PNG8:p.png", PngIs(8, 3, false, true), kLossless},
      {"PngInterlacedRgb8", Join({kPhoto, {"-interlace", "PNG"}}), "PNG24:p.png", PngIs(8, 2, true), kLossless},
      {"PngInterlacedRgba16", Join({kPhoto, kAlphaRamp, depth(16), {"-interlace", "PNG"}}), "PNG64:p.png",
       PngIs(16, 6, true), kLossless},
      {"PngInterlacedPalette", Join({kPhoto, {"+dither", "-colors", "16", "-interlace", "PNG"}, png(4, 3)}), "p.png",
       PngIs(4, 3, true), kLossless},
      {"Bmp1", Join({kPhoto, {"-monochrome"}}), "BMP3:p.bmp", BmpIs(1, 0, 40), kLossless},
      {"Bmp4", Join({kPhoto, {"+dither", "-colors", "16", "-type", "palette", "-compress", "none"}}), "BMP3:p.bmp",
       BmpIs(4, 0, 40), kLossless},
      {"Bmp8", Join({kPhoto, {"+dither", "-colors", "200", "-type", "palette", "-compress", "none"}}), "BMP3:p.bmp",
       BmpIs(8, 0, 40), kLossless},
      {"Bmp8V5Header", Join({kPhoto, {"+dither", "-colors", "200", "-type", "palette", "-compress", "none"}}), "p.bmp",
       BmpIs(8, 0, 124), kLossless},
      {"Bmp24", Join({kPhoto, {"-type", "truecolor"}}), "BMP3:p.bmp", BmpIs(24, 0, 40), kLossless},
      {"Bmp24V5Header", Join({kPhoto, {"-type", "truecolor"}}), "p.bmp", BmpIs(24, 0, 124), kLossless},
      {"Bmp32Alpha", Join({kPhoto, kAlphaRamp, {"-type", "truecoloralpha"}}), "p.bmp", BmpIs(32, 3, 124), kLossless},
      {"Bmp32Plain", Join({kPhoto, {"-alpha", "opaque", "-define", "bmp3:alpha=true"}}), "BMP3:p.bmp", BmpIs(32, 0, 40),
       kLossless},
      {"Gif", Join({kPhoto, {"+dither"}}), "p.gif", GifIs(false, false), kLossless},
      {"GifInterlaced", Join({kPhoto, {"+dither", "-interlace", "GIF"}}), "p.gif", GifIs(true, false), kLossless},
      {"GifTransparent", Join({kPhoto, {"+dither"}, transparentRed}), "p.gif", GifIs(false, true), kLossless},
      {"GifAnimated", Join({kPhoto, {"+dither", "(", "+clone", "-negate", ")"}}), "p.gif", GifIs(false, false),
       kLossless},
  };
}

}  // namespace bootlume::picture::test
