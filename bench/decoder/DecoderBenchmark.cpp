// The decode step alone, in process and without the JPEG: our core from the
// stream in memory to its Y'CbCr planes, against libavcodec decoding the
// same still single-threaded (a decoder opened once, as its best case).
//   bench_decoder [benchmark options] STILL.m2v
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/decoder/LibavcodecDecoder.h"
#include "tools/decoder/PictureDecoder.h"
#include "tools/decoder/PictureScaler.h"

namespace {

using namespace bootlume::decoder;

std::vector<std::uint8_t> still;

void OurDecode(benchmark::State& state) {
  for (auto _ : state) {
    const StreamSurvey survey = SurveyStream(still);
    DecodedPicture decoded = DecodeFirstPicture(still, survey);
    if (!decoded.picture) state.SkipWithError(decoded.failure.c_str());
    benchmark::DoNotOptimize(decoded.picture);
  }
}

void LibavcodecDecode(benchmark::State& state) {
  test::LibavcodecSession session(SurveyStream(still).mpeg2);
  for (auto _ : state) {
    if (!session.Decode(still)) state.SkipWithError("libavcodec decoded no picture");
  }
}

// For the record: what scaling to the preview's size adds to our decode.
void OurDecodeAndScaleTo720x480(benchmark::State& state) {
  for (auto _ : state) {
    DecodedPicture decoded = DecodeFirstPicture(still, SurveyStream(still));
    if (!decoded.picture) state.SkipWithError(decoded.failure.c_str());
    benchmark::DoNotOptimize(ScaleToRgb(*decoded.picture, 720, 480));
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s [benchmark options] STILL.m2v\n", argv[0]);
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  still.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  if (still.empty()) {
    std::fprintf(stderr, "%s: no stream\n", argv[1]);
    return 1;
  }
  benchmark::RegisterBenchmark("OurDecode", OurDecode)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("LibavcodecDecode", LibavcodecDecode)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("OurDecodeAndScaleTo720x480", OurDecodeAndScaleTo720x480)->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
