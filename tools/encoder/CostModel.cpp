/*
 * Builds the cost model of one intra still. The constructor transforms every macroblock once on
 * the worker pool, then prices the DC at each intra_dc_precision and counts the header bytes. The
 * rate search then asks for AC cost columns per table and quantiser, which are filled on first use
 * and cached, and for DC levels from a per-row Viterbi search cached per precision and lambda
 * bucket. Choosing field DCT swaps luma blocks with `otherLuma_` and drops the DC costs and
 * `columns_`, so those costs follow the blocks now in place.
 */
#include "tools/encoder/CostModel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace bootlume::encoder {

namespace {

// The largest DC difference the syntax codes (dct_dc_size 11): the table
// covers every difference a DC chain may try.
constexpr int kMaxDcDifference = 2047;

// Bits of a DC difference of a luminance (0) or chrominance block.
struct DcBitTable {
  // Indexed [chroma][difference + kMaxDcDifference], so entry 0 is −2047 and entry 4094 is +2047;
  // each value is the dct_dc_size code length plus `size` extra bits.
  std::array<std::array<std::uint8_t, 2 * kMaxDcDifference + 1>, 2> bits;
  DcBitTable() {
    for (int chroma = 0; chroma < 2; ++chroma) {
      for (int difference = -kMaxDcDifference; difference <= kMaxDcDifference; ++difference) {
        const int size = DcSize(difference);
        bits[static_cast<std::size_t>(chroma)][static_cast<std::size_t>(difference + kMaxDcDifference)] =
            static_cast<std::uint8_t>((chroma ? kDcSizeChroma : kDcSizeLuma)[static_cast<std::size_t>(size)].length +
                                      size);
      }
    }
  }
};

// Built once during static initialisation, so every DcBits call is a plain lookup.
const DcBitTable kDcBitTable;

// Component 0 is luminance; Cb (1) and Cr (2) share the chrominance row. With precision 0..2,
// levels lie in 0..1023, so every difference between levels or against the reset predictor fits
// the table.
inline int DcBits(int component, int difference) {
  return kDcBitTable.bits[component == 0 ? 0 : 1][static_cast<std::size_t>(difference + kMaxDcDifference)];
}

}  // namespace

CostModel::CostModel(const picture::Planes420& frame, const SequenceFormat& format, const EncoderTuning& tuning,
                     WorkerPool& workers)
    : frame_(frame), format_(format), tuning_(tuning), workers_(workers) {
  // Whole macroblocks only: the frame is expected at the coded size, a multiple of 16.
  mbWidth_ = frame.width / 16;
  mbHeight_ = frame.height / 16;
  rule_.matrix = format.IntraMatrix();
  rule_.mpeg1 = format.IsMpeg1();
  coding_.nonLinearScale = tuning.nonLinearScale;
  coding_.alternateScan = tuning.alternateScan;
  // The four luma blocks weigh 1. Distortion is multiplied by these weights, and the trellis
  // lambda is divided by them.
  weight_ = {1, 1, 1, 1, tuning.cbWeight, tuning.crWeight};
  // Transform must come first: PlainDcCosts reads the DC coefficient of the blocks it produced.
  Transform();
  PlainDcCosts();
  BitWriter headers;
  WriteSequenceHeaders(headers, format, 0);
  WritePictureHeaders(headers, format, coding_);
  // The +4 counts the sequence end code, which these calls do not write.
  headerBytes_ = static_cast<std::int64_t>(headers.Finish().size()) + 4;  // and the end code
}

