#include "covers/scale.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tembro_library::covers {
namespace {

// The loops are plain so that the compiler vectorises them; the AVX2 build of each,
// picked when the processor has it, shuffles several times as many bytes per step.
template <int Channels>
[[gnu::always_inline]] inline void split_planes(const std::uint8_t* __restrict pixels,
                                                std::size_t count,
                                                std::uint8_t* __restrict planes) {
  std::uint8_t* __restrict out[Channels];
  for (int c = 0; c < Channels; ++c)
    out[c] = planes + c * count;
  for (std::size_t i = 0; i < count; ++i) {
    for (int c = 0; c < Channels; ++c)
      out[c][i] = pixels[i * Channels + c];
  }
}

template <int Channels>
[[gnu::always_inline]] inline void merge_planes(const std::uint8_t* __restrict planes,
                                                std::size_t count,
                                                std::uint8_t* __restrict pixels) {
  const std::uint8_t* __restrict in[Channels];
  for (int c = 0; c < Channels; ++c)
    in[c] = planes + c * count;
  for (std::size_t i = 0; i < count; ++i) {
    for (int c = 0; c < Channels; ++c)
      pixels[i * Channels + c] = in[c][i];
  }
}

// Chosen at run time rather than by target clones: a clone's resolver runs while the
// program is still being relocated, before a sanitizer's runtime is up, and the
// ThreadSanitizer build crashed in it.
bool has_avx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

#define TEMBRO_PLANE_LOOPS(N)                                                                      \
  [[gnu::target("avx2")]] void split##N##_avx2(const std::uint8_t* pixels, std::size_t count,      \
                                               std::uint8_t* planes) {                             \
    split_planes<N>(pixels, count, planes);                                                        \
  }                                                                                                \
  [[gnu::target("avx2")]] void merge##N##_avx2(const std::uint8_t* planes, std::size_t count,      \
                                               std::uint8_t* pixels) {                             \
    merge_planes<N>(planes, count, pixels);                                                        \
  }                                                                                                \
  void split##N(const std::uint8_t* pixels, std::size_t count, std::uint8_t* planes) {             \
    if (has_avx2()) return split##N##_avx2(pixels, count, planes);                                 \
    split_planes<N>(pixels, count, planes);                                                        \
  }                                                                                                \
  void merge##N(const std::uint8_t* planes, std::size_t count, std::uint8_t* pixels) {             \
    if (has_avx2()) return merge##N##_avx2(planes, count, pixels);                                 \
    merge_planes<N>(planes, count, pixels);                                                        \
  }
TEMBRO_PLANE_LOOPS(1)
TEMBRO_PLANE_LOOPS(2)
TEMBRO_PLANE_LOOPS(3)
TEMBRO_PLANE_LOOPS(4)
#undef TEMBRO_PLANE_LOOPS

template <int Channels>
void split(const std::uint8_t* pixels, std::size_t count, std::uint8_t* planes) {
  if constexpr (Channels == 1)
    split1(pixels, count, planes);
  else if constexpr (Channels == 2)
    split2(pixels, count, planes);
  else if constexpr (Channels == 3)
    split3(pixels, count, planes);
  else
    split4(pixels, count, planes);
}

template <int Channels>
void merge(const std::uint8_t* planes, std::size_t count, std::uint8_t* pixels) {
  if constexpr (Channels == 1)
    merge1(planes, count, pixels);
  else if constexpr (Channels == 2)
    merge2(planes, count, pixels);
  else if constexpr (Channels == 3)
    merge3(planes, count, pixels);
  else
    merge4(planes, count, pixels);
}

// The fixed point: weights of 14 bits; the vertical pass keeps 6 bits below the point
// (its values, at most 1.3 × 255 × 64 with the filter's lobes, fit 16 bits), the
// horizontal one rounds them away.
constexpr int kWeightBits = 14;
constexpr int kMiddleShift = 8;
constexpr int kFinalShift = 2 * kWeightBits - kMiddleShift;

