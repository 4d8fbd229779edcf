#include "tools/encoder/RateSearch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace bootlume::encoder {

namespace {

constexpr int kCoarsestCode = kCodes - 1;  // quantiser_scale_code 31
constexpr int kNoneFits = kCodes;          // past the coarsest code: no uniform quantiser fits
constexpr int kQuantChangeBits = 1 + 5;    // longer macroblock_type, quantiser_scale_code
constexpr unsigned kAllBlocksDropped = (1u << kBlocks) - 1;

// The sampled estimates take every fourth macroblock along the diagonals:
// enough to find where the budget lies, at a quarter of the work.
constexpr std::size_t kSampleSpacing = 4;
// Each row is padded to whole bytes, by 3.5 bits on average.
constexpr int kMeanRowPaddingBits = 4;

// Macroblocks choose among a window of four neighbouring quantiser codes that
// reaches two codes finer than the uniform quantiser that fits (the sampled
// estimate errs either way); its first code is at most 28 so that the window
// ends at 31.
constexpr int kWindowCodes = 4;
constexpr int kFinerCodes = 2;
constexpr int kLastWindowStart = kCoarsestCode - kWindowCodes + 1;
// Where even the window's finest code fits at its own lambda, the estimate was
// too coarse and the window moves kFinerCodes finer: at most four times, so
// that a poor estimate costs a few evaluations, not a search over every code.
constexpr int kMaxWindowMoves = 4;

// Below the finest quantiser's lambda by this factor, the trellis keeps every
// coefficient plain rounding keeps: the bottom of every lambda search.
constexpr double kPlainRoundingLambdaRatio = 4096;
// From the window's coarsest lambda, lambda grows by this factor until a plan
// fits, at most twelve times: at 4^12 (17 million) times the lambda of any
// window's last code (with the default lambda factor), one bit outweighs all
// the AC energy a block can have (64 x 255^2 x the chroma weight), so every
// block that can has dropped its coefficients and a larger lambda saves
// nothing more.
constexpr double kRaiseFactor = 4;
constexpr int kMaxRaises = 12;

// A bisection on lambda stops when its two ends lie this close: the main
// search nearly exactly (sizes move by a few bytes there), the searches at a
// fixed DC precision and below the finest quantiser to 1%, where finer steps
// no longer change the stream much.
constexpr double kExactLambdaRatio = 1.0005;
constexpr double kCoarseLambdaRatio = 1.01;
// Step bounds for the bisections; the ratios above end them first. From the
// widest main bracket (4096, below the finest quantiser's lambda) 15 steps
// reach kExactLambdaRatio, from the refinement's (at most 2.56) 11 steps, and
// below the finest quantiser 10 steps reach kCoarseLambdaRatio.
constexpr int kMainBisectionSteps = 20;
constexpr int kRefinedBisectionSteps = 14;
constexpr int kMaxFinestSteps = 14;

// The refinement brackets the lambda found by this factor either way, and a
// search at a fixed DC precision steps down by it: wide enough to hold the
// size the new trellis gives, narrow enough for a short bisection.
constexpr double kLambdaBracket = 1.6;
// A search at a fixed DC precision looks for a plan over the limit at most
// six steps down (a factor of 17 in lambda); without one the fill has no plan
// of that precision to take from, and the best plan found stands.
constexpr int kMaxPrecisionSteps = 6;
// Where the refined plan still fits at the bracket's low end, lambda halves
// until one does not, in six evaluations at most (down to 1/51 of the lambda
// found); without one no bisection follows, and the better of the refined
// plans and the one found before stands.
constexpr int kMaxRefineSteps = 6;

// The keep-or-drop choice of one block's AC coefficients at `lambda`: they
// go where sending none costs no more.
class AcChoice {
 public:
  AcChoice(const MacroblockCosts& coded, const MacroblockCosts& zero, std::size_t block, double lambda)
      : keep_(coded.distortion[block] + lambda * coded.bits[block]),
        none_(zero.distortion[block] + lambda * zero.bits[block]) {}
  bool Drops() const { return none_ <= keep_; }
  // distortion + lambda * bits of what is sent
  double Cost() const { return std::min(keep_, none_); }

