// The JPEG codec through stb_image (StbImage.h) and stb_image_write
// (Debian's libstb-dev header, whose code is compiled into this file alone).
//
// stb decodes from memory in one piece, always at full size, and it reports
// no damage: past the end of the data, or at a marker inside a scan, it
// decodes zeros. What it does not say is read from the file's markers
// (JpegStructure.h): a file that ends before its end marker is decoded twice,
// once as stb fills it and once with other bits after the data; where the two
// differ, the picture was not all there. Under kRefuse that refuses it; under
// kComplete the rest is filled in as libjpeg does: grey, or what the earlier
// scans of a progressive file give.
//
// Not read (refused by name): arithmetic coding, 12-bit samples, lossless and
// hierarchical JPEG. libjpeg-turbo reads arithmetic coding; stb does not.
#include "picture/JpegCodec.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "picture/stb/JpegStructure.h"
#include "picture/stb/StbImage.h"

#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace bootlume {
namespace {

using jpeg::Frame;
using jpeg::Scan;
using jpeg::ScanGrid;
using jpeg::Structure;

constexpr Byte kEndMarker[] = {0xFF, 0xD9};
// Entropy-coded bytes put after data that ends early: a decoder that needs
// data from there on reads other bits than stb's zeros, so its picture
// changes. 0x55 holds no FF, so a decoder that is done skips them to the
// next marker.
constexpr Byte kProbe[16] = {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55,
                             0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55};
// libjpeg's limit on either side when coding.
constexpr int kMaxCodedSide = 65500;
constexpr const char* kEndsEarly = "damaged JPEG: the file ends before the picture is complete";

std::vector<Byte> Joined(std::initializer_list<ByteView> parts) {
  std::vector<Byte> joined;
  std::size_t size = 0;
  for (const ByteView part : parts) size += part.size();
  joined.reserve(size);
  for (const ByteView part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

// What one decoding by stb gave.
struct Decoded {
  std::optional<RgbPicture> picture;
  std::string reason;  // stb's, for a failure
  bool outOfMemory = false;
};

struct StbFree {
  void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

// stb's RGB picture of `data`: grey repeated into R, G and B, CMYK and YCCK
// with Adobe's marker converted by stb (as the libjpeg backend does: Adobe's
// CMYK is stored inverted, and each channel is round(C * K / 255)).
Decoded DecodeRgb(ByteView data) {
  if (data.size() > static_cast<std::size_t>(INT_MAX)) return {{}, "the file is too large", false};
  int width = 0;
  int height = 0;
  int components = 0;
  const std::unique_ptr<stbi_uc, StbFree> pixels(
      stbi_load_from_memory(data.data(), static_cast<int>(data.size()), &width, &height, &components, 3));
  if (!pixels) {
    const char* reason = stbi_failure_reason();
    return {
        {}, reason != nullptr ? reason : "unknown failure", reason != nullptr && std::strcmp(reason, "outofmem") == 0};
  }
  const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
  return {RgbPicture{width, height, RgbPicture::Pixels(pixels.get(), pixels.get() + size)}, {}, false};
}

// The file with component `ink` in the luma place and the two chroma places
// dequantised by an all-zero table: stb then decodes them as 128 throughout,
// and its R, G and B are that ink's samples exactly. The zero table is
// defined again before every scan, in a slot the ink's own table does not use.
std::vector<Byte> InkAsLuma(ByteView data, const Frame& frame, const std::vector<Scan>& scans, std::size_t ink) {
  const int zeroTable = (frame.components[ink].table + 1) % 4;
  std::vector<std::size_t> order = {ink};
  for (std::size_t c = 0; c < frame.components.size(); ++c) {
    if (c != ink) order.push_back(c);
  }
  std::vector<Byte> entries;
  for (std::size_t place = 0; place < order.size(); ++place) {
    const std::size_t at = frame.components[order[place]].entry;
    entries.insert(entries.end(),
                   {data[at], data[at + 1], static_cast<Byte>(place == 1 || place == 2 ? zeroTable : data[at + 2])});
  }
  std::vector<Byte> zeroQuantisation(69, 0);
  const Byte head[] = {0xFF, 0xDB, 0x00, 0x43, static_cast<Byte>(zeroTable)};
  std::copy(std::begin(head), std::end(head), zeroQuantisation.begin());

  const std::size_t entriesAt = frame.components[0].entry;
  std::vector<Byte> out(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(entriesAt));
  out.insert(out.end(), entries.begin(), entries.end());
  std::size_t copied = entriesAt + entries.size();
  for (const Scan& scan : scans) {
    if (scan.marker >= data.size()) break;
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(copied),
               data.begin() + static_cast<std::ptrdiff_t>(scan.marker));
    out.insert(out.end(), zeroQuantisation.begin(), zeroQuantisation.end());
    copied = scan.marker;
  }
  out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(copied), data.end());
  return out;
}

std::uint8_t Product(unsigned a, unsigned b) { return static_cast<std::uint8_t>((a * b + 127) / 255); }

// CMYK without Adobe's marker, which stb takes for YCbCr with an unused
// fourth component: each ink decoded on its own, then R = (255 - C)(255 - K)
// / 255 and so on, as the libjpeg backend converts plain CMYK.
Decoded DecodePlainCmyk(ByteView data, const Structure& structure) {
  std::vector<std::uint8_t> inks[4];
  Decoded decoded;
  for (std::size_t ink = 0; ink < 4; ++ink) {
    decoded = DecodeRgb(InkAsLuma(data, structure.frame, structure.scans, ink));
    if (!decoded.picture) return decoded;
    const RgbPicture::Pixels& rgb = decoded.picture->pixels;
    inks[ink].resize(rgb.size() / 3);
    for (std::size_t i = 0; i < inks[ink].size(); ++i) inks[ink][i] = rgb[3 * i];
  }
  RgbPicture::Pixels& out = decoded.picture->pixels;
  for (std::size_t i = 0; i < inks[0].size(); ++i) {
    const unsigned white = 255u - inks[3][i];
    for (std::size_t c = 0; c < 3; ++c) out[3 * i + c] = Product(255u - inks[c][i], white);
  }
  return decoded;
}

// The picture as the libjpeg backend gives it, whatever its colours.
Decoded DecodeAsLibjpegWould(ByteView data, const Structure& structure) {
  if (structure.frame.components.size() != 4) return DecodeRgb(data);
  if (structure.adobeTransform < 0) return DecodePlainCmyk(data, structure);
  if (structure.adobeTransform == 0 || structure.adobeTransform == 2) return DecodeRgb(data);
  // libjpeg takes any other transform of four components for YCCK.
  std::vector<Byte> patched(data.begin(), data.end());
  patched[structure.adobeTransformAt] = 2;
  return DecodeRgb(patched);
}

// Why this build cannot decode the frame; empty when it can.
std::string Unsupported(const Frame& frame) {
  if (frame.Arithmetic()) return "arithmetic coding (this program reads Huffman-coded JPEG only)";
  if (frame.Lossless()) return "lossless JPEG";
  if (frame.Hierarchical()) return "hierarchical JPEG";
  if (frame.precision != 8)
    return std::to_string(frame.precision) + "-bit samples (this program reads 8-bit JPEG only)";
  const std::size_t count = frame.components.size();
  if (count != 1 && count != 3 && count != 4) return std::to_string(count) + " colour components";
  if (frame.height == 0) return "a height given after the picture data (DNL)";
  if (frame.width == 0) return "an empty picture";
  return {};
}

// Whether every component gets picture data: a scan of it (sequential), or
// its first DC scan (progressive). stb leaves a component without one as
// the memory it was given.
bool EveryComponentCoded(const Structure& structure, std::size_t scanCount) {
  std::vector<bool> coded(structure.frame.components.size());
  const bool progressive = structure.frame.Progressive();
  for (std::size_t s = 0; s < scanCount; ++s) {
    const Scan& scan = structure.scans[s];
    if (progressive && (scan.spectralStart != 0 || scan.approximationHigh != 0)) continue;
    for (const int c : scan.components) coded[static_cast<std::size_t>(c)] = true;
  }
  return std::all_of(coded.begin(), coded.end(), [](bool b) { return b; });
}

// A progressive file's scans give every coefficient all its bits.
bool AllCoefficientsComplete(const Structure& structure) {
  if (!structure.frame.Progressive()) return true;
  std::vector<std::array<int, 64>> bits(structure.frame.components.size());
  for (auto& component : bits) component.fill(-1);
  for (const Scan& scan : structure.scans) {
    for (const int c : scan.components) {
      for (int k = scan.spectralStart; k <= std::min(scan.spectralEnd, 63); ++k) {
        bits[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)] = scan.approximationLow;
      }
    }
  }
  for (const auto& component : bits) {
    if (std::any_of(component.begin(), component.end(), [](int b) { return b != 0; })) return false;
  }
  return true;
}

std::int64_t UnitCount(const ScanGrid& grid) { return std::int64_t{grid.across} * grid.down; }

// With restart intervals each interval but the last ends in an RSTn marker.
// stb ends a scan at an interval that is not followed by one, leaving the
// rest of the picture as the memory it was given: how many are missing.
std::int64_t MissingRestartMarkers(const Frame& frame, const Scan& scan) {
  if (scan.restartInterval <= 0) return 0;
  const std::int64_t intervals = (UnitCount(GridOf(frame, scan)) + scan.restartInterval - 1) / scan.restartInterval;
  return std::max<std::int64_t>(0, intervals - 1 - static_cast<std::int64_t>(scan.restartMarkers));
}

std::int64_t UnitOf(const ScanGrid& grid, int x, int y) {
  return std::int64_t{y / grid.unitHeight} * grid.across + std::min(x / grid.unitWidth, grid.across - 1);
}

// The first unit of `grid` in which the two pictures differ; the unit count
// when they are equal. Upsampled chroma carries a difference one pixel into
// the unit before or above, so a unit counts only when it differs inside
// that border.
std::int64_t FirstDifferingUnit(const RgbPicture& a, const RgbPicture& b, const ScanGrid& grid) {
  constexpr int kBorder = 2;
  std::int64_t first = UnitCount(grid);
  for (int y = 0; y < a.height; ++y) {
    // A unit further down comes after every unit of the band found.
    if (first < UnitCount(grid) && y / grid.unitHeight > first / grid.across) break;
    if (y % grid.unitHeight >= grid.unitHeight - kBorder && y + 1 < a.height) continue;
    if (std::memcmp(a.Pixel(0, y), b.Pixel(0, y), a.RowBytes()) == 0) continue;
    for (int x = 0; x < a.width; ++x) {
      if (x % grid.unitWidth >= grid.unitWidth - kBorder && x + 1 < a.width) continue;
      if (std::memcmp(a.Pixel(x, y), b.Pixel(x, y), 3) != 0) first = std::min(first, UnitOf(grid, x, y));
    }
  }
  return first;
}

}  // namespace

