#include <tembro_audio/remix.hpp>

#include <algorithm>

namespace tembro_audio::decoder {
namespace {

// The 32-bit floats nearest to the square root of one half and to one plus it.
constexpr float kHalfRoot = 0.70710677f;
constexpr float kOnePlusHalfRoot = 1.7071068f;

} // namespace

void remix_channels(std::span<const float> input, std::size_t from, std::size_t to,
                    std::vector<float>& out) {
  from = std::max<std::size_t>(from, 1);
  to = std::max<std::size_t>(to, 1);
  if (from == to) {
    out.insert(out.end(), input.begin(), input.end());
    return;
  }
  const std::size_t frames = input.size() / from;
  const std::size_t start = out.size();
  out.resize(start + frames * to);
  float* dest = out.data() + start;
  const float* src = input.data();

  if (from == 1) {
    for (std::size_t f = 0; f < frames; ++f, dest += to) {
      const float s = src[f];
      dest[0] = s;
      if (to >= 2) dest[1] = s;
      std::fill(dest + std::min<std::size_t>(to, 2), dest + to, 0.0f);
    }
    return;
  }

  if (to == 2) {
    // The divisor is the sum of the gains feeding the left side, so full scale in every
    // channel that feeds it stays full scale. The right side shares it even when an odd
    // surround count leaves it one term short.
    const std::size_t left_surrounds = from > 4 ? (from - 4 + 1) / 2 : 0;
    const float divisor = kOnePlusHalfRoot + kHalfRoot * static_cast<float>(left_surrounds);
    for (std::size_t f = 0; f < frames; ++f, src += from, dest += 2) {
      const float centre = kHalfRoot * src[2];
      float left_surround = 0.0f;
      float right_surround = 0.0f;
      for (std::size_t c = 4; c < from; ++c) {
        const float term = kHalfRoot * src[c];
        if ((c - 4) % 2 == 0) {
          left_surround += term;
        } else {
          right_surround += term;
        }
      }
      dest[0] = ((src[0] + centre) + left_surround) / divisor;
      dest[1] = ((centre + src[1]) + right_surround) / divisor;
    }
    return;
  }

  if (to == 1) {
    const float count = static_cast<float>(from);
    for (std::size_t f = 0; f < frames; ++f, src += from) {
      float sum = 0.0f;
      for (std::size_t c = 0; c < from; ++c)
        sum += src[c];
      dest[f] = sum / count;
    }
    return;
  }

  const std::size_t copied = std::min(from, to);
  for (std::size_t f = 0; f < frames; ++f, src += from, dest += to) {
    std::copy(src, src + copied, dest);
    std::fill(dest + copied, dest + to, 0.0f);
  }
}

} // namespace tembro_audio::decoder
