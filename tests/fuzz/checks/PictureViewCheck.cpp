// The picture view's content on arbitrary bytes: format recognition, JPEG
// decoding in 4096-byte chunks, placement and scaling for the window's view.
// The display mode is the input's length modulo 4.
// Properties: the view gives back exactly the bytes written; the format
// depends on the first eight bytes alone, and fewer than six are never
// recognised; only JPEG is decoded, to a picture within the picture size
// limit whose pixel count matches its size; the JPEG codec fed the whole input
// at once decodes exactly the picture the view's chunks give, and whatever it
// decodes the view recognises as JPEG (libjpeg's own check of the start of
// the file agrees with the format table); the placement follows the display
// mode and the scaled picture has the placement's size.
#include <algorithm>
#include <optional>
#include <string>

#include "picture/JpegCodec.h"
#include "picture/PictureFormat.h"
#include "picture/RgbPicture.h"
#include "tests/fuzz/checks/FuzzChecks.h"
#include "ui/PictureContent.h"

namespace bootlume::fuzz {
namespace {

constexpr int kViewWidth = 352;
constexpr int kViewHeight = 264;

CheckResult CheckFormat(ByteView input, PictureFormat recognised) {
  if (input.size() < 6 && recognised != PictureFormat::kUnrecognised) {
    return CheckResult::Fail("a format recognised in fewer than six bytes");
  }
  if (RecognisePictureFormat(input.first(std::min<std::size_t>(input.size(), 8))) != recognised) {
    return CheckResult::Fail("the format depends on more than the first eight bytes");
  }
  return CheckResult::Pass();
}

// The view's chunked decoding against one piece of the whole input.
CheckResult CompareWithWholeDecoding(ByteView input, PictureFormat recognised,
                                     const std::optional<RgbPicture>& decoded) {
  const std::optional<RgbPicture> whole = JpegReader(input, {JpegDamage::kComplete, 0}).Decode();
  if (whole && recognised != PictureFormat::kJpeg) {
    return CheckResult::Fail("libjpeg decodes a picture the view does not recognise as JPEG");
  }
  if (recognised != PictureFormat::kJpeg) return CheckResult::Pass();
  if (whole.has_value() != decoded.has_value()) {
    return CheckResult::Fail(decoded ? "a picture in chunks that does not decode whole"
                                     : "no picture in chunks where the whole input decodes");
  }
  if (whole && *whole != *decoded) return CheckResult::Fail("the chunked decoding differs from the whole one");
  return CheckResult::Pass();
}

CheckResult CheckPlacement(PictureContent& content, int displayMode, const RgbPicture& decoded) {
  const PictureRect place = content.Placement(kViewWidth, kViewHeight);
  const int w = decoded.width, h = decoded.height;
  bool placedRight = place.width > 0 && place.height > 0;
  switch (displayMode) {
    case 0:
      placedRight = placedRight && place == PictureRect{0, 0, w, h};
      break;
    case 2:
      placedRight = placedRight && place.x >= 0 && place.y >= 0 && place.x + place.width <= kViewWidth &&
                    place.y + place.height <= kViewHeight &&
                    (w > kViewWidth || h > kViewHeight || (place.width == w && place.height == h));
      break;
    default:
      placedRight = placedRight && place == PictureRect{0, 0, kViewWidth, kViewHeight};
  }
  if (!placedRight) return CheckResult::Fail("a wrong placement for display mode " + std::to_string(displayMode));
  const RgbPicture* scaled = content.ScaledFor(kViewWidth, kViewHeight);
  if (scaled == nullptr || scaled->width != place.width || scaled->height != place.height ||
      scaled->pixels.size() != static_cast<std::size_t>(place.width) * place.height * 3) {
    return CheckResult::Fail("the scaled picture does not have the placement's size");
  }
  return CheckResult::Pass();
}

}  // namespace

CheckResult CheckPictureView(ByteView input) {
  PictureContent::Settings settings;
  settings.displayMode = static_cast<int>(input.size() % 4);
  PictureContent content(settings);
  content.SetPicture(input);

  const ByteBuffer held = content.Picture();
  if (ByteView(held).size() != input.size() || !std::equal(held.begin(), held.end(), input.begin())) {
    return CheckResult::Fail("the view does not give back the bytes written");
  }
  const PictureFormat recognised = content.Format();
  if (recognised != RecognisePictureFormat(input)) return CheckResult::Fail("the view's format is not the table's");
  if (CheckResult result = CheckFormat(input, recognised); !result.Passed()) return result;

  const std::optional<RgbPicture>& decoded = content.Decoded();
  if (decoded && recognised != PictureFormat::kJpeg) {
    return CheckResult::Fail("a picture decoded from a format other than JPEG");
  }
  if (decoded && (!IsAcceptablePictureSize(decoded->width, decoded->height) ||
                  decoded->pixels.size() != static_cast<std::size_t>(decoded->width) * decoded->height * 3)) {
    return CheckResult::Fail("a decoded picture of an impossible size");
  }
  if (CheckResult result = CompareWithWholeDecoding(input, recognised, decoded); !result.Passed()) return result;
  if (!decoded) {
    return content.ScaledFor(kViewWidth, kViewHeight) == nullptr ? CheckResult::Pass()
                                                                 : CheckResult::Fail("a scaled picture of nothing");
  }
  return CheckPlacement(content, settings.displayMode, *decoded);
}

}  // namespace bootlume::fuzz
