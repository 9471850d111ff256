#include "covers/scale.hpp"

extern "C" {
#include <libswscale/swscale.h>
}

namespace tembro_library::covers {

Scaler::~Scaler() {
  sws_freeContext(context_);
}

bool Scaler::scale(const base::image::Image& source, std::uint32_t width, std::uint32_t height,
                   base::image::Image& out) {
  if (source.width == 0 || source.height == 0 || width == 0 || height == 0) return false;
  // B = 0, C = 0.5; full-precision rounding and no chroma tricks, so the result stays
  // within a level or two of the exact convolution.
  double params[2] = {0.0, 0.5};
  context_ = sws_getCachedContext(
      context_, static_cast<int>(source.width), static_cast<int>(source.height), AV_PIX_FMT_GRAY8,
      static_cast<int>(width), static_cast<int>(height), AV_PIX_FMT_GRAY8,
      SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, params);
  if (!context_) return false;
  const int channels = source.channels();
  const std::size_t source_count = std::size_t{source.width} * source.height;
  const std::size_t target_count = std::size_t{width} * height;
  source_plane_.resize(source_count);
  target_plane_.resize(target_count);
  out.width = width;
  out.height = height;
  out.format = source.format;
  out.pixels.resize(target_count * static_cast<std::size_t>(channels));
  for (int c = 0; c < channels; ++c) {
    const std::uint8_t* in = source.pixels.data() + c;
    for (std::size_t i = 0; i < source_count; ++i)
      source_plane_[i] = in[i * static_cast<std::size_t>(channels)];
    const std::uint8_t* source_rows[4] = {source_plane_.data(), nullptr, nullptr, nullptr};
    const int source_strides[4] = {static_cast<int>(source.width), 0, 0, 0};
    std::uint8_t* target_rows[4] = {target_plane_.data(), nullptr, nullptr, nullptr};
    const int target_strides[4] = {static_cast<int>(width), 0, 0, 0};
    if (sws_scale(context_, source_rows, source_strides, 0, static_cast<int>(source.height),
                  target_rows, target_strides) != static_cast<int>(height)) {
      return false;
    }
    std::uint8_t* o = out.pixels.data() + c;
    for (std::size_t i = 0; i < target_count; ++i)
      o[i * static_cast<std::size_t>(channels)] = target_plane_[i];
  }
  return true;
}

} // namespace tembro_library::covers
