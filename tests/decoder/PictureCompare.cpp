/*
 * Loads reference pictures as interleaved 8-bit RGB, from JPEG through libjpeg or from binary PPM
 * parsed by hand, and finds a JPEG's frame type by walking its marker segments. The three PSNR
 * functions sum squared differences and share PsnrFromSquaredError, which returns
 * 10·log10(255²·N/sum): infinity when the sum is zero, NaN when the sizes differ or there are no
 * samples. RgbPsnr counts every R, G and B sample, LumaPsnr one BT.601 luma value per pixel, and
 * PlanePsnr the visible samples of one Y'CbCr plane, read row by row.
 */
#include "tests/decoder/PictureCompare.h"

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>

extern "C" {
#include <jpeglib.h>
}

namespace bootlume::decoder::test {
namespace {

// The manager comes first, so the jpeg_error_mgr pointer libjpeg hands back can be cast to the
// whole ErrorExit.
struct ErrorExit {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// libjpeg calls error_exit on a fatal error; this jumps back to the setjmp in DecompressFile.
void LeaveOnError(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorExit*>(info->err)->jump, 1); }
// Warnings and trace messages are dropped.
void Quiet(j_common_ptr, int) {}

// C-style: libjpeg leaves through longjmp. Fills `rgb` (malloc'd by the
// caller to width*height*3 once the size is known through `allocate`).
bool DecompressFile(std::FILE* file, int* width, int* height, unsigned char** rgb) {
  jpeg_decompress_struct info;
  ErrorExit error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = LeaveOnError;
  error.manager.emit_message = Quiet;
  *rgb = nullptr;
  // A longjmp arrives here with a nonzero value; it frees the decompressor and any half-filled
  // buffer and reports failure.
  if (setjmp(error.jump) != 0) {
    jpeg_destroy_decompress(&info);
    std::free(*rgb);
    *rgb = nullptr;
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  // Asking for RGB output makes libjpeg convert, so a grayscale JPEG also comes out at three bytes
  // per pixel.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  *width = static_cast<int>(info.output_width);
  *height = static_cast<int>(info.output_height);
  const size_t rowBytes = static_cast<size_t>(info.output_width) * 3;
  *rgb = static_cast<unsigned char*>(std::malloc(rowBytes * info.output_height));
  // A failed allocation takes the same cleanup path as a libjpeg error.
  if (*rgb == nullptr) std::longjmp(error.jump, 1);
  while (info.output_scanline < info.output_height) {
    // Reads one scanline at a time into its own row; output_scanline advances with each call.
    JSAMPROW row = *rgb + rowBytes * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

double PsnrFromSquaredError(double sum, double count) {
  if (sum == 0) return std::numeric_limits<double>::infinity();
  // Example: three samples each off by one give sum 3, count 3, mean squared error 1, so
  // 10·log10(65025) ≈ 48.13 dB.
  return 10.0 * std::log10(255.0 * 255.0 * count / sum);
}

}  // namespace

std::optional<Pixels> ReadJpeg(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  int width = 0;
  int height = 0;
  unsigned char* rgb = nullptr;
  const bool ok = DecompressFile(file, &width, &height, &rgb);
  std::fclose(file);
  if (!ok) return std::nullopt;
  // The malloc'd buffer is copied into the vector and then freed.
  Pixels pixels{width, height, std::vector<std::uint8_t>(rgb, rgb + static_cast<size_t>(width) * height * 3)};
  std::free(rgb);
  return pixels;
}

std::optional<Pixels> ReadPpm(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string magic;
  int width = 0;
  int height = 0;
  int maximum = 0;
  // Only P6 with maximum value 255 is accepted, so each sample is exactly one byte.
  if (!(file >> magic >> width >> height >> maximum) || magic != "P6" || maximum != 255) return std::nullopt;
  // Consumes the single whitespace byte before the binary samples.
  file.get();
  Pixels pixels{width, height, std::vector<std::uint8_t>(static_cast<size_t>(width) * height * 3)};
  if (!file.read(reinterpret_cast<char*>(pixels.rgb.data()), static_cast<std::streamsize>(pixels.rgb.size()))) {
    return std::nullopt;
  }
  return pixels;
}

int JpegFrameMarker(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Walk the marker segments from SOI; SOFn is C0..CF except C4 (DHT), C8 (JPG) and CC (DAC).
  if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return -1;
  size_t at = 2;
  // Each segment must begin with 0xFF; any other byte there ends the walk with -1.
  while (at + 4 <= bytes.size() && bytes[at] == 0xFF) {
    const int marker = bytes[at + 1];
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) return marker;
    // Start of scan (DA) before any SOF means entropy-coded data follows and no frame marker was
    // found.
    if (marker == 0xDA) return -1;
    // The big-endian length counts its own two bytes but not the marker, so FF E0 00 10 moves on 2
    // + 16 = 18 bytes.
    at += 2 + (static_cast<size_t>(bytes[at + 2]) << 8 | bytes[at + 3]);
  }
  return -1;
}

double RgbPsnr(const Pixels& a, const Pixels& b) {
  if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size() || a.rgb.empty()) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  double sum = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) {
    const double d = static_cast<double>(a.rgb[i]) - b.rgb[i];
    sum += d * d;
  }
  return PsnrFromSquaredError(sum, static_cast<double>(a.rgb.size()));
}

double LumaPsnr(const Pixels& a, const Pixels& b) {
  if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size() || a.rgb.empty()) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  // BT.601 weights applied to one pixel's R, G and B at index i.
  const auto luma = [](const std::vector<std::uint8_t>& rgb, size_t i) {
    return 0.299 * rgb[i] + 0.587 * rgb[i + 1] + 0.114 * rgb[i + 2];
  };
  double sum = 0;
  for (size_t i = 0; i < a.rgb.size(); i += 3) {
    const double d = luma(a.rgb, i) - luma(b.rgb, i);
    sum += d * d;
  }
  // The count is pixels, not samples.
  return PsnrFromSquaredError(sum, static_cast<double>(a.rgb.size() / 3));
}

double PlanePsnr(const YCbCrPicture& a, const YCbCrPicture& b, int plane) {
  // Any plane number other than 0 or 1 selects Cr.
  const Plane& x = plane == 0 ? a.y : plane == 1 ? a.cb : a.cr;
  const Plane& y = plane == 0 ? b.y : plane == 1 ? b.cb : b.cr;
  // Samples are read through Row, so the two planes may have different strides as long as their
  // visible sizes match.
  if (x.width != y.width || x.height != y.height || x.width < 1 || x.height < 1) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  double sum = 0;
  for (int row = 0; row < x.height; ++row) {
    for (int column = 0; column < x.width; ++column) {
      const double d = static_cast<double>(x.Row(row)[column]) - y.Row(row)[column];
      sum += d * d;
    }
  }
  return PsnrFromSquaredError(sum, static_cast<double>(x.width) * x.height);
}

}  // namespace bootlume::decoder::test
