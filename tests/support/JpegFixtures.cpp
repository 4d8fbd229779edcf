/*
 * Builds JPEG test data with libjpeg and judges other decoders against it. EncodeJpeg feeds a
 * picture row by row into libjpeg's memory destination and copies the result into a ByteBuffer.
 * DecodeJpegReference reads a file back as RGB rows straight into an RgbPicture. Ramps and Noise
 * produce repeatable pictures through MakePicture. Psnr and MeanDifference measure how far two
 * decodings lie apart, and DecodesAsLibjpegDoes turns that into a pass or a failure depending on
 * the picture backend.
 */
#include "tests/support/JpegFixtures.h"

#include <jpeglib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace bootlume::test {

ByteBuffer EncodeJpeg(const RgbPicture& picture, int components, int quality, bool progressive, int commentBytes,
                      int restartInterval) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  // libjpeg allocates the output buffer with malloc and grows it as needed, which is why it is
  // freed with std::free once the bytes are copied out.
  jpeg_mem_dest(&info, &out, &outSize);
  info.image_width = static_cast<JDIMENSION>(picture.width);
  info.image_height = static_cast<JDIMENSION>(picture.height);
  info.input_components = components;
  // The colour space must be set before jpeg_set_defaults, because that call reads it to choose
  // the defaults.
  info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  if (progressive) jpeg_simple_progression(&info);
  info.restart_interval = static_cast<unsigned>(restartInterval);
  jpeg_start_compress(&info, TRUE);
  // A marker written between jpeg_start_compress and the first scanline lands right after the
  // headers; the comment is commentBytes repetitions of 'c'.
  if (commentBytes > 0) {
    std::vector<JOCTET> comment(static_cast<std::size_t>(commentBytes), 'c');
    jpeg_write_marker(&info, JPEG_COM, comment.data(), static_cast<unsigned>(commentBytes));
  }
  std::vector<JSAMPLE> row(static_cast<std::size_t>(picture.width) * components);
  while (info.next_scanline < info.image_height) {
    const int y = static_cast<int>(info.next_scanline);
    for (int x = 0; x < picture.width; ++x) {
      const std::uint8_t* p = picture.Pixel(x, y);
      // Greyscale keeps only each pixel's first (red) byte.
      if (components == 1) {
        row[static_cast<std::size_t>(x)] = p[0];
      } else {
        std::memcpy(&row[static_cast<std::size_t>(x) * 3], p, 3);
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  ByteBuffer result(ByteView(out, outSize));
  std::free(out);
  return result;
}

RgbPicture DecodeJpegReference(ByteView jpeg) {
  jpeg_decompress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&info, TRUE);
  // Set after the header is read and before decompression starts, so greyscale files also come out
  // as three channels per pixel.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  RgbPicture picture;
  picture.width = static_cast<int>(info.output_width);
  picture.height = static_cast<int>(info.output_height);
  picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
  while (info.output_scanline < info.output_height) {
    // Each row is decoded straight into its place in pixels, output_scanline times width times 3
    // bytes in.
    JSAMPROW row = picture.pixels.data() + static_cast<std::size_t>(info.output_scanline) * picture.width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return picture;
}

RgbPicture Ramps(int width, int height) {
  return MakePicture(width, height, [&](int x, int y) {
    // Red rises with x and green with y; for example, x 255 of width 256 gives 254. Blue
    // alternates between 0 and 200 in 16-pixel squares.
    return std::tuple{x * 255 / width, y * 255 / height, ((x / 16 + y / 16) % 2) * 200};
  });
}

RgbPicture Noise(int width, int height) {
  // The state is captured by reference and advanced once per pixel in MakePicture's row-major
  // order, so every call with the same size gives the same bytes. Unsigned arithmetic wraps modulo
  // 2^32, and each channel takes one of the state's upper three bytes.
  unsigned state = 12345;
  return MakePicture(width, height, [&](int, int) {
    state = state * 1103515245 + 12345;
    return std::tuple{(state >> 8) & 255, (state >> 16) & 255, (state >> 24) & 255};
  });
}

double Psnr(const RgbPicture& a, const RgbPicture& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 0.0;
  double sum = 0.0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    const double d = static_cast<double>(a.pixels[i]) - b.pixels[i];
    sum += d * d;
  }
  // Example: three samples, one off by 255, give a sum of 65025 and 10·log10(3) ≈ 4.77 dB.
  if (sum == 0.0) return std::numeric_limits<double>::infinity();
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(a.pixels.size()) / sum);
}

testing::AssertionResult DecodesAsLibjpegDoes(const RgbPicture& ours, const RgbPicture& reference) {
  constexpr double kStbAgreement = 45.0;
  if (ours.width != reference.width || ours.height != reference.height) {
    return testing::AssertionFailure() << ours.width << "x" << ours.height << " where libjpeg decodes "
                                       << reference.width << "x" << reference.height;
  }
  // With libjpeg decoding both sides, every byte must match.
  if (!kStbPictures) {
    if (ours.pixels == reference.pixels) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "other pixels than libjpeg's, at " << Psnr(ours, reference) << " dB";
  }
  const double psnr = Psnr(ours, reference);
  if (psnr >= kStbAgreement) return testing::AssertionSuccess() << psnr << " dB";
  return testing::AssertionFailure() << psnr << " dB from libjpeg's decoding, below " << kStbAgreement;
}

double MeanDifference(const RgbPicture& a, const RgbPicture& b, int top, int bottom) {
  double sum = 0;
  std::size_t count = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = 0; x < a.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        sum += std::abs(static_cast<int>(a.Pixel(x, y)[c]) - static_cast<int>(b.Pixel(x, y)[c]));
        ++count;
      }
    }
  }
  // An empty row range gives 0; for example, one row two pixels wide whose six samples differ by
  // 12 in all gives 2.
  return count == 0 ? 0 : sum / static_cast<double>(count);
}

}  // namespace bootlume::test