double catmull_rom(double x) {
  x = std::fabs(x);
  if (x < 1.0) return (9.0 * x * x * x - 15.0 * x * x + 6.0) / 6.0;
  if (x < 2.0) return (-3.0 * x * x * x + 15.0 * x * x - 24.0 * x + 12.0) / 6.0;
  return 0.0;
}

std::int16_t middle_value(std::int32_t sum) {
  return static_cast<std::int16_t>((sum + (1 << (kMiddleShift - 1))) >> kMiddleShift);
}

std::uint8_t final_value(std::int32_t sum) {
  return static_cast<std::uint8_t>(
      std::clamp((sum + (1 << (kFinalShift - 1))) >> kFinalShift, 0, 255));
}

// One target row of the vertical pass from x on, a value at a time.
void vertical_plain(const std::uint8_t* top, std::uint32_t width, const std::int16_t* weights,
                    std::uint32_t count, std::uint32_t x, std::int16_t* out) {
  for (; x < width; ++x) {
    std::int32_t sum = 0;
    for (std::uint32_t k = 0; k < count; ++k)
      sum += std::int32_t{weights[k]} * top[std::size_t{k} * width + x];
    out[x] = middle_value(sum);
  }
}

// One target row of the horizontal pass from x on, a value at a time.
void horizontal_plain(const std::int16_t* row, const PlaneTaps& columns, std::uint32_t x,
                      std::uint8_t* out) {
  for (; x < columns.target; ++x) {
    const std::int16_t* from = row + columns.first[x];
    const std::int16_t* weights = columns.weights.data() + std::size_t{x} * columns.count;
    std::int32_t sum = 0;
    for (std::uint32_t k = 0; k < columns.count; ++k)
      sum += std::int32_t{weights[k]} * from[k];
    out[x] = final_value(sum);
  }
}

// The same sums sixteen values at a time: two source rows' bytes interleaved, so that one
// multiply-add takes a pair of taps. rows holds two rows for each pair of weights (the
// second of an odd count weighs nothing); pairs holds each pair's two weights as one word.
[[gnu::target("avx2")]] void vertical_avx2(const std::uint8_t* const* rows,
                                           const std::int32_t* pairs, std::uint32_t pair_count,
                                           std::uint32_t width, std::int16_t* out) {
  const __m256i round = _mm256_set1_epi32(1 << (kMiddleShift - 1));
  const __m256i zero = _mm256_setzero_si256();
  std::uint32_t x = 0;
  // Thirty-two values at a time: the bytes widened within each half of the registers, the
  // four groups of eight sums put back in order by the packs and the final permutes.
  for (; x + 32 <= width; x += 32) {
    __m256i sums[4] = {zero, zero, zero, zero};
    for (std::uint32_t p = 0; p < pair_count; ++p) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[2 * p] + x));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[2 * p + 1] + x));
      const __m256i pair = _mm256_set1_epi32(pairs[p]);
      const __m256i low = _mm256_unpacklo_epi8(a, b);
      const __m256i high = _mm256_unpackhi_epi8(a, b);
      sums[0] = _mm256_add_epi32(sums[0], _mm256_madd_epi16(_mm256_unpacklo_epi8(low, zero), pair));
      sums[1] = _mm256_add_epi32(sums[1], _mm256_madd_epi16(_mm256_unpackhi_epi8(low, zero), pair));
      sums[2] =
          _mm256_add_epi32(sums[2], _mm256_madd_epi16(_mm256_unpacklo_epi8(high, zero), pair));
      sums[3] =
          _mm256_add_epi32(sums[3], _mm256_madd_epi16(_mm256_unpackhi_epi8(high, zero), pair));
    }
    for (__m256i& sum : sums)
      sum = _mm256_srai_epi32(_mm256_add_epi32(sum, round), kMiddleShift);
    // Values 0-7 and 16-23, then 8-15 and 24-31.
    const __m256i first = _mm256_packs_epi32(sums[0], sums[1]);
    const __m256i second = _mm256_packs_epi32(sums[2], sums[3]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                        _mm256_permute2x128_si256(first, second, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 16),
                        _mm256_permute2x128_si256(first, second, 0x31));
  }
  for (; x + 16 <= width; x += 16) {
    __m256i low = _mm256_setzero_si256();
    __m256i high = _mm256_setzero_si256();
    for (std::uint32_t p = 0; p < pair_count; ++p) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * p] + x));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * p + 1] + x));
      const __m256i pair = _mm256_set1_epi32(pairs[p]);
      low = _mm256_add_epi32(
          low, _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(a, b)), pair));
      high = _mm256_add_epi32(
          high, _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_unpackhi_epi8(a, b)), pair));
    }
    low = _mm256_srai_epi32(_mm256_add_epi32(low, round), kMiddleShift);
    high = _mm256_srai_epi32(_mm256_add_epi32(high, round), kMiddleShift);
    // The pack works within each half; the permute puts the four groups back in order.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(low, high), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), packed);
  }
  for (; x < width; ++x) {
    std::int32_t sum = 0;
    for (std::uint32_t p = 0; p < pair_count; ++p) {
      sum += std::int32_t{static_cast<std::int16_t>(pairs[p] & 0xFFFF)} * rows[2 * p][x] +
             std::int32_t{static_cast<std::int16_t>(pairs[p] >> 16)} * rows[2 * p + 1][x];
    }
    out[x] = middle_value(sum);
  }
}

