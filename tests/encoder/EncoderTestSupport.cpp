/*
 * Builds deterministic synthetic 4:2:0 frames, runs two external MPEG decoders on a stream file
 * and turns their raw output into planes, and scores two frames by their worst plane's PSNR.
 * MakeFrame starts every plane at 128 and then overwrites per kind, drawing any randomness from a
 * fixed-seed generator so repeated calls give the same frame. Window copies the top-left region of
 * a strided plane. Shown uses it to cut the visible picture out of a larger coded one, which the
 * libmpeg2 path needs because mpeg2dec writes whole macroblocks. Both decoders return a Decoded
 * whose ok stays false on any exit-status, header or size mismatch, with the decoder's stderr kept
 * in messages either way.
 */
#include "tests/encoder/EncoderTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

#include "tests/support/TestSupport.h"

namespace bootlume::test {

std::string NameOf(Synthetic kind) {
  switch (kind) {
    case Synthetic::kFlatGrey:
      return "FlatGrey";
    case Synthetic::kBlack:
      return "Black";
    case Synthetic::kWhite:
      return "White";
    case Synthetic::kGradients:
      return "Gradients";
    case Synthetic::kCheckerboard:
      return "Checkerboard";
    case Synthetic::kNoise:
      return "Noise";
    case Synthetic::kFineText:
      return "FineText";
    case Synthetic::kPhotoLike:
      return "PhotoLike";
  }
  // Reached only for a value outside the enumerators, since every enumerator returns above.
  return "?";
}

picture::Planes420 MakeFrame(Synthetic kind, int width, int height) {
  picture::Planes420 f;
  f.width = width;
  f.height = height;
  // Chroma sizes truncate (999 gives 499), so callers pass even sizes; that way these agree with
  // the rounded-up chroma that Shown and the decoders expect.
  const int cw = width / 2, ch = height / 2;
  f.y.assign(static_cast<std::size_t>(width) * height, 128);
  f.cb.assign(static_cast<std::size_t>(cw) * ch, 128);
  f.cr.assign(static_cast<std::size_t>(cw) * ch, 128);
  auto at = [](std::vector<std::uint8_t>& plane, int w, int x, int y) -> std::uint8_t& {
    return plane[static_cast<std::size_t>(y) * w + x];
  };
  // The fixed seed makes frames reproducible; only kNoise, kFineText and kPhotoLike draw from it.
  std::mt19937 random(1234);
  switch (kind) {
    case Synthetic::kFlatGrey:
      break;
    case Synthetic::kBlack:
      std::fill(f.y.begin(), f.y.end(), 16);
      break;
    case Synthetic::kWhite:
      std::fill(f.y.begin(), f.y.end(), 235);
      break;
    case Synthetic::kGradients:
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          at(f.y, width, x, y) =
              static_cast<std::uint8_t>(y < height / 2 ? x * 255 / (width - 1) : 255 - y * 255 / (height - 1));
      for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
          at(f.cb, cw, x, y) = static_cast<std::uint8_t>(y * 255 / (ch - 1));
          at(f.cr, cw, x, y) = static_cast<std::uint8_t>(255 - x * 255 / (cw - 1));
        }
      break;
    case Synthetic::kCheckerboard:
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          const bool fine = x < width / 2;  // one-pixel squares left, eight-pixel squares right
          // Coarse squares flip every 8 pixels: x=16, y=8 gives 2+1=3, odd, so on.
          const bool on = fine ? ((x + y) & 1) : (((x / 8) + (y / 8)) & 1);
          at(f.y, width, x, y) = on ? 255 : 0;
        }
      for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
          // Cb alternates every sample between the extremes 16 and 240, while Cr flips in 4x4
          // blocks.
          at(f.cb, cw, x, y) = ((x + y) & 1) ? 240 : 16;
          at(f.cr, cw, x, y) = ((x / 4 + y / 4) & 1) ? 16 : 240;
        }
      break;
    case Synthetic::kNoise:
      for (auto* plane : {&f.y, &f.cb, &f.cr})
        for (auto& v : *plane) v = static_cast<std::uint8_t>(random() & 0xff);
      break;
    case Synthetic::kFineText: {
      // Rows of 5x7 "glyphs" of one-pixel strokes, white on near black.
      std::fill(f.y.begin(), f.y.end(), 20);
      // Glyph cells are 5 wide on a 7-pixel pitch and 7 tall on an 11-line pitch, starting 8 in;
      // the bounds keep each glyph whole inside the frame.
      for (int top = 8; top + 7 < height; top += 11)
        for (int left = 8; left + 5 < width; left += 7) {
          const std::uint32_t glyph = static_cast<std::uint32_t>(random());
          for (int gy = 0; gy < 7; ++gy)
            for (int gx = 0; gx < 5; ++gx)
              if ((glyph >> ((gy * 5 + gx) % 31)) & 1) at(f.y, width, left + gx, top + gy) = 235;
        }
      for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) at(f.cr, cw, x, y) = (y / 11) % 2 ? 160 : 128;
      break;
    }
    case Synthetic::kPhotoLike:
      // Smooth shapes with texture: what a photograph asks of the coder.
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          // This sums a slow pattern of amplitude 60, a ripple of amplitude 30 along x+2y, and
          // integer noise from -10 to 10 (random() % 21 gives 0 to 20). It is clamped to 16..235
          // before the cast so it cannot wrap.
          const double v = 128 + 60 * std::sin(x / 37.0) * std::cos(y / 23.0) + 30 * std::sin((x + 2 * y) / 5.0) +
                           static_cast<int>(random() % 21) - 10;
          at(f.y, width, x, y) = static_cast<std::uint8_t>(std::clamp(v, 16.0, 235.0));
        }
      for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
          // Chroma stays within 78..178, so no clamp is needed.
          at(f.cb, cw, x, y) = static_cast<std::uint8_t>(128 + 50 * std::sin(x / 50.0));
          at(f.cr, cw, x, y) = static_cast<std::uint8_t>(128 + 50 * std::cos(y / 40.0));
        }
      break;
  }
  return f;
}

