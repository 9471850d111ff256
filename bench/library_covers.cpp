// The cover cache on a large picture: making the two cache files of a 3000 x 3000 JPEG
// (hash, decode, reduction to 1024, accent colour, the 512 and 256 scalings, two JPEG
// files) beside decoding that JPEG once at full size. Aim: within 2x the decode.
// Also: a 1000 x 1000 album cover stored anew, without chroma subsampling and, as most
// covers come, with 4:2:0; the same picture met again by an indexing task while its cache
// files exist (its hash and a lookup; aim under 1 ms); a cover worker's own share of a new
// picture, its files left to the file writers; and the Catmull-Rom scaling to 512 by the
// covers' fixed-point scaler beside the exact convolution.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <turbojpeg.h>

#include <base/image/decode.hpp>
#include <base/image/image.hpp>
#include <base/image/jpeg.hpp>
#include <base/image/resize.hpp>
#include <tembro_library/covers/cover_store.hpp>
#include <tembro_library/indexer/index_batch.hpp>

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

// A 1000 x 1000 photo-like picture, as album covers come.
base::image::Image album_picture() {
  base::image::Image image = base::image::Image::blank(1000, 1000, base::image::PixelFormat::Rgb8);
  for (std::uint32_t y = 0; y < 1000; ++y) {
    for (std::uint32_t x = 0; x < 1000; ++x) {
      std::uint8_t* pixel = &image.pixels[(static_cast<std::size_t>(y) * 1000 + x) * 3];
      pixel[0] = static_cast<std::uint8_t>(x / 4);
      pixel[1] = static_cast<std::uint8_t>(y / 4);
      pixel[2] = static_cast<std::uint8_t>(((x / 3) ^ (y / 2)) & 0xFF);
    }
  }
  return image;
}

const Bytes& album_jpeg() {
  static const Bytes encoded = [] {
    auto jpeg = base::image::encode_jpeg(album_picture());
    if (!jpeg) throw std::runtime_error("cannot encode the picture");
    return *jpeg;
  }();
  return encoded;
}

// The same picture with its chroma at half width and half height, the way cameras and
// most shops' files store it.
const Bytes& album_jpeg_420() {
  static const Bytes encoded = [] {
    const base::image::Image picture = album_picture();
    tjhandle handle = tjInitCompress();
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const int failed = tjCompress2(handle, picture.pixels.data(), int(picture.width), 0,
                                   int(picture.height), TJPF_RGB, &buffer, &size, TJSAMP_420, 85,
                                   TJFLAG_ACCURATEDCT);
    tjDestroy(handle);
    if (failed != 0) throw std::runtime_error("cannot encode the picture");
    Bytes bytes(buffer, buffer + size);
    tjFree(buffer);
    return bytes;
  }();
  return encoded;
}

void BM_AlbumCoverStore(benchmark::State& state) {
  const Bytes& picture = album_jpeg();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(covers_dir() / "covers");
    state.ResumeTiming();
    auto stored = tembro_library::covers::store(covers_dir() / "covers", picture);
    if (!stored) state.SkipWithError(stored.error().message().c_str());
  }
}

// The same as an indexing task's cover worker stores it: the picture hashed first, the
// worker's buffers and scalers kept from the picture before.
void store_by_worker(benchmark::State& state, const Bytes& picture) {
  tembro_library::covers::CoverScratch scratch;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(covers_dir() / "covers");
    state.ResumeTiming();
    const std::string hash = tembro_library::covers::content_hash(picture);
    auto stored = tembro_library::covers::store(covers_dir() / "covers", picture, &hash, scratch);
    if (!stored) state.SkipWithError(stored.error().message().c_str());
  }
}

// A cover worker's own share of a new picture: everything but placing its two files, which
// the file writers beside the workers do.
void prepare_by_worker(benchmark::State& state, const Bytes& picture) {
  tembro_library::covers::CoverScratch scratch;
  const std::string hash = tembro_library::covers::content_hash(picture);
  const fs::path folder = covers_dir() / "prepared";
  for (auto _ : state) {
    auto prepared = tembro_library::covers::prepare(folder, picture, &hash, scratch);
    if (!prepared || prepared->files.files.size() != 2)
      state.SkipWithError("the picture's two files were not prepared");
    benchmark::DoNotOptimize(prepared);
  }
}

void BM_AlbumCoverPrepareByWorker(benchmark::State& state) {
  prepare_by_worker(state, album_jpeg());
}

void BM_AlbumCover420PrepareByWorker(benchmark::State& state) {
  prepare_by_worker(state, album_jpeg_420());
}

void BM_AlbumCoverStoreByWorker(benchmark::State& state) {
  store_by_worker(state, album_jpeg());
}

void BM_AlbumCover420StoreByWorker(benchmark::State& state) {
  store_by_worker(state, album_jpeg_420());
}

