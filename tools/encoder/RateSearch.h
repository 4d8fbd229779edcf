// The rate search: the least distorted plan of a still within a byte limit,
// Lagrangian decisions over the cost model's bits and distortion (the steps
// are outlined at the top of StillEncoder.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/encoder/CostModel.h"
#include "tools/encoder/Plan.h"
#include "tools/encoder/StillEncoder.h"

namespace bootlume::encoder {

// Each plan is counted with the DCT types the model has when it is
// evaluated, and must be written with the same types: Smallest() counts with
// frame DCT everywhere, Best() has the model choose the types first. To write
// a plan of Smallest() after Best(), set the model back to frame DCT
// (CostModel::UseFrameDct) before writing.
class RateSearch {
 public:
  // Searches over `model` (which must outlive the search) as `tuning` allows.
  RateSearch(CostModel& model, const EncoderTuning& tuning);

  // The smallest stream: every macroblock without AC coefficients, with the
  // shorter end-of-block code of table zero unless the tuning fixes the
  // table, and frame DCT everywhere (set here, whatever came before).
  Plan Smallest();
  // The least distorted plan within `limit` bytes, or the smallest stream of
  // the table chosen when none fits. A fixed quantiser in the tuning gives
  // every macroblock that one, whatever its size.
  Plan Best(std::int64_t limit);
  // Cost evaluations so far.
  int Attempts() const { return attempts_; }

 private:
  struct Estimate {
    std::int64_t bytes;
    double distortion;
  };
  // The table to search in full and the finest uniform quantiser that fits
  // with it (kCodes: none does).
  struct TableChoice {
    int intraVlcTable;
    int fitting;
  };
  class WindowSearch;  // one run of Search, step by step

  TableChoice ChooseTable(std::int64_t limit);
  Estimate SampledUniform(int intraVlcTable, int code);
  int CoarseCode(int intraVlcTable, std::int64_t limit, double& distortionAtLimit);
  Plan Search(int intraVlcTable, int fitting, std::int64_t limit);
  Plan Evaluate(int intraVlcTable, double lambda, int firstCode, int lastCode, int precision = -1);
  void Account(Plan& plan);
  std::vector<std::size_t> ChangesByGain(const Plan& fits, const Plan& over);
  Plan Fill(const Plan& fits, const Plan& over, std::int64_t limit);
  // Bits of each macroblock's address increment, type and dct_type.
  int ModeBits() const { return 1 + 1 + (model_.Coding().framePredFrameDct ? 0 : 1); }

  CostModel& model_;
  EncoderTuning tuning_;
  int mbWidth_ = 0;
  int mbHeight_ = 0;
  std::vector<std::size_t> sample_;  // the macroblocks of the sampled estimates
  int attempts_ = 0;
};

}  // namespace bootlume::encoder