 private:
  double keep_;
  double none_;
};

// Bits and distortion of each block as `plan` sends it: its AC coefficients
// at the plan's quantiser, or none.
class SentCosts {
 public:
  SentCosts(CostModel& model, const Plan& plan)
      : model_(model), plan_(plan), zeroCosts_(model.ZeroColumn(plan.intraVlcTable)) {}

  MacroblockCosts operator()(std::size_t m) const {
    const unsigned dropped = plan_.zeroMask[m];
    if (dropped == kAllBlocksDropped) return zeroCosts_[m];
    MacroblockCosts costs = model_.Column(plan_.intraVlcTable, plan_.code[m])[m];
    for (std::size_t i = 0; i < kBlocks; ++i) {
      if (dropped & (1u << i)) {
        costs.bits[i] = zeroCosts_[m].bits[i];
        costs.distortion[i] = zeroCosts_[m].distortion[i];
      }
    }
    return costs;
  }

 private:
  CostModel& model_;
  const Plan& plan_;
  const std::vector<MacroblockCosts>& zeroCosts_;
};

// Per row, a Viterbi search over the candidate quantisers of each macroblock
// (firstCode..lastCode, one state each) minimises distortion + lambda * bits,
// a quantiser change costing its macroblock_type and quantiser_scale_code
// bits; each block keeps or drops its AC coefficients. An infinite lambda
// drops them all, at the coarsest code.
class QuantiserPath {
 public:
  QuantiserPath(CostModel& model, int intraVlcTable, double lambda, int firstCode, int lastCode)
      : mbWidth_(model.MbWidth()),
        lambda_(lambda),
        zeroOnly_(std::isinf(lambda)),
        firstCode_(zeroOnly_ ? kCoarsestCode : firstCode),
        states_(zeroOnly_ ? 1 : lastCode - firstCode + 1),
        changeCost_(zeroOnly_ ? 0 : lambda * kQuantChangeBits),
        zeroCosts_(model.ZeroColumn(intraVlcTable)),
        back_(static_cast<std::size_t>(mbWidth_ * states_)),
        cost_(static_cast<std::size_t>(states_)),
        next_(static_cast<std::size_t>(states_)) {
    for (int code = firstCode_; code < firstCode_ + states_ && !zeroOnly_; ++code)
      columns_[static_cast<std::size_t>(code)] = &model.Column(intraVlcTable, code);
  }

  // The quantiser of every macroblock of row `mby`, and the blocks that drop
  // their AC coefficients.
  void ChooseRow(int mby, Plan& plan) {
    for (int mbx = 0; mbx < mbWidth_; ++mbx) Step(Index(mbx, mby), mbx);
    int state = static_cast<int>(std::min_element(cost_.begin(), cost_.end()) - cost_.begin());
    for (int mbx = mbWidth_ - 1; mbx >= 0; --mbx) {
      const std::size_t m = Index(mbx, mby);
      const int code = firstCode_ + state;
      plan.code[m] = static_cast<std::uint8_t>(code);
      plan.zeroMask[m] = DroppedBlocks(m, code);
      state = back_[static_cast<std::size_t>(mbx * states_ + state)];
    }
  }

 private:
  std::size_t Index(int mbx, int mby) const { return static_cast<std::size_t>(mby * mbWidth_ + mbx); }
  const MacroblockCosts& Coded(int code, std::size_t m) const { return (*columns_[static_cast<std::size_t>(code)])[m]; }