// Eight words at low and eight at high, in the two halves of one register.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i both(const std::int16_t* low,
                                                                const std::int16_t* high) {
  return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(high),
                             reinterpret_cast<const __m128i*>(low));
}

// The partial sums of target values a (low half) and b (high half): four words each,
// whose total is the value's sum. Groups is the count of eight-tap groups, 0 when it is
// only known at run time; weights are the pair's in the paired layout (see PlaneTaps).
template <std::uint32_t Groups>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i
two_sums(const std::int16_t* row, const PlaneTaps& columns, std::uint32_t a, std::uint32_t b,
         const std::int16_t* weights) {
  const std::uint32_t count = Groups != 0 ? Groups * 8 : columns.count;
  const std::int16_t* a_values = row + columns.first[a];
  const std::int16_t* b_values = row + columns.first[b];
  const auto* paired = reinterpret_cast<const __m256i*>(weights);
  __m256i sum = _mm256_madd_epi16(both(a_values, b_values), _mm256_loadu_si256(paired));
  for (std::uint32_t k = 8; k < count; k += 8) {
    sum = _mm256_add_epi32(sum, _mm256_madd_epi16(both(a_values + k, b_values + k),
                                                  _mm256_loadu_si256(paired + k / 8)));
  }
  return sum;
}

// Eight target values at a time; four registers of two values' partial sums are folded
// together by horizontal adds.
template <std::uint32_t Groups>
[[gnu::target("avx2")]] void horizontal_avx2(const std::int16_t* row, const PlaneTaps& columns,
                                             std::uint8_t* out) {
  const __m256i round = _mm256_set1_epi32(1 << (kFinalShift - 1));
  std::uint32_t x = 0;
  for (; x + 8 <= columns.target; x += 8) {
    const std::uint32_t count = Groups != 0 ? Groups * 8 : columns.count;
    const std::int16_t* weights = columns.paired.data() + std::size_t{x} * count;
    const __m256i s0 = two_sums<Groups>(row, columns, x, x + 4, weights);
    const __m256i s1 = two_sums<Groups>(row, columns, x + 1, x + 5, weights + 2 * count);
    const __m256i s2 = two_sums<Groups>(row, columns, x + 2, x + 6, weights + 4 * count);
    const __m256i s3 = two_sums<Groups>(row, columns, x + 3, x + 7, weights + 6 * count);
    // Values x .. x + 3 in the low half, x + 4 .. x + 7 in the high one.
    __m256i folded = _mm256_hadd_epi32(_mm256_hadd_epi32(s0, s1), _mm256_hadd_epi32(s2, s3));
    folded = _mm256_srai_epi32(_mm256_add_epi32(folded, round), kFinalShift);
    // Saturating packs clamp to 0 .. 255 as the plain loop does.
    const __m256i words = _mm256_packs_epi32(folded, folded);
    const __m256i bytes = _mm256_packus_epi16(words, words);
    const std::int32_t low = _mm_cvtsi128_si32(_mm256_castsi256_si128(bytes));
    const std::int32_t high = _mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1));
    std::memcpy(out + x, &low, 4);
    std::memcpy(out + x + 4, &high, 4);
  }
  horizontal_plain(row, columns, x, out);
}

} // namespace

