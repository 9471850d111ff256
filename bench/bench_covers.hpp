// Cover pictures for the benchmarks that fill a library: each one its own, stored in a
// covers folder as the scanner would store it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <base/image/image.hpp>
#include <tembro_library/covers/cover_store.hpp>

namespace tembro_bench {

// A picture of its own for each index: two gradients and a band, so that each one
// hashes and encodes differently.
inline base::image::Image cover_picture(int index) {
  constexpr std::uint32_t kSide = 600;
  base::image::Image image =
      base::image::Image::blank(kSide, kSide, base::image::PixelFormat::Rgb8);
  for (std::uint32_t y = 0; y < kSide; ++y) {
    for (std::uint32_t x = 0; x < kSide; ++x) {
      std::uint8_t* p = &image.pixels[(y * kSide + x) * 3];
      const bool band = (x + y + static_cast<std::uint32_t>(index) * 7) % 200 < 40;
      p[0] = static_cast<std::uint8_t>((x * 255 / kSide + index * 37) % 256);
      p[1] = static_cast<std::uint8_t>((y * 255 / kSide + index * 91) % 256);
      p[2] = band ? 240 : static_cast<std::uint8_t>((index * 53) % 256);
    }
  }
  return image;
}

// `count` covers in the folder; their rows are written with the songs.
inline std::vector<tembro_library::covers::CoverInfo>
make_covers(const std::filesystem::path& covers_dir, int count) {
  std::filesystem::create_directories(covers_dir);
  std::vector<tembro_library::covers::CoverInfo> covers;
  const std::filesystem::path scratch = covers_dir / "source.jpg";
  for (int i = 0; i < count; ++i) {
    std::filesystem::remove(scratch);
    if (!tembro_library::covers::write_jpeg_file(scratch, cover_picture(i))) continue;
    std::ifstream in(scratch, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    auto stored = tembro_library::covers::store(covers_dir, bytes);
    if (stored) covers.push_back(std::move(*stored));
  }
  std::filesystem::remove(scratch);
  return covers;
}

} // namespace tembro_bench
