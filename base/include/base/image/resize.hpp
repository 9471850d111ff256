// Pixel conversions and resampling of 8-bit images.
//
// Two ways to change a picture's size:
// - box_reduce: a fast area average, each target pixel the mean of the source area it
//   covers (fractional edges weighted by their coverage). For large reductions.
// - resample: a separable convolution (horizontal pass, then vertical) with a triangle
//   or Catmull-Rom kernel; when reducing, the kernel is widened by the reduction factor,
//   and the weights of each target pixel are normalised to sum 1. Values are rounded to
//   the nearest integer and clamped to 0..255 at the end.
// Both keep the picture's pixel format. Pure functions, safe on any thread.
#pragma once

#include <cstdint>

#include <base/image/image.hpp>

namespace base::image {

enum class Filter : std::uint8_t {
  Triangle,   // linear, support 1
  CatmullRom, // cubic with B = 0, C = 0.5, support 2
};

// new_width and new_height must be at least 1 and at most the source's size.
[[nodiscard]] Image box_reduce(const Image& source, std::uint32_t new_width,
                               std::uint32_t new_height);

// Any target size of at least 1 × 1; the same size gives a copy.
[[nodiscard]] Image resample(const Image& source, std::uint32_t new_width, std::uint32_t new_height,
                             Filter filter);

// Gray becomes equal colour channels; alpha is dropped (not composited) or set to 255.
[[nodiscard]] Image to_rgb8(const Image& source);
[[nodiscard]] Image to_rgba8(const Image& source);

} // namespace base::image