void PlaneTaps::prepare(std::uint32_t source_size, std::uint32_t target_size,
                        std::uint32_t round_to) {
  if (source == source_size && target == target_size && !first.empty()) return;
  source = source_size;
  target = target_size;
  // Centred on each target pixel's centre in source coordinates, the kernel stretched by
  // the reduction factor, taps past the edges left out and the rest normalised to sum 1:
  // the exact convolution's taps, with the zeros at the kernel's ends dropped.
  const double ratio = double(source) / double(target);
  const double stretch = std::max(ratio, 1.0);
  const double support = 2.0 * stretch;
  std::vector<std::uint32_t> lefts(target);
  std::vector<std::vector<double>> all(target);
  count = 1;
  for (std::uint32_t x = 0; x < target; ++x) {
    const double centre = (x + 0.5) * ratio;
    auto left = static_cast<std::int64_t>(
        std::clamp<double>(std::floor(centre - support), 0.0, double(source) - 1));
    const auto right = static_cast<std::int64_t>(
        std::clamp<double>(std::ceil(centre + support), double(left) + 1, double(source)));
    std::vector<double>& weights = all[x];
    double sum = 0;
    for (std::int64_t i = left; i < right; ++i) {
      weights.push_back(catmull_rom((double(i) - (centre - 0.5)) / stretch));
      sum += weights.back();
    }
    if (sum == 0) {
      // Only reachable through rounding at the edges: the nearest source pixel.
      const auto nearest =
          std::clamp<std::int64_t>(static_cast<std::int64_t>(centre), left, right - 1);
      std::fill(weights.begin(), weights.end(), 0.0);
      weights[static_cast<std::size_t>(nearest - left)] = 1.0;
      sum = 1.0;
    }
    for (double& w : weights)
      w /= sum;
    while (weights.size() > 1 && weights.back() == 0.0)
      weights.pop_back();
    while (weights.size() > 1 && weights.front() == 0.0) {
      weights.erase(weights.begin());
      ++left;
    }
    lefts[x] = static_cast<std::uint32_t>(left);
    count = std::max<std::uint32_t>(count, static_cast<std::uint32_t>(weights.size()));
  }
  if (const std::uint32_t rounded = (count + round_to - 1) / round_to * round_to; rounded <= source)
    count = rounded;
  first.assign(target, 0);
  weights.assign(std::size_t{target} * count, 0);
  for (std::uint32_t x = 0; x < target; ++x) {
    // The window moves left where it would pass the source's end; its own taps keep their
    // places in it.
    first[x] = std::min(lefts[x], source - count);
    std::int16_t* quantised = weights.data() + std::size_t{x} * count;
    const std::uint32_t offset = lefts[x] - first[x];
    std::int32_t total = 0;
    std::uint32_t largest = offset;
    for (std::size_t k = 0; k < all[x].size(); ++k) {
      const auto q = static_cast<std::int16_t>(std::lround(all[x][k] * (1 << kWeightBits)));
      quantised[offset + k] = q;
      total += q;
      if (std::abs(q) > std::abs(quantised[largest]))
        largest = offset + static_cast<std::uint32_t>(k);
    }
    // The rounding's remainder goes to the largest tap, so that a flat plane stays flat.
    quantised[largest] = static_cast<std::int16_t>(quantised[largest] + (1 << kWeightBits) - total);
  }
  // Each eight targets' weights as the vector loop reads them: for the pairs (x, x + 4) to
  // (x + 3, x + 7) in turn, eight taps of the first and eight of the second, alternately.
  paired.clear();
  if (count % 8 != 0) return;
  paired.resize(std::size_t{target / 8} * 8 * count);
  std::int16_t* to = paired.data();
  for (std::uint32_t x = 0; x + 8 <= target; x += 8) {
    for (std::uint32_t j = 0; j < 4; ++j) {
      for (std::uint32_t k = 0; k < count; k += 8) {
        for (const std::uint32_t t : {x + j, x + 4 + j}) {
          to = std::copy_n(weights.data() + std::size_t{t} * count + k, 8, to);
        }
      }
    }
  }
}

