// One set of picture libraries at work, for the tests that compare the two
// sets: built once per set (picture_probe_system, picture_probe_stb), since
// both sets define the same functions.
//   picture_probe read PICTURE OUT.ppm [WIDTH HEIGHT]  ReadPicture, with a target size
//   picture_probe view JPEG OUT.ppm                    the picture view's JPEG decoding
//   picture_probe encode SAMPLES WIDTH HEIGHT QUALITY OUT.jpg
//                                                      EncodeJpeg of raw 8-bit RGB samples
// Status 0 on success; 1, with the reason on stderr, when the picture cannot
// be read or coded; 2 for a bad command line.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "picture/JpegCodec.h"
#include "picture/ReadPicture.h"
#include "platform/Files.h"

namespace {

using bootlume::ByteBuffer;
using bootlume::ByteView;
using bootlume::RgbPicture;

int Fail(const std::string& why) {
  std::fprintf(stderr, "picture_probe: %s\n", why.c_str());
  return 1;
}

std::optional<int> Number(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Binary PPM (P6, maxval 255), the form the tests read back.
int WritePpm(const std::string& path, const RgbPicture& picture) {
  const std::string header = "P6\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n255\n";
  const ByteBuffer head = ByteBuffer::FromString(header);
  if (!bootlume::WriteWholeFile(bootlume::Text(path), {head, ByteView(picture.pixels.data(), picture.pixels.size())})) {
    return Fail("cannot write " + path);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "read" && (argc == 4 || argc == 6)) {
    const auto width = argc == 6 ? Number(argv[4]) : 0;
    const auto height = argc == 6 ? Number(argv[5]) : 0;
    if (!width || !height) return 2;
    const bootlume::picture::ReadResult result = bootlume::picture::ReadPicture(argv[2], *width, *height);
    if (result.status != bootlume::picture::ReadStatus::kOk) return Fail(result.detail);
    return WritePpm(argv[3], result.image);
  }
  if (mode == "view" && argc == 4) {
    const ByteBuffer file = bootlume::ReadWholeFile(bootlume::Text(argv[2]));
    bootlume::JpegReader reader(file, {bootlume::JpegDamage::kComplete, 4096});
    const std::optional<RgbPicture> picture = reader.Decode();
    if (!picture) return Fail(reader.Detail());
    return WritePpm(argv[3], *picture);
  }
  if (mode == "encode" && argc == 7) {
    const auto width = Number(argv[3]);
    const auto height = Number(argv[4]);
    const auto quality = Number(argv[5]);
    if (!width || !height || !quality) return 2;
    RgbPicture picture = RgbPicture::Black(*width, *height);
    const ByteBuffer samples = bootlume::ReadWholeFile(bootlume::Text(argv[2]));
    if (picture.empty() || samples.size() != static_cast<std::int64_t>(picture.pixels.size())) {
      return Fail("the samples do not make a picture of that size");
    }
    std::copy(samples.begin(), samples.end(), picture.pixels.begin());
    const bootlume::JpegEncoded jpeg = bootlume::EncodeJpeg(picture, *quality);
    if (jpeg.bytes.empty()) return Fail(jpeg.failure);
    return bootlume::WriteWholeFile(bootlume::Text(argv[6]), jpeg.bytes) ? 0
                                                                         : Fail("cannot write " + std::string(argv[6]));
  }
  std::fprintf(stderr,
               "usage: picture_probe read PICTURE OUT.ppm [WIDTH HEIGHT]\n"
               "       picture_probe view JPEG OUT.ppm\n"
               "       picture_probe encode SAMPLES WIDTH HEIGHT QUALITY OUT.jpg\n");
  return 2;
}