// Transforms every block once, the luminance both as frame and as field
// blocks (where field DCT may pay).
void CostModel::Transform() {
  macroblocks_.resize(static_cast<std::size_t>(mbWidth_) * mbHeight_);
  // With kChoose, each macroblock may keep both layouts: the one in use in `blocks`, the other in
  // `otherLuma_`.
  const bool choose = tuning_.dct == EncoderTuning::Dct::kChoose;
  if (choose) otherLuma_.resize(macroblocks_.size());
  const int width = frame_.width;
  const int chromaWidth = frame_.width / 2;
  workers_.For(macroblocks_.size(), [&](std::size_t first, std::size_t last) {
    for (std::size_t m = first; m < last; ++m) {
      // Row-major index: with mbWidth_ 45, m = 100 gives mbx 10, mby 2.
      const int mbx = static_cast<int>(m) % mbWidth_, mby = static_cast<int>(m) / mbWidth_;
      Macroblock& mb = macroblocks_[m];
      const std::uint8_t* luma = frame_.y.data() + static_cast<std::ptrdiff_t>(mby) * 16 * width + mbx * 16;
      mb.field = tuning_.dct == EncoderTuning::Dct::kField;
      const bool mayPay = choose && FieldMayPay(m);  // else the field blocks are never looked at
      for (std::size_t b = 0; b < 4; ++b) {
        // Bit 0 of b picks the right 8 columns and bit 1 the lower half.
        const std::uint8_t* column = luma + (b & 1) * 8;
        const std::ptrdiff_t frameRow = static_cast<std::ptrdiff_t>(b >> 1) * 8 * width;
        const std::ptrdiff_t fieldRow = static_cast<std::ptrdiff_t>(b >> 1) * width;
        // Frame blocks start 8 rows down for the lower half and step one line. Field blocks start
        // one line down (the bottom field) and step two lines, so each block holds 8 lines of one
        // field.
        ForwardDct(column + (mb.field ? fieldRow : frameRow), mb.field ? 2 * width : width, mb.blocks[b]);
        // Under kChoose `mb.field` starts false, so these alternate blocks are always field
        // blocks.
        if (mayPay) ForwardDct(column + fieldRow, 2 * width, otherLuma_[m][b]);
      }
      // 4:2:0 chroma: one 8×8 block per component at half the luma resolution.
      const std::ptrdiff_t chromaOffset = static_cast<std::ptrdiff_t>(mby) * 8 * chromaWidth + mbx * 8;
      ForwardDct(frame_.cb.data() + chromaOffset, chromaWidth, mb.blocks[4]);
      ForwardDct(frame_.cr.data() + chromaOffset, chromaWidth, mb.blocks[5]);
    }
  });
  fieldCount_ = tuning_.dct == EncoderTuning::Dct::kField ? static_cast<int>(macroblocks_.size()) : 0;
  // frame_pred_frame_dct stays set only while no macroblock uses field DCT.
  coding_.framePredFrameDct = fieldCount_ == 0;
}

void CostModel::SetTrellisLambda(double lambda) {
  trellisLambda_ = lambda;
  // Only the refined columns depend on this lambda. ColumnSlot sends code 0, and every code while
  // the lambda is 0, to `columns_`, whose costs use each quantiser's own lambda.
  for (auto& table : refinedColumns_)
    for (auto& column : table) column.clear();
}

AcCost CostModel::QuantiseBlock(std::size_t m, std::size_t block, const AcTable& table, int code, double trellisLambda,
                                ScanLevels* levels) const {
  const int scale = QuantiserScale(code, coding_.nonLinearScale);
  // Dividing lambda by the block's weight minimises weight·distortion + lambda·bits, so the
  // trellis sees the weighted cost.
  const double lambda = trellisLambda > 0 ? trellisLambda : LambdaOf(code);
  return QuantiseIntraAc(macroblocks_[m].blocks[block], scale, lambda / weight_[block], table, rule_, levels, Scan());
}

MacroblockCosts CostModel::CostsOf(std::size_t m, int intraVlcTable, int code) const {
  MacroblockCosts costs;
  const AcTable& table = Table(intraVlcTable);
  for (int b = 0; b < kBlocks; ++b) {
    const auto i = static_cast<std::size_t>(b);
    // Code 0 prices the block with every AC coefficient dropped.
    const AcCost cost = code == 0 ? ZeroAcCost(macroblocks_[m].blocks[i], table)
                                  : QuantiseBlock(m, i, table, code, trellisLambda_, nullptr);
    costs.bits[i] = static_cast<std::uint16_t>(cost.bits);
    // The weight is applied here because QuantiseBlock returns unweighted distortion.
    costs.distortion[i] = static_cast<float>(cost.distortion * weight_[i]);
  }
  return costs;
}

const std::vector<MacroblockCosts>& CostModel::FillColumn(std::vector<MacroblockCosts>& column, int intraVlcTable,
                                                          int code) {
  column.resize(macroblocks_.size());
  workers_.For(macroblocks_.size(), [&](std::size_t first, std::size_t last) {
    // Each range writes only its own entries of the pre-sized column.
    for (std::size_t m = first; m < last; ++m) column[m] = CostsOf(m, intraVlcTable, code);
  });
  return column;
}

