/*
 * Builds and inspects pictures for the picture reader tests. ImageMagick's convert makes the
 * fixtures, and DecodeWithImageMagick makes a reference decode: it writes a binary PPM, and
 * ParsePpm turns that into an RgbPicture. Byte-level helpers walk JPEG marker segments, splice in
 * a minimal EXIF orientation block, and overwrite the sizes in JPEG and PNG headers. For PNG they
 * also recompute the header chunk's CRC, so only the claimed size is wrong. Direct libjpeg and
 * libpng writers produce CMYK JPEGs and palette PNGs with known pixel values.
 */
#include "tests/picture/PictureFixtures.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include "tests/support/TestSupport.h"

namespace bootlume::picture::test {
namespace {

// Reads a binary PPM (P6, maxval 255).
std::optional<RgbPicture> ParsePpm(const ByteBuffer& file) {
  // Read cursor shared by the token lambda and the sample copy after the header.
  std::size_t at = 0;
  // Skips whitespace and '#' comments up to the line end, then reads decimal digits; "97 61\n255"
  // yields 97, 61, then 255, and a token with no digit gives nullopt.
  auto token = [&]() -> std::optional<long> {
    while (at < static_cast<std::size_t>(file.size())) {
      if (file[static_cast<std::int32_t>(at)] == '#') {
        while (at < static_cast<std::size_t>(file.size()) && file[static_cast<std::int32_t>(at)] != '\n') ++at;
      } else if (std::isspace(file[static_cast<std::int32_t>(at)])) {
        ++at;
      } else {
        break;
      }
    }
    long value = 0;
    bool any = false;
    while (at < static_cast<std::size_t>(file.size()) && std::isdigit(file[static_cast<std::int32_t>(at)])) {
      value = value * 10 + (file[static_cast<std::int32_t>(at)] - '0');
      any = true;
      ++at;
    }
    if (!any) return std::nullopt;
    return value;
  };
  if (file.size() < 2 || file[0] != 'P' || file[1] != '6') return std::nullopt;
  at = 2;
  const auto width = token();
  const auto height = token();
  const auto maxValue = token();
  // Only 8-bit samples are handled, which is why DecodeWithImageMagick asks for -depth 8.
  if (!width || !height || maxValue != 255) return std::nullopt;
  // Exactly one byte is skipped: skipping all whitespace would swallow a first sample whose value
  // is a whitespace code.
  ++at;  // the single whitespace before the samples
  RgbPicture image;
  image.width = static_cast<int>(*width);
  image.height = static_cast<int>(*height);
  // Three bytes per pixel: 97x61 needs 17751 sample bytes.
  const std::size_t length = static_cast<std::size_t>(*width * *height * 3);
  // A file too short for its samples gives nullopt rather than a partial picture; extra trailing
  // bytes are ignored.
  if (at + length > static_cast<std::size_t>(file.size())) return std::nullopt;
  image.pixels.assign(file.data() + at, file.data() + at + length);
  return image;
}

// Follows the TIFF byte order: 0x0112 is written as 12 01 when little, 01 12 when not.
void PutTiff16(std::vector<std::uint8_t>& out, unsigned value, bool little) {
  out.push_back(static_cast<std::uint8_t>(little ? value & 0xFF : value >> 8));
  out.push_back(static_cast<std::uint8_t>(little ? value >> 8 : value & 0xFF));
}

// Built from two 16-bit halves, low half first when little: 8 becomes 08 00 00 00 or 00 00 00 08.
void PutTiff32(std::vector<std::uint8_t>& out, unsigned value, bool little) {
  PutTiff16(out, little ? value & 0xFFFF : value >> 16, little);
  PutTiff16(out, little ? value >> 16 : value & 0xFFFF, little);
}

}  // namespace

// Success is judged only by convert's exit status of 0.
bool Convert(const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {"convert"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return bootlume::test::RunProgram(command).status == 0;
}

std::optional<RgbPicture> DecodeWithImageMagick(const std::string& path, const std::vector<std::string>& operators) {
  bootlume::test::TempDirectory scratch;
  // "[0]" picks the first frame, so a multi-frame GIF decodes to one picture.
  std::vector<std::string> arguments = {path + "[0]"};
  arguments.insert(arguments.end(), operators.begin(), operators.end());
  // The caller's operators come first, so -auto-orient runs before alpha is flattened onto black
  // and depth is forced to 8 bits, giving the plain RGB PPM that ParsePpm accepts.
  for (const char* argument : {"-background", "black", "-alpha", "remove", "-alpha", "off", "-depth", "8"}) {
    arguments.emplace_back(argument);
  }
  arguments.push_back("ppm:" + (scratch / "oracle.ppm"));
  if (!Convert(arguments)) return std::nullopt;
  return ReadPpm(scratch / "oracle.ppm");
}

std::optional<RgbPicture> ReadPpm(const std::string& path) { return ParsePpm(bootlume::test::ReadFileBytes(path)); }

RgbPicture MakeImage(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  RgbPicture image;
  image.width = width;
  image.height = height;
  // Appends one r, g, b triple per pixel, row after row; a zero width or height leaves pixels
  // empty.
  for (int i = 0; i < width * height; ++i) image.pixels.insert(image.pixels.end(), {r, g, b});
  return image;
}

// Row-major with 3 bytes per pixel: (2, 1) in a 97-wide picture starts at (1*97+2)*3 = 297. There
// is no bounds check.
const std::uint8_t* PixelAt(const RgbPicture& image, int x, int y) {
  return &image.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                        static_cast<std::size_t>(x)) *
                       3];
}

