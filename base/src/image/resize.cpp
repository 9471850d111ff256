// Sections: pixel conversions; the box reduction; the convolution resampler.
#include <base/image/resize.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace base::image {
namespace {

std::uint8_t to_byte(float value) {
  // Halves round away from zero; values are never negative after the clamp, so the
  // truncation is the floor, without a call into the maths library for every sample.
  return static_cast<std::uint8_t>(static_cast<int>(std::clamp(value, 0.0f, 255.0f) + 0.5f));
}

// One target coordinate's taps: the first source index and one weight per source index.
struct Taps {
  std::uint32_t first = 0;
  std::vector<float> weights;
};

// Box taps: the target cell [x·s, (x+1)·s) over unit source cells, each weighted by its
// overlap with the cell, divided by the cell's length so the weights sum to 1.
std::vector<Taps> box_taps(std::uint32_t source, std::uint32_t target) {
  std::vector<Taps> taps(target);
  const double scale = double(source) / double(target);
  for (std::uint32_t x = 0; x < target; ++x) {
    const double start = x * scale;
    const double end = std::min(double(source), (x + 1) * scale);
    const auto first = static_cast<std::uint32_t>(std::floor(start));
    const auto last = std::min(source, static_cast<std::uint32_t>(std::ceil(end)));
    taps[x].first = first;
    for (std::uint32_t i = first; i < last; ++i) {
      const double overlap = std::min(end, double(i) + 1) - std::max(start, double(i));
      taps[x].weights.push_back(static_cast<float>(std::max(0.0, overlap) / (end - start)));
    }
  }
  return taps;
}

double triangle_kernel(double x) {
  x = std::fabs(x);
  return x < 1.0 ? 1.0 - x : 0.0;
}

double catmull_rom_kernel(double x) {
  x = std::fabs(x);
  if (x < 1.0) return (9.0 * x * x * x - 15.0 * x * x + 6.0) / 6.0;
  if (x < 2.0) return (-3.0 * x * x * x + 15.0 * x * x - 24.0 * x + 12.0) / 6.0;
  return 0.0;
}

// Convolution taps: centred on each target pixel's centre in source coordinates, the
// kernel stretched by the reduction factor when reducing, weights normalised to sum 1.
std::vector<Taps> filter_taps(std::uint32_t source, std::uint32_t target, Filter filter) {
  const double support_base = filter == Filter::Triangle ? 1.0 : 2.0;
  auto kernel = filter == Filter::Triangle ? triangle_kernel : catmull_rom_kernel;
  const double ratio = double(source) / double(target);
  const double stretch = std::max(ratio, 1.0);
  const double support = support_base * stretch;
  std::vector<Taps> taps(target);
  for (std::uint32_t x = 0; x < target; ++x) {
    const double centre = (x + 0.5) * ratio;
    const auto left = static_cast<std::int64_t>(
        std::clamp<double>(std::floor(centre - support), 0.0, double(source) - 1));
    const auto right = static_cast<std::int64_t>(
        std::clamp<double>(std::ceil(centre + support), double(left) + 1, double(source)));
    std::vector<double> weights;
    double sum = 0;
    for (std::int64_t i = left; i < right; ++i) {
      const double w = kernel((double(i) - (centre - 0.5)) / stretch);
      weights.push_back(w);
      sum += w;
    }
    taps[x].first = static_cast<std::uint32_t>(left);
    for (double w : weights)
      taps[x].weights.push_back(static_cast<float>(sum != 0 ? w / sum : 0.0));
    if (sum == 0) {
      // Only reachable through rounding at the edges: take the nearest source pixel.
      const auto nearest =
          std::clamp<std::int64_t>(static_cast<std::int64_t>(centre), left, right - 1);
      taps[x].weights[nearest - left] = 1.0f;
    }
  }
  return taps;
}

// Four floats, one per row of a block; GCC and Clang turn each operation on it into one
// vector instruction.
typedef float RowFloats __attribute__((vector_size(16)));

// Every row through the horizontal taps into mid, one float per target value. Each sum
// starts at zero and takes its taps in order, so every value is the same as one row at a
// time would give. Rows go four at a time in the lanes of a vector: they share their taps,
// and the block is turned to floats once, channel values of the four rows side by side.
template <int Channels>
void horizontal_pass(const Image& source, const std::vector<Taps>& columns,
                     std::vector<float>& mid) {
  const std::size_t mid_stride = columns.size() * Channels;
  const std::size_t values = source.stride();
  std::vector<RowFloats> block(values);
  std::uint32_t y = 0;
  for (; y + 4 <= source.height; y += 4) {
    const std::uint8_t* in = source.pixels.data() + y * values;
    for (std::size_t i = 0; i < values; ++i) {
      block[i] = RowFloats{float(in[i]), float(in[values + i]), float(in[2 * values + i]),
                           float(in[3 * values + i])};
    }
    float* out = mid.data() + y * mid_stride;
    for (std::size_t x = 0; x < columns.size(); ++x) {
      const Taps& taps = columns[x];
      const RowFloats* p = block.data() + std::size_t{taps.first} * Channels;
      const float* w = taps.weights.data();
      RowFloats sum[Channels] = {};
      for (std::size_t k = 0; k < taps.weights.size(); ++k) {
        for (int c = 0; c < Channels; ++c)
          sum[c] += w[k] * p[k * Channels + c];
      }
      for (int c = 0; c < Channels; ++c) {
        for (int r = 0; r < 4; ++r)
          out[r * mid_stride + x * Channels + c] = sum[c][r];
      }
    }
  }
  for (; y < source.height; ++y) {
    const std::uint8_t* in = source.pixels.data() + y * values;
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

// Applies horizontal taps to every row, then vertical taps to every column, keeping the
// intermediate in float so that rounding happens once.
Image convolve(const Image& source, const std::vector<Taps>& columns,
               const std::vector<Taps>& rows) {
  const int channels = source.channels();
  const auto new_width = static_cast<std::uint32_t>(columns.size());
  const auto new_height = static_cast<std::uint32_t>(rows.size());
  const std::size_t mid_stride = std::size_t{new_width} * channels;
  std::vector<float> mid(mid_stride * source.height);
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
    std::fill(acc.begin(), acc.end(), 0.0f);
    const Taps& taps = rows[y];
    for (std::size_t k = 0; k < taps.weights.size(); ++k) {
      const float* in = mid.data() + (taps.first + k) * mid_stride;
      const float w = taps.weights[k];
      for (std::size_t i = 0; i < mid_stride; ++i)
        acc[i] += w * in[i];
    }
    std::uint8_t* out = result.pixels.data() + y * result.stride();
    for (std::size_t i = 0; i < mid_stride; ++i)
      out[i] = to_byte(acc[i]);
  }
  return result;
}

} // namespace

Image to_rgb8(const Image& source) {
  if (source.format == PixelFormat::Rgb8) return source;
  Image out = Image::blank(source.width, source.height, PixelFormat::Rgb8);
  const int channels = source.channels();
  const std::size_t count = std::size_t{source.width} * source.height;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = source.pixels.data() + i * channels;
    std::uint8_t* o = out.pixels.data() + i * 3;
    if (channels <= 2) {
      o[0] = o[1] = o[2] = p[0];
    } else {
      o[0] = p[0], o[1] = p[1], o[2] = p[2];
    }
  }
  return out;
}

