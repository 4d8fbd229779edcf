/*
 * Builds an intra-only MPEG-1 or MPEG-2 elementary stream holding one still picture, as a
 * SyntheticStill describes. MakeSyntheticStill creates a StillWriter. Its constructor renders
 * three source planes at the coded size and fixes the block layout, the quantiser matrices and the
 * concealment f_codes. Write then emits the headers, the slices and an optional end code through
 * one BitWriter. Each slice transforms its blocks from the source planes, codes each DC as a
 * difference from a per-component predictor that resets at the slice start, and quantises AC
 * coefficients with the chosen matrix and scale. A fixed-seed Random picks slice starts, quantiser
 * changes, stuffing and motion codes, so equal descriptions give the same bytes.
 */
#include "tests/decoder/SyntheticStream.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "mpeg/BitWriter.h"
#include "mpeg/CodingTables.h"
#include "mpeg/PictureHeaders.h"
#include "mpeg/SequenceHeaders.h"
#include "mpeg/StartCodes.h"
#include "mpeg/VlcWriting.h"
#include "tools/encoder/Dct.h"

namespace bootlume::decoder::test {
namespace {

using mpeg::BitWriter;

// A small deterministic generator: every stream is the same each run.
class Random {
 public:
  // Steps a 32-bit linear congruential state, then maps its top 24 bits onto 0..bound-1 by
  // multiplying and shifting instead of taking a remainder; the result is always below bound, and
  // bound 0 gives 0.
  std::uint32_t Below(std::uint32_t bound) {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(state_ >> 8) * bound) >> 24);
  }

 private:
  // Fixed seed: each StillWriter starts the same sequence.
  std::uint32_t state_ = 2024;
};

// A plane of the test picture at the size coded (edges repeated beyond the
// visible size): gradients, rings, sharp edges and fine detail.
struct SourcePlane {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> samples;
  // Row-major samples with the width as the stride.
  const std::uint8_t* At(int x, int y) const { return samples.data() + static_cast<std::size_t>(y) * width + x; }
};

SourcePlane MakePlane(int width, int height, int visibleWidth, int visibleHeight, int component) {
  SourcePlane plane{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Clamping to the last visible column and row repeats the edge into the coded padding; u and
      // v run from 0 to just under 1 over the visible size.
      const double u = static_cast<double>(std::min(x, visibleWidth - 1)) / visibleWidth;
      const double v = static_cast<double>(std::min(y, visibleHeight - 1)) / visibleHeight;
      double value = 0;
      if (component == 0) {
        const double ring = std::sin(40.0 * std::hypot(u - 0.5, v - 0.5));
        // A horizontal ramp from 40 to 190, rings around the centre, and a checkerboard of 12 by 9
        // cells that adds 25.
        value = 40 + 150 * u + 30 * ring + ((static_cast<int>(u * 12) + static_cast<int>(v * 9)) % 2 ? 25 : 0);
        // In the bottom 30 percent, every third visible column is set to 230.
        if (v > 0.7 && static_cast<int>(u * visibleWidth) % 3 == 0) value = 230;  // fine vertical lines
      } else {
        const double sign = component == 1 ? 1 : -1;
        // Cb and Cr slope opposite ways across and the same way down, with a bar between u 0.3 and
        // 0.4 below v 0.2.
        value = 128 + sign * 90 * (u - 0.5) + 60 * (v - 0.5) + (u > 0.3 && u < 0.4 && v > 0.2 ? 50 * sign : 0);
      }
      // Clamped to 16..235 before the narrowing cast.
      plane.samples[static_cast<std::size_t>(y) * width + x] =
          static_cast<std::uint8_t>(std::clamp(value, 16.0, 235.0));
    }
  }
  return plane;
}

// Where block `b` of a macroblock lies: plane, offsets, and whether field
// DCT applies (as in the standard's macroblock structures).
struct BlockPlace {
  int plane;
  int x;
  int y;
  bool fieldDctApplies;
};