  // Each state of macroblock `m` entered from the same state on its left, or
  // from the best one there with a quantiser change.
  void Step(std::size_t m, int mbx) {
    double bestPrevious = kInfinity;
    int bestPreviousState = 0;
    if (mbx > 0) {
      for (int s = 0; s < states_; ++s) {
        if (cost_[static_cast<std::size_t>(s)] < bestPrevious) {
          bestPrevious = cost_[static_cast<std::size_t>(s)];
          bestPreviousState = s;
        }
      }
    }
    for (int s = 0; s < states_; ++s) {
      double enter = 0;
      int from = s;
      if (mbx > 0) {
        enter = cost_[static_cast<std::size_t>(s)];
        if (bestPrevious + changeCost_ < enter) {
          enter = bestPrevious + changeCost_;
          from = bestPreviousState;
        }
      }
      next_[static_cast<std::size_t>(s)] = enter + OwnCost(m, firstCode_ + s);
      back_[static_cast<std::size_t>(mbx * states_ + s)] = static_cast<std::uint8_t>(from);
    }
    std::swap(cost_, next_);
  }

  double OwnCost(std::size_t m, int code) const {
    double own = 0;
    if (zeroOnly_) return own;
    const MacroblockCosts& coded = Coded(code, m);
    for (std::size_t i = 0; i < kBlocks; ++i) own += AcChoice(coded, zeroCosts_[m], i, lambda_).Cost();
    return own;
  }

  std::uint8_t DroppedBlocks(std::size_t m, int code) const {
    if (zeroOnly_) return static_cast<std::uint8_t>(kAllBlocksDropped);
    const MacroblockCosts& coded = Coded(code, m);
    std::uint8_t mask = 0;
    for (std::size_t i = 0; i < kBlocks; ++i) {
      if (AcChoice(coded, zeroCosts_[m], i, lambda_).Drops()) mask = static_cast<std::uint8_t>(mask | (1u << i));
    }
    return mask;
  }

  int mbWidth_;
  double lambda_;
  bool zeroOnly_;
  int firstCode_;
  int states_;
  double changeCost_;
  const std::vector<MacroblockCosts>& zeroCosts_;
  std::array<const std::vector<MacroblockCosts>*, kCodes> columns_{};
  std::vector<std::uint8_t> back_;  // per macroblock of the row and state: the state on its left
  std::vector<double> cost_, next_;
};

}  // namespace

// The bisection on lambda over a window of quantisers, as its steps.
// Search() holds the order they run in.
class RateSearch::WindowSearch {
 public:
  WindowSearch(RateSearch& search, int intraVlcTable, std::int64_t limit)
      : search_(search), model_(search.model_), table_(intraVlcTable), limit_(limit) {}

  // Places the window: the uniform quantiser that fits and its neighbours.
  // Should even its finest code fit at its own lambda, the window moves to
  // finer quantisers; at code 1 the bisection goes on below its lambda, down
  // to plain rounding, the best stream there is. False when the window has
  // moved as far as it may: the best plan found then stands.
  bool PlaceWindow(int fitting) {
    for (int move = 0;; ++move) {
      firstCode_ = std::clamp(fitting - kFinerCodes, 1, kLastWindowStart);
      lastCode_ = firstCode_ + kWindowCodes - 1;
      low_ = model_.LambdaOf(firstCode_);
      high_ = model_.LambdaOf(lastCode_);
      if (!Keep(Evaluate(low_))) return true;
      if (firstCode_ == 1) {
        high_ = low_;
        low_ /= kPlainRoundingLambdaRatio;
        return true;
      }
      if (move == kMaxWindowMoves) return false;
      fitting -= kFinerCodes;
    }
  }

  // Beyond the window's coarsest quantiser only dropping coefficients saves
  // bits: lambda grows until a plan fits.
  void RaiseLambdaUntilFits() {
    for (int i = 0; i < kMaxRaises && !Keep(Evaluate(high_)); ++i) {
      low_ = high_;
      high_ *= kRaiseFactor;
    }
  }

  // Bisects lambda down to kExactLambdaRatio, then takes over what the plan
  // just above the limit does better, as far as the limit allows.
  void Bisect(int steps) {
    Narrow(steps, kExactLambdaRatio);
    if (over_.code.empty() || std::isinf(best_.distortion)) return;
    if (over_.precision != best_.precision) HoldDcPrecision(steps);
    best_ = search_.Fill(best_, over_, limit_);
  }