struct JpegReader::Session {
  ByteView file;
  bool refuseDamage = true;
  Structure structure;
  bool started = false;
  bool headerRead = false;
  JpegStatus status = JpegStatus::kOk;
  std::string detail;

  std::nullopt_t Fail(JpegStatus failure, std::string why) {
    status = failure;
    detail = std::move(why);
    return std::nullopt;
  }
  std::nullopt_t FailInStb(const Decoded& decoded) {
    if (decoded.outOfMemory) return Fail(JpegStatus::kOutOfMemory, "out of memory decoding the JPEG");
    return Fail(JpegStatus::kUnreadable, "damaged JPEG: " + decoded.reason);
  }

  // The data stb is given: up to the end marker, or, for a file that ends
  // early, its whole part with an end marker after it. `probe` goes right
  // after the last scan's data, and so do the restart markers it lacks, so
  // that stb decodes every unit (from zeros once the data has run out).
  std::vector<Byte> Usable(bool probe) const {
    const Scan& last = structure.scans.back();
    const ByteView probeBytes = probe ? ByteView(kProbe) : ByteView();
    std::vector<Byte> restarts;
    for (std::int64_t i = 0, missing = MissingRestartMarkers(structure.frame, last); i < missing; ++i) {
      restarts.insert(restarts.end(),
                      {0xFF, static_cast<Byte>(0xD0 + (last.restartMarkers + static_cast<std::size_t>(i)) % 8)});
    }
    const ByteView end = structure.ended ? ByteView() : ByteView(kEndMarker);
    return Joined({file.first(last.dataEnd), probeBytes, restarts,
                   file.subspan(last.dataEnd, structure.usableEnd - last.dataEnd), end});
  }