std::vector<BlockPlace> BlockPlaces(int chromaFormat) {
  std::vector<BlockPlace> places;
  // Luma blocks in raster order: b0 (0,0), b1 (8,0), b2 (0,8), b3 (8,8).
  for (int b = 0; b < 4; ++b) places.push_back({0, (b & 1) * 8, (b >> 1) * 8, true});
  if (chromaFormat == 1) {
    places.push_back({1, 0, 0, false});
    places.push_back({2, 0, 0, false});
  } else {
    // Cb and Cr alternate: top, bottom, then (4:4:4) the right column.
    const int count = chromaFormat == 2 ? 4 : 8;
    // In 4:2:2, b0 is Cb (0,0), b1 Cr (0,0), b2 Cb (0,8) and b3 Cr (0,8); 4:4:4 repeats these at x
    // 8 for b4..b7. Only 4:2:0 chroma stays out of field DCT.
    for (int b = 0; b < count; ++b) places.push_back({1 + (b & 1), b >= 4 ? 8 : 0, ((b >> 1) & 1) * 8, true});
  }
  return places;
}

class StillWriter {
 public:
  explicit StillWriter(const SyntheticStill& still) : s_(still) {
    mbWidth_ = (s_.width + 15) / 16;
    // An interlaced MPEG-2 frame has an even number of macroblock rows.
    mbHeight_ = !s_.mpeg1 && s_.fieldDct ? 2 * ((s_.height + 31) / 32) : (s_.height + 15) / 16;
    chromaShiftX_ = s_.chromaFormat == 3 ? 0 : 1;
    chromaShiftY_ = s_.chromaFormat == 1 ? 1 : 0;
    const int codedWidth = mbWidth_ * 16;
    const int codedHeight = mbHeight_ * 16;
    const int chromaWidth = (s_.width + chromaShiftX_) >> chromaShiftX_;
    const int chromaHeight = (s_.height + chromaShiftY_) >> chromaShiftY_;
    // Planes cover the coded size while the pattern scales to the visible size.
    planes_[0] = MakePlane(codedWidth, codedHeight, s_.width, s_.height, 0);
    for (int c = 1; c < 3; ++c) {
      planes_[static_cast<std::size_t>(c)] =
          MakePlane(codedWidth >> chromaShiftX_, codedHeight >> chromaShiftY_, chromaWidth, chromaHeight, c);
    }
    places_ = BlockPlaces(s_.chromaFormat);
    // A loaded matrix: fine weights at low frequencies, coarse at high ones,
    // and for chroma another one.
    for (std::size_t i = 0; i < 64; ++i) {
      const int row = static_cast<int>(i / 8), column = static_cast<int>(i % 8);
      // Weights grow down and across: the last entry is 9 + 28 + 21 = 58 for luma and 12 + 2·14 =
      // 40 for chroma.
      intra_[i] = static_cast<std::uint8_t>(i == 0 ? 8 : 9 + 4 * row + 3 * column);
      chromaIntra_[i] = static_cast<std::uint8_t>(i == 0 ? 8 : 12 + 2 * (row + column));
    }
    if (s_.matrices == MatrixPlace::kDefault) intra_ = chromaIntra_ = mpeg::kDefaultIntraMatrix;
    // Where only one intra matrix goes into the stream (the sequence header, or 4:2:0, whose
    // chroma matrix the extension below leaves out), chroma is quantised with that same matrix.
    if (s_.matrices == MatrixPlace::kSequenceHeader || s_.chromaFormat == 1) chromaIntra_ = intra_;
    // Forward f_codes in 1..9, written only when concealment vectors are on.
    fCode_ = {1 + static_cast<int>(random_.Below(9)), 1 + static_cast<int>(random_.Below(9))};
  }

  std::vector<std::uint8_t> Write() {
    WriteHeaders();
    // Explicit slice spans come first; otherwise MPEG-1 can have slices that cross rows, and
    // anything else is coded row by row.
    if (!s_.slices.empty()) {
      for (const MacroblockSpan& slice : s_.slices)
        WriteSlice(slice.first / mbWidth_, slice.first % mbWidth_, slice.end);
    } else if (s_.slicesMidRow && s_.mpeg1) {
      WriteSlicesAcrossRows();
    } else {
      for (int row = 0; row < mbHeight_; ++row) WriteRow(row);
    }
    if (s_.endCode) out_.StartCode(mpeg::kSequenceEndCode);
    return out_.Finish();
  }

