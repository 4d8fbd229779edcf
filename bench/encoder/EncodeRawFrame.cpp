// bootlume-encode-raw: runs the encoder core on a raw planar Y'CbCr 4:2:0
// frame (as `ffmpeg -pix_fmt yuv420p -f rawvideo` writes it) and prints what
// it chose and how long each step took. For measurements and experiments.
//   bootlume-encode-raw FRAME.yuv WIDTH HEIGHT BUDGET OUT.m2v [RECON.yuv] [LAMBDA_FACTOR] [FORMAT OPTIONS]
// Format options are bootlume-encode's (--size, --mpeg1, --progressive, ...);
// without them the frame is PAL, or NTSC at 480 lines.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/encoder/EncodeCommand.h"
#include "tools/encoder/StillEncoder.h"

// Reads one raw 4:2:0 frame, encodes it with EncodeStill under a byte budget, and prints the
// outcome on one line. Every argument from the first one that starts with "--" onward goes to
// ParseEncodeArguments, together with the frame and stream names, so format options are read as
// bootlume-encode reads them. Tuning starts from EncoderTuning's defaults, then the optional
// lambda argument, then the environment, and each later source overrides an earlier one.
int main(int argc, char** argv) {
  using namespace bootlume;
  // Positional arguments end where the format options begin.
  int positional = 1;
  while (positional < argc && std::string(argv[positional]).rfind("--", 0) != 0) ++positional;
  if (positional < 6) {
    std::fprintf(stderr,
                 "usage: %s FRAME.yuv WIDTH HEIGHT BUDGET OUT.m2v [RECON.yuv] [LAMBDA_FACTOR] [FORMAT OPTIONS]\n",
                 argv[0]);
    return 2;
  }
  // -f and -o carry the frame and stream names into the parser, followed by the format options;
  // only parsed.problem and parsed.format are used afterwards.
  std::vector<std::string> formatArguments{"-f", argv[1], "-o", argv[5]};
  formatArguments.insert(formatArguments.end(), argv + positional, argv + argc);
  const encoder::EncodeArguments parsed = encoder::ParseEncodeArguments(formatArguments);
  if (!parsed.problem.empty()) {
    std::fprintf(stderr, "%s\n", parsed.problem.c_str());
    return 2;
  }
  picture::Planes420 frame;
  frame.width = std::atoi(argv[2]);
  frame.height = std::atoi(argv[3]);
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<std::uint8_t> raw((std::istreambuf_iterator<char>(in)), {});
  const std::size_t lumaSize = static_cast<std::size_t>(frame.width) * frame.height;
  // The planes lie Y, then Cb, then Cr, and each chroma plane is a quarter of the luma: for
  // 720x576 that is 414720 + 103680 + 103680 = 622080 bytes, and any bytes past that are ignored.
  if (raw.size() < lumaSize * 3 / 2) {
    std::fprintf(stderr, "short frame\n");
    return 2;
  }
  frame.y.assign(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(lumaSize));
  frame.cb.assign(raw.begin() + static_cast<std::ptrdiff_t>(lumaSize),
                  raw.begin() + static_cast<std::ptrdiff_t>(lumaSize * 5 / 4));
  frame.cr.assign(raw.begin() + static_cast<std::ptrdiff_t>(lumaSize * 5 / 4),
                  raw.begin() + static_cast<std::ptrdiff_t>(lumaSize * 3 / 2));
  encoder::EncoderTuning tuning;
  // argv[7] exists only when positional > 7; BOOTLUME_LF is read later, so it wins over this
  // argument.
  if (positional > 7) tuning.lambdaFactor = std::atof(argv[7]);
  if (const char* q = std::getenv("BOOTLUME_FIXED_Q")) tuning.quantiserScaleCode = std::atoi(q);
  if (const char* f = std::getenv("BOOTLUME_VLC")) tuning.intraVlcFormat = std::atoi(f);
  if (const char* d = std::getenv("BOOTLUME_DCT")) tuning.dct = static_cast<encoder::EncoderTuning::Dct>(std::atoi(d));
  if (const char* p = std::getenv("BOOTLUME_DC")) tuning.intraDcPrecision = std::atoi(p);
  // These three are switches: they take effect when set to any value, even an empty one.
  if (std::getenv("BOOTLUME_NOREFINE")) tuning.refine = false;
  if (std::getenv("BOOTLUME_ALT")) tuning.alternateScan = true;
  if (std::getenv("BOOTLUME_LINEAR")) tuning.nonLinearScale = false;
  if (const char* l = std::getenv("BOOTLUME_LF")) tuning.lambdaFactor = std::atof(l);
  if (const char* w = std::getenv("BOOTLUME_CW")) tuning.cbWeight = tuning.crWeight = std::atof(w);
  const auto start = std::chrono::steady_clock::now();
  // Without format options the format follows the height alone: exactly 480 lines gives NTSC, and
  // any other height gives PAL.
  const encoder::SequenceFormat format =
      positional < argc ? parsed.format
                        : encoder::FormatOf(frame.height == 480 ? encoder::TvSystem::kNtsc : encoder::TvSystem::kPal);
  const encoder::EncodeResult result = encoder::EncodeStill(frame, format, std::atoll(argv[4]), tuning);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // A failed encode writes no files.
  if (result.status != encoder::EncodeStatus::kOk) {
    std::printf("status %d smallest %lld\n", static_cast<int>(result.status),
                static_cast<long long>(result.smallestBytes));
    return 1;
  }
  std::ofstream(argv[5], std::ios::binary)
      .write(reinterpret_cast<const char*>(result.stream.data()), static_cast<std::streamsize>(result.stream.size()));
  // RECON.yuv is argv[6], written Y, Cb, Cr in the input's layout so the two can be compared byte
  // for byte.
  if (positional > 6) {
    std::ofstream recon(argv[6], std::ios::binary);
    for (const auto* plane : {&result.reconstruction.y, &result.reconstruction.cb, &result.reconstruction.cr}) {
      recon.write(reinterpret_cast<const char*>(plane->data()), static_cast<std::streamsize>(plane->size()));
    }
  }
  std::printf("bytes %zu smallest %lld dcprec %d vlc %d meanq %.2f field %d attempts %d ms %.1f\n",
              result.stream.size(), static_cast<long long>(result.smallestBytes), result.coding.intraDcPrecision,
              result.coding.intraVlcFormat, result.meanQuantiserScale, result.fieldDctMacroblocks, result.attempts, ms);
  return 0;
}