  std::optional<RgbPicture> DecodePicture();
  RgbPicture Completed(RgbPicture decoded, const RgbPicture* probed, bool restartsMissing) const;
};

std::optional<RgbPicture> JpegReader::Session::DecodePicture() {
  const Frame& frame = structure.frame;
  if (const std::string why = Unsupported(frame); !why.empty())
    return Fail(JpegStatus::kUnreadable, "unsupported JPEG: " + why);
  // Every block costs at least a bit in a Huffman-coded file.
  if (refuseDamage && jpeg::BlockCount(frame) / 8 > file.size()) {
    return Fail(JpegStatus::kUnreadable, "damaged JPEG: the file is too short for its size");
  }
  if (!IsAcceptablePictureSize(frame.width, frame.height)) {
    return Fail(JpegStatus::kTooLarge,
                "JPEG of " + std::to_string(frame.width) + "x" + std::to_string(frame.height) + " pixels is too large");
  }
  const std::vector<Scan>& scans = structure.scans;
  if (!EveryComponentCoded(structure, scans.size())) {
    return Fail(JpegStatus::kUnreadable,
                structure.ended ? "damaged JPEG: a colour component has no picture data" : kEndsEarly);
  }
  for (std::size_t s = 0; s + 1 < scans.size(); ++s) {
    if (MissingRestartMarkers(frame, scans[s]) > 0)
      return Fail(JpegStatus::kUnreadable, "damaged JPEG: restart markers are missing");
  }
  const bool restartsMissing = MissingRestartMarkers(frame, scans.back()) > 0;
  if (refuseDamage && (restartsMissing || (!structure.ended && !AllCoefficientsComplete(structure)))) {
    return Fail(JpegStatus::kUnreadable, kEndsEarly);
  }

  Decoded decoded = DecodeAsLibjpegWould(Usable(false), structure);
  if (!decoded.picture) return FailInStb(decoded);
  if (!structure.lastScanCut && !restartsMissing) return std::move(decoded.picture);

  const Decoded probed = DecodeAsLibjpegWould(Usable(true), structure);
  if (refuseDamage) {
    if (!probed.picture || probed.picture->pixels != decoded.picture->pixels)
      return Fail(JpegStatus::kUnreadable, kEndsEarly);
    return std::move(decoded.picture);
  }
  return Completed(std::move(*decoded.picture), probed.picture ? &*probed.picture : nullptr, restartsMissing);
}

