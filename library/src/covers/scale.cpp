#include "covers/scale.hpp"

extern "C" {
#include <libswscale/swscale.h>
}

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

} // namespace

Scaler::~Scaler() {
  sws_freeContext(context_);
}

bool Scaler::prepare(std::uint32_t source_width, std::uint32_t source_height, std::uint32_t width,
                     std::uint32_t height) {
  if (source_width == 0 || source_height == 0 || width == 0 || height == 0) return false;
  // B = 0, C = 0.5; full-precision rounding and no chroma tricks, so the result stays
  // within a level or two of the exact convolution.
  double params[2] = {0.0, 0.5};
  context_ = sws_getCachedContext(
      context_, static_cast<int>(source_width), static_cast<int>(source_height), AV_PIX_FMT_GRAY8,
      static_cast<int>(width), static_cast<int>(height), AV_PIX_FMT_GRAY8,
      SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, params);
  return context_ != nullptr;
}

bool Scaler::scale_plane(const std::uint8_t* source, std::uint32_t source_width,
                         std::uint32_t source_height, std::uint8_t* target, std::uint32_t width,
                         std::uint32_t height) {
  if (!prepare(source_width, source_height, width, height)) return false;
  const std::uint8_t* source_rows[4] = {source, nullptr, nullptr, nullptr};
  const int source_strides[4] = {static_cast<int>(source_width), 0, 0, 0};
  std::uint8_t* target_rows[4] = {target, nullptr, nullptr, nullptr};
  const int target_strides[4] = {static_cast<int>(width), 0, 0, 0};
  return sws_scale(context_, source_rows, source_strides, 0, static_cast<int>(source_height),
                   target_rows, target_strides) == static_cast<int>(height);
}

bool Scaler::scale(const base::image::Image& source, std::uint32_t width, std::uint32_t height,
                   base::image::Image& out) {
  if (!prepare(source.width, source.height, width, height)) return false;
  const int channels = source.channels();
  const std::size_t source_count = std::size_t{source.width} * source.height;
  const std::size_t target_count = std::size_t{width} * height;
  // libswscale reads and writes whole machine words and vectors, past the end of a row
  // that is not a multiple of their size. Within the planes that lands on the next row or
  // plane, written after it; after the last one it needs room of its own.
  constexpr std::size_t kOverrun = 64;
  source_planes_.resize(source_count * static_cast<std::size_t>(channels) + kOverrun);
  target_planes_.resize(target_count * static_cast<std::size_t>(channels) + kOverrun);
  out.width = width;
  out.height = height;
  out.format = source.format;
  out.pixels.resize(target_count * static_cast<std::size_t>(channels));
  // The picture is read once for all its planes and written once from them.
  base::image::with_channels(channels, [&]<int Channels>() {
    split<Channels>(source.pixels.data(), source_count, source_planes_.data());
  });
  for (int c = 0; c < channels; ++c) {
    const std::uint8_t* source_rows[4] = {source_planes_.data() + c * source_count, nullptr,
                                          nullptr, nullptr};
    const int source_strides[4] = {static_cast<int>(source.width), 0, 0, 0};
    std::uint8_t* target_rows[4] = {target_planes_.data() + c * target_count, nullptr, nullptr,
                                    nullptr};
    const int target_strides[4] = {static_cast<int>(width), 0, 0, 0};
    if (sws_scale(context_, source_rows, source_strides, 0, static_cast<int>(source.height),
                  target_rows, target_strides) != static_cast<int>(height)) {
      return false;
    }
  }
  base::image::with_channels(channels, [&]<int Channels>() {
    merge<Channels>(target_planes_.data(), target_count, out.pixels.data());
  });
  return true;
}

} // namespace tembro_library::covers