  bool Found() const { return !std::isinf(best_.distortion) && !std::isinf(high_); }
  bool BelowFinestQuantiser() const { return firstCode_ == 1 && high_ < model_.LambdaOf(1); }

  // Every macroblock at the finest quantiser fits with lambda to spare: what
  // trades bits for quality now is the trellis lambda itself, searched down
  // to plain rounding with code 1 alone.
  Plan SearchTrellisBelowFinest() {
    double fitsLambda = model_.LambdaOf(1), overLambda = fitsLambda / kPlainRoundingLambdaRatio;
    for (int i = 0; i < kMaxFinestSteps && fitsLambda / overLambda > kCoarseLambdaRatio; ++i) {
      const double lambda = i == 0 ? overLambda : std::sqrt(fitsLambda * overLambda);
      model_.SetTrellisLambda(lambda);
      if (Keep(search_.Evaluate(table_, lambda, 1, 1))) {
        fitsLambda = lambda;
        if (i == 0) break;  // even plain rounding fits: the best stream
      } else {
        overLambda = lambda;
      }
    }
    model_.SetTrellisLambda(0);
    return TakeBest();
  }

  // The trellis of every quantiser re-run with the lambda found, so that
  // block and macroblock decisions weigh bits alike; then the bisection
  // again, from a bracket around that lambda. The plan found before stands
  // unless a refined one is better.
  Plan Refine() {
    model_.SetTrellisLambda(high_);
    low_ = high_ / kLambdaBracket;
    high_ = high_ * kLambdaBracket;
    Plan before = TakeBest();
    best_ = Plan{};
    over_ = Plan{};
    for (int i = 0; i < kMaxRefineSteps; ++i) {  // the low end must lie above the limit
      if (Try(low_) > limit_) break;
      high_ = low_;
      low_ /= 2;
    }
    if (!over_.code.empty()) Bisect(kRefinedBisectionSteps);
    model_.SetTrellisLambda(0);
    if (before.distortion < best_.distortion) best_ = std::move(before);
    return TakeBest();
  }

  Plan TakeBest() { return std::move(best_); }

 private:
  Plan Evaluate(double lambda) { return search_.Evaluate(table_, lambda, firstCode_, lastCode_, precision_); }

  // A plan within the limit becomes the best if it is less distorted;
  // returns whether it is within.
  bool Keep(Plan&& plan) {
    if (plan.bytes > limit_) return false;
    if (plan.distortion < best_.distortion) best_ = std::move(plan);
    return true;
  }

  // Evaluates the window at `lambda`: a plan within the limit is kept as
  // above, one over it becomes the plan nearest above; returns its size.
  std::int64_t Try(double lambda) {
    Plan plan = Evaluate(lambda);
    const std::int64_t bytes = plan.bytes;
    if (bytes > limit_) {
      over_ = std::move(plan);
      overLambda_ = lambda;
    } else {
      Keep(std::move(plan));
    }
    return bytes;
  }

  void Narrow(int steps, double tolerance) {
    for (int i = 0; i < steps && high_ / low_ > tolerance; ++i) {
      const double lambda = std::sqrt(low_ * high_);
      const std::int64_t bytes = Try(lambda);
      if (bytes > limit_) {
        low_ = lambda;
      } else {
        high_ = lambda;
        if (bytes == limit_) break;
      }
    }
  }

  // The finer DC precision that lambda chose just below adds bits to every
  // DC at once, a jump the fill cannot bridge: the bisection goes on with the
  // precision of the plan that fits, towards lower lambdas until a plan is
  // over the limit again.
  void HoldDcPrecision(int steps) {
    precision_ = best_.precision;
    high_ = overLambda_;
    for (int i = 0; i < kMaxPrecisionSteps && over_.precision != precision_; ++i) {
      low_ = high_ / kLambdaBracket;
      if (Try(low_) <= limit_) high_ = low_;
    }
    if (over_.precision == precision_) Narrow(steps, kCoarseLambdaRatio);
    precision_ = -1;  // chosen by lambda again
  }