// DC bits and distortion of each precision with every DC level at its
// nearest value.
void CostModel::PlainDcCosts() {
  // An empty choice marks that precision's DC cache stale, so DcLevels searches again.
  for (DcCache& cache : dcCache_) cache.choice.dc.clear();
  dcValue_.resize(macroblocks_.size() * kBlocks);
  for (std::size_t m = 0; m < macroblocks_.size(); ++m)
    for (std::size_t b = 0; b < kBlocks; ++b) dcValue_[m * kBlocks + b] = macroblocks_[m].blocks[b][0];
  for (int precision = 0; precision < 3; ++precision) {
    std::vector<std::uint16_t>& nearest = nearestDc_[static_cast<std::size_t>(precision)];
    nearest.resize(dcValue_.size());
    for (std::size_t i = 0; i < dcValue_.size(); ++i)
      nearest[i] = static_cast<std::uint16_t>(QuantiseIntraDc(dcValue_[i], precision));
    const int multiplier = DcMultiplier(precision);
    double distortion = 0;
    std::int64_t bits = 0;
    for (int mby = 0; mby < mbHeight_; ++mby) {
      // Each macroblock row is priced as its own prediction chain: predictors reset to 128 <<
      // precision for all three components at each row start, as in DcChain.
      int predictor[3] = {128 << precision, 128 << precision, 128 << precision};
      for (int mbx = 0; mbx < mbWidth_; ++mbx) {
        const Macroblock& mb = macroblocks_[static_cast<std::size_t>(mby * mbWidth_ + mbx)];
        for (int b = 0; b < kBlocks; ++b) {
          const float dc = mb.blocks[static_cast<std::size_t>(b)][0];
          const int level = QuantiseIntraDc(dc, precision);
          // Blocks 0–3 map to 0, block 4 (Cb) to 1, block 5 (Cr) to 2.
          const int component = b < 4 ? 0 : b - 3;
          bits += DcBits(component, level - predictor[component]);
          predictor[component] = level;
          // The reconstructed DC is level × multiplier.
          const double error = dc - level * multiplier;
          distortion += error * error * weight_[static_cast<std::size_t>(b)];
        }
      }
    }
    plainDcBits_[static_cast<std::size_t>(precision)] = static_cast<double>(bits);
    plainDcDistortion_[static_cast<std::size_t>(precision)] = distortion;
  }
}

int CostModel::ChoosePrecision(double lambda) const {
  if (tuning_.intraDcPrecision >= 0) return tuning_.intraDcPrecision;
  if (std::isinf(lambda)) return 0;
  int best = 0;
  double bestCost = kInfinity;
  for (int p = 0; p < 3; ++p) {
    const double cost =
        plainDcDistortion_[static_cast<std::size_t>(p)] + lambda * plainDcBits_[static_cast<std::size_t>(p)];
    // The strict comparison keeps the lower precision on a tie.
    if (cost < bestCost) {
      bestCost = cost;
      best = p;
    }
  }
  return best;
}

const DcChoice& CostModel::DcLevels(int precision, double lambda) {
  // Buckets are steps of 2% on a log scale: lambda 100 gives round(232.55) = 233, and lambda 101
  // gives round(233.05) = 233, so both reuse one search. An infinite lambda has its own bucket.
  const long bucket =
      std::isinf(lambda) ? std::numeric_limits<long>::max() : std::lround(std::log(lambda) / std::log(1.02));
  DcCache& cache = dcCache_[static_cast<std::size_t>(precision)];
  // A reused choice was searched at the bucket's first lambda, not necessarily at this one.
  if (cache.choice.dc.empty() || cache.bucket != bucket) {
    DcChain(precision, lambda, cache.choice);
    cache.bucket = bucket;
  }
  return cache.choice;
}