// The picture of a file whose last scan lacks data, as libjpeg completes it.
// Both decoders read zeros for the unit in which the data runs out; libjpeg
// decodes no unit after it, which shows what the scans before give (the
// earlier passes of a progressive picture), or grey when they cannot be
// decoded. That unit is the first where `probed`, decoded with other bits
// after the data, differs; with restart markers missing, at the latest the
// first unit after the interval the data ends in. Without a probed picture
// (the other bits made it undecodable) stb's own filling stays.
RgbPicture JpegReader::Session::Completed(RgbPicture decoded, const RgbPicture* probed, bool restartsMissing) const {
  const Frame& frame = structure.frame;
  const Scan& last = structure.scans.back();
  const ScanGrid grid = GridOf(frame, last);
  std::int64_t firstMissing = UnitCount(grid);
  if (probed != nullptr && probed->width == decoded.width && probed->height == decoded.height) {
    firstMissing = FirstDifferingUnit(decoded, *probed, grid) + 1;
  }
  if (restartsMissing) {
    firstMissing = std::min(firstMissing, static_cast<std::int64_t>(last.restartMarkers + 1) * last.restartInterval);
  }
  if (firstMissing >= UnitCount(grid)) return decoded;

  RgbPicture earlier;
  const std::size_t earlierScans = structure.scans.size() - 1;
  if (earlierScans > 0 && EveryComponentCoded(structure, earlierScans)) {
    Decoded before = DecodeAsLibjpegWould(Joined({file.first(last.marker), ByteView(kEndMarker)}), structure);
    if (before.picture && before.picture->width == decoded.width && before.picture->height == decoded.height) {
      earlier = std::move(*before.picture);
    }
  }
  for (int y = 0; y < decoded.height; ++y) {
    for (int x = 0; x < decoded.width; ++x) {
      if (UnitOf(grid, x, y) < firstMissing) continue;
      std::uint8_t* pixel = decoded.Pixel(x, y);
      if (earlier.empty()) {
        std::fill(pixel, pixel + 3, std::uint8_t{128});
      } else {
        std::copy_n(earlier.Pixel(x, y), 3, pixel);
      }
    }
  }
  return decoded;
}