 private:
  void WriteHeaders() {
    mpeg::SequenceHeader sequence;
    // The header field holds only the low 12 bits of each size.
    sequence.width = s_.width & 0xFFF;
    sequence.height = s_.height & 0xFFF;
    sequence.aspectRatio = s_.mpeg1 ? 1 : 2;
    sequence.frameRateCode = 3;
    sequence.bitRateValue = 0x3FFFF;
    sequence.vbvBufferSize = 1023;
    if (s_.matrices == MatrixPlace::kSequenceHeader) sequence.intraMatrix = intra_;
    mpeg::WriteSequenceHeader(out_, sequence);
    if (!s_.mpeg1) {
      mpeg::SequenceExtension extension;
      extension.profileAndLevel = s_.chromaFormat == 2 ? 0x82 : 0x14;  // 4:2:2@High, High@High
      // Progressive sequence and frame both follow the absence of field DCT.
      extension.progressiveSequence = !s_.fieldDct;
      extension.chromaFormat = s_.chromaFormat;
      extension.bitRateExtension = 0xFFF;
      extension.vbvBufferSizeExtension = 0xFF;
      mpeg::WriteSequenceExtension(out_, extension);
      mpeg::SequenceDisplayExtension display;
      display.videoFormat = 5;
      display.colourDescription = true;
      // One value fills all three colour description fields.
      display.colourPrimaries = s_.matrixCoefficients;
      display.transferCharacteristics = s_.matrixCoefficients;
      display.matrixCoefficients = s_.matrixCoefficients;
      display.displayWidth = s_.width;
      display.displayHeight = s_.height;
      mpeg::WriteSequenceDisplayExtension(out_, display);
    }
    mpeg::GroupHeader group;
    group.closedGop = true;
    mpeg::WriteGroupHeader(out_, group);
    mpeg::WritePictureHeader(out_, mpeg::PictureHeader{});
    if (!s_.mpeg1) {
      mpeg::PictureCodingExtension coding;
      // The f_codes are written only when concealment vectors will be coded.
      if (s_.concealmentVectors) coding.fCode[0] = fCode_;
      coding.intraDcPrecision = s_.dcPrecision;
      coding.framePredFrameDct = !s_.fieldDct;
      coding.concealmentMotionVectors = s_.concealmentVectors;
      coding.qScaleType = s_.nonLinearScale;
      coding.intraVlcFormat = s_.intraVlcFormat;
      coding.alternateScan = s_.alternateScan;
      coding.progressiveFrame = !s_.fieldDct;
      // chroma_420_type is set equal to progressive_frame.
      coding.chroma420Type = coding.progressiveFrame;
      mpeg::WritePictureCodingExtension(out_, coding);
      if (s_.matrices == MatrixPlace::kQuantMatrixExtension) {
        mpeg::QuantMatrixExtension matrices;
        matrices.intra = intra_;
        if (s_.chromaFormat != 1) matrices.chromaIntra = chromaIntra_;
        mpeg::WriteQuantMatrixExtension(out_, matrices);
      }
    }
    if (s_.extras) {
      out_.StartCode(mpeg::kUserDataCode);
      // User data of 15 ASCII bytes after the picture headers, when extras are on.
      for (const char c : std::string("synthetic still")) out_.Put(static_cast<std::uint8_t>(c), 8);
    }
  }

  // MPEG-2: each row in one to three slices, the later ones starting mid-row.
  void WriteRow(int row) {
    std::vector<int> starts{0};
    // Mid-row starts need at least four macroblocks; the second start falls in 1..mbWidth-2.
    if (s_.slicesMidRow && mbWidth_ > 3) {
      starts.push_back(1 + static_cast<int>(random_.Below(static_cast<std::uint32_t>(mbWidth_ - 2))));
      // Rows over 40 macroblocks get a third start after the second, at least 34; for mbWidth 80
      // and a second start of 50 this gives {0, 50, 51}.
      if (mbWidth_ > 40) starts.push_back(std::max(starts[1] + 1, 34 + static_cast<int>(random_.Below(4))));
      std::sort(starts.begin(), starts.end());
      starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
      // Sorting, removing duplicates and dropping starts at or past the row end leave strictly
      // increasing starts inside the row.
      starts.erase(std::remove_if(starts.begin(), starts.end(), [&](int c) { return c >= mbWidth_; }), starts.end());
    }
    for (std::size_t i = 0; i < starts.size(); ++i) {
      // Each slice ends where the next begins and the last at the row end, passed as an absolute
      // address.
      const int end = i + 1 < starts.size() ? starts[i + 1] : mbWidth_;
      WriteSlice(row, starts[i], row * mbWidth_ + end);
    }
  }