// DC levels by a Viterbi search along each DC prediction chain (per slice and
// component): each level may move one step from its nearest value where the
// shorter differences pay. An infinite lambda counts bits alone.
void CostModel::DcChain(int precision, double lambda, DcChoice& choice) const {
  std::vector<std::uint16_t>& levels = choice.dc;
  std::vector<std::int32_t>& rowBits = choice.rowBits;
  levels.assign(macroblocks_.size() * kBlocks, 0);
  rowBits.assign(static_cast<std::size_t>(mbHeight_), 0);
  const int multiplier = DcMultiplier(precision);
  // The largest DC level: 255, 511 or 1023 for precision 0, 1, 2.
  const int maximum = (256 << precision) - 1;
  const double bitCost = std::isinf(lambda) ? 1.0 : lambda;
  // An infinite lambda prices each bit at 1 and ignores distortion in the search.
  const double distortionScale = std::isinf(lambda) ? 0.0 : 1.0;
  // The states are the nearest level and ±1, ±2, clamped to 0..maximum; at an edge some coincide
  // (nearest 0 gives 0, 0, 1, 0, 2), which only repeats a candidate.
  constexpr int kStates = 5;
  std::vector<double> rowDistortion(static_cast<std::size_t>(mbHeight_), 0.0);
  // Rows are independent chains: each worker writes only its own rows of `rowBits`,
  // `rowDistortion` and their entries of `levels`.
  workers_.For(static_cast<std::size_t>(mbHeight_), [&](std::size_t firstRow, std::size_t lastRow) {
    // back[k][s] is the predecessor state on the best path into state s at chain position k.
    std::vector<std::array<std::uint8_t, kStates>> back;
    std::vector<std::size_t> blocks;  // indices into `levels` along the chain
    const std::vector<std::uint16_t>& nearestLevels = nearestDc_[static_cast<std::size_t>(precision)];
    auto candidates = [&](std::size_t index) {
      const int nearest = nearestLevels[index];
      return std::array<int, kStates>{nearest, std::max(0, nearest - 1), std::min(maximum, nearest + 1),
                                      std::max(0, nearest - 2), std::min(maximum, nearest + 2)};
    };
    for (std::size_t row = firstRow; row < lastRow; ++row) {
      const int mby = static_cast<int>(row);
      for (int component = 0; component < 3; ++component) {
        blocks.clear();
        for (int mbx = 0; mbx < mbWidth_; ++mbx) {
          const std::size_t m = static_cast<std::size_t>(mby * mbWidth_ + mbx);
          if (component == 0) {
            // The luminance chain visits blocks 0..3 of each macroblock, then the next macroblock.
            for (std::size_t b = 0; b < 4; ++b) blocks.push_back(m * kBlocks + b);
          } else {
            blocks.push_back(m * kBlocks + 3 + static_cast<std::size_t>(component));
          }
        }
        back.resize(blocks.size());
        std::array<int, kStates> previousLevel{};
        std::array<double, kStates> cost{};
        previousLevel.fill(128 << precision);
        cost.fill(kInfinity);
        cost[0] = 0;
        // Before the first block there is a single state, the reset predictor at cost 0, so the
        // infinite-cost states are not tried.
        int previousStates = 1;
        for (std::size_t k = 0; k < blocks.size(); ++k) {
          const std::size_t index = blocks[k];
          const float dc = dcValue_[index];
          const double weight = weight_[index % kBlocks] * distortionScale;
          const std::array<int, kStates> level = candidates(index);
          std::array<double, kStates> next;
          for (std::size_t s = 0; s < kStates; ++s) {
            const double error = dc - level[s] * multiplier;
            double best = kInfinity;
            int from = 0;
            for (int t = 0; t < previousStates; ++t) {
              const double c = cost[static_cast<std::size_t>(t)] +
                               bitCost * DcBits(component, level[s] - previousLevel[static_cast<std::size_t>(t)]);
              if (c < best) {
                best = c;
                from = t;
              }
            }
            next[s] = best + weight * error * error;
            back[k][s] = static_cast<std::uint8_t>(from);
          }
          cost = next;
          previousLevel = level;
          previousStates = kStates;
        }
        // Trace back from the cheapest final state to recover the level at each position.
        int state = static_cast<int>(std::min_element(cost.begin(), cost.end()) - cost.begin());
        for (std::size_t k = blocks.size(); k-- > 0;) {
          levels[blocks[k]] = static_cast<std::uint16_t>(candidates(blocks[k])[static_cast<std::size_t>(state)]);
          state = back[k][static_cast<std::size_t>(state)];
        }
        // Bits and distortion are recounted along the chosen path with the real weights, so even
        // an infinite-lambda search reports its true distortion.
        int predictor = 128 << precision;
        for (std::size_t index : blocks) {
          rowBits[row] += DcBits(component, levels[index] - predictor);
          predictor = levels[index];
          const double error = dcValue_[index] - levels[index] * multiplier;
          rowDistortion[row] += error * error * weight_[index % kBlocks];
        }
      }
    }
  });
  // Summed after the parallel loop so that no row total is shared between workers.
  double totalDistortion = 0;
  for (double d : rowDistortion) totalDistortion += d;
  choice.distortion = totalDistortion;
}

