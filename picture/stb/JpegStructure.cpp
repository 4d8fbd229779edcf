/*
 * Reads a JPEG's marker structure from memory without decoding any pixels. It records the frame
 * header, each scan's header and where that scan's entropy-coded data ends, the Exif payload and
 * the Adobe transform byte. Reader makes one pass from the start marker; each SOS hands over to
 * ReadScanData, which returns the offset of the marker after the data, and the walk resumes there.
 * The Structure it returns either carries a failure text or tells through ended, lastScanCut and
 * usableEnd whether and where the file stopped. GridOf and BlockCount derive unit layouts and
 * block totals from a frame read this way.
 */
#include "picture/stb/JpegStructure.h"

#include <algorithm>
#include <cstring>

namespace bootlume::jpeg {
namespace {

constexpr int kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA, kDri = 0xDD, kApp1 = 0xE1, kApp14 = 0xEE, kTem = 0x01;

bool IsRestart(int marker) { return marker >= 0xD0 && marker <= 0xD7; }

// SOF0..SOF15 without DHT (C4), JPG (C8) and DAC (CC).
bool IsFrame(int marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Big-endian, as every JPEG length and size field is; the caller must have checked that both bytes
// lie inside `file`.
int Big16(ByteView file, std::size_t at) { return file[at] << 8 | file[at + 1]; }

// Rounds up for positive operands, e.g. CeilDiv(100, 16) = 7; the result is narrowed to int.
int CeilDiv(long long a, long long b) { return static_cast<int>((a + b - 1) / b); }

// Holds the Structure being filled and the DRI interval last seen, which each later scan header
// copies; Read is meant to be called once, since it moves the Structure out.
class Reader {
 public:
  explicit Reader(ByteView file) : file_(file) {}

  Structure Read() {
    if (file_.size() < 2 || file_[0] != 0xFF || file_[1] != kSoi) return Failed("not a JPEG (no start marker)");
    std::size_t at = 2;
    for (;;) {
      // A marker: FF, any fill FFs, its code. Stray bytes before it are
      // skipped, as libjpeg does (with a warning).
      const std::size_t found = FindByte(at, 0xFF);
      // FindByte gives the file size when no FF is left, so `code` then lies past the end and the
      // file is treated as ending early.
      std::size_t code = found + 1;
      while (code < file_.size() && file_[code] == 0xFF) ++code;
      if (code >= file_.size()) return EndsEarly();
      // The last fill FF, so a marker always starts at marker and its segment length at marker +
      // 2.
      const std::size_t marker = code - 1;
      const int kind = file_[code];
      if (kind == 0x00) {  // a stuffed FF outside a scan: stray data
        at = code + 1;
        continue;
      }
      if (kind == kEoi) {
        if (s_.scans.empty()) return Failed("the JPEG has no picture data");
        s_.ended = true;
        // Usable data then reaches past the end marker itself; anything after it is ignored.
        s_.usableEnd = marker + 2;
        return std::move(s_);
      }
      if (kind == kSoi) return Failed("two start markers");
      if (IsRestart(kind) || kind == kTem) {  // markers without a segment
        at = marker + 2;
        continue;
      }
      if (marker + 4 > file_.size()) return EndsEarly();
      const std::size_t length = static_cast<std::size_t>(Big16(file_, marker + 2));
      if (length < 2) return Failed("a segment of impossible length");
      // A segment cut by the end of the file is not used; usableEnd stays at the last whole
      // segment.
      if (marker + 2 + length > file_.size()) return EndsEarly();
      const ByteView segment = file_.subspan(marker + 4, length - 2);
      if (IsFrame(kind)) {
        // A frame marker of 0 stands for no frame header read yet, since every frame code is at
        // least C0.
        if (s_.frame.marker != 0) return Failed("two frame headers");
        if (!ReadFrame(kind, marker + 4, segment)) return Failed("a malformed frame header");
      } else if (kind == kSos) {
        if (s_.frame.marker == 0) return Failed("picture data before the frame header");
        if (!ReadScan(marker, segment)) return Failed("a malformed scan header");
        // Scan data starts right after the scan header; the walk resumes at the marker that ends
        // it.
        at = ReadScanData(marker + 2 + length);
        // The file ended inside this scan's data; ReadScanData has already set usableEnd to the
        // file size.
        if (s_.lastScanCut) return std::move(s_);
        s_.usableEnd = at;
        continue;
      } else if (kind == kDri && segment.size() >= 2) {
        // Applies only to scans whose headers come after it, because ReadScan copies the value.
        restartInterval_ = Big16(segment, 0);
      } else if (kind == kApp1 && s_.scans.empty() && s_.exif.empty() && segment.size() >= 6 &&
                 std::memcmp(segment.data(), "Exif\0\0", 6) == 0) {
        s_.exif = segment.subspan(6);
      } else if (kind == kApp14 && s_.scans.empty() && s_.adobeTransform < 0 && segment.size() >= 12 &&
                 std::memcmp(segment.data(), "Adobe", 5) == 0) {
        s_.adobeTransform = segment[11];
        // The absolute file offset of that byte, so a caller can patch it in a copy.
        s_.adobeTransformAt = marker + 4 + 11;
      }
      at = marker + 2 + length;
      // Segments between or after scans extend the usable part; those before the first scan do not
      // need to.
      if (!s_.scans.empty()) s_.usableEnd = at;
    }
  }

 private:
  Structure Failed(const char* why) {
    s_.failure = why;
    return std::move(s_);
  }

  // The file ends before an end marker, within a segment or between
  // segments: the usable part ends with the last whole one.
  Structure EndsEarly() {
    if (s_.scans.empty()) return Failed("the file ends before the picture data");
    return std::move(s_);
  }

  // Offset of the first `value` at or after `from`, or the file size when there is none.
  std::size_t FindByte(std::size_t from, Byte value) const {
    if (from >= file_.size()) return file_.size();
    const void* hit = std::memchr(file_.data() + from, value, file_.size() - from);
    return hit == nullptr ? file_.size() : static_cast<std::size_t>(static_cast<const Byte*>(hit) - file_.data());
  }

  // `offset` is the segment's file offset, making each component's entry an absolute position of
  // its three bytes (id, sampling, table).
  bool ReadFrame(int kind, std::size_t offset, ByteView segment) {
    if (segment.size() < 6) return false;
    Frame& frame = s_.frame;
    frame.marker = kind;
    frame.precision = segment[0];
    frame.height = Big16(segment, 1);
    frame.width = Big16(segment, 3);
    const std::size_t count = segment[5];
    // A frame needs at least one component and all of their three-byte entries inside the segment.
    if (count == 0 || segment.size() < 6 + 3 * count) return false;
    for (std::size_t c = 0; c < count; ++c) {
      const std::size_t at = 6 + 3 * c;
      // Sampling factors are the high and low nibble of the second byte; outside 1..4 the frame is
      // refused.
      FrameComponent component{segment[at], segment[at + 1] >> 4, segment[at + 1] & 15, segment[at + 2], offset + at};
      if (component.horizontal < 1 || component.horizontal > 4 || component.vertical < 1 || component.vertical > 4) {
        return false;
      }
      frame.maxHorizontal = std::max(frame.maxHorizontal, component.horizontal);
      frame.maxVertical = std::max(frame.maxVertical, component.vertical);
      frame.components.push_back(component);
    }
    return true;
  }

  bool ReadScan(std::size_t marker, ByteView segment) {
    if (segment.empty()) return false;
    const std::size_t count = segment[0];
    // Two bytes per component plus spectral start, spectral end and the approximation byte.
    if (count == 0 || segment.size() < 1 + 2 * count + 3) return false;
    Scan scan;
    scan.marker = marker;
    for (std::size_t c = 0; c < count; ++c) {
      const int id = segment[1 + 2 * c];
      const auto& components = s_.frame.components;
      const auto it =
          std::find_if(components.begin(), components.end(), [&](const FrameComponent& f) { return f.id == id; });
      if (it == components.end()) return false;
      // Scans store indices into frame.components, not the ids from the file; an id no frame
      // component has fails the header.
      scan.components.push_back(static_cast<int>(it - components.begin()));
    }
    const std::size_t at = 1 + 2 * count;
    scan.spectralStart = segment[at];
    scan.spectralEnd = segment[at + 1];
    scan.approximationHigh = segment[at + 2] >> 4;
    scan.approximationLow = segment[at + 2] & 15;
    scan.restartInterval = restartInterval_;
    s_.scans.push_back(std::move(scan));
    return true;
  }

  // Walks the entropy-coded data from `at`: FF 00 is a data byte, RSTn
  // markers belong to it, any other marker ends it. Returns where that marker
  // lies; at the end of the file the scan is cut.
  std::size_t ReadScanData(std::size_t at) {
    Scan& scan = s_.scans.back();
    for (;;) {
      const std::size_t found = FindByte(at, 0xFF);
      if (found + 1 >= file_.size()) {
        scan.dataEnd = file_.size();
        s_.lastScanCut = true;
        s_.usableEnd = file_.size();
        return file_.size();
      }
      const int next = file_[found + 1];
      // After FF 00 the scan resumes past the stuffed zero; after FF FF it resumes at the second
      // FF, which may begin a marker.
      if (next == 0x00 || next == 0xFF) {
        at = found + 1 + (next == 0x00 ? 1 : 0);
      } else if (IsRestart(next)) {
        ++scan.restartMarkers;
        at = found + 2;
      } else {
        // dataEnd is the marker's FF, so file.first(dataEnd) is exactly the scan's data and all
        // that precedes it.
        scan.dataEnd = found;
        return found;
      }
    }
  }

  ByteView file_;
  Structure s_;
  int restartInterval_ = 0;
};

}  // namespace

Structure ReadStructure(ByteView file) { return Reader(file).Read(); }

ScanGrid GridOf(const Frame& frame, const Scan& scan) {
  ScanGrid grid;
  // One component: units are its own 8x8 blocks over its subsampled size. For 100 pixels wide, h =
  // 1, maxH = 2: width 50, across 7, unitWidth 16 pixels.
  if (scan.components.size() == 1) {
    const FrameComponent& c = frame.components[static_cast<std::size_t>(scan.components[0])];
    const int width = CeilDiv(static_cast<long long>(frame.width) * c.horizontal, frame.maxHorizontal);
    const int height = CeilDiv(static_cast<long long>(frame.height) * c.vertical, frame.maxVertical);
    grid.across = CeilDiv(width, 8);
    grid.down = CeilDiv(height, 8);
    grid.unitWidth = 8 * frame.maxHorizontal / c.horizontal;
    grid.unitHeight = 8 * frame.maxVertical / c.vertical;
  } else {
    // Interleaved: one unit is an MCU of 8*maxH by 8*maxV pixels, counted over the full frame.
    grid.unitWidth = 8 * frame.maxHorizontal;
    grid.unitHeight = 8 * frame.maxVertical;
    grid.across = CeilDiv(frame.width, grid.unitWidth);
    grid.down = CeilDiv(frame.height, grid.unitHeight);
  }
  return grid;
}

// Sums each component's 8x8 blocks over its own subsampled size, e.g. 16x16 at 4:2:0 with three
// components gives 4 + 1 + 1 = 6.
std::size_t BlockCount(const Frame& frame) {
  std::size_t blocks = 0;
  for (const FrameComponent& c : frame.components) {
    const int width = CeilDiv(static_cast<long long>(frame.width) * c.horizontal, frame.maxHorizontal);
    const int height = CeilDiv(static_cast<long long>(frame.height) * c.vertical, frame.maxVertical);
    blocks += static_cast<std::size_t>(CeilDiv(width, 8)) * static_cast<std::size_t>(CeilDiv(height, 8));
  }
  return blocks;
}

}  // namespace bootlume::jpeg