  RateSearch& search_;
  CostModel& model_;
  int table_;
  std::int64_t limit_;
  int firstCode_ = 1;
  int lastCode_ = 1;
  double low_ = 0;      // a lambda whose plan is over the limit (or not evaluated)
  double high_ = 0;     // a lambda whose plan fits (or not evaluated)
  int precision_ = -1;  // the intra_dc_precision held, or -1: chosen by lambda
  Plan best_;
  Plan over_;  // the plan nearest above the limit, at overLambda_
  double overLambda_ = 0;
};

RateSearch::RateSearch(CostModel& model, const EncoderTuning& tuning)
    : model_(model), tuning_(tuning), mbWidth_(model.MbWidth()), mbHeight_(model.MbHeight()) {
  const auto width = static_cast<std::size_t>(mbWidth_);
  for (std::size_t m = 0; m < model_.MacroblockCount(); ++m) {
    if ((m % width + m / width) % kSampleSpacing == 0) sample_.push_back(m);
  }
}

Plan RateSearch::Smallest() {
  model_.UseFrameDct();
  return Evaluate(tuning_.intraVlcFormat < 0 ? 0 : tuning_.intraVlcFormat, kInfinity, kCoarsestCode, kCoarsestCode);
}

Plan RateSearch::Best(std::int64_t limit) {
  if (tuning_.quantiserScaleCode > 0) {
    const int code = tuning_.quantiserScaleCode;
    model_.ChooseDctTypes(code);
    return Evaluate(tuning_.intraVlcFormat < 0 ? 1 : tuning_.intraVlcFormat, model_.LambdaOf(code), code, code);
  }
  const TableChoice choice = ChooseTable(limit);
  Plan best = Search(choice.intraVlcTable, choice.fitting, limit);
  if (std::isinf(best.distortion)) best = Evaluate(choice.intraVlcTable, kInfinity, kCoarsestCode, kCoarsestCode);
  return best;
}

// Where the budget lies for each table, from samples; the table that promises
// the lower distortion there is searched in full. The DCT types are chosen at
// the quantiser found for the first table sampled (table one, unless the
// tuning fixes the table), before the other is sampled.
RateSearch::TableChoice RateSearch::ChooseTable(std::int64_t limit) {
  std::array<int, 2> fitting{kNoneFits, kNoneFits};
  std::array<double, 2> promise{kInfinity, kInfinity};
  const int firstTable = tuning_.intraVlcFormat < 0 ? 0 : tuning_.intraVlcFormat;
  const int lastTable = tuning_.intraVlcFormat < 0 ? 1 : tuning_.intraVlcFormat;
  for (int table = lastTable; table >= firstTable; --table) {
    const auto t = static_cast<std::size_t>(table);
    fitting[t] = CoarseCode(table, limit, promise[t]);
    if (table == lastTable) model_.ChooseDctTypes(std::min(fitting[t], kCoarsestCode));
  }
  // Where no uniform quantiser fits, table zero's shorter end of block wins.
  const bool tableZero = promise[0] < promise[1] || (std::isinf(promise[0]) && std::isinf(promise[1]));
  const int table = firstTable == 0 && tableZero ? 0 : lastTable;
  return {table, fitting[static_cast<std::size_t>(table)]};
}