// Whether lines of one field resemble each other more than neighbouring
// lines somewhere in the macroblock: only then can field DCT pay.
bool CostModel::FieldMayPay(std::size_t m) const {
  const int width = frame_.width;
  const int mbx = static_cast<int>(m) % mbWidth_, mby = static_cast<int>(m) / mbWidth_;
  const std::uint8_t* luma = frame_.y.data() + static_cast<std::ptrdiff_t>(mby) * 16 * width + mbx * 16;
  for (int half = 0; half < 2; ++half) {
    int frameDifference = 0, fieldDifference = 0;
    // Only 14 lines, so the line two below (y + 2 ≤ 15) stays inside the macroblock. Frame
    // difference sums adjacent lines and field difference sums lines two apart, per 8-wide half.
    for (int y = 0; y < 14; ++y) {
      const std::uint8_t* line = luma + static_cast<std::ptrdiff_t>(y) * width + half * 8;
      for (int x = 0; x < 8; ++x) {
        frameDifference += std::abs(line[x] - line[x + width]);
        fieldDifference += std::abs(line[x] - line[x + 2 * width]);
      }
    }
    if (fieldDifference < frameDifference) return true;
  }
  return false;
}

void CostModel::SwapDctType(std::size_t m) {
  Macroblock& mb = macroblocks_[m];
  // The swap keeps the displaced layout in `otherLuma_`, so a later swap restores it.
  for (std::size_t b = 0; b < 4; ++b) std::swap(mb.blocks[b], otherLuma_[m][b]);
  mb.field = !mb.field;
  fieldCount_ += mb.field ? 1 : -1;
}

// The DC values and every cost column follow the blocks now in place.
void CostModel::DctTypesChanged() {
  coding_.framePredFrameDct = fieldCount_ == 0;
  // Field luma blocks have other DC values, so the plain DC costs and the DC caches are rebuilt.
  PlainDcCosts();
  for (auto& table : columns_)
    for (auto& column : table) column.clear();
}

// Field macroblocks also cost every macroblock its dct_type bit, so they are
// used only when they save more than that in total.
void CostModel::ChooseDctTypes(int code) {
  if (tuning_.dct != EncoderTuning::Dct::kChoose) return;
  const std::size_t count = macroblocks_.size();
  const AcTable& table = Table(1);
  const int scale = QuantiserScale(code, coding_.nonLinearScale);
  const double lambda = LambdaOf(code);
  // Stays 0 where FieldMayPay says no, so those macroblocks never swap.
  std::vector<double> gain(count);  // cost saved by field DCT
  workers_.For(count, [&](std::size_t first, std::size_t last) {
    for (std::size_t m = first; m < last; ++m) {
      if (!FieldMayPay(m)) continue;
      double difference = 0;
      for (std::size_t b = 0; b < 4; ++b) {
        const AcCost frame = QuantiseIntraAc(macroblocks_[m].blocks[b], scale, lambda, table, rule_, nullptr, Scan());
        const AcCost field = QuantiseIntraAc(otherLuma_[m][b], scale, lambda, table, rule_, nullptr, Scan());
        // Positive when the other layout, held in `otherLuma_`, costs less than the blocks in
        // place at this quantiser, using unweighted luma and the intra_vlc_format 1 table.
        difference += (frame.distortion + lambda * frame.bits) - (field.distortion + lambda * field.bits);
      }
      gain[m] = difference;
    }
  });
  double total = 0;
  for (double g : gain) total += std::max(0.0, g);
  // Any field macroblock makes every macroblock carry a dct_type bit, priced here at lambda each:
  // with 1000 macroblocks at lambda 20, the gains must exceed 20000.
  if (total <= lambda * static_cast<double>(count)) return;
  for (std::size_t m = 0; m < count; ++m) {
    if (gain[m] > 0) SwapDctType(m);
  }
  DctTypesChanged();
}

void CostModel::UseFrameDct() {
  // `otherLuma_` is filled only under kChoose.
  if (otherLuma_.empty() || fieldCount_ == 0) return;  // the tuning fixed the type, or it is frame DCT already
  for (std::size_t m = 0; m < macroblocks_.size(); ++m) {
    if (macroblocks_[m].field) SwapDctType(m);
  }
  DctTypesChanged();
}

}  // namespace bootlume::encoder