  // MPEG-1: slices of random length that carry on into the next rows.
  void WriteSlicesAcrossRows() {
    const int count = mbWidth_ * mbHeight_;
    for (int address = 0; address < count;) {
      // Lengths of 1 to 2·mbWidth macroblocks, so one slice can cover parts of up to three rows;
      // the end is clamped to the picture.
      const int length = 1 + static_cast<int>(random_.Below(static_cast<std::uint32_t>(2 * mbWidth_)));
      const int end = std::min(count, address + length);
      WriteSlice(address / mbWidth_, address % mbWidth_, end);
      address = end;
    }
  }

  // The slice from (row, column) up to macroblock address `end`.
  void WriteSlice(int row, int column, int end) {
    // The slice start code value is row + 1, the slice's vertical position.
    out_.StartCode(static_cast<std::uint8_t>(row + 1));
    int code = s_.quantiserScaleCode;
    out_.Put(static_cast<std::uint32_t>(code), 5);
    if (s_.extras) {
      if (!s_.mpeg1) out_.Put(0b11'0000000, 9);  // intra_slice_flag, intra_slice, reserved bits
      // Twice a 1 bit followed by a random byte of extra information; the 0 below closes the list.
      for (int i = 0; i < 2; ++i) out_.Put(0x100 | random_.Below(256), 9);  // extra_bit_slice and a byte
    }
    out_.Put(0, 1);  // extra_bit_slice
    std::array<int, 3> predictor;
    // Predictors reset at each slice to 128 for MPEG-1 and to 128 << precision for MPEG-2, e.g.
    // 512 at precision 2.
    predictor.fill(128 << (s_.mpeg1 ? 0 : s_.dcPrecision));
    for (int address = row * mbWidth_ + column; address < end; ++address) {
      if (s_.extras && s_.mpeg1 && random_.Below(4) == 0) {
        out_.Put(mpeg::kMacroblockStuffing.bits, mpeg::kMacroblockStuffing.length);
      }
      // The first increment places the slice's first macroblock in its row.
      mpeg::WriteAddressIncrement(out_, address == row * mbWidth_ + column ? column + 1 : 1);
      int newCode = code;
      // About one macroblock in three draws a new code in 1..31; drawing the current code leaves
      // the quantiser flag off.
      if (s_.quantiserChanges && random_.Below(3) == 0) newCode = 1 + static_cast<int>(random_.Below(31));
      const bool quant = newCode != code;
      // The intra VLC is '1', or '01' with a quantiser following.
      out_.Put(1, quant ? 2 : 1);  // macroblock_type: intra, or intra with quantiser
      // Field DCT falls on a checkerboard: for mbWidth 80, address 81 (row 1, column 1) gives 82,
      // even, so a frame DCT.
      const bool field = s_.fieldDct && ((address + address / mbWidth_) & 1);
      // dct_type is present only in MPEG-2 with field DCT allowed.
      if (!s_.mpeg1 && s_.fieldDct) out_.Put(field ? 1 : 0, 1);
      if (quant) out_.Put(static_cast<std::uint32_t>(newCode), 5);
      code = newCode;
      if (s_.concealmentVectors) {
        for (const int fCode : fCode_) {
          const int motion = static_cast<int>(random_.Below(33)) - 16;
          mpeg::WriteMotionCode(out_, motion);
          // A nonzero motion code with f_code above 1 carries a residual of f_code - 1 bits.
          if (motion != 0 && fCode > 1) out_.Put(random_.Below(1u << (fCode - 1)), fCode - 1);
        }
        out_.Put(1, 1);  // marker_bit
      }
      for (std::size_t b = 0; b < places_.size(); ++b) WriteBlock(address, b, field, code, predictor);
    }
  }

  void WriteBlock(int address, std::size_t b, bool field, int code, std::array<int, 3>& predictor) {
    const BlockPlace& place = places_[b];
    const SourcePlane& plane = planes_[static_cast<std::size_t>(place.plane)];
    const int mbSizeX = place.plane == 0 ? 16 : 16 >> chromaShiftX_;
    const int mbSizeY = place.plane == 0 ? 16 : 16 >> chromaShiftY_;
    const int x = (address % mbWidth_) * mbSizeX + place.x;
    const bool fieldBlock = field && place.fieldDctApplies;
    const int y = (address / mbWidth_) * mbSizeY + (fieldBlock ? place.y / 8 : place.y);
    encoder::Block coefficients;
    encoder::ForwardDct(plane.At(x, y), fieldBlock ? 2 * plane.width : plane.width, coefficients);

    const int precision = s_.mpeg1 ? 0 : s_.dcPrecision;
    const int component = place.plane;
    // The DC coefficient is divided by 8 >> precision (by 2 at precision 2) and clamped to 0..(256
    // << precision) - 1.
    int dc = std::clamp(static_cast<int>(std::lround(coefficients[0] / (8 >> precision))), 0, (256 << precision) - 1);
    // The first luma block at the chosen address gets a DC past the range, 455 at precision 0.
    if (address == s_.dcBeyondRangeAt && b == 0) dc = (256 << precision) + 199;
    // Coded as the difference from this component's last DC, which then becomes the predictor.
    mpeg::WriteDcDifference(out_, component != 0, dc - predictor[static_cast<std::size_t>(component)]);
    predictor[static_cast<std::size_t>(component)] = dc;

    const mpeg::ScanOrder& scan = !s_.mpeg1 && s_.alternateScan ? mpeg::kAlternateScan : mpeg::kZigzag;
    const auto& matrix = component == 0 ? intra_ : chromaIntra_;
    // MPEG-1 uses twice the code; MPEG-2 maps the code through the linear or nonlinear table.
    const int scale = s_.mpeg1 ? 2 * code : mpeg::QuantiserScale(code, s_.nonLinearScale);
    // Levels are limited to what the escape codes hold: ±255 in MPEG-1, ±2047 in MPEG-2.
    const int largest = s_.mpeg1 ? 255 : 2047;
    mpeg::ScanLevels levels{};
    // Index 0 is the DC, already written; levels are stored in scan order.
    for (std::size_t i = 1; i < 64; ++i) {
      const int raster = scan[i];
      // F = level * weight * scale / 16, so level = 16 F / (weight * scale).
      const double level =
          16.0 * coefficients[static_cast<std::size_t>(raster)] / (matrix[static_cast<std::size_t>(raster)] * scale);
      levels[i] = static_cast<std::int16_t>(std::clamp(static_cast<int>(std::lround(level)), -largest, largest));
    }
    // MPEG-1 always uses AC table 0 and its own escape form; escapeEverything is passed on to the
    // writer.
    mpeg::WriteAcLevels(out_, levels, mpeg::IntraAcTable(s_.mpeg1 ? 0 : s_.intraVlcFormat),
                        s_.mpeg1 ? mpeg::EscapeForm::kMpeg1 : mpeg::EscapeForm::kMpeg2, s_.escapeEverything);
  }

  // The writer's own copy of the description.
  SyntheticStill s_;
  BitWriter out_;
  Random random_;
  int mbWidth_ = 0;
  int mbHeight_ = 0;
  int chromaShiftX_ = 1;
  int chromaShiftY_ = 1;
  std::array<SourcePlane, 3> planes_;
  std::vector<BlockPlace> places_;
  mpeg::QuantMatrix intra_{};
  mpeg::QuantMatrix chromaIntra_{};
  std::array<int, 2> fCode_{1, 1};
};

}  // namespace

// A fresh writer for each call, so each still starts from the same random seed.
std::vector<std::uint8_t> MakeSyntheticStill(const SyntheticStill& still) { return StillWriter(still).Write(); }

}  // namespace bootlume::decoder::test