namespace {

// The top-left width x height of a plane `stride` samples wide.
std::vector<std::uint8_t> Window(const std::uint8_t* data, int stride, int width, int height) {
  std::vector<std::uint8_t> plane;
  plane.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    // Row y starts stride*y samples in; stride must be at least width, and data must hold height
    // rows.
    const std::uint8_t* row = data + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
    plane.insert(plane.end(), row, row + width);
  }
  return plane;
}

}  // namespace

picture::Planes420 Shown(const picture::Planes420& planes, int width, int height) {
  picture::Planes420 shown;
  shown.width = width;
  shown.height = height;
  shown.y = Window(planes.y.data(), planes.width, width, height);
  // Chroma stride is half the source width, while the window is half the shown size rounded up. A
  // 1008x576 coded picture shown as 999x561 gives luma 999x561 with stride 1008, and chroma
  // 500x281 with stride 504.
  shown.cb = Window(planes.cb.data(), planes.width / 2, (width + 1) / 2, (height + 1) / 2);
  shown.cr = Window(planes.cr.data(), planes.width / 2, (width + 1) / 2, (height + 1) / 2);
  return shown;
}

Decoded DecodeWithFfmpeg(const std::string& streamPath, int width, int height) {
  // Reads the file as a raw MPEG video elementary stream, decodes one frame, and writes planar
  // yuv420p to stdout. -nostdin keeps it off the terminal, and -v warning limits stderr to
  // warnings and errors.
  const ProcessResult run = RunProgram({"ffmpeg", "-nostdin", "-hide_banner", "-v", "warning", "-f", "mpegvideo", "-i",
                                        streamPath, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
  Decoded decoded;
  decoded.messages = run.err;
  const std::size_t luma = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // Chroma rounds up: 999x561 gives 500*281 = 140500 per plane, after 560439 luma bytes.
  const std::size_t chroma = static_cast<std::size_t>((width + 1) / 2) * static_cast<std::size_t>((height + 1) / 2);
  // A nonzero exit or output of any other size (for example a different decoded size) leaves ok
  // false, with messages kept for the assertion text.
  if (run.status != 0 || run.out.size() != luma + 2 * chroma) return decoded;
  const auto* data = reinterpret_cast<const std::uint8_t*>(run.out.data());
  decoded.planes.width = width;
  decoded.planes.height = height;
  decoded.planes.y.assign(data, data + luma);
  decoded.planes.cb.assign(data + luma, data + luma + chroma);
  decoded.planes.cr.assign(data + luma + chroma, data + luma + 2 * chroma);
  decoded.ok = true;
  return decoded;
}

Decoded DecodeWithLibmpeg2(const std::string& streamPath, int width, int height) {
  // pgmpipe: a P5 picture per frame of the coded size (whole macroblocks),
  // luma on top, Cb and Cr side by side below.
  const ProcessResult run = RunProgram({"mpeg2dec", "-o", "pgmpipe", streamPath});
  Decoded decoded;
  decoded.messages = run.err;
  int codedWidth = 0, rows = 0, maximum = 0, consumed = 0;
  // %n is not counted in sscanf's return, so exactly 3 conversions are required. Rows hold luma
  // plus half-height chroma, so rows must be at least 1.5 times the shown height (576 coded lines
  // give 864 rows).
  if (run.status != 0 || std::sscanf(run.out.c_str(), "P5 %d %d %d%n", &codedWidth, &rows, &maximum, &consumed) != 3 ||
      maximum != 255 || codedWidth < width || rows * 2 < height * 3) {
    return decoded;
  }
  // 864 rows give 576 coded lines.
  const int codedHeight = rows * 2 / 3;
  const std::size_t header = static_cast<std::size_t>(consumed) + 1;  // and the one white space after the maximum
  // Only the first picture's bytes are checked and read; any later frames in the output are
  // ignored.
  if (run.out.size() < header + static_cast<std::size_t>(codedWidth) * static_cast<std::size_t>(rows)) return decoded;
  const auto* data = reinterpret_cast<const std::uint8_t*>(run.out.data()) + header;
  picture::Planes420 coded;
  coded.width = codedWidth;
  coded.height = codedHeight;
  coded.y.assign(data, data + static_cast<std::size_t>(codedWidth) * static_cast<std::size_t>(codedHeight));
  const std::uint8_t* chroma = data + coded.y.size();
  // Each chroma row is codedWidth bytes, holding Cb in its left half and Cr in its right half,
  // hence the full-width stride.
  coded.cb = Window(chroma, codedWidth, codedWidth / 2, codedHeight / 2);
  coded.cr = Window(chroma + codedWidth / 2, codedWidth, codedWidth / 2, codedHeight / 2);
  // Crops the macroblock-aligned picture to the requested size so it compares sample for sample
  // with Shown of the reconstruction.
  decoded.planes = Shown(coded, width, height);
  decoded.ok = true;
  return decoded;
}

// Per plane, PSNR is 10*log10(255^2*N/SSE), which is 10*log10(255^2/MSE); an MSE of 1 gives about
// 48.13 dB. Identical planes are skipped, so three identical planes leave infinity. A size
// mismatch or an empty plane returns 0, which fails any threshold check.
double WorstPlanePsnr(const picture::Planes420& a, const picture::Planes420& b) {
  double worst = std::numeric_limits<double>::infinity();
  const std::vector<std::uint8_t>* pa[] = {&a.y, &a.cb, &a.cr};
  const std::vector<std::uint8_t>* pb[] = {&b.y, &b.cb, &b.cr};
  for (int p = 0; p < 3; ++p) {
    if (pa[p]->size() != pb[p]->size() || pa[p]->empty()) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < pa[p]->size(); ++i) {
      const double d = double((*pa[p])[i]) - (*pb[p])[i];
      sum += d * d;
    }
    if (sum > 0) worst = std::min(worst, 10 * std::log10(255.0 * 255.0 * pa[p]->size() / sum));
  }
  return worst;
}

}  // namespace bootlume::test