void BM_KnownCoverMetAgain(benchmark::State& state) {
  namespace indexer = tembro_library::indexer;
  const fs::path folder = covers_dir() / "known";
  auto stored = tembro_library::covers::store(folder, album_jpeg());
  if (!stored) {
    state.SkipWithError(stored.error().message().c_str());
    return;
  }
  indexer::CoverContext context(folder, {stored->hash});
  const tembro_library::tags::Cover cover{"image/jpeg", album_jpeg()};
  for (auto _ : state) {
    auto settled = context.resolve(context.claim("song.mp3", cover));
    if (!settled.hash || settled.info) state.SkipWithError("the known picture was stored again");
    benchmark::DoNotOptimize(settled);
  }
}

void BM_Fit512Swscale(benchmark::State& state) {
  const base::image::Image picture = album_picture();
  for (auto _ : state)
    benchmark::DoNotOptimize(tembro_library::covers::fit_within(picture, 512));
}

void BM_Fit512Exact(benchmark::State& state) {
  const base::image::Image picture = album_picture();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        base::image::resample(picture, 512, 512, base::image::Filter::CatmullRom));
  }
}

BENCHMARK(BM_AlbumCoverStore)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AlbumCoverStoreByWorker)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AlbumCover420StoreByWorker)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AlbumCoverPrepareByWorker)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AlbumCover420PrepareByWorker)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KnownCoverMetAgain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Fit512Swscale)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Fit512Exact)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FullDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CoverStore)->Unit(benchmark::kMillisecond)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> milliseconds;
  std::map<std::string, double> cpu_milliseconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // With repetitions, the median stands for the benchmark.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      const std::string name = run.benchmark_name();
      const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
      milliseconds[name.substr(0, name.find('/'))] = run.GetAdjustedRealTime() * 1e3 / unit;
      cpu_milliseconds[name.substr(0, name.find('/'))] = run.GetAdjustedCPUTime() * 1e3 / unit;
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
  const auto time = [&](const char* name) {
    const auto found = reporter.milliseconds.find(name);
    return found == reporter.milliseconds.end() ? -1.0 : found->second;
  };
  if (time("BM_AlbumCoverStore") > 0) {
    // The real time includes waiting for the files to reach the disk.
    fmt::print("1000x1000 album cover stored anew: {:7.2f} ms CPU ({:.2f} ms real)   (aim: CPU "
               "< 10 ms)\n",
               reporter.cpu_milliseconds["BM_AlbumCoverStore"], time("BM_AlbumCoverStore"));
  }
  if (time("BM_AlbumCoverStoreByWorker") > 0) {
    fmt::print("the same by an indexing task's cover worker (buffers kept): {:7.2f} ms CPU ({:.2f} "
               "ms real)   (aim: CPU < 10 ms)\n",
               reporter.cpu_milliseconds["BM_AlbumCoverStoreByWorker"],
               time("BM_AlbumCoverStoreByWorker"));
  }
  if (time("BM_AlbumCover420StoreByWorker") > 0) {
    fmt::print("the same with 4:2:0 chroma, by a cover worker: {:7.2f} ms CPU ({:.2f} ms real)   "
               "(aim: CPU < 10 ms)\n",
               reporter.cpu_milliseconds["BM_AlbumCover420StoreByWorker"],
               time("BM_AlbumCover420StoreByWorker"));
  }
  if (time("BM_AlbumCoverPrepareByWorker") > 0) {
    fmt::print("a cover worker's share, the files left to the file writers: {:7.2f} ms CPU "
               "(4:2:0: {:.2f} ms)   (aim: CPU < 10 ms)\n",
               reporter.cpu_milliseconds["BM_AlbumCoverPrepareByWorker"],
               reporter.cpu_milliseconds["BM_AlbumCover420PrepareByWorker"]);
  }
  if (time("BM_KnownCoverMetAgain") > 0) {
    fmt::print("a picture whose cache files exist, met again: {:7.3f} ms   (aim: < 1 ms)\n",
               time("BM_KnownCoverMetAgain"));
  }
  if (time("BM_Fit512Swscale") > 0 && time("BM_Fit512Exact") > 0) {
    fmt::print(
        "Catmull-Rom 1000 -> 512: the covers' scaler {:7.2f} ms   exact convolution {:7.2f} ms   "
        "ratio {:4.2f}\n",
        time("BM_Fit512Swscale"), time("BM_Fit512Exact"),
        time("BM_Fit512Swscale") / time("BM_Fit512Exact"));
  }
  double loads[3] = {};
  if (getloadavg(loads, 3) == 3) {
    fmt::print(
        "ran on {} cores (this process's affinity mask), load average {:.1f} {:.1f} {:.1f}\n",
        tembro_library::indexer::available_processors(), loads[0], loads[1], loads[2]);
  }
  benchmark::Shutdown();
  fs::remove_all(covers_dir());
  return 0;
}