JpegReader::JpegReader(ByteView file, JpegReadSettings settings) : session_(std::make_unique<Session>()) {
  // stb reads from memory: the data is at hand whole, and chunks change nothing.
  session_->file = file;
  session_->refuseDamage = settings.damage == JpegDamage::kRefuse;
}

JpegReader::~JpegReader() = default;

bool JpegReader::ReadHeader() {
  Session& session = *session_;
  if (session.started) return session.headerRead;
  session.started = true;
  session.structure = jpeg::ReadStructure(session.file);
  if (!session.structure.failure.empty()) {
    session.Fail(JpegStatus::kUnreadable, "not a readable JPEG: " + session.structure.failure);
    return false;
  }
  session.headerRead = true;
  return true;
}

int JpegReader::Width() const { return session_->structure.frame.width; }
int JpegReader::Height() const { return session_->structure.frame.height; }
ByteView JpegReader::Exif() const { return session_->headerRead ? session_->structure.exif : ByteView(); }

std::optional<RgbPicture> JpegReader::Decode(int, int) {
  if (!ReadHeader()) return std::nullopt;
  try {
    return session_->DecodePicture();
  } catch (const std::bad_alloc&) {
    return session_->Fail(JpegStatus::kOutOfMemory, "out of memory decoding the JPEG");
  }
}

JpegStatus JpegReader::Status() const { return session_->status; }
const std::string& JpegReader::Detail() const { return session_->detail; }

namespace {

// stb_image_write's output, appended as it comes (ByteBuffer ends the
// process when memory runs out, so nothing is thrown through stb).
void AppendTo(void* context, void* data, int size) {
  static_cast<ByteBuffer*>(context)->Append(ByteView(static_cast<const Byte*>(data), static_cast<std::size_t>(size)));
}

}  // namespace

// stb_image_write codes baseline JPEG with the standard Huffman tables and
// the same quantisation tables as libjpeg at every quality; it keeps chroma
// at full resolution above quality 90 and halves it both ways (4:2:0) at 90
// and below, which no setting changes.
JpegEncoded EncodeJpeg(const RgbPicture& picture, int quality) {
  JpegEncoded result;
  if (picture.empty() || picture.pixels.size() < picture.RowBytes() * static_cast<std::size_t>(picture.height)) {
    result.failure = "an empty picture cannot be coded as JPEG";
    return result;
  }
  if (picture.width > kMaxCodedSide || picture.height > kMaxCodedSide) {
    result.failure = "a picture of " + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
                     " pixels is too large for JPEG";
    return result;
  }
  if (stbi_write_jpg_to_func(AppendTo, &result.bytes, picture.width, picture.height, 3, picture.pixels.data(),
                             std::clamp(quality, 1, 100)) == 0) {
    result.bytes = ByteBuffer();
    result.failure = "JPEG coding failed";
  }
  return result;
}

}  // namespace bootlume