// Size and distortion of uniform quantisation at `code`, from the sampled
// macroblocks.
RateSearch::Estimate RateSearch::SampledUniform(int intraVlcTable, int code) {
  ++attempts_;
  const double lambda = model_.LambdaOf(code);
  std::vector<MacroblockCosts> coded(sample_.size()), zero(sample_.size());
  model_.Workers().For(sample_.size(), [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) {
      coded[i] = model_.CostsOf(sample_[i], intraVlcTable, code);
      zero[i] = model_.CostsOf(sample_[i], intraVlcTable, 0);
    }
  });
  double bits = 0, distortion = 0;
  for (std::size_t i = 0; i < sample_.size(); ++i) {
    for (std::size_t b = 0; b < kBlocks; ++b) {
      const MacroblockCosts& sent = AcChoice(coded[i], zero[i], b, lambda).Drops() ? zero[i] : coded[i];
      bits += sent.bits[b];
      distortion += sent.distortion[b];
    }
  }
  const double scale = static_cast<double>(model_.MacroblockCount()) / static_cast<double>(sample_.size());
  const DcChoice& dc = model_.DcLevels(model_.ChoosePrecision(lambda), lambda);
  distortion = distortion * scale + dc.distortion;
  bits = bits * scale + static_cast<double>(model_.MacroblockCount()) * ModeBits();
  for (std::int32_t row : dc.rowBits) bits += row + kSliceHeaderBits + kMeanRowPaddingBits;
  return {model_.HeaderBytes() + static_cast<std::int64_t>(bits / 8), distortion};
}

// The finest uniform quantiser whose estimated size fits, by bisection
// (kNoneFits when none does), and the distortion interpolated at the limit.
int RateSearch::CoarseCode(int intraVlcTable, std::int64_t limit, double& distortionAtLimit) {
  int low = 1, high = kCoarsestCode, fitting = kNoneFits;
  Estimate below{0, kInfinity}, above{0, kInfinity};  // fitting and not fitting neighbours
  while (low <= high) {
    const int code = (low + high) / 2;
    const Estimate estimate = SampledUniform(intraVlcTable, code);
    if (estimate.bytes <= limit) {
      fitting = code;
      below = estimate;
      high = code - 1;
    } else {
      above = estimate;
      low = code + 1;
    }
  }
  distortionAtLimit = below.distortion;
  if (std::isfinite(below.distortion) && std::isfinite(above.distortion) && above.bytes > below.bytes) {
    // Distortion falls about exponentially with the bits.
    const double t = static_cast<double>(limit - below.bytes) / static_cast<double>(above.bytes - below.bytes);
    distortionAtLimit = below.distortion * std::pow(above.distortion / below.distortion, std::clamp(t, 0.0, 1.0));
  }
  return fitting;
}

// The least distorted plan within the limit (distortion infinite when none
// fits): a bisection on lambda that lets each macroblock take any quantiser
// of a fixed window around the uniform one that fits, where that costs less.
// The window stays fixed so that the size falls in small steps with lambda.
Plan RateSearch::Search(int intraVlcTable, int fitting, std::int64_t limit) {
  WindowSearch search(*this, intraVlcTable, limit);
  if (!search.PlaceWindow(fitting)) return search.TakeBest();
  search.RaiseLambdaUntilFits();
  search.Bisect(kMainBisectionSteps);
  if (!search.Found() || !tuning_.refine) return search.TakeBest();
  if (search.BelowFinestQuantiser()) return search.SearchTrellisBelowFinest();
  return search.Refine();
}

// The plan of the Lagrangian `lambda` over quantisers firstCode..lastCode,
// with the DC levels of `precision` or (-1) the intra_dc_precision that suits
// lambda. An infinite lambda gives the smallest stream.
Plan RateSearch::Evaluate(int intraVlcTable, double lambda, int firstCode, int lastCode, int precision) {
  ++attempts_;
  QuantiserPath path(model_, intraVlcTable, lambda, firstCode, lastCode);
  Plan plan;
  plan.intraVlcTable = intraVlcTable;
  plan.trellisLambda = model_.TrellisLambda();
  plan.code.resize(model_.MacroblockCount());
  plan.zeroMask.resize(model_.MacroblockCount());
  plan.precision = precision >= 0 ? precision : model_.ChoosePrecision(lambda);
  const DcChoice& dc = model_.DcLevels(plan.precision, lambda);
  plan.dc = dc.dc;
  plan.rowDcBits = dc.rowBits;
  plan.dcDistortion = dc.distortion;
  for (int mby = 0; mby < mbHeight_; ++mby) path.ChooseRow(mby, plan);
  Account(plan);
  return plan;
}

