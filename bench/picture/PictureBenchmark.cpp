// Reading, resizing and converting pictures for the encoder: the whole
// pipeline per picture file (named on the command line, after Google
// Benchmark's own flags) and its stages on synthetic pictures.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "picture/ReadPicture.h"
#include "picture/ResizeRgb.h"
#include "picture/ToPlanes420.h"

namespace {

using bootlume::RgbPicture;
using namespace bootlume::picture;

// Gives the same pseudo-random RGB picture on every run: a linear congruential generator seeded
// with 7, with each sample taken from the top byte of the next state.
RgbPicture Noise(int width, int height) {
  RgbPicture image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  std::uint32_t state = 7;
  for (auto& sample : image.pixels) sample = static_cast<std::uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
  return image;
}

// Each iteration reads the file again, so the time covers reading and decoding it as well as
// resizing and converting; a failed read stops the benchmark with its detail.
void Pipeline(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    ReadResult read = ReadPicture(path, 720, 576);
    if (read.status != ReadStatus::kOk) {
      state.SkipWithError(read.detail.c_str());
      return;
    }
    benchmark::DoNotOptimize(ToPlanes420(ResizeRgb(read.image, 720, 576)));
  }
}

// Times the read alone; set against Pipeline, it shows the share taken by resizing and conversion.
void Read(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    ReadResult read = ReadPicture(path, 720, 576);
    if (read.status != ReadStatus::kOk) {
      state.SkipWithError(read.detail.c_str());
      return;
    }
    benchmark::DoNotOptimize(read);
  }
}

void Resize(benchmark::State& state) {
  const RgbPicture source = Noise(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(ResizeRgb(source, 720, 576));
}
// The source sizes give two downscales, one upscale by two on each side, and a 720x576 source that
// already matches the target size.
BENCHMARK(Resize)
    ->Args({3840, 2400})
    ->Args({1920, 1200})
    ->Args({360, 288})
    ->Args({720, 576})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void Convert(benchmark::State& state) {
  const RgbPicture frame = Noise(720, 576);
  for (auto _ : state) benchmark::DoNotOptimize(ToPlanes420(frame));
}
BENCHMARK(Convert)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Initialize removes the flags it knows from argv, so each argument left over is a picture file.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    // Benchmarks are named by the file's base name; for a path with no '/', npos + 1 is 0, so the
    // whole argument becomes the name.
    name = name.substr(name.find_last_of('/') + 1);
    benchmark::RegisterBenchmark(("Pipeline/" + name).c_str(), Pipeline, std::string(argv[i]))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("Read/" + name).c_str(), Read, std::string(argv[i]))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
