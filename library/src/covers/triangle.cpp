/*
 * Resizes an 8-bit image with a triangle filter, in two separable passes over interleaved
 * channels. Weights for columns and rows are worked out first, then each source row is narrowed or
 * widened into a float buffer, and the rows of that buffer are blended into the target rows.
 * Values stay in float between the passes and are rounded to bytes once, at the very end.
 */
#include "covers/triangle.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tembro_library::covers {
namespace {

using base::image::Image;

std::uint8_t to_byte(float value) {
  // Halves round away from zero; values are never negative after the clamp.
  return static_cast<std::uint8_t>(std::floor(std::clamp(value, 0.0f, 255.0f) + 0.5f));
}

// The source pixels one target index draws on: weights[k] belongs to source index first + k.
// Lengths vary between targets, since windows are cut at the image's edges.
struct Taps {
  std::uint32_t first = 0;
  std::vector<float> weights;
};

double triangle_kernel(double x) {
  x = std::fabs(x);
  return x < 1.0 ? 1.0 - x : 0.0;
}

// Centred on each target pixel's centre in source coordinates, the kernel stretched by
// the reduction factor when reducing, the weights normalised to sum 1.
std::vector<Taps> triangle_taps(std::uint32_t source, std::uint32_t target) {
  const double ratio = double(source) / double(target);
  const double stretch = std::max(ratio, 1.0);
  const double support = stretch;
  std::vector<Taps> taps(target);
  std::vector<double> weights;
  for (std::uint32_t x = 0; x < target; ++x) {
    // Reducing 4 to 2, target 0 has centre 1.0 and support 2, so the window is 0 to 3 exclusive;
    // the raw weights 0.75, 0.75 and 0.25 sum to 1.75 and become about 0.43, 0.43 and 0.14.
    const double centre = (x + 0.5) * ratio;
    const auto left = static_cast<std::int64_t>(
        std::clamp<double>(std::floor(centre - support), 0.0, double(source) - 1));
    // The lower bound of left + 1 keeps at least one pixel in the window.
    const auto right = static_cast<std::int64_t>(
        std::clamp<double>(std::ceil(centre + support), double(left) + 1, double(source)));
    weights.clear();
    double sum = 0;
    for (std::int64_t i = left; i < right; ++i) {
      // Pixel i has its centre at i + 0.5, hence the half taken off the target's centre.
      const double w = triangle_kernel((double(i) - (centre - 0.5)) / stretch);
      weights.push_back(w);
      sum += w;
    }
    taps[x].first = static_cast<std::uint32_t>(left);
    for (const double w : weights)
      taps[x].weights.push_back(static_cast<float>(sum != 0 ? w / sum : 0.0));
    // The weights were all stored as zero above, so setting one of them is enough.
    if (sum == 0) {
      // Only reachable through rounding at the edges: take the nearest source pixel.
      const auto nearest =
          std::clamp<std::int64_t>(static_cast<std::int64_t>(centre), left, right - 1);
      taps[x].weights[static_cast<std::size_t>(nearest - left)] = 1.0f;
    }
  }
  return taps;
}

// Every row through the horizontal taps into mid, one float per target value, each sum
// started at zero and added to tap by tap.
template <int Channels>
void horizontal_pass(const Image& source, const std::vector<Taps>& columns,
                     std::vector<float>& mid) {
  const std::size_t mid_stride = columns.size() * Channels;
  for (std::uint32_t y = 0; y < source.height; ++y) {
    const std::uint8_t* in = source.pixels.data() + y * source.stride();
    float* out = mid.data() + y * mid_stride;
    for (std::size_t x = 0; x < columns.size(); ++x) {
      const Taps& taps = columns[x];
      const std::uint8_t* p = in + std::size_t{taps.first} * Channels;
      const float* w = taps.weights.data();
      float sum[Channels] = {};
      for (std::size_t k = 0; k < taps.weights.size(); ++k) {
        for (int c = 0; c < Channels; ++c)
          sum[c] += w[k] * p[k * Channels + c];
      }
      for (int c = 0; c < Channels; ++c)
        out[x * Channels + c] = sum[c];
    }
  }
}

} // namespace

Image triangle_resample(const Image& source, std::uint32_t new_width, std::uint32_t new_height) {
  new_width = std::max<std::uint32_t>(new_width, 1);
  new_height = std::max<std::uint32_t>(new_height, 1);
  // Equal sizes give back an unfiltered copy.
  if (new_width == source.width && new_height == source.height) return source;
  const std::vector<Taps> columns = triangle_taps(source.width, new_width);
  const std::vector<Taps> rows = triangle_taps(source.height, new_height);
  const int channels = source.channels();
  const std::size_t mid_stride = std::size_t{new_width} * static_cast<std::size_t>(channels);
  // Target width by source height: the rows are still unreduced here, and the vertical taps index
  // them by source row.
  std::vector<float> mid(mid_stride * source.height, 0.0f);
  switch (channels) {
  case 1:
    horizontal_pass<1>(source, columns, mid);
    break;
  case 2:
    horizontal_pass<2>(source, columns, mid);
    break;
  case 3:
    horizontal_pass<3>(source, columns, mid);
    break;
  default:
    horizontal_pass<4>(source, columns, mid);
    break;
  }
  Image result = Image::blank(new_width, new_height, source.format);
  std::vector<float> acc(mid_stride);
  for (std::uint32_t y = 0; y < new_height; ++y) {
    // The sums build up across source rows, so they must start again from zero for each target
    // row.
    std::fill(acc.begin(), acc.end(), 0.0f);
    const Taps& taps = rows[y];
    for (std::size_t k = 0; k < taps.weights.size(); ++k) {
      const float* in = mid.data() + (taps.first + k) * mid_stride;
      const float w = taps.weights[k];
      for (std::size_t i = 0; i < mid_stride; ++i)
        acc[i] += w * in[i];
    }
    std::uint8_t* out = result.pixels.data() + y * result.stride();
    // Channels need no separate handling here, as vertical weights are the same for every value in
    // a row.
    for (std::size_t i = 0; i < mid_stride; ++i)
      out[i] = to_byte(acc[i]);
  }
  return result;
}

} // namespace tembro_library::covers