// Exact size and distortion of a plan: per row the slice header, each
// macroblock's modes, quantiser changes, DC and AC bits, padded to a byte.
void RateSearch::Account(Plan& plan) {
  const SentCosts sent(model_, plan);
  std::int64_t totalBytes = model_.HeaderBytes();
  double distortion = plan.dcDistortion;
  for (int mby = 0; mby < mbHeight_; ++mby) {
    std::int64_t rowBits = kSliceHeaderBits + plan.rowDcBits[static_cast<std::size_t>(mby)];
    for (int mbx = 0; mbx < mbWidth_; ++mbx) {
      const std::size_t m = static_cast<std::size_t>(mby * mbWidth_ + mbx);
      rowBits += ModeBits() + (mbx > 0 && plan.code[m] != plan.code[m - 1] ? kQuantChangeBits : 0);
      const MacroblockCosts costs = sent(m);
      for (std::size_t i = 0; i < kBlocks; ++i) {
        rowBits += costs.bits[i];
        distortion += costs.distortion[i];
      }
    }
    totalBytes += (rowBits + 7) / 8;
  }
  plan.bytes = totalBytes;
  plan.distortion = distortion;
}

// The macroblocks whose choices in `over` are less distorted than in `fits`,
// those that buy the most distortion per bit first.
std::vector<std::size_t> RateSearch::ChangesByGain(const Plan& fits, const Plan& over) {
  struct Totals {
    int bits = 0;
    double distortion = 0;
  };
  const SentCosts sentBefore(model_, fits), sentAfter(model_, over);
  auto totals = [](const SentCosts& sent, std::size_t m) {
    const MacroblockCosts costs = sent(m);
    Totals sum;
    for (std::size_t i = 0; i < kBlocks; ++i) {
      sum.bits += costs.bits[i];
      sum.distortion += costs.distortion[i];
    }
    return sum;
  };
  struct Gain {
    std::size_t m;
    double perBit;
  };
  std::vector<Gain> gains;
  for (std::size_t m = 0; m < model_.MacroblockCount(); ++m) {
    if (fits.code[m] == over.code[m] && fits.zeroMask[m] == over.zeroMask[m]) continue;
    const Totals before = totals(sentBefore, m), after = totals(sentAfter, m);
    const int bits = after.bits - before.bits;
    if (after.distortion < before.distortion)
      gains.push_back({m, (before.distortion - after.distortion) / std::max(bits, 1)});
  }
  std::sort(gains.begin(), gains.end(), [](const Gain& a, const Gain& b) { return a.perBit > b.perBit; });
  std::vector<std::size_t> macroblocks;
  macroblocks.reserve(gains.size());
  for (const Gain& gain : gains) macroblocks.push_back(gain.m);
  return macroblocks;
}

// Between a plan that fits and one that does not, takes over the choices of
// the larger one macroblock by macroblock, those that buy the most distortion
// per bit first, as far as the limit allows (a bisection on how many).
Plan RateSearch::Fill(const Plan& fits, const Plan& over, std::int64_t limit) {
  if (fits.intraVlcTable != over.intraVlcTable || fits.trellisLambda != over.trellisLambda ||
      fits.precision != over.precision)
    return fits;
  const std::vector<std::size_t> changes = ChangesByGain(fits, over);
  Plan best = fits;
  std::size_t low = 0, high = changes.size();  // `low` changes fit
  while (low < high) {
    const std::size_t count = (low + high + 1) / 2;
    Plan trial = fits;
    for (std::size_t k = 0; k < count; ++k) {
      trial.code[changes[k]] = over.code[changes[k]];
      trial.zeroMask[changes[k]] = over.zeroMask[changes[k]];
    }
    Account(trial);
    if (trial.bytes <= limit) {
      low = count;
      if (trial.distortion < best.distortion) best = std::move(trial);
    } else {
      high = count - 1;
    }
  }
  return best;
}

}  // namespace bootlume::encoder
