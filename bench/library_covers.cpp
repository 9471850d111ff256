// The cover cache on a large picture: making the two cache files of a 3000 x 3000 JPEG
// (hash, decode, reduction to 1024, accent colour, the 512 and 256 scalings, two JPEG
// files) beside decoding that JPEG once at full size. Aim: within 2x the decode.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <base/image/decode.hpp>
#include <base/image/image.hpp>
#include <base/image/jpeg.hpp>
#include <tembro_library/covers/cover_store.hpp>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kSide = 3000;

// A photo-like picture: smooth gradients with some fine texture, so the JPEG is of a
// realistic size rather than a flat block.
const Bytes& big_jpeg() {
  static const Bytes encoded = [] {
    base::image::Image image =
        base::image::Image::blank(kSide, kSide, base::image::PixelFormat::Rgb8);
    for (std::uint32_t y = 0; y < kSide; ++y) {
      for (std::uint32_t x = 0; x < kSide; ++x) {
        std::uint8_t* pixel = &image.pixels[(static_cast<std::size_t>(y) * kSide + x) * 3];
        pixel[0] = static_cast<std::uint8_t>(x * 255 / kSide);
        pixel[1] = static_cast<std::uint8_t>(y * 255 / kSide);
        pixel[2] = static_cast<std::uint8_t>(((x / 7) ^ (y / 5)) & 0xFF);
      }
    }
    auto jpeg = base::image::encode_jpeg(image);
    if (!jpeg) throw std::runtime_error("cannot encode the picture");
    return *jpeg;
  }();
  return encoded;
}

fs::path covers_dir() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "tembro-covers-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    return fs::path(pattern);
  }();
  return dir;
}

void BM_CoverStore(benchmark::State& state) {
  const Bytes& picture = big_jpeg();
  for (auto _ : state) {
    state.PauseTiming();
    // A store whose files exist writes nothing; every round starts from an empty cache.
    fs::remove_all(covers_dir() / "covers");
    state.ResumeTiming();
    auto stored = tembro_library::covers::store(covers_dir() / "covers", picture);
    if (!stored) state.SkipWithError(stored.error().message().c_str());
  }
}

void BM_FullDecode(benchmark::State& state) {
  const Bytes& picture = big_jpeg();
  for (auto _ : state) {
    auto decoded = base::image::decode(picture, base::image::DecodeLimits{});
    if (!decoded) state.SkipWithError(decoded.error().message().c_str());
    benchmark::DoNotOptimize(decoded);
  }
}

BENCHMARK(BM_FullDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CoverStore)->Unit(benchmark::kMillisecond)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> milliseconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string name = run.benchmark_name();
      milliseconds[name.substr(0, name.find('/'))] =
          run.GetAdjustedRealTime() * 1e3 / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
  }
};

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto store = reporter.milliseconds.find("BM_CoverStore");
  const auto decode = reporter.milliseconds.find("BM_FullDecode");
  if (store != reporter.milliseconds.end() && decode != reporter.milliseconds.end()) {
    fmt::print(
        "\ncover cache of a {}x{} JPEG ({} KiB): ours {:7.1f} ms   one full decode {:7.1f} ms   "
        "ratio {:4.2f}   (aim: ratio <= 2)\n",
        kSide, kSide, big_jpeg().size() / 1024, store->second, decode->second,
        store->second / decode->second);
  }
  benchmark::Shutdown();
  fs::remove_all(covers_dir());
  return 0;
}
