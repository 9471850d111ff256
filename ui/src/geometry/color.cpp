/*
 * Colors are converted between hue-based and red-green-blue form, with hue measured in turns from
 * 0 to 1. The hex constructors unpack bytes and go through the same conversion.
 */
#include <ui/color.hpp>

#include <algorithm>
#include <cmath>

namespace ui {

Rgba Hsla::to_rgba() const {
  float hue = h - std::floor(h); // hues wrap: 1.25 turns is 0.25
  float chroma = (1 - std::fabs(2 * l - 1)) * s;
  float sector = hue * 6;
  // For h 0.25, s 1, l 0.5: chroma is 1, sector 1.5 and x 0.5, which gives (0.5, 1, 0).
  float x = chroma * (1 - std::fabs(std::fmod(sector, 2.0f) - 1));
  float r = 0, g = 0, b = 0;
  // A tiny negative hue can round up to exactly 1, making the sector 6; the remainder brings it
  // back to 0.
  switch (static_cast<int>(sector) % 6) {
  case 0:
    r = chroma, g = x;
    break;
  case 1:
    r = x, g = chroma;
    break;
  case 2:
    g = chroma, b = x;
    break;
  case 3:
    g = x, b = chroma;
    break;
  case 4:
    r = x, b = chroma;
    break;
  default:
    r = chroma, b = x;
    break;
  }
  float m = l - chroma / 2;
  return {r + m, g + m, b + m, a};
}

Hsla Rgba::to_hsla() const {
  float max = std::max({r, g, b});
  float min = std::min({r, g, b});
  float lightness = (max + min) / 2;
  float delta = max - min;
  // Grays have no hue, and for black and white the saturation divisor below would be zero.
  if (delta <= 0) return {0, 0, lightness, a};
  float saturation = delta / (1 - std::fabs(2 * lightness - 1));
  float hue;
  if (max == r) {
    // Adding 6 keeps the hue positive: (1, 0, 0.5) gives -0.5, then 5.5.
    hue = std::fmod((g - b) / delta + 6, 6.0f);
  } else if (max == g) {
    hue = (b - r) / delta + 2;
  } else {
    hue = (r - g) / delta + 4;
  }
  return {hue / 6, saturation, lightness, a};
}

namespace {
float channel(std::uint32_t value, int shift) {
  return static_cast<float>((value >> shift) & 0xff) / 255.0f;
}
} // namespace

Hsla rgb(std::uint32_t rrggbb) {
  return Rgba{channel(rrggbb, 16), channel(rrggbb, 8), channel(rrggbb, 0), 1}.to_hsla();
}

Hsla rgba(std::uint32_t rrggbbaa) {
  return Rgba{channel(rrggbbaa, 24), channel(rrggbbaa, 16), channel(rrggbbaa, 8),
              channel(rrggbbaa, 0)}
      .to_hsla();
}

} // namespace ui
