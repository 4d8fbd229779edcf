// The fixed tables of MPEG-1/2 intra coding, as data: scan orders, the
// default intra quantiser matrix, quantiser scales, and the variable-length
// codes of macroblock address increments, intra DC sizes, AC run/level pairs
// (both intra VLC formats) and motion codes. The encoder writes with them;
// the decoder's lookup tables (VlcReading) are built from the same lists.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <span>

namespace bootlume::mpeg {

// A variable-length code: `length` bits, right-aligned in `bits`.
struct Vlc {
  std::uint16_t bits = 0;
  std::uint8_t length = 0;  // 0: no code
};

// Scan orders: scan position -> raster index (8 * vertical + horizontal).
using ScanOrder = std::array<std::uint8_t, 64>;
extern const ScanOrder kZigzag;
extern const ScanOrder kAlternateScan;  // alternate_scan 1: vertical frequencies first

// A block's quantised levels in scan order (the AC coding skips index 0, the DC).
using ScanLevels = std::array<std::int16_t, 64>;

// Default intra quantiser matrix in raster order.
extern const std::array<std::uint8_t, 64> kDefaultIntraMatrix;

// quantiser_scale for quantiser_scale_code 1..31 (index 0 unused) with the
// linear (q_scale_type 0) and the non-linear (q_scale_type 1) mapping.
int QuantiserScale(int code, bool nonLinear);

// dct_dc_size codes for luminance and chrominance, sizes 0..11.
extern const std::array<Vlc, 12> kDcSizeLuma;
extern const std::array<Vlc, 12> kDcSizeChroma;

// dct_dc_size of a DC difference: the bit length of its magnitude.
inline int DcSize(int difference) {
  return 32 - std::countl_zero(static_cast<std::uint32_t>(difference < 0 ? -difference : difference));
}

// Intra AC coding: table zero (intra_vlc_format 0, and MPEG-1) or one
// (format 1). Each run/level pair's code without its sign bit, in both tables.
struct RunLevelCode {
  std::uint8_t run;
  std::uint8_t level;
  Vlc zero;  // intra_vlc_format 0
  Vlc one;   // intra_vlc_format 1
};
std::span<const RunLevelCode> RunLevelCodes();
inline constexpr Vlc kEndOfBlock[2] = {{0x2, 2}, {0x6, 4}};  // by intra_vlc_format
inline constexpr Vlc kAcEscape{0x1, 6};
inline constexpr int kEscapeRunBits = 6;
inline constexpr int kEscapeLevelBits = 12;  // MPEG-2; MPEG-1 uses 8 or 16

// How a run/level pair without a code of its own follows the escape code:
// MPEG-2's 6-bit run and 12-bit level, or MPEG-1's 6-bit run and 8-bit level
// (16 bits for magnitudes 128..255).
enum class EscapeForm { kMpeg2, kMpeg1 };

inline constexpr int kMaxTableRun = 31;
inline constexpr int kMaxTableLevel = 40;
inline constexpr int kEscapeLength = 6 + 6 + 12;
inline constexpr int kMaxEscapeLevel = 2047;
// MPEG-1's escapes: levels up to 127 in 8 bits, up to 255 in 16.
inline constexpr int kMpeg1EscapeLength = 6 + 6 + 8;
inline constexpr int kMpeg1LongEscapeLength = 6 + 6 + 16;
inline constexpr int kMpeg1LongEscapeLevel = 128;
inline constexpr int kMaxMpeg1EscapeLevel = 255;

struct AcTable {
  Vlc endOfBlock;
  Vlc escape;
  // Bits of an escaped pair with its run and level: below
  // kMpeg1LongEscapeLevel, and from there on (they differ in MPEG-1 only).
  std::uint8_t escapeLength = kEscapeLength;
  std::uint8_t longEscapeLength = kEscapeLength;
  // Code of run/level without its sign bit; length 0 when the pair must be
  // escaped.
  std::array<std::array<Vlc, kMaxTableLevel + 1>, kMaxTableRun + 1> codes;
  // Bits of run/level with the sign bit, or of the escape: the cost model.
  std::array<std::array<std::uint8_t, kMaxTableLevel + 1>, kMaxTableRun + 1> lengths;

  // The same by level, then run (0..63): levels above kMaxTableLevel share
  // the all-escape rows kMaxTableLevel + 1 (below kMpeg1LongEscapeLevel) and
  // kMaxTableLevel + 2.
  std::array<std::array<std::uint8_t, 64>, kMaxTableLevel + 3> byLevel;

  int EscapeLength(int level) const { return level < kMpeg1LongEscapeLevel ? escapeLength : longEscapeLength; }
  int PairLength(int run, int level) const {  // level > 0
    return (run <= kMaxTableRun && level <= kMaxTableLevel) ? lengths[run][level] : EscapeLength(level);
  }
  const std::uint8_t* LengthsByRun(int level) const {
    const int row =
        level <= kMaxTableLevel ? level : (level < kMpeg1LongEscapeLevel ? kMaxTableLevel + 1 : kMaxTableLevel + 2);
    return byLevel[static_cast<std::size_t>(row)].data();
  }
};

// The table of intra_vlc_format (MPEG-1: 0) with the lengths of `form`'s escapes.
const AcTable& IntraAcTable(int intraVlcFormat, EscapeForm form = EscapeForm::kMpeg2);

// macroblock_address_increment 1..33 (index 0 unused), and the two codes
// that may come before one: an escape adds 33, stuffing adds nothing.
extern const std::array<Vlc, 34> kAddressIncrement;
inline constexpr Vlc kAddressEscape{0x8, 11};
inline constexpr Vlc kMacroblockStuffing{0xF, 11};

// motion_code magnitudes 0..16 without the sign bit that follows all but 0.
extern const std::array<Vlc, 17> kMotionCode;

}  // namespace bootlume::mpeg