Image to_rgba8(const Image& source) {
  if (source.format == PixelFormat::Rgba8) return source;
  Image out = Image::blank(source.width, source.height, PixelFormat::Rgba8);
  const int channels = source.channels();
  const std::size_t count = std::size_t{source.width} * source.height;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = source.pixels.data() + i * channels;
    std::uint8_t* o = out.pixels.data() + i * 4;
    switch (source.format) {
    case PixelFormat::Gray8:
      o[0] = o[1] = o[2] = p[0], o[3] = 255;
      break;
    case PixelFormat::GrayAlpha8:
      o[0] = o[1] = o[2] = p[0], o[3] = p[1];
      break;
    case PixelFormat::Rgb8:
      o[0] = p[0], o[1] = p[1], o[2] = p[2], o[3] = 255;
      break;
    case PixelFormat::Rgba8:
      break;
    }
  }
  return out;
}

namespace {

// One target row of the box reduction from its accumulated source row: each target pixel
// sums its taps channel by channel in tap order, all channels of a tap at once.
template <int Channels>
void box_columns(const float* acc, const std::vector<Taps>& columns, std::uint8_t* out) {
  for (const Taps& col : columns) {
    float sums[Channels] = {};
    const float* in = acc + std::size_t{col.first} * Channels;
    for (const float weight : col.weights) {
      for (int c = 0; c < Channels; ++c)
        sums[c] += weight * in[c];
      in += Channels;
    }
    for (int c = 0; c < Channels; ++c)
      out[c] = to_byte(sums[c]);
    out += Channels;
  }
}

} // namespace

Image box_reduce(const Image& source, std::uint32_t new_width, std::uint32_t new_height) {
  new_width = std::clamp<std::uint32_t>(new_width, 1, std::max<std::uint32_t>(source.width, 1));
  new_height = std::clamp<std::uint32_t>(new_height, 1, std::max<std::uint32_t>(source.height, 1));
  if (new_width == source.width && new_height == source.height) return source;
  const std::vector<Taps> columns = box_taps(source.width, new_width);
  const std::vector<Taps> rows = box_taps(source.height, new_height);
  const int channels = source.channels();
  const std::size_t in_stride = source.stride();
  Image result = Image::blank(new_width, new_height, source.format);
  // Rows first: each source row is added into the accumulator of the target row(s) it
  // falls in, so the picture is read once, row after row.
  std::vector<float> acc(in_stride);
  for (std::uint32_t y = 0; y < new_height; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    const Taps& taps = rows[y];
    for (std::size_t k = 0; k < taps.weights.size(); ++k) {
      const std::uint8_t* in = source.pixels.data() + (taps.first + k) * in_stride;
      const float w = taps.weights[k];
      for (std::size_t i = 0; i < in_stride; ++i)
        acc[i] += w * in[i];
    }
    std::uint8_t* out = result.pixels.data() + y * result.stride();
    with_channels(channels,
                       [&]<int Channels>() { box_columns<Channels>(acc.data(), columns, out); });
  }
  return result;
}

Image resample(const Image& source, std::uint32_t new_width, std::uint32_t new_height,
               Filter filter) {
  new_width = std::max<std::uint32_t>(new_width, 1);
  new_height = std::max<std::uint32_t>(new_height, 1);
  if (new_width == source.width && new_height == source.height) return source;
  return convolve(source, filter_taps(source.width, new_width, filter),
                  filter_taps(source.height, new_height, filter));
}

} // namespace base::image