bool Scaler::scale_plane(const std::uint8_t* source, std::uint32_t source_width,
                         std::uint32_t source_height, std::uint8_t* target, std::uint32_t width,
                         std::uint32_t height) {
  if (source_width == 0 || source_height == 0 || width == 0 || height == 0) return false;
  rows_.prepare(source_height, height, 1);
  columns_.prepare(source_width, width, 8);
  // Each target row goes through both passes before the next, so that its vertical sums
  // are still in the nearest cache when the horizontal pass reads them.
  middle_.resize(source_width);
  std::int16_t* middle = middle_.data();
  const bool vector = loops_ == ScalerLoops::Best && has_avx2();
  const std::uint32_t pair_count = (rows_.count + 1) / 2;
  pairs_.resize(pair_count);
  pair_rows_.resize(std::size_t{pair_count} * 2);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* top = source + std::size_t{rows_.first[y]} * source_width;
    const std::int16_t* weights = rows_.weights.data() + std::size_t{y} * rows_.count;
    std::uint8_t* out = target + std::size_t{y} * width;
    if (!vector) {
      vertical_plain(top, source_width, weights, rows_.count, 0, middle);
      horizontal_plain(middle, columns_, 0, out);
      continue;
    }
    for (std::uint32_t p = 0; p < pair_count; ++p) {
      const std::uint32_t k = 2 * p;
      const bool paired = k + 1 < rows_.count;
      const std::uint32_t second = paired ? static_cast<std::uint16_t>(weights[k + 1]) : 0;
      pairs_[p] =
          static_cast<std::int32_t>(static_cast<std::uint16_t>(weights[k]) | (second << 16));
      pair_rows_[k] = top + std::size_t{k} * source_width;
      pair_rows_[k + 1] = paired ? pair_rows_[k] + source_width : pair_rows_[k];
    }
    vertical_avx2(pair_rows_.data(), pairs_.data(), pair_count, source_width, middle);
    if (columns_.count % 8 != 0) {
      horizontal_plain(middle, columns_, 0, out);
    } else if (columns_.count == 8) {
      horizontal_avx2<1>(middle, columns_, out);
    } else {
      horizontal_avx2<0>(middle, columns_, out);
    }
  }
  return true;
}

bool Scaler::scale(const base::image::Image& source, std::uint32_t width, std::uint32_t height,
                   base::image::Image& out) {
  if (source.width == 0 || source.height == 0 || width == 0 || height == 0) return false;
  const int channels = source.channels();
  const std::size_t source_count = std::size_t{source.width} * source.height;
  const std::size_t target_count = std::size_t{width} * height;
  source_planes_.resize(source_count * static_cast<std::size_t>(channels));
  target_planes_.resize(target_count * static_cast<std::size_t>(channels));
  out.width = width;
  out.height = height;
  out.format = source.format;
  out.pixels.resize(target_count * static_cast<std::size_t>(channels));
  // The picture is read once for all its planes and written once from them.
  base::image::with_channels(channels, [&]<int Channels>() {
    split<Channels>(source.pixels.data(), source_count, source_planes_.data());
  });
  for (int c = 0; c < channels; ++c) {
    if (!scale_plane(source_planes_.data() + c * source_count, source.width, source.height,
                     target_planes_.data() + c * target_count, width, height))
      return false;
  }
  base::image::with_channels(channels, [&]<int Channels>() {
    merge<Channels>(target_planes_.data(), target_count, out.pixels.data());
  });
  return true;
}

} // namespace tembro_library::covers