// Walks marker segments from just after SOI up to the first SOS (0xDA) or EOI (0xD9), so
// entropy-coded data is never scanned. It records the frame header, an Adobe APP14 transform and
// whether EXIF is present.
std::optional<JpegLayout> ReadJpegLayout(ByteView file) {
  if (file.size() < 4 || file[0] != 0xFF || file[1] != 0xD8) return std::nullopt;
  JpegLayout layout;
  std::size_t at = 2;
  while (at + 4 <= file.size()) {
    if (file[at] != 0xFF) return std::nullopt;
    const int marker = file[at + 1];
    // A run of 0xFF bytes is fill before the real marker code, so step one byte and look again.
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) break;
    // The big-endian length counts its own two bytes but not the marker, so the next segment
    // starts at at + 2 + length.
    const std::size_t length = static_cast<std::size_t>(file[at + 2] << 8 | file[at + 3]);
    // A length under 2 or one running past the file gives no layout at all.
    if (length < 2 || at + 2 + length > file.size()) return std::nullopt;
    const std::uint8_t* data = file.data() + at + 4;
    const std::size_t size = length - 2;
    // 0xC0 to 0xCF are frame headers except 0xC4 (DHT), 0xC8 (JPG) and 0xCC (DAC).
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    // The frame payload holds precision, height, width, the component count at data[5], then 3
    // bytes per component with the sampling byte at 7 + 3c; the loop stops at the payload end if
    // the count overclaims.
    if (frame && size >= 6) {
      layout.frameMarker = marker;
      layout.components = data[5];
      for (std::size_t c = 0; c < static_cast<std::size_t>(layout.components) && 7 + 3 * c < size; ++c)
        layout.sampling.push_back(data[7 + 3 * c]);
    }
    // APP14 after "Adobe" holds version, flags0 and flags1, two bytes each, so the transform byte
    // is at offset 11.
    if (marker == 0xEE && size >= 12 && std::memcmp(data, "Adobe", 5) == 0) layout.adobeTransform = data[11];
    if (marker == 0xE1 && size >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0) layout.hasExif = true;
    at += 2 + length;
  }
  // Without a frame header before the first scan, the bytes are not reported as a JPEG.
  if (layout.frameMarker == 0) return std::nullopt;
  return layout;
}

// Builds a 26-byte TIFF whose single IFD holds only Orientation, wraps it in an APP1 "Exif"
// segment and splices it into the JPEG without touching the other bytes.
ByteBuffer WithExifOrientation(ByteView jpeg, int orientation, bool littleEndian) {
  std::vector<std::uint8_t> tiff = {static_cast<std::uint8_t>(littleEndian ? 'I' : 'M'),
                                    static_cast<std::uint8_t>(littleEndian ? 'I' : 'M')};
  PutTiff16(tiff, 42, littleEndian);
  PutTiff32(tiff, 8, littleEndian);  // first IFD right after the header
  PutTiff16(tiff, 1, littleEndian);  // one entry
  PutTiff16(tiff, 0x0112, littleEndian);
  PutTiff16(tiff, 3, littleEndian);  // SHORT
  PutTiff32(tiff, 1, littleEndian);
  // A SHORT fits inside the 4-byte value field, left-aligned: the value, then two zero bytes.
  PutTiff16(tiff, static_cast<unsigned>(orientation), littleEndian);
  PutTiff16(tiff, 0, littleEndian);
  PutTiff32(tiff, 0, littleEndian);  // no next IFD
  std::vector<std::uint8_t> segment = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  segment.insert(segment.end(), tiff.begin(), tiff.end());
  // The segment length excludes the marker: 36 bytes in all minus 2 gives 34, stored big-endian.
  segment[2] = static_cast<std::uint8_t>((segment.size() - 2) >> 8);
  segment[3] = static_cast<std::uint8_t>((segment.size() - 2) & 0xFF);
  // After a JFIF APP0 segment when there is one, else right after SOI.
  std::size_t insertAt = 2;
  // The APP0 length counts itself, so with the usual length 16 the segment goes at 4 + 16 = 20.
  if (jpeg.size() > 6 && jpeg[2] == 0xFF && jpeg[3] == 0xE0)
    insertAt = 4 + static_cast<std::size_t>(jpeg[4] << 8 | jpeg[5]);
  ByteBuffer out(jpeg.first(insertAt));
  out.Append(ByteView(segment.data(), segment.size()));
  out.Append(jpeg.subspan(insertAt));
  return out;
}

// Writes a 4-component CMYK JPEG through libjpeg: C, M and Y are 255 minus the RGB values, and K
// ramps across the width.
bool WriteCmykJpeg(const std::string& path, const RgbPicture& picture, bool adobeMarker) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = static_cast<JDIMENSION>(picture.width);
  info.image_height = static_cast<JDIMENSION>(picture.height);
  // The input colour space is set before jpeg_set_defaults, which chooses its defaults from it.
  info.input_components = 4;
  info.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  // Keeps the stored JPEG in CMYK rather than converting to YCCK.
  jpeg_set_colorspace(&info, JCS_CMYK);
  info.write_Adobe_marker = adobeMarker ? TRUE : FALSE;
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(picture.width) * 4);
  // jpeg_write_scanlines advances next_scanline by one for each row passed.
  while (info.next_scanline < info.image_height) {
    const int y = static_cast<int>(info.next_scanline);
    for (int x = 0; x < picture.width; ++x) {
      const std::uint8_t* rgb = PixelAt(picture, x, y);
      // K runs from 0 at x = 0 to 255 at the last column: with width 97, x = 48 gives 48*255/96 =
      // 127; max(1, ...) keeps width 1 from dividing by zero.
      const int ink[4] = {255 - rgb[0], 255 - rgb[1], 255 - rgb[2], x * 255 / std::max(1, picture.width - 1)};
      for (int c = 0; c < 4; ++c)
        row[static_cast<std::size_t>(4 * x + c)] = static_cast<JSAMPLE>(adobeMarker ? 255 - ink[c] : ink[c]);
    }
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&info, &pointer, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return std::fclose(file) == 0;
}

// Builds RGBA entries: red rises evenly to 255, green falls and blue is red/2 + 60. Entry 0 is
// transparent, entry 1 half (128) and the rest opaque; 4 entries give red 0, 85, 170, 255. At
// least two entries are needed, since red divides by entries - 1.
std::vector<std::uint8_t> TestPalette(int entries) {
  std::vector<std::uint8_t> palette;
  for (int i = 0; i < entries; ++i) {
    const auto v = static_cast<std::uint8_t>(i * 255 / (entries - 1));
    const std::uint8_t alpha = i == 0 ? 0 : i == 1 ? 128 : 255;
    palette.insert(palette.end(),
                   {v, static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(v / 2 + 60), alpha});
  }
  return palette;
}

// Uses libpng's simplified API: one index byte per pixel, a row stride of 0 meaning the width, and
// the palette as RGBA quadruples.
bool WritePalettePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& indices,
                     const std::vector<std::uint8_t>& rgbaPalette) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA_COLORMAP;
  image.colormap_entries = static_cast<png_uint_32>(rgbaPalette.size() / 4);
  // A nonzero return means the file was written; png_image_free then releases what libpng kept.
  const int written = png_image_write_to_file(&image, path.c_str(), 0, indices.data(), 0, rgbaPalette.data());
  png_image_free(&image);
  return written != 0;
}

// Writes the low length bytes of value, most significant first: 0x1234 with length 2 gives 12 34.
void PutBigEndian(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value, int length) {
  for (int i = 0; i < length; ++i)
    bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * (length - 1 - i)));
}

// Least significant first: 60000 with length 4 gives 60 EA 00 00.
void PutLittleEndian(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value, int length) {
  for (int i = 0; i < length; ++i)
    bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Finds the first SOF0 or SOF2 marker and overwrites its height (offset 5) and width (offset 7) as
// 16-bit big-endian values. The scan data is left as it is, and a file without either marker comes
// back unchanged.
std::vector<std::uint8_t> JpegClaiming(std::vector<std::uint8_t> jpeg, std::uint32_t width, std::uint32_t height) {
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      PutBigEndian(jpeg, i + 5, height, 2);
      PutBigEndian(jpeg, i + 7, width, 2);
      break;
    }
  }
  return jpeg;
}

// A chunk at offset chunk is a 4-byte length, a 4-byte type, the data and a CRC; the CRC covers
// the type and the data, length + 4 bytes.
void FixPngChunkCrc(std::vector<std::uint8_t>& png, std::size_t chunk) {
  const std::uint32_t length =
      static_cast<std::uint32_t>(png[chunk]) << 24 | png[chunk + 1] << 16 | png[chunk + 2] << 8 | png[chunk + 3];
  const std::size_t crcAt = chunk + 8 + length;
  PutBigEndian(png, crcAt, static_cast<std::uint32_t>(crc32(0, png.data() + chunk + 4, static_cast<uInt>(length + 4))),
               4);
}

// After the 8-byte signature, IHDR's length and type put width at 16 and height at 20; the CRC is
// then recomputed so only the claimed size is wrong.
std::vector<std::uint8_t> PngClaiming(std::vector<std::uint8_t> png, std::uint32_t width, std::uint32_t height) {
  PutBigEndian(png, 16, width, 4);
  PutBigEndian(png, 20, height, 4);
  FixPngChunkCrc(png, 8);
  return png;
}

}  // namespace bootlume::picture::test
